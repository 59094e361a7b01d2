// Syzygy endgame tables: the one module that knows the probing library
// (Debian's libfathom, tbprobe.h; no other file includes its header). The
// search asks it two questions: at the root, which moves keep the table's
// result, best first by distance to zeroing (DTZ); in the tree, the
// win/draw/loss (WDL) result of a position just reached by a capture or pawn
// move.
//
// The library keeps its tables in global state of its own, so this module is
// their one owner: tables are loaded (load_tablebases) only while no search
// runs, every probe goes through here, and the module's own record (folders,
// counts, largest piece count) sits beside the library's. WDL probes are safe
// from any number of search threads at once (the library's header says so of
// its WDL probe); its root probe is not, so root rankings and loading take
// one lock, which keeps engines that search side by side (data generation)
// apart.
//
// The library trusts every byte of a table file: a damaged file can make it
// read outside the file. Before any folder is handed to it, every file there
// with a table's name is checked for what can be checked without decoding
// it: a table's name (K...vK..., at most 7 pieces), a size the format allows
// (a whole number of 64-byte units plus the 16-byte checksum) and the WDL or
// DTZ file's magic number. A folder holding a file that fails is not used at
// all, with a message naming the file. A file that keeps a valid header and
// size but is damaged inside cannot be told from a good one this way: the
// front end tries new tables in a process of its own first
// (probe_sample_of_tables), which catches much of such damage but not all.
//
// A build without the library (MinGW, WebAssembly, a machine without the
// package) keeps the same interface: loading answers that this build reads
// no tables, and every probe fails.
//
// Positions: the board's occupancy sets (bit square_to_index64, a1 = bit 0)
// are the library's bitboards; the en-passant square is passed as the board
// keeps it (only when an enemy pawn stands beside the pawn that passed it),
// castling rights never (a position with rights is not probed).
#pragma once

#include <string>
#include <vector>

#include "board/position.h"
#include "moves/move_generation.h"

constexpr int TB_MAX_PIECES = 7;

// A table's result for the side to move; the fifty-move rule decides the
// two middle kinds of wins and losses.
enum tb_wdl_t : int {
    TB_WDL_LOSS         = -2,
    TB_WDL_BLESSED_LOSS = -1,   // lost, but the fifty-move rule saves it
    TB_WDL_DRAW         = 0,
    TB_WDL_CURSED_WIN   = 1,    // won, but not within the fifty-move rule
    TB_WDL_WIN          = 2,
};

// What a load found: the lines to show the user (each one "info string"
// line's text), the tables in use and their largest piece count (0: none).
struct tablebase_load_t {
    std::vector<std::string> messages;
    int wdl_tables = 0;
    int dtz_tables = 0;
    int largest    = 0;
};

// One root move's table verdict, from the root side's point of view.
struct tablebase_root_move_t {
    move_t   move;
    tb_wdl_t wdl;
    int      dtz;   // plies to the next zeroing move of the line the table plays, for the side to move at the root
};

bool tablebases_built_in();   // false: this build reads no tables
// Loads the tables of the folders in path (separated by ':', ';' on
// Windows); an empty path (or "<empty>") unloads them. Only while no search
// runs. Never fails: the result says what is in use.
tablebase_load_t load_tablebases(const std::string& path);
int  tablebase_pieces();   // the largest piece count the loaded tables cover; 0: none loaded

// A trial of the loaded tables: random positions of every table probed, up
// to wdl_probes of each WDL and dtz_probes of each DTZ table (fewer when
// there are many). It answers nothing: a damaged table that the checks let
// through can crash the library here, which is why it is run where a crash
// does no harm (frontend/platform.h). True when it ran to its end.
bool probe_sample_of_tables(int wdl_probes, int dtz_probes);
// Whether the folders of path hold exactly the files the tables in use were
// loaded from (names, sizes, times), so that loading them again changes nothing.
bool tablebase_files_loaded(const std::string& path);

// Whether pos may be in loaded tables of at most `pieces` pieces: some are
// (pieces > 0), nobody may castle and it has no more pieces. Every probe,
// at the root and in the tree, asks this first.
inline bool tables_may_hold(const position_t* pos, int pieces)
{
    return pieces && !pos->castle_rights && count_squares(pos->occupied[WHITE] | pos->occupied[BLACK]) <= pieces;
}

// The tree's probe: the WDL result of a position with at most
// tablebase_pieces() pieces, no castling rights and the fifty-move counter
// at 0. False when the tables do not answer.
bool probe_wdl(const position_t* pos, tb_wdl_t* wdl);

// The root's probe: every legal move of pos with its result and DTZ, in the
// order the moves were generated. use_rule50: the fifty-move counter of pos
// counts (a win it turns into a draw is a cursed win). False when the
// position is not in the tables or a probe failed. Safe from any thread.
bool probe_root(const position_t* pos, bool use_rule50, tablebase_root_move_t* moves, int* count);

// The position's own result and DTZ (plies to zeroing under best play), as
// the root probe finds them; false when the tables do not answer. For
// checks and tests; a mated or stalemated side has no DTZ to give.
bool probe_position(const position_t* pos, tb_wdl_t* wdl, int* dtz);

// The kind of result a root move keeps, with or without the fifty-move rule:
// 1 a win, 0 a draw, -1 a loss.
int tablebase_outcome(tb_wdl_t wdl, bool use_rule50);

// A table name ("KRPvKR"): the pieces it counts, or 0 when the text is no
// table's name.
int tablebase_name_pieces(const std::string& name);
// Why the file at path (named as a table, "KQvK.rtbw") is not handed to the
// library: the text a load shows after the file's name ("is empty", ...),
// or "" when it passes the checks.
std::string tablebase_file_problem(const std::string& path);
