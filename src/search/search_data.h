// The search record shared by every search, and the stop test.
//
// One global record, root_data, holds the position being searched, the options
// the search reads, the limits of the current search, the root moves and
// results, the per-ply records of the tree (principal-variation lines and
// killers), counters, statistics, the stopwatch and the engine status that a
// stop request sets. Front ends fill position and limits and start the search.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "moves/move_generation.h"
#include "search/timer.h"

constexpr int MAX_SEARCH_DEPTH = 64;    // iterations, pv lengths and search-stack records
constexpr int MOVE_SELECTION_SLOTS = 16;
constexpr int MAX_MULTIPV = 255;        // root lines a search can report at once

enum engine_status_t : int { ENGINE_IDLE = 0, ENGINE_THINKING = 2, ENGINE_ABORTED = 3 };

struct search_options_t {
    int  output_delay;              // ms before progress lines appear
    bool info_strings;              // the extra "info string" lines of a search (board, SAN line, statistics)
    int  move_overhead;             // ms the GUI and the pipe lose per move, kept back from the clock
    int  multipv;                   // root moves reported with their own lines; 1 = the single best line
    bool iid_pv;
    bool iid_non_pv;
    int  iid_pv_reduction;
    int  iid_non_pv_reduction;
    int  iid_pv_depth_cutoff;
    int  iid_non_pv_depth_cutoff;
};

struct search_node_t {
    move_t pv[MAX_SEARCH_DEPTH + 1];   // 0-terminated line found below this ply (one spare slot for the terminator)
    move_t killers[2];
};

// One root move's line in a search of several lines (MultiPV), with the
// iteration that gave its exact score.
struct root_line_t {
    move_t pv[MAX_SEARCH_DEPTH + 1];   // 0-terminated, starting with the root move
    int    score;
    int    depth;
    int    seldepth;
};

struct root_data_t {
    position_t       root_pos;
    search_options_t options;
    int              transposition_cutoffs[MAX_SEARCH_DEPTH + 1];
    int              move_selection[MOVE_SELECTION_SLOTS];
    int              razor_attempts[3];
    int              razor_cutoffs[3];
    move_t           root_moves[MAX_MOVES];
    move_t           best_move;
    int              best_score;
    move_t           pv[MAX_SEARCH_DEPTH + 1];
    search_node_t    search_stack[MAX_SEARCH_DEPTH];
    uint64_t         nodes_searched;
    uint64_t         qnodes_searched;
    int              current_depth;
    int              seldepth;           // deepest ply entered in the iteration in progress
    int              pv_depth;           // the iteration that found pv and its score
    int              pv_seldepth;        // that iteration's seldepth when pv was found
    int              engine_status;
    stopwatch_t      timer;
    uint64_t         node_limit;
    int              depth_limit;
    int              time_target;     // ms the search may use, counted from time_start; 0: no limit
    int              time_start;      // elapsed ms when the clock began to count (a ponder hit)
    int              mate_search;     // stop once a mate in this many moves or fewer is proven; 0 = no such aim
    int              line_count;      // lines of the iteration in progress, best first (MultiPV)
    int              shown_count;     // lines of the last completed iteration
    root_line_t      lines[MAX_MULTIPV];
    root_line_t      shown[MAX_MULTIPV];
    bool             infinite;
    bool             ponder;
    bool             detached;        // neither prints nor reads input (the bench): its count depends on nothing outside
};

extern root_data_t root_data;

void init_search_data(root_data_t* root);
// Everything a search leaves behind for the next one, forgotten: the record
// as init_search_data leaves it, and an empty hash table in its first
// generation. A fixed-depth or fixed-node search then repeats node for node.
void forget_searches(root_data_t* root);
bool should_stop_searching(root_data_t* root);
int  search_time_used(root_data_t* root);   // ms of the time target used so far
