// The option registry: the listing shown after "uci", the setting rules with
// their fallbacks to the defaults, and the start-up values.
#include <memory>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "frontend/moorvantle.h"
#include "../test_engine.h"
#include "frontend/uci_options.h"
#include "search/search_data.h"
#include "search/search_fixture.h"
#include "search/trans_table.h"

namespace {

// Checks the options by sending setting texts to the one global engine, then comparing the printed
// reply and the resulting state exactly. Most tests walk a table of cases: each case starts from a
// value it does not expect, passes its text through set_option, and checks both the report and the
// value left behind. Option fields travel in a search_options_t that set_option swaps into the
// engine and out again, while the hash table and the random state are changed in the engine
// itself. The fixture therefore brings the table back to 32 MiB after each test.
constexpr int64_t MIB = 1048576;

// Applies a "setoption name" text to the engine with these options (which
// then hold the result; the engine's own stay as they were); returns what was
// printed, and in *taken (when given) what set_uci_option returned.
std::string set_option(const std::string& text, search_options_t* options, bool* taken = nullptr)
{
    search_options_t kept = test_engine().options;
    test_engine().options = *options;
    testing::internal::CaptureStdout();
    bool set = set_uci_option(text.c_str(), &test_engine());
    if (taken) *taken = set;
    std::string printed = testing::internal::GetCapturedStdout();
    *options = test_engine().options;
    test_engine().options = kept;
    return printed;
}

// The line that reports a value not taken as given.
std::string used_instead(const char* option, const char* given, const char* wanted, const char* used)
{
    // The whole line is compared, newline included. For "Hash value 0" it reads: info string Hash:
    // '0' is not a number from 1 to 4096; 32 (the default) is used. An option given without a
    // value shows empty quotes.
    return std::string("info string ") + option + ": '" + given + "' is " + wanted + "; " + used + " is used\n";
}

class UciOptions : public testing::Test {
protected:
    void TearDown() override
    {
        search_options_t scratch = test_engine().options;
        set_option("Hash value 32", &scratch);
    }
};

} // namespace

TEST_F(UciOptions, ListingHasEveryOptionInOrder)
{
    EXPECT_EQ(printed_by([] { print_uci_options(&test_engine().option_registry); }),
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
              "option name UCI_Elo type spin default 1500 min 800 max 2400\n"
              "option name Skill Level type spin default 20 min 0 max 20\n"
              "option name Random Seed type spin default 0 min 0 max 2147483647\n"
              "option name Use NNUE type check default false\n"
              "option name EvalFile type string default embedded\n"
              "option name UCI_ShowWDL type check default false\n"
              "option name NNUE SIMD type combo default auto var auto var avx2 var portable\n"
              "option name UCI_Chess960 type check default false\n"
              "option name SyzygyPath type string default <empty>\n"
              "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
              "option name Syzygy50MoveRule type check default true\n"
              "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n");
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
        search_options_t options = test_engine().options;
        options.search_kind = c.kind == SEARCH_CLASSIC ? SEARCH_ENHANCED : SEARCH_CLASSIC;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.search_kind, c.kind) << c.text;
    }
}

TEST_F(UciOptions, StartUpAppliesTheDefaultsAndTheDeepeningParameters)
{
    const search_options_t& o = test_engine().options;
    EXPECT_EQ(o.output_delay, 2000);
    EXPECT_EQ(o.move_overhead, 10);
    EXPECT_EQ(o.multipv, 1);
    EXPECT_TRUE(o.info_strings);
    EXPECT_EQ(o.search_kind, SEARCH_CLASSIC);
    EXPECT_TRUE(o.iid_pv);
    EXPECT_EQ(o.iid_pv_reduction, 2);
    EXPECT_EQ(o.iid_pv_depth_cutoff, 5);
    EXPECT_EQ(transposition_table_bytes(&test_engine().table), 32 * MIB);
}

