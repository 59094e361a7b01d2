// Consistency checks of the position record and of moves, for use while
// developing and around make/unmake in debug builds. Each stops the program
// with the text of the violated condition and otherwise changes nothing.
#pragma once

#include "board/position.h"

void _check_board_validity(const position_t* pos);
void _check_position_hash(const position_t* pos);
void _check_move_validity(const position_t* pos, move_t move);
void _check_line(position_t* pos, const move_t* moves);
