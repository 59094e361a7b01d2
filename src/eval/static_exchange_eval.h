// Static exchange evaluation: the material outcome of a capture when both sides
// keep recapturing on the target square with their least valuable attacker and
// either may stop when going on would lose. Works on the position as it stands,
// without making moves: attackers come from the piece lists and the attack
// table, and sliders behind a capturer join as x-rays once it has captured.
#pragma once

#include "board/position.h"

int static_exchange_eval(const position_t* pos, move_t move);   // gain for the mover, centipawns
