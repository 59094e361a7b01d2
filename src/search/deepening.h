// Iterative deepening at the root: searches the root moves at depth 1, 2, 3 ...
// reports each new best move, decides between iterations whether another fits
// in the time, and ends every search with its statistics and "bestmove".
//
// The root window is always the full one; the first root move is searched with
// it and the others with a null window above the best so far, re-searched when
// they beat it. An iteration cut short by a stop is thrown away: the final
// report gives the last completed iteration's depth and score, while the best
// move and line may come from the unfinished one when one of its moves already
// beat the running best. A root without legal moves searches nothing; its
// score is the game's result and its best move "(none)". The root position is
// left exactly as it came, down to the order of its piece lists.
//
// With the option "MultiPV" above 1 the root keeps the best N moves with
// exact scores (a null window at the N-th best score, a re-search for the
// moves that beat it) and reports them after each completed iteration, best
// first, each on a line of its own. A "go mate N" ends the search as soon as
// a mate in N moves or fewer is proven.
#pragma once

#include "search/search_data.h"

void deepening_search(root_data_t* root);
