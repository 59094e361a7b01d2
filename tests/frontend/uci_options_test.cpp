// The option registry: the listing shown after "uci", the setting rules with
// their fallbacks to the defaults, and the start-up values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "frontend/uci_options.h"
#include "search/search_data.h"
#include "search/search_fixture.h"
#include "search/trans_table.h"

namespace {

constexpr int64_t MIB = 1048576;

std::string printed_by(void (*run)())
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// Applies a "setoption name" text; returns what was printed.
std::string set_option(const std::string& text, search_options_t* options)
{
    std::string copy = text;
    testing::internal::CaptureStdout();
    set_uci_option(copy.data(), options);
    return testing::internal::GetCapturedStdout();
}

class UciOptions : public testing::Test {
protected:
    void TearDown() override
    {
        search_options_t scratch = root_data.options;
        set_option("Hash value 32", &scratch);
    }
};

} // namespace

TEST_F(UciOptions, ListingHasEveryOptionInOrder)
{
    EXPECT_EQ(printed_by(print_uci_options),
              "option name Hash type spin default 32 min 1 max 4096\n"
              "option name Threads type spin default 1 min 1 max 256\n"
              "option name Clear Hash type button\n"
              "option name Ponder type check default false\n"
              "option name Move Overhead type spin default 10 min 0 max 5000\n"
              "option name MultiPV type spin default 1 min 1 max 255\n"
              "option name Output Delay type spin default 2000 min 0 max 1000000\n"
              "option name Info Strings type check default true\n"
              "option name Search type combo default Classic var Classic var Enhanced\n"
              "option name UCI_LimitStrength type check default false\n"
              "option name UCI_Elo type spin default 1500 min 800 max 2100\n"
              "option name Skill Level type spin default 20 min 0 max 20\n"
              "option name Random Seed type spin default 0 min 0 max 2147483647\n"
              "option name Use NNUE type check default false\n"
              "option name EvalFile type string default embedded\n"
              "option name UCI_ShowWDL type check default false\n"
              "option name NNUE SIMD type combo default auto var auto var avx2 var portable\n");
}

TEST_F(UciOptions, SearchValuesAndFallbacks)
{
    struct { const char* text; search_kind_t kind; } cases[] = {
        { "Search value Enhanced", SEARCH_ENHANCED },
        { "search value enhanced", SEARCH_ENHANCED },   // any case, in the name and the value
        { "Search value Classic", SEARCH_CLASSIC },
        { "Search value Turbo", SEARCH_CLASSIC },       // an unknown value: the default
        { "Search value", SEARCH_CLASSIC },
        { "Search", SEARCH_CLASSIC },
        { "Search Value Enhanced", SEARCH_CLASSIC },    // "value" is matched exactly
    };
    for (const auto& c : cases) {
        search_options_t options = root_data.options;
        options.search_kind = c.kind == SEARCH_CLASSIC ? SEARCH_ENHANCED : SEARCH_CLASSIC;
        EXPECT_EQ(set_option(c.text, &options), "") << c.text;
        EXPECT_EQ(options.search_kind, c.kind) << c.text;
    }
}

TEST_F(UciOptions, StartUpAppliesTheDefaultsAndTheDeepeningParameters)
{
    const search_options_t& o = root_data.options;
    EXPECT_EQ(o.output_delay, 2000);
    EXPECT_EQ(o.move_overhead, 10);
    EXPECT_EQ(o.multipv, 1);
    EXPECT_TRUE(o.info_strings);
    EXPECT_EQ(o.search_kind, SEARCH_CLASSIC);
    EXPECT_TRUE(o.iid_pv);
    EXPECT_FALSE(o.iid_non_pv);
    EXPECT_EQ(o.iid_pv_reduction, 2);
    EXPECT_EQ(o.iid_non_pv_reduction, 2);
    EXPECT_EQ(o.iid_pv_depth_cutoff, 5);
    EXPECT_EQ(o.iid_non_pv_depth_cutoff, 8);
    EXPECT_EQ(transposition_table_bytes(), 32 * MIB);
}

TEST_F(UciOptions, HashSizesAndFallbacks)
{
    struct { const char* text; int64_t bytes; } cases[] = {
        { "Hash value 64", 64 * MIB },
        { "  hash value 16", 16 * MIB },          // leading space and any case in the name
        { "HASH value 1", 1 * MIB },
        { "Hash value 0", 32 * MIB },             // below the range: the default
        { "Hash value 5000", 32 * MIB },          // above it
        { "Hash value 99999999999", 32 * MIB },   // beyond any int
        { "Hash", 32 * MIB },                     // no value part
        { "Hash Value 8", 32 * MIB },             // "value" is matched exactly
        { "Hashing value 64", 32 * MIB },         // the name matches as a prefix; "ing" does not scan
        { "Hash value 48", 32 * MIB },            // the largest power of two within the budget
    };
    search_options_t options = root_data.options;
    for (const auto& c : cases) {
        set_option("Hash value 2", &options);
        EXPECT_EQ(set_option(c.text, &options), "") << c.text;
        EXPECT_EQ(transposition_table_bytes(), c.bytes) << c.text;
    }
}

