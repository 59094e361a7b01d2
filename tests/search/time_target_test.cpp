// The time target of a UCI "go" from the side to move's clock: the move
// overhead comes off first, then an equal share of the rest plus one
// increment, never 0 (which would mean no limit) and never past the rest;
// and the enhanced search's plan of a soft target and a hard limit.
#include <gtest/gtest.h>

#include <climits>

#include "search/timer.h"

TEST(TimeTarget, FromTheClock)
{
    struct { int time, increment, movestogo, overhead, target; } cases[] = {
        { 60000, 0, 0, 0, 1500 },          // 40 moves when movestogo is absent
        { 60000, 0, 0, 10, 1499 },         // (60000 - 10) / 40
        { 10000, 1000, 5, 0, 3000 },       // (10000 + 5 x 1000) / 5
        { 10000, 1000, 5, 100, 2980 },     // (9900 + 5000) / 5
        { 1000, 0, 0, 10, 24 },
        { 30000, 500, 20, 0, 2000 },
        { 1000, 0, 1, 10, 990 },           // the last move before the control keeps the overhead
        { 1000, 0, 1, 0, 1000 },
        { 1000, 5000, 0, 10, 990 },        // a large increment cannot plan past the clock
        { 1000, 0, 0, 5000, 1 },           // an overhead beyond the clock answers at once
        { 20, 100, 0, 30, 1 },             // so does an almost empty clock
        { 0, 0, 0, 0, 1 },                 // a given clock of 0 is no "no limit"
        { -500, 0, 0, 10, 1 },             // negative clocks count as exhausted
        { -500, 2000, 3, 10, 1 },
        { 60000, -1000, 0, 0, 1500 },      // a negative increment counts as none
        { 60000, 0, -7, 0, 1500 },         // and a negative movestogo as absent
        { 60000, 0, 0, -50, 1500 },        // and a negative overhead as none
        { INT_MAX, INT_MAX, INT_MAX, 10, INT_MAX - 10 },
        { INT_MAX, 0, 1, 0, INT_MAX },
        { INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_target_from_clock(c.time, c.increment, c.movestogo, c.overhead), c.target)
            << c.time << " " << c.increment << " " << c.movestogo << " " << c.overhead;
}

// The enhanced search's plan: a soft target and a hard limit, neither ever
// near the whole clock, both at least 1 ms.
TEST(TimeTarget, EnhancedPlanFromTheClock)
{
    struct { int time, increment, movestogo, overhead, soft, hard; } cases[] = {
        { 10000, 100, 0, 10, 459, 1836 },     // 9990 / 26 + 75, four times that
        { 60000, 0, 0, 10, 2307, 9228 },
        { 50, 0, 1, 10, 10, 20 },             // the last move before the control: a quarter and half of 40
        { 1000, 5000, 0, 10, 247, 495 },      // a large increment cannot plan the whole clock
        { 1000, 0, 5, 10, 165, 495 },         // 990 / 6, the hard limit within half the clock
        { 100000, 0, 100, 0, 3846, 15384 },   // at most 25 moves to go are counted
        { 1000, 0, 0, 5000, 1, 1 },           // an overhead beyond the clock answers at once
        { 0, 0, 0, 0, 1, 1 },
        { -500, 2000, 3, 10, 1, 1 },
        { 60000, -1000, -7, -50, 2307, 9228 },   // negative increment, movestogo, overhead count as none
        { INT_MAX, INT_MAX, INT_MAX, 10, 536870909, 1073741818 },
        { INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1, 1 },
    };
    for (const auto& c : cases) {
        time_plan_t plan = plan_move_time(c.time, c.increment, c.movestogo, c.overhead);
        EXPECT_EQ(plan.soft, c.soft) << c.time << " " << c.increment << " " << c.movestogo << " " << c.overhead;
        EXPECT_EQ(plan.hard, c.hard) << c.time << " " << c.increment << " " << c.movestogo << " " << c.overhead;
    }
}
