// The time target of a UCI "go" from the side to move's clock: an equal share
// of the remaining time plus one increment, never 0 (which would mean no
// limit) and never closer to the end of the clock than the safety margin.
#include <gtest/gtest.h>

#include <climits>

#include "search/timer.h"

TEST(TimeTarget, FromTheClock)
{
    struct { int time, increment, movestogo, target; } cases[] = {
        { 60000, 0, 0, 1500 },          // 40 moves when movestogo is absent
        { 10000, 1000, 5, 3000 },       // (10000 + 5 x 1000) / 5
        { 1000, 0, 0, 25 },
        { 30000, 500, 20, 2000 },
        { 1000, 0, 1, 950 },            // the last move before the control keeps 5 %
        { 400, 0, 1, 350 },             // ... or at least 50 ms
        { 1000, 5000, 0, 950 },         // a large increment cannot plan past the clock
        { 20, 100, 0, 1 },              // an almost empty clock answers at once
        { 0, 0, 0, 1 },                 // a given clock of 0 is no "no limit"
        { -500, 0, 0, 1 },              // negative clocks count as exhausted
        { -500, 2000, 3, 1 },
        { 60000, -1000, 0, 1500 },      // a negative increment counts as none
        { 60000, 0, -7, 1500 },         // and a negative movestogo as absent
        { INT_MAX, INT_MAX, INT_MAX, (int)((long long)INT_MAX - (long long)INT_MAX * 5 / 100) },
        { INT_MAX, 0, 1, (int)((long long)INT_MAX - (long long)INT_MAX * 5 / 100) },
        { INT_MIN, INT_MIN, INT_MIN, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_target_from_clock(c.time, c.increment, c.movestogo), c.target)
            << c.time << " " << c.increment << " " << c.movestogo;
}
