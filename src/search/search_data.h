// The records a search works on: the search as a whole, shared by all its
// threads, and each thread's own searcher context.
//
// A root_data_t is one search as its caller sets it up and reads it back: the
// root position and moves, the options, the limits, the stop flag, the clock
// and the results (best move, line and score, the lines of a MultiPV search,
// the nodes of all threads). The caller fills position, options and limits and
// starts the search; while it runs, only the main thread writes the results
// and the clock, and every thread reads the options, the limits and the stop
// flag (an atomic: the only field written while other threads read it).
// Each engine has one (engine/engine.h), and so a search's record outlives
// it: the front ends fill it for every search and read it afterwards.
//
// A searcher_t is what one thread searches with: its own copy of the root
// position, its own stack of per-ply records (lines and killers), its counters
// and statistics, its network accumulator (used when the options name a
// network), the search it works for, and what its searches of the game so
// far have learnt (search/history.h), which outlives each search. Every
// search function takes the searcher it runs on; nothing in the search reads
// a global record.
// Shared besides the root_data_t: the transposition table the root names.
// The searchers of a root's searches are those of its thread pool, the main
// one among them.
//
// The search reaches the outside only through the search_hooks_t its caller
// hands it: the main thread polls for input through it, reports through it,
// and waits through it for the release of a search that must not end by
// itself. A search without hooks runs silently and reads no input.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/nnue.h"
#include "moves/move_generation.h"
#include "search/history.h"
#include "search/strength.h"
#include "search/timer.h"

constexpr int MAX_SEARCH_DEPTH = 64;    // iterations, pv lengths and search-stack records
constexpr int MOVE_SELECTION_SLOTS = 16;
static_assert(MAX_SEARCH_DEPTH < JOURNAL_PLIES, "every ply a search reaches has its accumulator");
constexpr int MAX_MULTIPV = 255;        // root lines a search can report at once
constexpr int NO_TABLE_RESULT = 2;      // root_data_t::table_result of a root the endgame tables did not judge
// A build without threads (WebAssembly without shared memory) searches with one.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr int MAX_SEARCH_THREADS = 1;
#else
constexpr int MAX_SEARCH_THREADS = 256;
#endif

// Which search a search runs: the classic one, or the enhanced one with its
// history, pruning steps and its own use of the clock (search/search.h).
enum search_kind_t : int { SEARCH_CLASSIC = 0, SEARCH_ENHANCED = 1 };

// Copies a 0-terminated line into to[0 .. room - 1], its terminator
// included; a line that does not end within the room is cut at its last slot.
inline void copy_line(move_t* to, const move_t* from, int room = MAX_SEARCH_DEPTH + 1)
{
    for (int k = 0; k < room; ++k)
        if (!(to[k] = from[k])) return;
    to[room - 1] = NO_MOVE;
}


struct search_options_t {
    search_kind_t search_kind;
    int  output_delay;              // ms before progress lines appear
    bool info_strings;              // the extra "info string" lines of a search (board, SAN line, statistics)
    int  move_overhead;             // ms the GUI and the pipe lose per move, kept back from the clock
    int  multipv;                   // root moves reported with their own lines; 1 = the single best line
    bool limit_strength;            // play at uci_elo rather than at full strength
    int  uci_elo;
    int  skill_level;               // 0..20; 20 = full strength (when limit_strength is off)
    bool iid_pv;                    // the classic search's internal deepening, at PV nodes only
    int  iid_pv_reduction;
    int  iid_pv_depth_cutoff;
    const network_t* network;       // the network evaluation's; nullptr: material and piece-square values
    simd_path_t simd_path;          // the loops the network runs on (a usable one: eval/nnue.h)
    bool show_wdl;                  // reports carry "wdl W D L" (UCI_ShowWDL)
    bool chess960;                  // castling written and read as the king taking its own rook (UCI_Chess960)
    // Endgame tables (search/tablebases.h), when loaded: the tree probes
    // nodes with at least this many plies left, of at most this many pieces,
    // and the fifty-move rule decides the results it turns into draws.
    int  syzygy_probe_depth = 1;
    int  syzygy_probe_limit = 7;
    bool syzygy_50_move_rule = true;
};

