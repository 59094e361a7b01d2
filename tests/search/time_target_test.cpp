// The time target of a UCI "go" from the side to move's clock: the move
// overhead comes off first, then an equal share of the rest plus one
// increment, never 0 (which would mean no limit) and never past the rest.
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
