#include "board/debug.h"

// TODO: the consistency checks arrive with the UCI front end.
void _check_board_validity(const position_t*) {}
void _check_position_hash(const position_t*) {}
void _check_move_validity(const position_t*, move_t) {}
void _check_line(position_t*, const move_t*) {}