struct search_node_t {
    move_t pv[MAX_SEARCH_DEPTH + 1];   // 0-terminated line found below this ply (one spare slot for the terminator)
    move_t killers[2];
    move_t excluded;                   // the enhanced search: the move a singular-extension test leaves out
    bool   verifying;                  // the enhanced search: a null-move verification searches this node again
    int    static_eval;                // the enhanced search: the node's corrected evaluation; -INFINITE_SCORE in check
};

// One root move's line in a search of several lines (MultiPV), with the
// iteration that gave its exact score.
struct root_line_t {
    move_t pv[MAX_SEARCH_DEPTH + 1];   // 0-terminated, starting with the root move
    int    score;
    int    depth;
    int    seldepth;
};

// What a searcher counts for the statistics lines.
struct search_statistics_t {
    int transposition_cutoffs[MAX_SEARCH_DEPTH + 1];   // by the iteration they happened in
    int move_selection[MOVE_SELECTION_SLOTS];          // cutoffs (and best moves) by the move's place in the order
};

struct root_data_t;
struct thread_pool_t;
struct transposition_table_t;

// The ways a search reaches its caller; every hook runs on the main thread.
// A null hook is skipped.
struct search_hooks_t {
    void (*poll_input)(root_data_t* root);                     // every few hundred microseconds; may stop the search
    void (*iteration_started)(root_data_t* root, int depth);
    void (*root_move_started)(root_data_t* root, move_t move, int number, int depth);
    void (*root_move_failed_high)(root_data_t* root, move_t move, int floor, int depth, int seldepth);
    void (*best_line_changed)(root_data_t* root);             // pv, best_score, pv_depth, pv_seldepth
    void (*lines_completed)(root_data_t* root);               // MultiPV: shown[0 .. shown_count - 1]
    void (*wait_until_released)(root_data_t* root);           // before the end, when the search may not end by itself
    void (*search_ended)(root_data_t* root);                  // results final; statistics are the main thread's
};