TEST_F(UciOptions, HashSizesAndFallbacks)
{
    const char* range = "not a number from 1 to 4096";
    struct { const char* text; int64_t bytes; std::string said; } cases[] = {
        { "Hash value 64", 64 * MIB, "" },
        { "  hash value 16", 16 * MIB, "" },          // leading space and any case in the name
        { "HASH value 1", 1 * MIB, "" },
        // Below the range, above it, beyond any int, not a whole number, no
        // value part, "value" not matched exactly: the default, said.
        { "Hash value 0", 32 * MIB, used_instead("Hash", "0", range, "32 (the default)") },
        { "Hash value 5000", 32 * MIB, used_instead("Hash", "5000", range, "32 (the default)") },
        { "Hash value 99999999999", 32 * MIB, used_instead("Hash", "99999999999", range, "32 (the default)") },
        { "Hash value 5abc", 32 * MIB, used_instead("Hash", "5abc", range, "32 (the default)") },
        { "Hash value 0x10", 32 * MIB, used_instead("Hash", "0x10", range, "32 (the default)") },
        { "Hash", 32 * MIB, used_instead("Hash", "", range, "32 (the default)") },
        { "Hash Value 8", 32 * MIB, used_instead("Hash", "Value 8", range, "32 (the default)") },
        { "Hashing value 64", 2 * MIB, "info string No such option: Hashing\n" },   // a longer name is none
        { "Hash value 48", 32 * MIB, "" },            // the largest power of two within the budget
    };
    search_options_t options = test_engine().options;
    for (const auto& c : cases) {
        set_option("Hash value 2", &options);
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(transposition_table_bytes(&test_engine().table), c.bytes) << c.text;
    }
}

TEST_F(UciOptions, SettingHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = test_engine().options;
    increment_transposition_age(&test_engine().table);
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&test_engine().table, &pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    set_option("Hash value 32", &options);   // the same size still starts afresh
    EXPECT_EQ(probe_table(&pos), nullptr);
    EXPECT_EQ(transposition_generation(&test_engine().table), 0);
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
        // A value that is not a whole number: the default.
        { "Output Delay value 12abc", 2000, used_instead("Output Delay", "12abc", range, "2000 (the default)") },
        { "Output Delay value abc", 2000, used_instead("Output Delay", "abc", range, "2000 (the default)") },
        { "Output Delay value - 5", 2000, used_instead("Output Delay", "- 5", range, "2000 (the default)") },
    };
    for (const auto& c : cases) {
        search_options_t options = test_engine().options;
        options.output_delay = 12345;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.output_delay, c.delay) << c.text;
    }
}

TEST_F(UciOptions, SpinValuesAndFallbacks)
{
    const char* overhead = "not a number from 0 to 5000";
    const char* lines = "not a number from 1 to 255";
    const char* elo = "not a number from 800 to 2400";
    const char* skill = "not a number from 0 to 20";
    struct { const char* text; int search_options_t::*field; int expected; std::string said; } cases[] = {
        { "Move Overhead value 0", &search_options_t::move_overhead, 0, "" },
        { "move overhead value 5000", &search_options_t::move_overhead, 5000, "" },
        { "Move Overhead value 5001", &search_options_t::move_overhead, 10,   // out of range: the default
          used_instead("Move Overhead", "5001", overhead, "10 (the default)") },
        { "Move Overhead value -1", &search_options_t::move_overhead, 10,
          used_instead("Move Overhead", "-1", overhead, "10 (the default)") },
        { "Move Overhead", &search_options_t::move_overhead, 0,               // no value reads as 0
          used_instead("Move Overhead", "", overhead, "0") },
        { "Move Overhead value abc", &search_options_t::move_overhead, 10,    // not a number: the default
          used_instead("Move Overhead", "abc", overhead, "10 (the default)") },
        { "Move Overhead value +25", &search_options_t::move_overhead, 25, "" },
        { "MultiPV value 3", &search_options_t::multipv, 3, "" },
        { "multipv value 255", &search_options_t::multipv, 255, "" },
        { "MultiPV value 256", &search_options_t::multipv, 1, used_instead("MultiPV", "256", lines, "1 (the default)") },
        { "MultiPV value 0", &search_options_t::multipv, 1, used_instead("MultiPV", "0", lines, "1 (the default)") },
        { "MultiPV", &search_options_t::multipv, 1, used_instead("MultiPV", "", lines, "1 (the default)") },
        // The strength's spins go to the nearest end of their range.
        { "UCI_Elo value 1234", &search_options_t::uci_elo, 1234, "" },
        { "UCI_Elo value 99999", &search_options_t::uci_elo, 2400, used_instead("UCI_Elo", "99999", elo, "2400") },
        { "UCI_Elo value -5", &search_options_t::uci_elo, 800, used_instead("UCI_Elo", "-5", elo, "800") },
        { "UCI_Elo value high", &search_options_t::uci_elo, 1500, used_instead("UCI_Elo", "high", elo, "1500 (the default)") },
        { "UCI_Elo value 5000abc", &search_options_t::uci_elo, 1500,
          used_instead("UCI_Elo", "5000abc", elo, "1500 (the default)") },
        { "Skill Level value 21", &search_options_t::skill_level, 20, used_instead("Skill Level", "21", skill, "20") },
    };
    for (const auto& c : cases) {
        search_options_t options = test_engine().options;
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
        search_options_t options = test_engine().options;
        test_engine().root_data.strength_random = 99;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(test_engine().root_data.strength_random, c.state) << c.text;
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
        search_options_t options = test_engine().options;
        options.info_strings = !c.on;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
        EXPECT_EQ(options.info_strings, c.on) << c.text;
    }
    search_options_t options = test_engine().options;
    EXPECT_EQ(set_option("UCI_LimitStrength value TRUEISH", &options),
              used_instead("UCI_LimitStrength", "TRUEISH", neither, "false (the default)"));
    EXPECT_FALSE(options.limit_strength);
    // Ponder keeps no value of its own, but says what it does not take.
    EXPECT_EQ(set_option("Ponder value true", &options), "");
    EXPECT_EQ(set_option("Ponder value on", &options), used_instead("Ponder", "on", neither, "false (the default)"));
}

