// The option registry: the listing shown after "uci", the setting rules with
// their fallbacks to the defaults, and the start-up values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "frontend/moorvantle.h"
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

// Applies a "setoption name" text to the engine with these options (which
// then hold the result; the engine's own stay as they were); returns what was
// printed.
std::string set_option(const std::string& text, search_options_t* options)
{
    std::string copy = text;
    search_options_t kept = engine.options;
    engine.options = *options;
    testing::internal::CaptureStdout();
    set_uci_option(copy.data(), &engine);
    std::string printed = testing::internal::GetCapturedStdout();
    *options = engine.options;
    engine.options = kept;
    return printed;
}

// The line that reports a value not taken as given.
std::string used_instead(const char* option, const char* given, const char* wanted, const char* used)
{
    return std::string("info string ") + option + ": '" + given + "' is " + wanted + "; " + used + " is used\n";
}

class UciOptions : public testing::Test {
protected:
    void TearDown() override
    {
        search_options_t scratch = engine.options;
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
              "option name NNUE SIMD type combo default auto var auto var avx2 var portable\n"
              "option name UCI_Chess960 type check default false\n");
}

TEST_F(UciOptions, SearchValuesAndFallbacks)
{
    const char* neither = "neither Classic nor Enhanced";
    struct { const char* text; search_kind_t kind; std::string said; } cases[] = {
        { "Search value Enhanced", SEARCH_ENHANCED, "" },
        { "search value enhanced", SEARCH_ENHANCED, "" },   // any case, in the name and the value
        { "Search value Classic", SEARCH_CLASSIC, "" },
        { "Search value  ENHANCED  ", SEARCH_ENHANCED, "" },
        // Anything else: the default, and the GUI is told.
        { "Search value Turbo", SEARCH_CLASSIC, used_instead("Search", "Turbo", neither, "Classic (the default)") },
        { "Search value enhancedXYZ", SEARCH_CLASSIC, used_instead("Search", "enhancedXYZ", neither, "Classic (the default)") },
        { "Search value Enhanced 2", SEARCH_CLASSIC, used_instead("Search", "Enhanced 2", neither, "Classic (the default)") },
        { "Search value", SEARCH_CLASSIC, used_instead("Search", "", neither, "Classic (the default)") },
        { "Search", SEARCH_CLASSIC, used_instead("Search", "", neither, "Classic (the default)") },
        { "Search Value Enhanced", SEARCH_CLASSIC,   // "value" is matched exactly
          used_instead("Search", "Value Enhanced", neither, "Classic (the default)") },
    };
    for (const auto& c : cases) {
        search_options_t options = engine.options;
        options.search_kind = c.kind == SEARCH_CLASSIC ? SEARCH_ENHANCED : SEARCH_CLASSIC;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.search_kind, c.kind) << c.text;
    }
}

TEST_F(UciOptions, StartUpAppliesTheDefaultsAndTheDeepeningParameters)
{
    const search_options_t& o = engine.options;
    EXPECT_EQ(o.output_delay, 2000);
    EXPECT_EQ(o.move_overhead, 10);
    EXPECT_EQ(o.multipv, 1);
    EXPECT_TRUE(o.info_strings);
    EXPECT_EQ(o.search_kind, SEARCH_CLASSIC);
    EXPECT_TRUE(o.iid_pv);
    EXPECT_EQ(o.iid_pv_reduction, 2);
    EXPECT_EQ(o.iid_pv_depth_cutoff, 5);
    EXPECT_EQ(transposition_table_bytes(&engine.table), 32 * MIB);
}

