// Consistency checks of the position record and of moves, for use while
// developing and in tests around make/unmake. Each stops the program through
// the assertion mechanism with the text of the violated condition and
// otherwise changes nothing. They are off every hot path, so they are checked
// in every build.
#pragma once

#include "board/position.h"

void _check_board_validity(const position_t* pos);           // kings, pawn counts, board and lists agree, key
void _check_position_hash(const position_t* pos);            // the stored key is up to date
void _check_move_validity(const position_t* pos, move_t move);   // the move fits the position it is played in
void _check_line(position_t* pos, const move_t* moves);      // plays a 0-ended line and takes it back
