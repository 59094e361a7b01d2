// The settings of one "go": the time each kind of request gives, the limits
// a ponder search keeps for "ponderhit", and a limited strength's override of
// the search, the network and the node budget, all without a change to the
// engine's own options.
#include <gtest/gtest.h>

#include "board/position.h"
#include "frontend/moorvantle.h"
#include "../test_engine.h"
#include "search/search_settings.h"
#include "search/timer.h"

namespace {

// White has already played its pawn to e4, so it is Black's turn and the time must come from btime
// and binc.
constexpr char BLACK_TO_MOVE[] = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

// A root decided from the engine's options with the given kind and strength.
root_data_t* decided(const go_request_t& go, search_kind_t kind, const char* fen = START_FEN,
                     bool limit_strength = false, int uci_elo = STRENGTH_MAX_ELO)
{
    // One record serves every call. The returned pointer stays valid, but the next call overwrites
    // what it points to, so a test must check one result before it asks for another.
    static root_data_t root;
    init_search_data(&root);
    set_position(&root.root_pos, fen);
    // A copy, so each case can set its own kind and strength while the engine's options, move
    // overhead included, carry over. The two checks after the decision confirm that the copy
    // passed in was left alone too.
    search_options_t options = test_engine().options;
    options.search_kind = kind;
    // The engine's network is handed over separately, so a network found in root->options
    // afterwards was put there by the decision.
    options.network = nullptr;
    options.limit_strength = limit_strength;
    options.uci_elo = uci_elo;
    decide_search_settings(&root, &options, test_engine().network, test_engine().level_networks, &go);
    EXPECT_EQ(options.search_kind, kind) << "the engine's options stay as they were";
    EXPECT_EQ(options.network, nullptr);
    return &root;
}

// The two given flags tell a real clock from times that are merely zero. Every other field starts
// at zero, so no depth, node or movetime limit interferes.
go_request_t clock_of(int wtime, int btime, int winc, int binc)
{
    go_request_t go{};
    go.wtime = wtime, go.btime = btime, go.winc = winc, go.binc = binc;
    go.wtime_given = go.btime_given = true;
    return go;
}

} // namespace

TEST(SearchSettings, TimeComesFromMovetimeTheClockOrTheIncrement)
{
    // decided() starts from the same options, so the expected times below follow whatever overhead
    // is configured.
    int overhead = test_engine().options.move_overhead;
    time_plan_t plan = plan_move_time(60000, 1000, 0, overhead);
    time_plan_t black_plan = plan_move_time(30000, 500, 0, overhead);
    go_request_t movetime{}, exhausted{}, infinite{}, increment_only{}, none{};
    movetime.movetime = 700, movetime.movetime_given = true;
    exhausted.movetime = -5, exhausted.movetime_given = true;
    infinite.infinite = true;
    increment_only.winc = 300;
    go_request_t short_movetime = movetime;
    // With an overhead of 30 the request is 30 and 30 - 30 leaves 0, which must be raised to 1.
    // With no overhead the request is 1 and stays 1.
    short_movetime.movetime = overhead > 0 ? overhead : 1;   // nothing left after the overhead
    struct case_t { const char* name; go_request_t go; search_kind_t kind; const char* fen; int target, soft;
                    bool fixed = false; };
    // A target of 0 means no time limit, as in the infinite and empty rows, so a spent movetime
    // such as -5 has to give 1 instead. On a clock the classic search gets a single target, while
    // the enhanced one gets the plan's hard time as target and its soft time beside it.
    const case_t cases[] = {
        { "classic movetime", movetime, SEARCH_CLASSIC, START_FEN, 700, 0 },
        { "enhanced movetime less the overhead", movetime, SEARCH_ENHANCED, START_FEN, 700 - overhead, 0, true },
        { "enhanced movetime within the overhead", short_movetime, SEARCH_ENHANCED, START_FEN, 1, 0, true },
        { "exhausted movetime", exhausted, SEARCH_CLASSIC, START_FEN, 1, 0 },
        { "exhausted movetime, enhanced", exhausted, SEARCH_ENHANCED, START_FEN, 1, 0, true },
        { "classic clock", clock_of(60000, 30000, 1000, 500), SEARCH_CLASSIC, START_FEN,
          time_target_from_clock(60000, 1000, 0, overhead), 0 },
        { "classic clock, Black", clock_of(60000, 30000, 1000, 500), SEARCH_CLASSIC, BLACK_TO_MOVE,
          time_target_from_clock(30000, 500, 0, overhead), 0 },
        { "enhanced clock", clock_of(60000, 30000, 1000, 500), SEARCH_ENHANCED, START_FEN, plan.hard, plan.soft },
        { "enhanced clock, Black", clock_of(60000, 30000, 1000, 500), SEARCH_ENHANCED, BLACK_TO_MOVE,
          black_plan.hard, black_plan.soft },
        { "infinite", infinite, SEARCH_ENHANCED, START_FEN, 0, 0 },
        { "increment alone", increment_only, SEARCH_CLASSIC, START_FEN, 300, 0 },
        { "nothing", none, SEARCH_CLASSIC, START_FEN, 0, 0 },
    };
    for (const case_t& c : cases) {
        root_data_t* root = decided(c.go, c.kind, c.fen);
        EXPECT_EQ(root->time_target, c.target) << c.name;
        EXPECT_EQ(root->time_soft, c.soft) << c.name;
        EXPECT_EQ(root->fixed_time, c.fixed) << c.name;
        EXPECT_EQ(root->options.search_kind, c.kind) << c.name;
        EXPECT_FALSE(root->strength.limited) << c.name;
    }
}

