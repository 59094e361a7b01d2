#include "search/deepening.h"

#include <cstdio>

// TODO: iterative deepening arrives with the search.
void deepening_search(root_data_t*) { std::printf("bestmove (none)\n"); }