// Control characters a GUI sent are echoed escaped, so that the answer stays
// one whole line.
TEST_F(UciOptions, EchoedTextShowsControlCharactersEscaped)
{
    struct { std::string text; std::string said; } cases[] = {
        { "Info Strings value tr\rue", used_instead("Info Strings", "tr\\rue", "neither true nor false", "true (the default)") },
        { "Search value a\x01\x7f\x1b[2Jb",
          used_instead("Search", "a\\x01\\x7f\\x1b[2Jb", "neither Classic nor Enhanced", "Classic (the default)") },
        { "Frob\x02nicate value 1", "info string No such option: Frob\\x02nicate\n" },
    };
    for (const auto& c : cases) {
        search_options_t options = test_engine().options;
        EXPECT_EQ(set_option(c.text, &options), c.said) << c.text;
    }
}

// A handler answers for itself: what it has to tell the GUI comes back as
// its message, with whether it refused the value, and nothing is printed
// until set_uci_option prints that message.
TEST_F(UciOptions, HandlersReturnTheirMessageAndPrintNothing)
{
    struct answer_case_t {
        const char* name;
        const char* value;
        const char* message;   // nullptr: nothing to say; else its first line's start
        bool        refused;
    };
    const answer_case_t cases[] = {
        { "Hash", "value 0", "info string Hash: '0' is not a number from 1 to 4096; 32 (the default) is used", false },
        { "Hash", "value 32", nullptr, false },
        { "Ponder", "value maybe", "info string Ponder: 'maybe' is neither true nor false", false },
        { "Search", "value Classic", nullptr, false },
        { "NNUE SIMD", "value portable", nullptr, false },
        { "EvalFile", "value no-such-file.nnue", "info string EvalFile: no-such-file.nnue refused: ", true },
        { "EvalFile", "value embedded", "info string EvalFile: network embedded loaded", false },
    };
    engine_t& engine = test_engine();
    search_options_t kept = engine.options;
    for (const answer_case_t& c : cases) {
        uci_option_t* option = nullptr;
        for (int i = 0; i < engine.option_registry.uci_option_count; ++i)
            if (std::string(engine.option_registry.uci_options[i].name) == c.name) option = &engine.option_registry.uci_options[i];
        ASSERT_NE(option, nullptr) << c.name;
        option_answer_t answer;
        std::string printed = printed_by([&] { answer = option->handler(option, c.value, &engine); });
        EXPECT_EQ(printed, "") << c.name << " " << c.value;
        EXPECT_EQ(answer.refused, c.refused) << c.name << " " << c.value;
        ASSERT_EQ(answer.message.has_value(), c.message != nullptr) << c.name << " " << c.value;
        if (!c.message) continue;
        EXPECT_EQ(answer.message->rfind(c.message, 0), 0u) << *answer.message;
        EXPECT_EQ(answer.message->back(), '\n') << *answer.message;
        // set_uci_option prints the same message, and says whether the value was taken
        std::string text = std::string(c.name) + " " + c.value;
        bool taken = true;
        EXPECT_EQ(printed_by([&] { taken = set_uci_option(text.c_str(), &engine); }), *answer.message);
        EXPECT_EQ(taken, !c.refused) << text;
    }
    engine.options.network = nullptr;
    engine.options = kept;
}