TEST(SearchSettings, PonderWaitsForPonderhitWithThePlannedTime)
{
    go_request_t go = clock_of(60000, 60000, 1000, 1000);
    go.ponder = true;
    time_plan_t plan = plan_move_time(60000, 1000, 0, test_engine().options.move_overhead);
    root_data_t* root = decided(go, SEARCH_ENHANCED);
    EXPECT_TRUE(root->ponder);
    // No time runs while pondering, so both active limits are zero and the plan waits in the
    // ponderhit fields.
    EXPECT_EQ(root->time_target, 0);
    EXPECT_EQ(root->time_soft, 0);
    EXPECT_EQ(root->ponderhit_time_target, plan.hard);
    EXPECT_EQ(root->ponderhit_time_soft, plan.soft);
}

TEST(SearchSettings, LimitedStrengthSearchesEnhancedOnTheNetworkWithinItsBudget)
{
    // No node limit, one meant to lie far above the level's budget, and one far below it.
    go_request_t depth_only{}, many_nodes{}, few_nodes{};
    depth_only.depth_limit = 7;
    many_nodes.node_limit = 1000000000;
    few_nodes.node_limit = 5;
    for (const go_request_t& go : { depth_only, many_nodes, few_nodes }) {
        // The classic kind is requested on purpose, so finding the enhanced one shows that the
        // limit overrode it.
        root_data_t* root = decided(go, SEARCH_CLASSIC, START_FEN, true, 1200);
        ASSERT_TRUE(root->strength.limited);
        EXPECT_EQ(root->options.search_kind, SEARCH_ENHANCED);
        // Without this check a missing network would compare equal to a null options.network and
        // the next check would prove nothing.
        ASSERT_NE(test_engine().level_networks[LOWER_LEVELS_NETWORK], nullptr);
        EXPECT_EQ(root->options.network, test_engine().level_networks[LOWER_LEVELS_NETWORK])
            << "a level plays with the network it was measured with";
        EXPECT_EQ(root->depth_limit, go.depth_limit);
        uint64_t budget = root->strength.nodes;
        // The smaller of the two limits wins, with 0 counting as no limit: a request of 0 gives
        // the budget, 5 gives 5, and 1000000000 gives the budget when that is smaller.
        EXPECT_EQ(root->node_limit, go.node_limit && go.node_limit < budget ? go.node_limit : budget);
    }
    // The upper rows play with their own network, not the one loaded.
    root_data_t* upper = decided(depth_only, SEARCH_CLASSIC, START_FEN, true, 2200);
    ASSERT_NE(test_engine().level_networks[UPPER_LEVELS_NETWORK], nullptr);
    EXPECT_EQ(upper->options.network, test_engine().level_networks[UPPER_LEVELS_NETWORK]);
    EXPECT_NE(upper->options.network, test_engine().network);
    // At the top of its range the limit is the full strength: the strongest
    // search and evaluation, and no budget of its own.
    root_data_t* root = decided(depth_only, SEARCH_CLASSIC, START_FEN, true, STRENGTH_MAX_ELO);
    EXPECT_FALSE(root->strength.limited);
    EXPECT_EQ(root->options.search_kind, SEARCH_ENHANCED);
    EXPECT_EQ(root->options.network, test_engine().network);
    EXPECT_EQ(root->node_limit, 0u);
    // Unlimited, the options are the engine's.
    root = decided(depth_only, SEARCH_CLASSIC);
    // Same request as just before but with the limit switched off: the classic kind and the null
    // network now survive.
    EXPECT_EQ(root->options.search_kind, SEARCH_CLASSIC);
    EXPECT_EQ(root->options.network, nullptr);
}
