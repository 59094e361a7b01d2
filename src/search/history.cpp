/*
 * Keeps the statistics a search learns from its own results: scores for quiet moves and captures,
 * countermoves, and corrections to the raw evaluation. A cutoff raises the move that caused it and
 * lowers the moves tried before it, by an amount that grows with depth. Corrections drift towards
 * the gap between search score and raw evaluation instead. Both updates keep their entries within
 * fixed limits, so that they fit in 16 bits.
 */
#include "search/history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/assertions.h"
#include "search/tuning.h"

namespace {

// A cutoff at depth d moves the histories by HISTORY_BONUS_SCALE d^2 plus
// HISTORY_BONUS_LINEAR a ply beyond the first, at most HISTORY_BONUS_MAX.
TUNABLE(HISTORY_BONUS_SCALE, 18, 4, 64, 2, 0.002);
TUNABLE(HISTORY_BONUS_MAX, 1921, 400, 8000, 250, 0.002);
TUNABLE(HISTORY_BONUS_LINEAR, 137, 0, 512, 16, 0.002);
// A result at depth d moves the correction entries by min(d + 1, this)/256
// of the way to its surprise.
TUNABLE(CORRECTION_WEIGHT_CAP, 16, 4, 64, 2, 0.002);
constexpr int CORRECTION_WEIGHT_TOTAL = 256;

inline int history_bonus(int depth)
{
    // With the default values depth 3 gives 9 * 18 + 2 * 137 = 436, and from depth 8 on (2111) the
    // cap of 1921 holds.
    return std::min(depth * depth * HISTORY_BONUS_SCALE + (depth - 1) * HISTORY_BONUS_LINEAR, (int)HISTORY_BONUS_MAX);
}

inline int16_t* capture_entry(search_history_t* history, move_t move)
{
    return &history->captures[get_move_piece(move)][get_move_to(move)][piece_type(get_move_capture(move))];
}

} // namespace

void clear_history(search_history_t* history)
{
    std::memset(history, 0, sizeof(*history));
}

void update_history(int16_t* entry, int bonus)
{
    if (bonus > HISTORY_LIMIT) bonus = HISTORY_LIMIT;
    if (bonus < -HISTORY_LIMIT) bonus = -HISTORY_LIMIT;
    int value = *entry;
    // The entry is pulled back in proportion to its size: from 0 it takes the full bonus, from
    // half the limit only half of it, and at the limit nothing more. This stays in range only
    // because the bonus was clamped first.
    value += bonus - value * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT;
    MV_HOT_ASSERT(value >= -HISTORY_LIMIT && value <= HISTORY_LIMIT);
    *entry = (int16_t)value;
}

void reward_quiet_move(search_history_t* history, const position_t* pos, move_t move, int depth,
                       const move_t* tried, int tried_count)
{
    auto& table = history->quiet[pos->side_to_move];
    int bonus = history_bonus(depth);
    auto reward = [&](move_t m, int amount) { update_history(&table[get_move_from(m)][get_move_to(m)], amount); };
    reward(move, bonus);
    // The list must not contain the rewarded move, or its bonus would be taken back here.
    for (int k = 0; k < tried_count; ++k) reward(tried[k], -bonus);
    move_t previous = pos->prev_move;
    // Keyed by the piece and target square of the opponent's last move; a newer refutation
    // replaces the older one.
    if (previous && previous != NULL_MOVE) history->countermoves[get_move_piece(previous)][get_move_to(previous)] = move;
}

void reward_captures(search_history_t* history, move_t move, int depth, const move_t* tried, int tried_count)
{
    int bonus = history_bonus(depth);
    // A quiet move gets nothing here, yet the captures tried before it are still lowered. The
    // tried list is not checked, so it must hold captures only.
    if (get_move_capture(move) != EMPTY) update_history(capture_entry(history, move), bonus);
    for (int k = 0; k < tried_count; ++k) update_history(capture_entry(history, tried[k]), -bonus);
}

void update_correction(search_history_t* history, const position_t* pos, int raw, int score, int depth)
{
    // Depth 0 moves an entry 1/256 of the way, depth 15 and beyond 16/256 by default.
    int weight = std::clamp(depth + 1, 1, (int)CORRECTION_WEIGHT_CAP);
    int target = std::clamp((score - raw) * CORRECTION_GRAIN, -CORRECTION_LIMIT, CORRECTION_LIMIT);
    color_t us = pos->side_to_move;
    for (int16_t* entry : { &history->pawn_correction[us][pawn_correction_slot(pos)],
                            &history->nonpawn_correction[us][WHITE][nonpawn_correction_slot(pos, WHITE)],
                            &history->nonpawn_correction[us][BLACK][nonpawn_correction_slot(pos, BLACK)] }) {
        // A weighted mean of two values within the limit cannot leave it. At depth 7 the weight is
        // 8, so an entry of 0 with a target of 3200 becomes 100.
        int value = (*entry * (CORRECTION_WEIGHT_TOTAL - weight) + target * weight) / CORRECTION_WEIGHT_TOTAL;
        MV_HOT_ASSERT(value >= -CORRECTION_LIMIT && value <= CORRECTION_LIMIT);
        *entry = (int16_t)value;
    }
}

int largest_history_entry(const search_history_t* history)
{
    int largest = 0;
    auto widen = [&](const int16_t* entries, size_t count) {
        for (size_t k = 0; k < count; ++k) largest = std::max(largest, std::abs((int)entries[k]));
    };
    // Each table is read as one flat run of 16-bit entries; countermoves are left out, being moves
    // and not scores.
    widen(&history->quiet[0][0][0], sizeof(history->quiet) / sizeof(int16_t));
    widen(&history->captures[0][0][0], sizeof(history->captures) / sizeof(int16_t));
    widen(&history->pawn_correction[0][0], sizeof(history->pawn_correction) / sizeof(int16_t));
    widen(&history->nonpawn_correction[0][0][0], sizeof(history->nonpawn_correction) / sizeof(int16_t));
    return largest;
}
