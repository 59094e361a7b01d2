// The correction history's update: each result moves the position's pawn
// entry and its two non-pawn entries an exponential-average step towards its
// surprise (score less the plain evaluation), min(d + 1, 16)/256 of the way,
// and no run of results carries an entry beyond 128 centipawns either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "board/position.h"
#include "board/record_check.h"
#include "search/history.h"

namespace {

TEST(CorrectionHistory, StepsTowardsTheSurpriseByDepthAndStaysWithinItsBound)
{
    auto history = std::make_unique<search_history_t>();
    clear_history(history.get());
    position_t pos;
    load(&pos, START_FEN);
    int16_t* entries[] = { &history->pawn_correction[WHITE][pawn_correction_slot(&pos)],
                           &history->nonpawn_correction[WHITE][WHITE][nonpawn_correction_slot(&pos, WHITE)],
                           &history->nonpawn_correction[WHITE][BLACK][nonpawn_correction_slot(&pos, BLACK)] };
    struct step_t { int raw, score, depth, expected; };
    const step_t steps[] = {
        { 0, 64, 7, 64 },          // 8/256 of 64 centipawns (2048 entries)
        { 40, 40, 20, 60 },        // no surprise: a sixteenth of the way back to 0
        { 100, 36, 3, 27 },        // (60 * 252 - 2048 * 4) / 256: below the evaluation, downwards
        { -50, 14, 0, 34 },        // a depth-0 result weighs 1/256: (27 * 255 + 2048) / 256
    };
    for (const step_t& s : steps) {
        update_correction(history.get(), &pos, s.raw, s.score, s.depth);
        for (int16_t* entry : entries) EXPECT_EQ(*entry, s.expected) << s.raw << " " << s.score << " " << s.depth;
    }
    EXPECT_EQ(corrected_eval(history.get(), &pos, 10), 10 + 34 / CORRECTION_GRAIN);
    // Huge surprises one way and then the other approach each bound and never pass it.
    for (int sign : { 1, -1 }) {
        for (int k = 0; k < 2000; ++k) {
            update_correction(history.get(), &pos, 0, sign * 30000, 63);
            for (int16_t* entry : entries) ASSERT_LE(std::abs((int)*entry), CORRECTION_LIMIT);
        }
        for (int16_t* entry : entries) EXPECT_GE(sign * *entry, CORRECTION_LIMIT - 16);
    }
    EXPECT_NEAR(corrected_eval(history.get(), &pos, 0), -CORRECTION_LIMIT / CORRECTION_GRAIN, 1);
    EXPECT_EQ(history->pawn_correction[BLACK][pawn_correction_slot(&pos)], 0);   // the other side's stays
    // A correction never carries an evaluation into the scores of proven results.
    EXPECT_EQ(corrected_eval(history.get(), &pos, 1 - TABLE_WIN_BOUND), 1 - TABLE_WIN_BOUND);
}

TEST(CorrectionHistory, SlotsFollowThePawnsAndEachColoursPieces)
{
    position_t a, b;
    load(&a, START_FEN);
    load(&b, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 0 1");   // a white knight elsewhere
    EXPECT_EQ(pawn_correction_slot(&a), pawn_correction_slot(&b));
    EXPECT_EQ(nonpawn_correction_slot(&a, BLACK), nonpawn_correction_slot(&b, BLACK));
    EXPECT_NE(nonpawn_correction_slot(&a, WHITE), nonpawn_correction_slot(&b, WHITE));
    load(&b, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");   // a white pawn elsewhere
    EXPECT_NE(pawn_correction_slot(&a), pawn_correction_slot(&b));
    EXPECT_EQ(nonpawn_correction_slot(&a, WHITE), nonpawn_correction_slot(&b, WHITE));
}

} // namespace
