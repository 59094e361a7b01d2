// The win/draw/loss model: permille that sum to 1000, a win for one side is a
// loss for the other, more score means more wins, mates are certain.
#include <gtest/gtest.h>

#include "board/record_check.h"
#include "eval/wdl.h"

namespace {

// Sweeps wdl_from_score over scores from -2000 to 2000 at four material counts and checks how
// neighbouring and negated scores relate, not exact permille. Mate scores must reach the full
// 1000, and wdl_material is checked apart from the model.
TEST(Wdl, PermilleSumSymmetryAndOrder)
{
    for (int material : { 0, 10, 40, 78 }) {
        // Same score as the loop's first step, so that step compares equals; each later one
        // compares with the score 25 lower.
        wdl_t previous = wdl_from_score(-2000, material);
        for (int score = -2000; score <= 2000; score += 25) {
            wdl_t wdl = wdl_from_score(score, material);
            wdl_t mirror = wdl_from_score(-score, material);
            EXPECT_EQ(wdl.win + wdl.draw + wdl.loss, 1000) << score;
            EXPECT_GE(wdl.draw, 0);
            // One permille of slack leaves room for rounding.
            EXPECT_NEAR(wdl.win, mirror.loss, 1) << score << " " << material;
            EXPECT_GE(wdl.win, previous.win) << score;
            EXPECT_LE(wdl.loss, previous.loss) << score;
            previous = wdl;
        }
        wdl_t level = wdl_from_score(0, material);
        EXPECT_EQ(level.win, level.loss);
        EXPECT_GT(level.draw, 200) << "a level position is often drawn";
    }
    EXPECT_EQ(wdl_from_score(32766, 30).win, 1000);
    EXPECT_EQ(wdl_from_score(-32766, 30).loss, 1000);
}

TEST(Wdl, MaterialCountsPiecesByTheirUsualValues)
{
    struct case_t { const char* fen; int material; };
    // The start position gives 2 * (8*1 + 2*3 + 2*3 + 2*5 + 9) = 78. The last board gives 15 for
    // Black and 20 for White; kings add nothing.
    const case_t cases[] = {
        { START_FEN, 78 }, { "8/8/4k3/8/8/8/4P3/4K3 w - - 0 1", 1 }, { "8/8/4k3/8/8/8/8/4K2R w - - 0 1", 5 },
        { "2bqkn2/8/8/8/8/8/8/QRNBK3 w - - 0 1", 35 },
    };
    for (const case_t& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        EXPECT_EQ(wdl_material(&pos), c.material) << c.fen;
    }
}

} // namespace
