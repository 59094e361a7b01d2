#include "search/move_ordering.h"

// TODO: scoring and sorting arrive with the search.
void order_moves(const position_t*, const search_node_t*, move_t*, move_t, int) {}
void update_killers(search_node_t*, move_t) {}
