#include "search/timer.h"
#include "search/tuning.h"

#include <chrono>

namespace {

constexpr int DEFAULT_MOVES_TO_GO = 40;   // moves the clock must last when the GUI does not say

// The enhanced search's plan (plan_move_time).
TUNABLE(TIME_PLAN_MOVES, 25, 8, 60, 2, 0.002);   // moves the clock must last when the GUI does not say
TUNABLE(TIME_PLAN_MAX_MOVES, 25, 8, 60, 2, 0.002);   // and at most, whatever it says
TUNABLE(INCREMENT_SHARE, 75, 25, 100, 4, 0.002);   // percent of the increment added to the share
TUNABLE(SOFT_CLOCK_SHARE, 25, 5, 60, 2, 0.002);   // percent of the clock the soft target may reach
TUNABLE(HARD_CLOCK_SHARE, 50, 20, 90, 3, 0.002);   // percent of the clock the hard limit may reach
TUNABLE(HARD_PER_SOFT, 4, 1, 10, 0.5, 0.002);    // the hard limit: this many soft targets, within its share

timeval_t now()
{
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
    return timeval_t{ (int32_t)(micros / 1000000), (int32_t)(micros % 1000000) };
}

uint32_t millis(const timeval_t& t)
{
    return (uint32_t)t.tv_sec * 1000u + (uint32_t)(t.tv_usec / 1000);
}

int32_t interval(const timeval_t& from, const timeval_t& to)
{
    return (int32_t)(millis(to) - millis(from));
}

} // namespace

void init_timer(stopwatch_t* t)
{
    t->elapsed_millis = 0;
    t->running = false;
}

void start_timer(stopwatch_t* t)
{
    t->running = true;
    t->start_time = now();
}

int stop_timer(stopwatch_t* t)
{
    int32_t run = interval(t->start_time, now());
    t->elapsed_millis = (int32_t)((uint32_t)t->elapsed_millis + (uint32_t)run);
    t->running = false;
    return run;
}

int elapsed_time(stopwatch_t* t)
{
    if (t->running) {
        timeval_t reading = now();
        t->elapsed_millis = (int32_t)((uint32_t)t->elapsed_millis + (uint32_t)interval(t->start_time, reading));
        t->start_time = reading;
    }
    return t->elapsed_millis;
}

int time_target_from_clock(int own_time, int own_increment, int movestogo, int move_overhead)
{
    int moves = movestogo > 0 ? movestogo : DEFAULT_MOVES_TO_GO;
    int64_t increment = own_increment > 0 ? own_increment : 0;
    int64_t overhead = move_overhead > 0 ? move_overhead : 0;
    // What the GUI loses in passing the move on is gone before the search
    // starts; the rest is shared out, and no target reaches past it.
    int64_t usable = (int64_t)own_time - overhead;
    int64_t target = (usable + increment * moves) / moves;
    if (target > usable) target = usable;
    // 0 would mean no limit; an almost empty (or negative) clock answers at once.
    if (target < 1) target = 1;
    return (int)target;
}

time_plan_t plan_move_time(int own_time, int own_increment, int movestogo, int move_overhead)
{
    int64_t moves = movestogo > 0 ? (movestogo < TIME_PLAN_MAX_MOVES ? movestogo : TIME_PLAN_MAX_MOVES)
                                  : TIME_PLAN_MOVES;
    int64_t increment = own_increment > 0 ? own_increment : 0;
    int64_t overhead = move_overhead > 0 ? move_overhead : 0;
    int64_t usable = (int64_t)own_time - overhead;
    if (usable < 1) usable = 1;
    // One move more than the GUI counts: the last of them leaves some clock too.
    int64_t soft = usable / (moves + 1) + increment * INCREMENT_SHARE / 100;
    int64_t soft_cap = usable * SOFT_CLOCK_SHARE / 100, hard_cap = usable * HARD_CLOCK_SHARE / 100;
    if (soft > soft_cap) soft = soft_cap;
    int64_t hard = soft * HARD_PER_SOFT;
    if (hard > hard_cap) hard = hard_cap;
    if (soft < 1) soft = 1;
    if (hard < soft) hard = soft;
    return time_plan_t{ (int)soft, (int)hard };
}
