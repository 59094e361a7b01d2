// The main alpha-beta search below the root and the quiescence search.
//
// Negamax, principal-variation search, fail-hard. Scores are from the side to
// move's point of view; a side mated at ply p scores p - MATE_VALUE, so shorter
// mates lie further from zero, and a draw scores DRAW_VALUE.
//
// Both searches work on the searcher they are given: its position and the
// records of its stack. The node at ply p (the root's children are ply 1) owns
// stack[p - 1] and hands stack[p] to its children. The stack has
// MAX_SEARCH_DEPTH records, so the main search passes any node at the last ply
// (MAX_SEARCH_PLY) to the quiescence search, which returns the evaluation there.
//
// Both come in two kinds (search_kind_t): the classic search, and the
// enhanced one that adds, inside `if constexpr` steps of the same functions,
// quiet moves ordered by history and countermoves, reverse futility pruning,
// late-move reductions from a table adjusted by history, late-move and
// futility pruning and exchange pruning of losing captures, ProbCut, and
// checks below the root reduced less instead of extended. The kind is a
// template argument, chosen once per root move, so the classic search pays
// nothing for the other's steps and is compiled without them. Every
// static evaluation either makes goes through evaluate (eval/eval.h).
//
// They count nodes together; every 1024 nodes the main thread applies the stop
// test and polls the input, and a helper publishes its counts; in a timed
// search the main thread also reads the clock every 64 nodes, so that slow
// builds stop in time too. Once the search's stop flag is set every node
// entered returns 0 at once, a node whose child returned after the stop
// returns 0 too without raising its bound or storing anything (a stopped
// child's 0 is no score), and the root throws the unfinished iteration away.
#pragma once

#include "board/position.h"
#include "eval/eval.h"
#include "search/search_data.h"

constexpr int MATE_VALUE     = 32767;
constexpr int DRAW_VALUE     = 0;
constexpr int INFINITE_SCORE = 32768;                  // the root window is -INFINITE_SCORE .. INFINITE_SCORE
constexpr int MAX_SEARCH_PLY = MAX_SEARCH_DEPTH - 1;   // the last ply the search stack can serve
static_assert(MATE_BOUND < MATE_VALUE - MAX_SEARCH_PLY, "every mate the search finds scores beyond MATE_BOUND");
static_assert(TABLE_WIN_BOUND <= TABLE_WIN_SCORE - 2 * MAX_SEARCH_DEPTH,
              "a table win stays in its band however far from the root it is stored and read");
// A table result stored in the hash table counts as searched this many plies
// deeper than the node that probed it.
constexpr int TABLE_RESULT_DEPTH_BONUS = 6;
constexpr int QUIESCENCE_EVASION_PLIES = 8;            // quiescence plies (depth 0, -1, ...) that search evasions in check

template <search_kind_t KIND = SEARCH_CLASSIC>
int search(searcher_t* searcher, search_node_t* node, int ply, int alpha, int beta, int depth);
template <search_kind_t KIND = SEARCH_CLASSIC>
int quiesce(searcher_t* searcher, search_node_t* node, int ply, int alpha, int beta, int depth);

// Whether the move just made (now on the board) earns a one-ply extension: it
// gives check, or it brings a pawn to its seventh rank.
bool is_extended_move(const position_t* pos, move_t move);