// One registration form for every type: a combo's choices are listed as its
// "var" words, a button has no default, a spin its range.
TEST(UciOptionRegistry, OneFormRegistersEveryType)
{
    auto registry = std::make_unique<option_registry_t>();
    auto none = [](uci_option_t*, const char*, engine_t*) { return option_answer_t{}; };
    add_uci_option(registry.get(), OPTION_SPIN, "Width", "8", 1, 64, none);
    add_uci_option(registry.get(), OPTION_COMBO, "Style", "calm", 0, 0, none, "calm  wild sharp");
    add_uci_option(registry.get(), OPTION_BUTTON, "Reset", "", 0, 0, none);
    add_uci_option(registry.get(), OPTION_CHECK, "Loud", "false", 0, 0, none);
    add_uci_option(registry.get(), OPTION_STRING, "Book", "none", 0, 0, none);
    EXPECT_EQ(printed_by([&] { print_uci_options(registry.get()); }),
              "option name Width type spin default 8 min 1 max 64\n"
              "option name Style type combo default calm var calm var wild var sharp\n"
              "option name Reset type button\n"
              "option name Loud type check default false\n"
              "option name Book type string default none\n");
}

TEST_F(UciOptions, ClearHashEmptiesTheTableAndResetsItsAge)
{
    search_options_t options = test_engine().options;
    set_option("Hash value 4", &options);
    increment_transposition_age(&test_engine().table);
    position_t pos;
    set_position(&pos, START_FEN);
    put_transposition(&test_engine().table, &pos, NO_MOVE, 3, 10, SCORE_EXACT);
    ASSERT_NE(probe_table(&pos), nullptr);
    for (const char* text : { "Clear Hash", "clear hash value anything" }) {
        EXPECT_EQ(set_option(text, &options), "") << text;
        EXPECT_EQ(probe_table(&pos), nullptr) << text;
        EXPECT_EQ(transposition_generation(&test_engine().table), 0) << text;
        EXPECT_EQ(transposition_stats(&test_engine().table).filled, 0) << text;
    }
    EXPECT_EQ(transposition_table_bytes(&test_engine().table), 4 * MIB);   // the size stays
}

// A name no option has changes nothing and is said once, named as given
// (before its "value"); a name that only begins with an option's is none.
TEST_F(UciOptions, UnknownNamesChangeNothing)
{
    search_options_t options = test_engine().options;
    options.output_delay = 77;
    set_option("Hash value 8", &options);
    const std::string none = "info string No such option: ";
    struct { const char* text; std::string said; bool set; } cases[] = {
        { "Threads value 4", "", true },
        { "Contempt value 3", none + "Contempt\n", false },
        { "", "info string setoption needs an option name\n", false },
        { "   ", "info string setoption needs an option name\n", false },
        { "value 3", "info string setoption needs an option name\n", false },
        { "Outputdelay value 5", none + "Outputdelay\n", false },
        { "Output Delays value 5", none + "Output Delays\n", false },
        { "Has value 4", none + "Has\n", false },
        { "Hash2 value 4", none + "Hash2\n", false },
        { "Hashvalue 8", "", true },              // a name may run into its value word
        { "Hashvalues 4", none + "Hashvalues 4\n", false },   // no "value" word: all of it is the name
        { "  My Option   VALUE 3 ", none + "My Option\n", false },
        { "Output Delay\tvalue 77", "", true },   // any blank ends the name
    };
    for (const auto& c : cases) {
        bool set = false;
        EXPECT_EQ(set_option(c.text, &options, &set), c.said) << c.text;
        EXPECT_EQ(set, c.set) << c.text;
    }
    EXPECT_EQ(options.output_delay, 77);
    EXPECT_EQ(transposition_table_bytes(&test_engine().table), 8 * MIB);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MV_SHADOW_SANITIZER 1   // clang's way of saying so
#endif
#endif
// Not under the sanitizers that map shadow memory: an address-space limit
// makes their allocators abort instead of failing the allocation.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(MV_SHADOW_SANITIZER) && !defined(_WIN32)
// Memory that cannot be had (here: an address-space limit 1 GiB above what
// the process maps now; a POSIX limit): the table in use stays, and the GUI is
// told.
TEST_F(UciOptions, RefusedMemoryKeepsTheTableAndSaysSo)
{
    search_options_t options = test_engine().options;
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
    EXPECT_EQ(transposition_table_bytes(&test_engine().table), 16 * MIB);
}
#endif