TEST_F(UciOptions, HashSizesAndFallbacks)
{
    const char* range = "not a number from 1 to 4096";
    struct { const char* text; int64_t bytes; std::string said; } cases[] = {
        { "Hash value 64", 64 * MIB, "" },
        { "  hash value 16", 16 * MIB, "" },          // leading space and any case in the name
        { "HASH value 1", 1 * MIB, "" },
        // Below the range, above it, beyond any int, no value part, "value"
        // not matched exactly, a name matched as a prefix: the default, said.
        { "Hash value 0", 32 * MIB, used_instead("Hash", "0", range, "32 (the default)") },
        { "Hash value 5000", 32 * MIB, used_instead("Hash", "5000", range, "32 (the default)") },
        { "Hash value 99999999999", 32 * MIB, used_instead("Hash", "99999999999", range, "32 (the default)") },
        { "Hash", 32 * MIB, used_instead("Hash", "", range, "32 (the default)") },
        { "Hash Value 8", 32 * MIB, used_instead("Hash", "Value 8", range, "32 (the default)") },
        { "Hashing value 64", 32 * MIB, used_instead("Hash", "ing value 64", range, "32 (the default)") },
        { "Hash value 48", 32 * MIB, "" },            // the largest power of two within the budget
    };
    search_options_t options = engine.options;
    for (const auto& c : cases) {
        set_option("Hash value 2", &options);
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(transposition_table_bytes(&engine.table), c.bytes) << c.text;
    }
}

TEST_F(UciOptions, SettingHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = engine.options;
    increment_transposition_age(&engine.table);
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&engine.table, &pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    set_option("Hash value 32", &options);   // the same size still starts afresh
    EXPECT_EQ(probe_table(&pos), nullptr);
    EXPECT_EQ(transposition_generation(&engine.table), 0);
}

TEST_F(UciOptions, OutputDelayValuesAndFallbacks)
{
    const char* range = "not a number from 0 to 1000000";
    struct { const char* text; int delay; std::string said; } cases[] = {
        { "Output Delay value 0", 0, "" },
        { "output delay value 750", 750, "" },
        { "Output Delay value 1000000", 1000000, "" },
        { "Output Delay value 1000001", 2000, used_instead("Output Delay", "1000001", range, "2000 (the default)") },
        { "Output Delay value -1", 2000, used_instead("Output Delay", "-1", range, "2000 (the default)") },
        // A failed scan reads as 0, which is in range.
        { "Output Delay", 0, used_instead("Output Delay", "", range, "0") },
        { "Output Delay Value 300", 0, used_instead("Output Delay", "Value 300", range, "0") },
        { "Output Delay value", 0, used_instead("Output Delay", "", range, "0") },
        { "Output Delay value 12abc", 12, used_instead("Output Delay", "12abc", range, "12") },
    };
    for (const auto& c : cases) {
        search_options_t options = engine.options;
        options.output_delay = 12345;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.output_delay, c.delay) << c.text;
    }
}

TEST_F(UciOptions, SpinValuesAndFallbacks)
{
    const char* overhead = "not a number from 0 to 5000";
    const char* lines = "not a number from 1 to 255";
    const char* elo = "not a number from 800 to 2100";
    const char* skill = "not a number from 0 to 20";
    struct { const char* text; int search_options_t::*field; int expected; std::string said; } cases[] = {
        { "Move Overhead value 0", &search_options_t::move_overhead, 0, "" },
        { "move overhead value 5000", &search_options_t::move_overhead, 5000, "" },
        { "Move Overhead value 5001", &search_options_t::move_overhead, 10,   // out of range: the default
          used_instead("Move Overhead", "5001", overhead, "10 (the default)") },
        { "Move Overhead value -1", &search_options_t::move_overhead, 10,
          used_instead("Move Overhead", "-1", overhead, "10 (the default)") },
        { "Move Overhead", &search_options_t::move_overhead, 0,               // a failed scan reads as 0
          used_instead("Move Overhead", "", overhead, "0") },
        { "MultiPV value 3", &search_options_t::multipv, 3, "" },
        { "multipv value 255", &search_options_t::multipv, 255, "" },
        { "MultiPV value 256", &search_options_t::multipv, 1, used_instead("MultiPV", "256", lines, "1 (the default)") },
        { "MultiPV value 0", &search_options_t::multipv, 1, used_instead("MultiPV", "0", lines, "1 (the default)") },
        { "MultiPV", &search_options_t::multipv, 1, used_instead("MultiPV", "", lines, "1 (the default)") },
        // The strength's spins go to the nearest end of their range.
        { "UCI_Elo value 1234", &search_options_t::uci_elo, 1234, "" },
        { "UCI_Elo value 99999", &search_options_t::uci_elo, 2100, used_instead("UCI_Elo", "99999", elo, "2100") },
        { "UCI_Elo value -5", &search_options_t::uci_elo, 800, used_instead("UCI_Elo", "-5", elo, "800") },
        { "UCI_Elo value high", &search_options_t::uci_elo, 1500, used_instead("UCI_Elo", "high", elo, "1500 (the default)") },
        { "Skill Level value 21", &search_options_t::skill_level, 20, used_instead("Skill Level", "21", skill, "20") },
    };
    for (const auto& c : cases) {
        search_options_t options = engine.options;
        options.*c.field = 12345;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.*c.field, c.expected) << c.text;
    }
}

