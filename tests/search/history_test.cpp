// The correction history's update: each result moves both entries of its
// position by (d + 1)/256 of its surprise, and no run of results carries an
// entry beyond 128 centipawns either way.
#include <gtest/gtest.h>

#include <memory>

#include "board/position.h"
#include "board/record_check.h"
#include "search/history.h"

namespace {

TEST(CorrectionHistory, StepsByDepthAndStaysWithinItsBound)
{
    auto history = std::make_unique<search_history_t>();
    clear_history(history.get());
    position_t pos;
    load(&pos, START_FEN);
    int16_t& pawns = history->pawn_correction[WHITE][pawn_correction_slot(&pos)];
    int16_t& material = history->material_correction[WHITE][material_correction_slot(&pos)];
    struct step_t { int eval, score, depth, expected; };
    const step_t steps[] = {
        { 0, 256, 7, 8 * CORRECTION_GRAIN },        // 8/256 of 256 centipawns
        { 40, 40, 20, 8 * CORRECTION_GRAIN },       // no surprise, no step
        { 100, 36, 3, 7 * CORRECTION_GRAIN },       // 4/256 of -64
        { 0, 30000, 63, CORRECTION_LIMIT },         // a huge surprise reaches the bound and stops there
        { 0, 30000, 63, CORRECTION_LIMIT },
        { 0, -30000, 63, -CORRECTION_LIMIT },       // and the other bound
    };
    for (const step_t& s : steps) {
        learn_correction(history.get(), &pos, s.eval, s.score, s.depth);
        EXPECT_EQ(pawns, s.expected) << s.eval << " " << s.score << " " << s.depth;
        EXPECT_EQ(material, s.expected) << s.eval << " " << s.score << " " << s.depth;
    }
    EXPECT_EQ(history->pawn_correction[BLACK][pawn_correction_slot(&pos)], 0);   // the other side's stays
}

} // namespace
