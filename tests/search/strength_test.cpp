// The strength scale: the options' mapping onto it, the plan's order along it
// (a table edit that made a higher level weaker in any of its values would go
// unnoticed by the matches until the next calibration), its blend between
// rows, its budget under slower clocks and the pick's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "search/strength.h"
#include "search/trans_table.h"

TEST(Strength, OptionsMapOntoTheScale)
{
    struct case_t { bool limit; int uci_elo; int skill; int elo; };
    const case_t cases[] = {
        { true, 1500, 0, 1500 },               // UCI_Elo wins over Skill Level
        { true, 100, 20, STRENGTH_MIN_ELO },   // below the range: its bottom
        { false, 1500, 0, STRENGTH_MIN_ELO },
        { false, 1500, -4, STRENGTH_MIN_ELO },
        { false, 1500, 20, STRENGTH_MAX_ELO },
        { false, 1500, 99, STRENGTH_MAX_ELO },
        // Skill Level's steps span the whole range: 0 its bottom, 19 one step below the top
        { false, 1500, 1, STRENGTH_MIN_ELO + (STRENGTH_MAX_ELO - STRENGTH_MIN_ELO) / STRENGTH_MAX_SKILL },
        { false, 1500, 19, STRENGTH_MAX_ELO - (STRENGTH_MAX_ELO - STRENGTH_MIN_ELO) / STRENGTH_MAX_SKILL },
    };
    for (const case_t& c : cases)
        EXPECT_EQ(strength_elo(c.limit, c.uci_elo, c.skill), c.elo) << c.limit << " " << c.uci_elo << " " << c.skill;
    EXPECT_LT(strength_elo(false, 0, STRENGTH_MAX_SKILL - 1), STRENGTH_MAX_ELO);
    EXPECT_FALSE(plan_strength(STRENGTH_MAX_ELO).limited);
    EXPECT_FALSE(plan_strength(STRENGTH_MAX_ELO + 500).limited);
    EXPECT_TRUE(plan_strength(STRENGTH_MAX_ELO - 1).limited);
}

TEST(Strength, EveryValueGrowsStrongerWithTheLevel)
{
    strength_plan_t before = plan_strength(STRENGTH_MIN_ELO);
    for (int elo = STRENGTH_MIN_ELO + 10; elo < STRENGTH_MAX_ELO; elo += 10) {
        strength_plan_t plan = plan_strength(elo);
        ASSERT_TRUE(plan.limited) << elo;
        EXPECT_GE(plan.nodes, before.nodes) << elo;
        EXPECT_LE(plan.temperature, before.temperature) << elo;
        EXPECT_LE(plan.max_loss, before.max_loss) << elo;
        EXPECT_GE(plan.lines, 2) << elo;
        before = plan;
    }
}

TEST(Strength, LevelsBetweenRowsBlendTheirNeighbours)
{
    // The budget is the rows' geometric mean, the other values their linear
    // blend, and a level takes the network of the row above it: between
    // 2000 and 2200 the lower row plays with the levels' own network, the
    // upper one and those between with the full strength's.
    const int rows[][2] = { { 800, 1000 }, { 1800, 2000 }, { 2000, 2200 } };
    for (const auto& row : rows) {
        strength_plan_t low = plan_strength(row[0]);
        strength_plan_t high = plan_strength(row[1]);
        strength_plan_t mid = plan_strength((row[0] + row[1]) / 2);
        double mean = std::sqrt((double)low.nodes * (double)high.nodes);
        EXPECT_NEAR((double)mid.nodes, mean, mean * 0.01) << row[0];
        EXPECT_NEAR(mid.temperature, (low.temperature + high.temperature) / 2.0, 1.0) << row[0];
        EXPECT_NEAR(mid.max_loss, (low.max_loss + high.max_loss) / 2.0, 1.0) << row[0];
        EXPECT_EQ(mid.network, high.network) << row[0];
    }
    EXPECT_EQ(plan_strength(STRENGTH_MIN_ELO).network, LOWER_LEVELS_NETWORK);
    EXPECT_EQ(plan_strength(2000).network, LOWER_LEVELS_NETWORK);
    EXPECT_EQ(plan_strength(2001).network, UPPER_LEVELS_NETWORK);
    EXPECT_EQ(plan_strength(STRENGTH_MAX_ELO - 1).network, UPPER_LEVELS_NETWORK);
}

TEST(Strength, ASlowerClockThanTheCalibrationsScalesTheBudget)
{
    // (time left, increment) in milliseconds, and the budget's factor: the
    // square root of the clock's game time over 10+0.1's
    struct case_t { int64_t time_left; int64_t increment; double factor; };
    const case_t cases[] = {
        { 10000, 100, 1.0 },          // the calibration's clock
        { 3000, 30, 1.0 },            // a faster one keeps the calibrated budget
        { 0, 0, 1.0 },
        { -50, -5, 1.0 },
        { 60000, 600, std::sqrt(6.0) },   // 60+0.6 at its start
        { 30000, 600, std::sqrt(54000.0 / 14000.0) },
        { 100000000, 0, 10.0 },           // the clock counted at most a hundred times 10+0.1
    };
    for (int elo : { STRENGTH_MIN_ELO, 1600, STRENGTH_MAX_ELO - 1 }) {
        for (const case_t& c : cases) {
            strength_plan_t plan = plan_strength(elo);
            adapt_strength_to_clock(&plan, c.time_left, c.increment);
            EXPECT_NEAR((double)plan.nodes, (double)plan_strength(elo).nodes * c.factor, 1.0) << elo << " " << c.time_left;
        }
    }
    strength_plan_t full = plan_strength(STRENGTH_MAX_ELO);
    adapt_strength_to_clock(&full, 60000, 600);
    EXPECT_FALSE(full.limited);
    EXPECT_EQ(full.nodes, 0u);
}

TEST(Strength, PickStaysWithinTheLargestLossAndRepeatsForASeed)
{
    const int scores[] = { 50, 40, 20, 50 - 160, -400 };   // best first
    strength_plan_t plan = plan_strength(1200);
    ASSERT_LT(plan.max_loss, 160);
    uint64_t a = 17, b = 17;
    bool varied = false;
    for (int k = 0; k < 200; ++k) {
        int pick = pick_line(&plan, scores, 5, &a);
        EXPECT_LT(pick, 3);
        EXPECT_EQ(pick_line(&plan, scores, 5, &b), pick);
        varied = varied || pick != 0;
    }
    EXPECT_TRUE(varied);
    // from 1000 Elo up a mate found is always played
    const int mating[] = { MATE_BOUND + 10, 45, 40 };
    for (int k = 0; k < 50; ++k) EXPECT_EQ(pick_line(&plan, mating, 3, &a), 0);
}
