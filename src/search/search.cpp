#include "search/search.h"

// TODO: the main and quiescence searches arrive with the search.
int search(position_t*, search_node_t*, int, int alpha, int, int) { return alpha; }
int quiesce(position_t*, search_node_t*, int, int alpha, int, int) { return alpha; }
