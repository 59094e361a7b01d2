// The position record: one chess position with everything kept up to date
// incrementally as pieces move.
//
// The board holds pointers into per-colour, per-type piece lists, so a piece's
// square and its list slot always agree; generators walk the lists instead of
// scanning the board. A removal moves the list's last entry into the hole, so the
// order of a list is placement order changed by removals, and generation order
// follows it. Material and both piece-square sums and the Zobrist key are updated
// by the placement primitives (placement.h) at constant cost per change, and so
// are the sets of squares each colour and each piece type occupies, which find
// the first piece along a line, or the pieces of a kind that attack a square,
// in a few steps (tables.h).
//
// hash_history is a ring of HASH_HISTORY_SIZE keys indexed by ply modulo its
// size: the repetition test looks back at most to the last irreversible move and
// never further than the ring holds, so games of any length stay in bounds.
//
// A record must be copied with copy_position, never with a plain memory copy,
// because its board points into its own lists.
#pragma once

#include <cstdint>

#include "board/tables.h"

constexpr int HASH_HISTORY_SIZE = 512;
constexpr int PIECE_LIST_SIZE   = 16;

enum : uint8_t { WHITE_OO = 1, BLACK_OO = 2, WHITE_OOO = 4, BLACK_OOO = 8 };

// Castling, described once from the FEN and read by generation, make/unmake,
// the legality tests and notation. Each colour has one king's starting square
// and, for each wing (KING_SIDE toward the h-file, QUEEN_SIDE toward the
// a-file), the rook's starting square. Wherever king and rook start, the king
// ends on the g- or c-file and the rook beside it on the f- or d-file, so a
// castling move keeps its word: from the king's square to its destination,
// with CASTLE_FLAG. Standard chess is the case of kings on e1 and e8 and rooks
// in the corners; Chess960 puts them anywhere on the back rank, the king
// between its rooks. A colour without rights, or whose rights use the
// standard squares, keeps the standard description, so that its rights end
// by those squares alone and a right set by hand castles as in standard chess.
enum : int { KING_SIDE = 0, QUEEN_SIDE = 1 };

struct castling_t {
    square_t king_home[2];            // by colour
    square_t rook_home[2][2];         // [colour][wing]
    uint64_t must_be_empty[2][2];     // the squares king and rook cross or reach, but their own two
    uint64_t king_path[2][2];         // the king's square to its destination: none may be attacked
    uint8_t  kept_rights[128];        // the rights that survive a move from or to the square
    uint8_t  file_letters;            // the rights a FEN named by the rook's file (Shredder-FEN, or X-FEN's inner rook)
};

constexpr uint8_t  castle_right(color_t color, int wing)  { return (uint8_t)((1 << color) << (2 * wing)); }
constexpr square_t castle_king_to(color_t color, int wing) { return color * 0x70 + (wing == KING_SIDE ? 6 : 2); }
constexpr square_t castle_rook_to(color_t color, int wing) { return color * 0x70 + (wing == KING_SIDE ? 5 : 3); }
constexpr int      castle_wing(square_t king_to)            { return (king_to & 7) == 6 ? KING_SIDE : QUEEN_SIDE; }

// What each move changed in the placement, kept ply by ply for state that
// follows the pieces beyond the position's own sums (the network's
// accumulators, eval/nnue.h). A move (or null move) made opens the next ply's
// record and the placement primitives write into it the pieces they added and
// removed; taking the move back only closes the ply, so that a move made and
// taken back costs its follower nothing. The follower computes its own state
// for a ply from the one before when it needs it, and marks the record taken
// so that it does so once. Plies beyond JOURNAL_PLIES are counted but not
// recorded: a follower refreshes from the pieces there. A record has at most
// one journal; copies have none.
constexpr int JOURNAL_PLIES  = 96;   // more than the deepest line a search makes from its root
constexpr int JOURNAL_CHANGES = 2;   // pieces added, and removed, by one move at most

struct placement_change_t {
    piece_t  piece;
    square_t square;
};

struct placement_record_t {
    int                added_count;
    int                removed_count;
    placement_change_t added[JOURNAL_CHANGES];
    placement_change_t removed[JOURNAL_CHANGES];
    bool               taken;             // the follower's state for this ply is computed
};

struct placement_journal_t {
    int                depth;             // plies made since the follower last refreshed
    placement_record_t plies[JOURNAL_PLIES];   // plies[d]: what the move to depth d changed
};

struct piece_entry_t {
    piece_t  piece;
    square_t location;   // INVALID_SQUARE in a slot not filled since the record was cleared
};

struct position_t {
    piece_entry_t* board[128];
    piece_entry_t  pieces[2][8][PIECE_LIST_SIZE];
    int            piece_count[2][8];
    uint64_t       occupied[2];             // each colour's squares, bit square_to_index64
    uint64_t       occupied_by_type[8];     // each piece type's squares, both colours
    color_t        side_to_move;
    move_t         prev_move;
    square_t       ep_square;               // 0 when there is none
    int            fifty_move_counter;
    int            ply;
    int            material_eval[2];
    int            piece_square_eval[2];
    int            endgame_piece_square_eval[2];
    uint8_t        castle_rights;
    bool           is_check;
    uint64_t       hash;
    uint64_t       hash_history[HASH_HISTORY_SIZE];
    placement_journal_t* journal;           // nullptr: nobody follows the pieces
    castling_t     castling;                // fixed from the FEN for the whole game
};

extern const char START_FEN[];

inline uint64_t& history_slot(position_t* pos, int ply)             { return pos->hash_history[ply & (HASH_HISTORY_SIZE - 1)]; }
inline uint64_t  history_slot(const position_t* pos, int ply)       { return pos->hash_history[ply & (HASH_HISTORY_SIZE - 1)]; }
inline square_t  king_square(const position_t* pos, color_t side)   { return pos->pieces[side][KING][0].location; }

// The castling description of the rights given, for kings and rooks where
// the record has them (a right whose rook is missing is dropped); letters:
// the rights to be written with file letters in FEN.
void        set_castling(position_t* pos, uint8_t rights, const square_t rook_homes[2][2], uint8_t letters);
square_t    parse_square(const char* text);                                   // first two characters, or INVALID_SQUARE
const char* set_position(position_t* pos, const char* fen);                  // returns the first unread character
const char* set_position_checked(position_t* pos, const char* fen, bool* ok); // ok: false when a warning was printed
const char* position_problem(const position_t* pos);                         // why the record is unplayable, or nullptr
bool        load_playable_position(position_t* pos, const char* fen, const char** end);
void        copy_position(position_t* dst, const position_t* src);
bool        is_square_attacked(const position_t* pos, square_t square, color_t side);
bool        is_check(const position_t* pos);
bool        is_repetition(const position_t* pos);