TEST_F(UciOptions, SettingHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = root_data.options;
    increment_transposition_age();
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    set_option("Hash value 32", &options);   // the same size still starts afresh
    EXPECT_EQ(probe_table(&pos), nullptr);
    EXPECT_EQ(transposition_generation(), 0);
}

TEST_F(UciOptions, OutputDelayValuesAndFallbacks)
{
    struct { const char* text; int delay; } cases[] = {
        { "Output Delay value 0", 0 },
        { "output delay value 750", 750 },
        { "Output Delay value 1000000", 1000000 },
        { "Output Delay value 1000001", 2000 },   // above the range: the default
        { "Output Delay value -1", 2000 },
        { "Output Delay", 0 },                    // a failed scan reads as 0, which is in range
        { "Output Delay Value 300", 0 },
        { "Output Delay value", 0 },
    };
    for (const auto& c : cases) {
        search_options_t options = root_data.options;
        options.output_delay = 12345;
        EXPECT_EQ(set_option(c.text, &options), "") << c.text;
        EXPECT_EQ(options.output_delay, c.delay) << c.text;
    }
}

TEST_F(UciOptions, SpinValuesAndFallbacks)
{
    struct { const char* text; int search_options_t::*field; int expected; } cases[] = {
        { "Move Overhead value 0", &search_options_t::move_overhead, 0 },
        { "move overhead value 5000", &search_options_t::move_overhead, 5000 },
        { "Move Overhead value 5001", &search_options_t::move_overhead, 10 },   // out of range: the default
        { "Move Overhead value -1", &search_options_t::move_overhead, 10 },
        { "Move Overhead", &search_options_t::move_overhead, 0 },               // a failed scan reads as 0
        { "MultiPV value 3", &search_options_t::multipv, 3 },
        { "multipv value 255", &search_options_t::multipv, 255 },
        { "MultiPV value 256", &search_options_t::multipv, 1 },
        { "MultiPV value 0", &search_options_t::multipv, 1 },
        { "MultiPV", &search_options_t::multipv, 1 },                           // 0 is below the range
    };
    for (const auto& c : cases) {
        search_options_t options = root_data.options;
        options.*c.field = 12345;
        EXPECT_EQ(set_option(c.text, &options), "") << c.text;
        EXPECT_EQ(options.*c.field, c.expected) << c.text;
    }
}

TEST_F(UciOptions, CheckValues)
{
    struct { const char* text; bool on; } cases[] = {
        { "Info Strings value false", false }, { "Info Strings value true", true },
        { "info strings value FALSE", false }, { "Info Strings value  True", true },
        { "Info Strings value maybe", true },  // anything else: the default
        { "Info Strings", true }, { "Info Strings Value false", true },
    };
    for (const auto& c : cases) {
        search_options_t options = root_data.options;
        options.info_strings = !c.on;
        EXPECT_EQ(set_option(c.text, &options), "") << c.text;
        EXPECT_EQ(options.info_strings, c.on) << c.text;
    }
}

TEST_F(UciOptions, ClearHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = root_data.options;
    set_option("Hash value 4", &options);
    increment_transposition_age();
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    for (const char* text : { "Clear Hash", "clear hash value anything" }) {
        EXPECT_EQ(set_option(text, &options), "") << text;
        EXPECT_EQ(probe_table(&pos), nullptr) << text;
        EXPECT_EQ(transposition_generation(), 0) << text;
        EXPECT_EQ(transposition_stats().filled, 0) << text;
    }
    EXPECT_EQ(transposition_table_bytes(), 4 * MIB);   // the size stays
}

TEST_F(UciOptions, UnknownNamesChangeNothing)
{
    search_options_t options = root_data.options;
    options.output_delay = 77;
    set_option("Hash value 8", &options);
    for (const char* text : { "Threads value 4", "Contempt value 3", "", "   ", "Outputdelay value 5", "Has value 4" })
        EXPECT_EQ(set_option(text, &options), "") << text;
    EXPECT_EQ(options.output_delay, 77);
    EXPECT_EQ(transposition_table_bytes(), 8 * MIB);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_ADDRESS_SANITIZER 1   // clang's way of saying so
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(MV_ADDRESS_SANITIZER) && !defined(_WIN32)
// Memory that cannot be had (here: an address-space limit 1 GiB above what
// the process maps now; a POSIX limit): the table in use stays, and the GUI is
// told.
TEST_F(UciOptions, RefusedMemoryKeepsTheTableAndSaysSo)
{
    search_options_t options = root_data.options;
    set_option("Hash value 16", &options);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) GTEST_SKIP() << "no /proc/self/statm";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (rlim_t)1024 * MIB;
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < tight.rlim_cur) GTEST_SKIP() << "limit already tight";
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    std::string out = set_option("Hash value 4096", &options);
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(out, "info string could not allocate 4096 MiB for the hash table, keeping 16 MiB\n");
    EXPECT_EQ(transposition_table_bytes(), 16 * MIB);
}
#endif
