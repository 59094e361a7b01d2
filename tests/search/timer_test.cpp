// The accumulating stopwatch. Bounds on measured times are generous: only the
// bookkeeping is tested, never the speed of the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "search/timer.h"

namespace {

constexpr int GENEROUS_MS = 5000;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(Stopwatch, InitStartsStoppedAtZero)
{
    stopwatch_t t;
    t.elapsed_millis = 1234;
    t.running = true;
    init_timer(&t);
    EXPECT_FALSE(t.running);
    EXPECT_EQ(elapsed_time(&t), 0);
    sleep_ms(5);
    EXPECT_EQ(elapsed_time(&t), 0);   // a stopped stopwatch does not move
}

TEST(Stopwatch, StopReturnsTheRunAndElapsedTheTotal)
{
    stopwatch_t t;
    init_timer(&t);
    start_timer(&t);
    EXPECT_TRUE(t.running);
    sleep_ms(30);
    int first = stop_timer(&t);
    EXPECT_FALSE(t.running);
    EXPECT_GE(first, 29);
    EXPECT_LT(first, GENEROUS_MS);
    EXPECT_EQ(elapsed_time(&t), first);
    sleep_ms(10);
    EXPECT_EQ(elapsed_time(&t), first);

    start_timer(&t);
    sleep_ms(20);
    int second = stop_timer(&t);
    EXPECT_GE(second, 19);
    EXPECT_LT(second, GENEROUS_MS);
    EXPECT_EQ(elapsed_time(&t), first + second);   // each run adds only its own length
}

TEST(Stopwatch, ReadingWhileRunningNeitherLosesNorDoublesTime)
{
    stopwatch_t t;
    init_timer(&t);
    auto wall_start = std::chrono::steady_clock::now();
    start_timer(&t);
    int last = 0;
    for (int i = 0; i < 20; ++i) {
        int now = elapsed_time(&t);
        EXPECT_GE(now, last);
        EXPECT_TRUE(t.running);
        last = now;
        sleep_ms(2);
    }
    int run = stop_timer(&t);   // only the part since the last reading
    int total = elapsed_time(&t);
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start);
    EXPECT_EQ(total, last + run);
    EXPECT_GE(total, 38);
    EXPECT_LE(total, (int)wall.count() + 1);
    EXPECT_LE(run, total);
}

TEST(Stopwatch, StartDoesNotReset)
{
    stopwatch_t t;
    init_timer(&t);
    start_timer(&t);
    sleep_ms(10);
    int first = stop_timer(&t);
    start_timer(&t);
    EXPECT_GE(elapsed_time(&t), first);
    stop_timer(&t);
    init_timer(&t);
    EXPECT_EQ(elapsed_time(&t), 0);
}

} // namespace
