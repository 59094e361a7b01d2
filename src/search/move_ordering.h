// Move ordering and killer moves.
//
// Each move gets one score (hash move 1000, queen promotion 900, captures their
// exchange value, killers 800/799 of this ply and 798/797 of the ply above,
// quiet moves 0, under-promotions -600) and the list is sorted best first by a
// stable insertion sort done while scoring, so ties keep generation order.
#pragma once

#include "board/position.h"
#include "search/search_data.h"

constexpr int HASH_MOVE_SCORE      = 1000;
constexpr int QUEEN_PROMOTE_SCORE  = 900;
constexpr int UNDER_PROMOTE_SCORE  = -600;
constexpr int KILLER_SCORE         = 800;

void order_moves(const position_t* pos, const search_node_t* node, move_t* moves, move_t hash_move, int ply);
void update_killers(search_node_t* node, move_t move);    // after a quiet move's beta cutoff