// A seed out of range or no number keeps the generator as it is: brought to
// the range's end, -1 would be 0, the clock's seed, and games would stop
// repeating.
TEST_F(UciOptions, RandomSeedOutOfRangeKeepsTheSeed)
{
    const char* range = "not a number from 0 to 2147483647";
    struct { const char* text; uint64_t state; std::string said; } cases[] = {
        { "Random Seed value 7", 7, "" },
        { "Random Seed value 2147483647", 2147483647, "" },
        { "Random Seed value -1", 99, used_instead("Random Seed", "-1", range, "the seed in force") },
        { "Random Seed value 2147483648", 99, used_instead("Random Seed", "2147483648", range, "the seed in force") },
        { "Random Seed value 99999999999999999999", 99,
          used_instead("Random Seed", "99999999999999999999", range, "the seed in force") },
        { "Random Seed value x", 99, used_instead("Random Seed", "x", range, "the seed in force") },
    };
    for (const auto& c : cases) {
        search_options_t options = engine.options;
        engine.root_data.strength_random = 99;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(engine.root_data.strength_random, c.state) << c.text;
    }
}

TEST_F(UciOptions, CheckValues)
{
    const char* neither = "neither true nor false";
    struct { const char* text; bool on; std::string said; } cases[] = {
        { "Info Strings value false", false, "" }, { "Info Strings value true", true, "" },
        { "info strings value FALSE", false, "" }, { "Info Strings value  True", true, "" },
        // Anything else: the default, said.
        { "Info Strings value maybe", true, used_instead("Info Strings", "maybe", neither, "true (the default)") },
        { "Info Strings value falsely", true, used_instead("Info Strings", "falsely", neither, "true (the default)") },
        { "Info Strings", true, used_instead("Info Strings", "", neither, "true (the default)") },
        { "Info Strings Value false", true, used_instead("Info Strings", "Value false", neither, "true (the default)") },
    };
    for (const auto& c : cases) {
        search_options_t options = engine.options;
        options.info_strings = !c.on;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.info_strings, c.on) << c.text;
    }
    search_options_t options = engine.options;
    EXPECT_EQ(set_option("UCI_LimitStrength value TRUEISH", &options),
              used_instead("UCI_LimitStrength", "TRUEISH", neither, "false (the default)"));
    EXPECT_FALSE(options.limit_strength);
}

TEST_F(UciOptions, ClearHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = engine.options;
    set_option("Hash value 4", &options);
    increment_transposition_age(&engine.table);
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&engine.table, &pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    for (const char* text : { "Clear Hash", "clear hash value anything" }) {
        EXPECT_EQ(set_option(text, &options), "") << text;
        EXPECT_EQ(probe_table(&pos), nullptr) << text;
        EXPECT_EQ(transposition_generation(&engine.table), 0) << text;
        EXPECT_EQ(transposition_stats(&engine.table).filled, 0) << text;
    }
    EXPECT_EQ(transposition_table_bytes(&engine.table), 4 * MIB);   // the size stays
}

TEST_F(UciOptions, UnknownNamesChangeNothing)
{
    search_options_t options = engine.options;
    options.output_delay = 77;
    set_option("Hash value 8", &options);
    for (const char* text : { "Threads value 4", "Contempt value 3", "", "   ", "Outputdelay value 5", "Has value 4" })
        EXPECT_EQ(set_option(text, &options), "") << text;
    EXPECT_EQ(options.output_delay, 77);
    EXPECT_EQ(transposition_table_bytes(&engine.table), 8 * MIB);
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
    search_options_t options = engine.options;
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
    EXPECT_EQ(transposition_table_bytes(&engine.table), 16 * MIB);
}
#endif
