// The bench's fixed positions and its arguments: every position is playable
// and appears once, and "[depth [hash MiB]]" is read with its ranges.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board/position.h"
#include "board/record_check.h"
#include "frontend/bench.h"

// Loads each bench position and reads a table of argument strings, capturing what is printed so
// that stray warnings and wrong messages fail as well as wrong results. Missing arguments take the
// defaults, while a bad or surplus one makes the reader return false with one line of explanation.
TEST(Bench, EveryPositionIsPlayableAndDistinct)
{
    std::set<std::string> seen;
    // Without a minimum, an empty list would pass the loop unchecked.
    ASSERT_GE(bench_position_count(), 40);
    for (int i = 0; i < bench_position_count(); ++i) {
        position_t pos;
        std::string warnings = printed_by([&] { EXPECT_TRUE(load_playable_position(&pos, bench_position(i), nullptr)); });
        EXPECT_EQ(warnings, "") << bench_position(i);
        // insert reports false in `second` when the same text is already in the set, which exposes
        // a duplicate.
        EXPECT_TRUE(seen.insert(bench_position(i)).second) << bench_position(i);
    }
}

TEST(Bench, Arguments)
{
    // The numbers in refused rows are placeholders that are not compared. 99999999999 does not fit
    // in 32 bits and must still be refused as out of range.
    struct { const char* text; bool ok; int depth, hash; const char* message; } cases[] = {
        { "", true, BENCH_DEPTH, BENCH_HASH_MIB, "" },
        { "  ", true, BENCH_DEPTH, BENCH_HASH_MIB, "" },
        { " 5", true, 5, BENCH_HASH_MIB, "" },
        { "1 1", true, 1, 1, "" },
        { " 64 4096 ", true, 64, 4096, "" },
        { "0", false, 0, 0, "bench: the depth must be a number from 1 to 64\n" },
        { "65", false, 0, 0, "bench: the depth must be a number from 1 to 64\n" },
        { "deep", false, 0, 0, "bench: the depth must be a number from 1 to 64\n" },
        { "5 0", false, 0, 0, "bench: the hash size (MiB) must be a number from 1 to 4096\n" },
        { "5 99999999999", false, 0, 0, "bench: the hash size (MiB) must be a number from 1 to 4096\n" },
        { "5 16 1", false, 0, 0, "bench: usage: bench [depth [hash MiB]]\n" },
    };
    for (const auto& c : cases) {
        // Starting at -1, outside both ranges, shows that an accepted line really set both values,
        // defaults included.
        int depth = -1, hash = -1;
        bool ok = false;
        std::string printed = printed_by([&] { ok = read_bench_arguments(c.text, &depth, &hash); });
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(printed, c.message) << c.text;
        if (c.ok) {
            EXPECT_EQ(depth, c.depth) << c.text;
            EXPECT_EQ(hash, c.hash) << c.text;
        }
    }
}
