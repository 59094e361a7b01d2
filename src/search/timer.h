// A millisecond stopwatch that accumulates: after init_timer each start/stop run
// adds its length, and reading a running stopwatch folds the time so far into
// the total, so nothing is lost or counted twice however often it is read.
// Readings come from the monotonic clock, in whole seconds and microseconds;
// interval lengths use wrap-around 32-bit millisecond arithmetic.
#pragma once

#include <cstdint>

struct timeval_t {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct stopwatch_t {
    timeval_t start_time;
    int32_t   elapsed_millis;
    bool      running;
};

void init_timer(stopwatch_t* t);
void start_timer(stopwatch_t* t);
int  stop_timer(stopwatch_t* t);        // the milliseconds of the run just ended
int  elapsed_time(stopwatch_t* t);      // the accumulated milliseconds

// The time target of a UCI "go" from the side to move's clock: the move
// overhead (what the GUI and the pipe lose per move) comes off the clock
// first; of the rest, an equal share plus one increment, never more than the
// rest itself and at least 1 ms. The overhead is the one safety margin: the
// search looks at its clock often enough to stop within a millisecond or so.
int  time_target_from_clock(int own_time, int own_increment, int movestogo, int move_overhead);

// The enhanced search's plan for a move: a soft target, after which it starts
// no new iteration (the search stretches or shortens it by how stable its
// best move and score are, never past the hard limit), and a hard limit, at
// which it stops. From the clock after the move overhead: a share of it for
// the moves to go (at most TIME_PLAN_MAX_MOVES, TIME_PLAN_MOVES when the GUI
// does not say) plus most of an increment; the soft target never more than a
// quarter of the clock and the hard limit never more than half of it, so that
// one move never takes the whole clock. Both at least 1 ms.
struct time_plan_t {
    int soft;
    int hard;
};

time_plan_t plan_move_time(int own_time, int own_increment, int movestogo, int move_overhead);
