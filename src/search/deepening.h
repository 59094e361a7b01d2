// Iterative deepening at the root: searches the root moves at depth 1, 2, 3 ...
// reports each new best move, decides between iterations whether another fits
// in the time, and ends every search with its statistics and "bestmove".
#pragma once

#include "search/search_data.h"

void deepening_search(root_data_t* root);
