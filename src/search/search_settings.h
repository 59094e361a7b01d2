// The settings of one search that a UCI "go" starts, decided in one place:
// the options it runs with, its limits, the strength it plays at, which time
// plan it follows and its node budget. The front end only reads the command
// (go_request_t); nothing of the engine's own options is changed for the
// search and put back afterwards.
//
// A limited strength plays with the strongest search and evaluation, on
// which its scale is calibrated, to its own node budget (or to the one
// given, if smaller); so does UCI_LimitStrength at the top of its range,
// which is that full strength. The time comes from "movetime" when given
// (the enhanced search takes the move overhead off it and searches the rest
// to its end, starting iterations until the time stops one);
// otherwise, unless the search is infinite, from the side to move's clock:
// the enhanced search's plan (a soft target and a hard limit) or the classic
// share of the clock; without a clock, the increment alone. A ponder search
// has no time limit until "ponderhit" puts the planned one in force.
#pragma once

#include <cstdint>

#include "eval/nnue.h"
#include "search/search_data.h"

// A "go" command as the front end read it; every field 0 or false when absent.
struct go_request_t {
    int      wtime, btime, winc, binc, movestogo, movetime;
    bool     wtime_given, btime_given, movetime_given;
    bool     ponder, infinite;
    int      depth_limit;
    uint64_t node_limit;
    int      mate_search;
};

// Sets the root (cleared by init_search_data, its position and root moves
// given) for the search: its options from the engine's, its limits and its
// strength. strongest: the network of the full strength (UCI_LimitStrength at
// the top of its range); levels: the levels' own networks, by the plan's
// `network` (those their calibration was measured with; nullptr, or a
// nullptr entry: strongest).
void decide_search_settings(root_data_t* root, const search_options_t* options, const network_t* strongest,
                            const network_t* const* levels, const go_request_t* go);
