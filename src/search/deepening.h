// Iterative deepening at the root: searches the root moves at depth 1, 2, 3 ...
// reports each new best move, decides between iterations whether another fits
// in the time, and ends every search with its results for the final report.
//
// The root window is always the full one; the first root move is searched with
// it and the others with a null window above the best so far, re-searched when
// they beat it. An iteration cut short by a stop is thrown away: the final
// report gives the last completed iteration's depth and score, while the best
// move and line may come from the unfinished one when one of its moves already
// beat the running best. A root without legal moves searches nothing; its
// score is the game's result and its best move "(none)". The root position is
// never touched: every thread searches its own copy.
//
// With the option "MultiPV" above 1 the root keeps the best N moves with
// exact scores (a null window at the N-th best score, a re-search for the
// moves that beat it) and reports them after each completed iteration, best
// first, each on a line of its own. A "go mate N" ends the search as soon as
// a mate in N moves or fewer is proven.
//
// The enhanced search (option "Search") differs at the root in two ways: from
// depth 5 on, an iteration of the single-line search starts with a window
// around the last score (aspiration), widened on the side that fails and
// searched again, a fail high kept and reported as a lower bound; and with a
// soft target (root_data_t::time_soft) it starts no new iteration once the
// target, stretched or shortened by how long the best move has stayed and
// whether the score fell, is used, while the time target stays its hard limit.
//
// With several search threads (the root's pool, search/threads.h) the calling
// thread is the main thread, searching with the pool's main searcher: it alone keeps time, polls, reports and decides the result. The
// helpers search the same root at once, sharing the transposition table. In
// the classic search each skips some depths so that they do not all search
// the same tree. In the enhanced search each runs its own iterative deepening
// with aspiration windows, level with the main thread or, every other helper,
// a ply deeper; at the end the threads vote on the move, weighted by depth
// and score, among those that completed at least the main thread's last
// depth, and the answer comes with its voter's line, so that the last report
// starts with the best move. They begin once the main thread has completed
// its first iteration, so that its answer is a searched move however few
// cores the threads share; they stop when the main thread ends the search,
// before the final report. A line is
// reported only as far as its moves are legal: lines can end in table moves,
// and a table entry may belong to another position with the same key.
#pragma once

#include "search/search_data.h"
#include "search/trans_table.h"

// hooks: the caller's ways to be polled and to see reports; nullptr searches silently.
void deepening_search(root_data_t* root, const search_hooks_t* hooks);   // sets the table's layout for its kind
// The table layout a search of this kind uses (search/trans_table.h); whoever
// runs several searches side by side on the table sets it before they start.
void use_table_layout_of(transposition_table_t* table, search_kind_t kind);
// A helper thread's share of the search its searcher was set up for.
void helper_search(searcher_t* searcher);
// The reply expected to the best move of a finished search, for the GUI to
// ponder on: the line's second move or, failing that, the table's move after
// the best move; only a legal one, else NO_MOVE.
move_t expected_reply(root_data_t* root);
