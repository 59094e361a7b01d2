#include "search/strength.h"

#include <bit>
#include <cmath>

#include "board/assertions.h"
#include "board/hash.h"
#include "search/trans_table.h"

namespace {

// The plan at a few points of the scale; levels between two points take the
// budget's geometric mean and the other values' linear blend. Calibrated by
// the matches the README's table shows (bench/strength_calibration.py).
struct strength_point_t {
    int      elo;
    uint64_t nodes;
    int      temperature;
    int      max_loss;
    int      network;          // the row's (a levels' network); levels between two rows take the upper one's
};
constexpr strength_point_t STRENGTH_POINTS[] = {
    { 800, 360, 108, 179, LOWER_LEVELS_NETWORK },
    { 1000, 740, 99, 158, LOWER_LEVELS_NETWORK },
    { 1200, 1830, 85, 134, LOWER_LEVELS_NETWORK },
    { 1400, 3850, 69, 117, LOWER_LEVELS_NETWORK },
    { 1600, 15100, 42, 87, LOWER_LEVELS_NETWORK },
    { 1800, 36900, 28, 69, LOWER_LEVELS_NETWORK },
    { 2000, 263000, 8, 32, LOWER_LEVELS_NETWORK },
    { 2200, 320000, 6, 27, UPPER_LEVELS_NETWORK },
    { STRENGTH_MAX_ELO, 1000000, 2, 15, UPPER_LEVELS_NETWORK },
};
constexpr int STRENGTH_POINT_COUNT = (int)(sizeof(STRENGTH_POINTS) / sizeof(STRENGTH_POINTS[0]));
constexpr int ALWAYS_MATES_FROM_ELO = 1000;     // below it a found mate may still be missed
constexpr int STRENGTH_THINK_PERCENT = 50;
constexpr uint64_t BARE_KING_NODES = 400000;    // enough to find the mating net at every level
// The clock the budgets were calibrated at, as the time of a game of
// CLOCK_MOVES more moves: 10 s and 0.1 s a move. A slower clock's budget is
// scaled by the square root of its game time over this one's (Stockfish's
// levels gain less from more time than a budget growing with the time would),
// that ratio taken at most CLOCK_MAX_RATIO.
constexpr int64_t CALIBRATION_TIME = 10000;
constexpr int64_t CALIBRATION_INCREMENT = 100;
constexpr int64_t CLOCK_MOVES = 40;
constexpr double CLOCK_MAX_RATIO = 100.0;

} // namespace

int strength_elo(bool limit_strength, int uci_elo, int skill_level)
{
    if (limit_strength) return uci_elo < STRENGTH_MIN_ELO ? STRENGTH_MIN_ELO : uci_elo;
    if (skill_level >= STRENGTH_MAX_SKILL) return STRENGTH_MAX_ELO;
    if (skill_level < 0) skill_level = 0;
    return STRENGTH_MIN_ELO + skill_level * (STRENGTH_MAX_ELO - STRENGTH_MIN_ELO) / STRENGTH_MAX_SKILL;
}

strength_plan_t plan_strength(int elo)
{
    strength_plan_t plan{};
    if (elo >= STRENGTH_MAX_ELO) return plan;
    if (elo < STRENGTH_MIN_ELO) elo = STRENGTH_MIN_ELO;
    int k = 0;
    while (k + 2 < STRENGTH_POINT_COUNT && elo > STRENGTH_POINTS[k + 1].elo) ++k;
    const strength_point_t& low = STRENGTH_POINTS[k];
    const strength_point_t& high = STRENGTH_POINTS[k + 1];
    double t = (double)(elo - low.elo) / (double)(high.elo - low.elo);
    plan.limited = true;
    plan.elo = elo;
    plan.nodes = (uint64_t)std::lround(std::exp(std::log((double)low.nodes) * (1 - t) + std::log((double)high.nodes) * t));
    plan.temperature = (int)std::lround(low.temperature * (1 - t) + high.temperature * t);
    plan.max_loss = (int)std::lround(low.max_loss * (1 - t) + high.max_loss * t);
    plan.lines = STRENGTH_LINES;
    plan.always_mates = elo >= ALWAYS_MATES_FROM_ELO;
    plan.think_percent = STRENGTH_THINK_PERCENT;
    plan.network = t > 0 ? high.network : low.network;
    return plan;
}

void adapt_strength_to_position(strength_plan_t* plan, const position_t* pos)
{
    if (!plan->limited) return;
    if (std::popcount(pos->occupied[pos->side_to_move ^ 1]) != 1) return;
    if (plan->nodes < BARE_KING_NODES) plan->nodes = BARE_KING_NODES;
    plan->max_loss = 0;
    plan->always_mates = true;
}

void adapt_strength_to_clock(strength_plan_t* plan, int64_t time_left, int64_t increment)
{
    if (!plan->limited) return;
    if (time_left < 0) time_left = 0;
    if (increment < 0) increment = 0;
    double ratio = (double)(time_left + CLOCK_MOVES * increment)
                 / (double)(CALIBRATION_TIME + CLOCK_MOVES * CALIBRATION_INCREMENT);
    if (ratio <= 1.0) return;
    if (ratio > CLOCK_MAX_RATIO) ratio = CLOCK_MAX_RATIO;
    plan->nodes = (uint64_t)std::llround((double)plan->nodes * std::sqrt(ratio));
}

uint64_t next_random(uint64_t* state)
{
    return splitmix64(*state);   // small, fast and good enough to pick among a few lines
}

int pick_line(const strength_plan_t* plan, const int* scores, int count, uint64_t* random_state)
{
    MV_ASSERT(count >= 1);
    if (!plan->limited || count == 1) return 0;
    int best = scores[0];
    if (plan->always_mates && best > MATE_BOUND) return 0;
    double weights[256];
    double total = 0;
    int usable = count < 256 ? count : 256;
    for (int i = 0; i < usable; ++i) {
        int loss = best - scores[i];
        weights[i] = loss > plan->max_loss ? 0.0 : std::exp(-(double)loss / (double)(plan->temperature > 0 ? plan->temperature : 1));
        total += weights[i];
    }
    // A draw in [0, total): 53 random bits as a fraction.
    double draw = (double)(next_random(random_state) >> 11) * (1.0 / 9007199254740992.0) * total;
    for (int i = 0; i < usable; ++i) {
        if (draw < weights[i]) return i;
        draw -= weights[i];
    }
    return 0;
}
