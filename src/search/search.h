// The main alpha-beta search below the root and the quiescence search.
//
// Negamax, principal-variation search, fail-hard. Scores are from the side to
// move's point of view; a side mated at ply p scores p - MATE_VALUE.
#pragma once

#include "board/position.h"
#include "search/search_data.h"

constexpr int MATE_VALUE = 32767;
constexpr int DRAW_VALUE = 0;

int search(position_t* pos, search_node_t* node, int ply, int alpha, int beta, int depth);
int quiesce(position_t* pos, search_node_t* node, int ply, int alpha, int beta, int depth);