struct root_data_t {
    position_t          root_pos;        // left as it came: every thread searches a copy
    search_options_t    options;
    // Limits.
    uint64_t            node_limit;      // all threads together; 0 = no limit
    int                 depth_limit;
    int                 time_target;     // ms the search may use, counted from time_start, its hard limit (the
                                         // classic search also starts no iteration past half of it); 0: no limit
    int                 time_soft;       // the enhanced search: ms after which it starts no iteration; 0: none
    bool                fixed_time;      // the enhanced search's "movetime": iterations go on until the time
                                         // target stops one, as a fixed time a move asks
    int                 ponderhit_time_target;   // a ponder search: the limits "ponderhit" puts in force
    int                 ponderhit_time_soft;
    int                 time_start;      // elapsed ms when the clock began to count (a ponder hit)
    int                 mate_search;     // stop once a mate in this many moves or fewer is proven; 0 = no such aim
    bool                infinite;        // no time limit, and no answer before "stop"
    bool                ponder;          // no time limit, and no answer before "ponderhit" or "stop"
                                         // (a front end clears both when it releases the search)
    strength_plan_t     strength;        // a limited strength's budget and pick; unlimited by default
    uint64_t            strength_random; // its generator's state: seeded by "Random Seed", advanced by each pick,
                                         // kept from search to search
    std::atomic<bool>   stop;            // set by whoever ends the search; every thread reads it at every node
    std::atomic<bool>   first_iteration_done;   // the main thread completed depth 1: the helpers begin
    std::atomic<int>    main_depth;      // the main thread's iteration in progress, for the enhanced search's helpers
    bool                shared_node_limit;   // several threads share the node limit through shared_nodes
    std::atomic<uint64_t> shared_nodes;  // the nodes all threads have counted, when they share a node limit
    int                 table_pieces;    // positions of at most this many pieces are probed in the endgame
                                         // tables; 0: none (no tables, or SyzygyProbeLimit 0)
    int                 table_result;    // the root's result by those tables for the side to move: 1 a win,
                                         // 0 a draw, -1 a loss; NO_TABLE_RESULT when the root was not probed
    stopwatch_t         timer;           // read by the main thread only
    // Results.
    move_t              root_moves[MAX_MOVES];   // given (searchmoves) or generated; the main thread's order
    move_t              best_move;
    int                 best_score;
    move_t              pv[MAX_SEARCH_DEPTH + 1];
    int                 current_depth;   // the main thread's iteration in progress; afterwards the last one
    int                 pv_depth;        // the iteration that found pv and its score
    int                 pv_seldepth;     // that iteration's seldepth when pv was found
    uint64_t            nodes_searched;  // all threads; brought up to date before every report
    uint64_t            qnodes_searched;
    uint64_t            tbhits;          // endgame table probes that answered, all threads, as nodes_searched
    search_statistics_t statistics;      // the main thread's, once the search ended
    int                 line_count;      // lines of the iteration in progress, best first (MultiPV)
    int                 shown_count;     // lines of the last completed iteration
    root_line_t         lines[MAX_MULTIPV];
    root_line_t         shown[MAX_MULTIPV];
    bool                thinking;        // a search runs
    bool                stop_requested;  // "stop", "quit" or the end of input ended the search (main thread)
    // The position the reports play their lines on while the main thread
    // searches: its own copy of the root. Playing a line and taking it back
    // can reorder the piece lists, and the move order of the search follows
    // them, so the search's tree would otherwise depend on the lines it
    // reports. nullptr: root_pos.
    position_t*         report_pos;
    thread_pool_t*      threads;         // the searchers its searches run on (search/threads.h): its engine's
    transposition_table_t* table;        // the table they share (search/trans_table.h): its engine's, or the
                                         // one of the engine it was made from
};

struct searcher_t {
    root_data_t*          root;
    transposition_table_t* table;         // the root's
    const search_hooks_t* hooks;          // the main thread's; nullptr for helpers
    int                   index;          // 0: the main thread, which alone reports, keeps time and polls
    position_t            pos;
    search_node_t         stack[MAX_SEARCH_DEPTH];
    move_t                root_moves[MAX_MOVES];   // a helper's own order of the root moves
    uint64_t              nodes;
    uint64_t              qnodes;
    std::atomic<uint64_t> published_nodes;          // a helper's counts as the main thread may read them
    std::atomic<uint64_t> published_qnodes;
    uint64_t              tbhits;         // endgame table probes that answered
    std::atomic<uint64_t> published_tbhits;
    int                   current_depth;
    int                   seldepth;
    search_statistics_t   statistics;
    // The enhanced search's helpers: the best line of the iteration in
    // progress (legal part only) and of the last one they completed, which
    // the main thread reads once they have stopped, for the vote on the move.
    move_t                iteration_pv[MAX_SEARCH_DEPTH + 1];
    int                   iteration_seldepth;
    move_t                completed_pv[MAX_SEARCH_DEPTH + 1];
    int                   completed_score;
    int                   completed_depth;   // 0: no iteration completed
    int                   completed_seldepth;
    // What the enhanced search learnt in this searcher's searches of the
    // game so far (search/history.h): kept from search to search, cleared
    // only when the searcher is made and for a new game.
    search_history_t      history;
    accumulator_t         accumulator;    // its stack follows pos when the search evaluates with a network
};

void init_search_data(root_data_t* root);
// A searcher set to work for root: a copy of its position, a clean stack and
// counters; its history stays.
void init_searcher(searcher_t* searcher, root_data_t* root, int index, const search_hooks_t* hooks);
bool should_stop_searching(root_data_t* root);   // stop flag or time target (main thread)
int  search_time_used(root_data_t* root);   // ms of the time target used so far
