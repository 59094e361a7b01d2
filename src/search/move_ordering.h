// Move ordering and killer moves.
//
// Each move gets one score, by the first rule that applies: the hash move 1000,
// a queen promotion 900, any other promotion -600, a capture its exchange value,
// the two killers of this ply 800 and 799, the two killers of the ply above 798
// and 797 (only below ply 1), anything else 0. The list is then sorted best
// first by an insertion sort made while scoring; it is stable, so ties keep
// generation order (captures before quiet moves, pieces in list order).
//
// Killers are quiet moves that caused a beta cutoff. Each node's pair lives in
// its own record of the search stack; the record of the ply above is the one
// before it in the stack, so a node record passed with ply >= 2 must have a
// predecessor. The searches clear the pair their children will use on entry,
// so killers only carry over between siblings.
#pragma once

#include "board/position.h"
#include "search/search_data.h"

constexpr int HASH_MOVE_SCORE      = 1000;
constexpr int QUEEN_PROMOTE_SCORE  = 900;
constexpr int UNDER_PROMOTE_SCORE  = -600;
constexpr int KILLER_SCORE         = 800;    // killers[0] of this ply; 799, 798, 797 follow
constexpr int QUIET_MOVE_SCORE     = 0;

void order_moves(const position_t* pos, const search_node_t* node, move_t* moves, move_t hash_move, int ply);
// The same, keeping each sorted move's score in scores[] (MAX_MOVES ints); returns the list length.
int  sort_moves(const position_t* pos, const search_node_t* node, move_t* moves, int* scores, move_t hash_move,
                int ply);
// The same for a list of captures only (no hash move, no killer can match).
int  sort_captures(const position_t* pos, move_t* moves, int* scores);
void update_killers(search_node_t* node, move_t move);    // after a quiet move's beta cutoff
