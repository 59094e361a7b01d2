// Move generation and the legality test.
//
// Generators write into a caller-owned list of MAX_MOVES words, end it with
// NO_MOVE and return the count. Order is fixed and visible (the "moves" listing,
// divide, and the input to move ordering): piece types king, queen, rook,
// bishop, knight, pawn; pieces in piece-list order; directions in piece_deltas
// order; sliders walk outward. Pseudo-legal moves obey movement and occupancy
// only; the attack tests live in is_move_legal, which the searches call lazily
// just before making a move. The legal generators find the checking pieces and
// the pins of the position once and test each move against them, with the same
// answers, the same list order and the same change of piece-list order as
// is_move_legal move by move.
//
// A list holds at most MAX_MOVES - 1 moves. Only artificial positions with many
// promoted pieces could yield more; the generators then stop adding moves
// rather than write past the list.
#pragma once

#include "board/position.h"

constexpr int MAX_MOVES = 256;

int  generate_pseudo_captures(const position_t* pos, move_t* moves);
int  generate_pseudo_noncaptures(const position_t* pos, move_t* moves);
int  generate_pseudo_moves(const position_t* pos, move_t* moves);
int  generate_legal_moves(position_t* pos, move_t* moves);
int  generate_pseudo_checks(const position_t* pos, move_t* moves);
int  generate_quiescence_moves(const position_t* pos, move_t* moves, bool generate_checks);
int  generate_legal_noncaptures(position_t* pos, move_t* moves);
int  count_legal_moves(position_t* pos);   // generate_legal_moves' count and its change of piece-list order
bool is_move_legal(position_t* pos, move_t move);
// The same for a move of the position's own generated list (made and taken
// back since, or not): it is known to fit the board, so only its legality is
// tested, with the same change of piece-list order.
bool is_generated_move_legal(position_t* pos, move_t move);
bool has_legal_move(position_t* pos);    // stops at the first legal move found
