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

// The time target of a UCI "go" from the side to move's clock: an equal share
// of the time plus one increment, at least 1 ms, and never closer to the end of
// the clock than a small safety margin (5 %, at least 50 ms).
int  time_target_from_clock(int own_time, int own_increment, int movestogo);
