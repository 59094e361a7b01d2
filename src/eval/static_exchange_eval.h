// Static exchange evaluation: the material outcome of a capture when both sides
// keep recapturing on the target square with their least valuable attacker and
// either may stop when going on would lose. Works on the position as it stands,
// without making moves: attackers are found through the position's square sets
// and put in piece-list order, and sliders behind a capturer join as x-rays
// once it has captured.
//
// The value is defined on attacker lists in that order (of equally cheap
// attackers the first in the list goes first). The exchange is worked out on
// square sets instead, which gives the same value without building lists
// whenever the order cannot matter; where it could (two equal attackers, one
// of them with a slider behind it) the lists decide.
#pragma once

#include "board/position.h"

int static_exchange_eval(const position_t* pos, move_t move);   // gain for the mover, centipawns
// The same, also telling whether two equally cheap attackers of one side ever
// competed. Only then can the value depend on the order of the piece lists,
// which making and unmaking moves changes; otherwise evaluating the same
// capture again on the same board gives the same value.
int static_exchange_eval_tied(const position_t* pos, move_t move, bool* tied);
// The exchange worked out on the attacker lists throughout: the definition the
// two above follow, for the tests that compare them.
int static_exchange_eval_listed(const position_t* pos, move_t move, bool* tied);
