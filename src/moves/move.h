// Making and unmaking moves and null moves.
//
// do_move plays a generated move (pseudo-legal or legal) and saves in a
// caller-owned undo record only what cannot be recomputed by moving pieces back:
// check flag, last move, en-passant square, half-move clock, rights and key.
// Pieces go through the placement primitives, so the running sums and the piece
// keys stay in step; the state keys are XORed out and back in together.
// Moves are taken back strictly last in, first out, with the same word and record.
// key_after_move answers what the key will be after a move, from the same rules,
// so that the table entry of a position can be fetched before it is reached;
// move_gives_check answers whether the move will give check, so that a search
// can decide to prune a move without making it.
#pragma once

#include <cstdint>

#include "board/position.h"

struct undo_record_t {
    bool     is_check;
    move_t   prev_move;
    square_t ep_square;
    int      fifty_move_counter;
    uint8_t  castle_rights;
    uint64_t hash;
};

void do_move(position_t* pos, move_t move, undo_record_t* undo);
void undo_move(position_t* pos, move_t move, undo_record_t* undo);
uint64_t key_after_move(const position_t* pos, move_t move);   // the key do_move would give, without making the move
bool     move_gives_check(const position_t* pos, move_t move);   // the check flag do_move would set, without making it
void do_nullmove(position_t* pos, undo_record_t* undo);
void undo_nullmove(position_t* pos, undo_record_t* undo);
