// What the engine shows: the board printout shared by the console and the UCI
// loop, and every report of a search (progress, lines, statistics, the table's
// figures and the final "bestmove"), which the front ends hand the search as
// its report hooks.
#pragma once

#include "board/position.h"
#include "eval/nnue.h"
#include "search/search_data.h"
#include "search/trans_table.h"

// One search report: a line of moves from the root with the iteration that
// found it, its score and whether that is exact or a bound.
struct report_line_t {
    const move_t* pv;         // 0-terminated
    int           depth;
    int           seldepth;
    int           score;
    score_type_t  bound;      // a bound's line is shown as searched: no table moves, no SAN line
    int           multipv;    // the line's rank among several; 0 when only one line is reported
};

void print_board(const position_t* pos, bool uci_prefix);   // uci_prefix: every line an "info string" line
// The console's and the UCI loop's "eval": the static evaluation and its
// parts, and the network's when one is given (named by network_name).
void print_evaluation(position_t* pos, const network_t* network, const char* network_name);
void print_transposition_stats(const transposition_table_t* table);   // one "info string hash entries ..." line
// An "info depth ... pv ..." line; an exact one is lengthened from the table
// up to the depth and, when the search's info strings are on, followed by its
// SAN form.
void print_report(root_data_t* root, const report_line_t& line);
void print_pv(root_data_t* root);   // the root's best line: pv, pv_depth, pv_seldepth, best_score

// The search's report hooks: every field of search_hooks_t but the input's
// (poll_input and wait_until_released), which the caller sets.
search_hooks_t search_report_hooks();
