// Static evaluation: values, the phase rule, symmetry, the draw test and the
// console's "eval" printout.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "../test_engine.h"
#include "board/record_check.h"
#include "eval/eval.h"
#include "eval/mirror.h"
#include "frontend/console.h"

namespace {

// Each test loads positions through the shared helpers, which also require that the FEN is
// accepted and nothing is printed, and then compares the engine's answers with fixed numbers or
// with sums rebuilt from the position record. Scores are relative to the side to move, while the
// material and piece-square sums are kept per colour, so expected values have to be turned round
// after a move. The moves played here are never undone; a test that needs a fresh position loads
// one over the old record. The positions below feed the symmetry test and mix middle games,
// endgames, both sides to move and an en passant square.
const char* const POSITIONS[] = {
    START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
    "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "2bqkn2/8/8/8/8/8/8/QRNBK3 w - - 0 1", "8/8/8/4k3/8/8/3K4/8 w - - 0 1",
};

// Both kings stay in the sum: at the start it is 48000 less 16 pawns at 100 each, which gives
// 46400.
int phase_material(const position_t* pos)
{
    return pos->material_eval[WHITE] + pos->material_eval[BLACK]
         - 100 * (pos->piece_count[WHITE][PAWN] + pos->piece_count[BLACK][PAWN]);
}

TEST(Eval, StartPositionAndFirstMove)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_EQ(evaluate(&pos), 0);
    EXPECT_EQ(pos.material_eval[WHITE], 24000);
    EXPECT_EQ(pos.material_eval[BLACK], 24000);
    EXPECT_EQ(pos.piece_square_eval[WHITE], -85);
    EXPECT_EQ(pos.piece_square_eval[BLACK], -85);
    EXPECT_EQ(phase_material(&pos), 46400);
    EXPECT_FALSE(is_endgame(&pos));
    undo_record_t undo;
    do_move(&pos, find_move(&pos, "e2e4"), &undo);
    // White's sum rises from -85 to -45 with this move, so Black, now to move, sees -85 - (-45) =
    // -40.
    EXPECT_EQ(evaluate(&pos), -40);   // given for Black
}

TEST(Eval, PhaseRuleChoosesThePieceSquareSums)
{
    struct { const char* fen; bool endgame; } const cases[] = {
        // Queen, rook, knight and bishop against queen, knight and bishop: 3600 in all.
        { "2bqkn2/8/8/8/8/8/8/QRNBK3 w - - 0 1", true },
        { "2bqkn2/pppppppp/8/8/8/8/PPPPPPPP/QRNBK3 w - - 0 1", true },   // pawns never count
        { "2bqknn1/8/8/8/8/8/8/QRNBK3 w - - 0 1", false },
        { "2bqkn2/8/8/8/8/8/8/QRNBKN2 b - - 0 1", false },
        { "4k3/8/8/8/8/8/8/4K3 w - - 0 1", true },
        { START_FEN, false },
    };
    position_t pos;
    for (const auto& c : cases) {
        load(&pos, c.fen);
        EXPECT_EQ(is_endgame(&pos), c.endgame) << c.fen;
        // The limit is inclusive. Two kings at 20000 each plus 3600 of other pieces make exactly
        // 43600, so the first case sits on the boundary and one more knight on either side leaves
        // the endgame.
        EXPECT_EQ(is_endgame(&pos), phase_material(&pos) <= 43600) << c.fen;
        color_t us = pos.side_to_move, them = us ^ 1;
        // The table's flag picks the sums, not is_endgame, so the expected score stays independent
        // of the function under test.
        const int* psq = c.endgame ? pos.endgame_piece_square_eval : pos.piece_square_eval;
        int expected = pos.material_eval[us] - pos.material_eval[them] + psq[us] - psq[them];
        EXPECT_EQ(evaluate(&pos), expected) << c.fen;
    }
    // A king in the centre is worth more in the endgame.
    load(&pos, "8/8/8/4k3/8/8/8/K7 w - - 0 1");
    // The white king in the corner contributes -50 and the black king on e5 contributes 40, which
    // is subtracted because White is to move.
    EXPECT_EQ(evaluate(&pos), -50 - 40);
}

TEST(Eval, AntisymmetricAndColourBlind)
{
    position_t pos, mirror;
    for (const char* fen : POSITIONS) {
        load(&pos, fen);
        std::string flipped = mirrored_fen(fen);
        load(&mirror, flipped.c_str());
        EXPECT_EQ(evaluate(&pos), evaluate(&mirror)) << fen << " against " << flipped;
        int eval = evaluate(&pos);
        // Only the side changes here; the key and check flag are not refreshed, so the record
        // serves just for this evaluation until the next load replaces it.
        pos.side_to_move ^= 1;
        EXPECT_EQ(evaluate(&pos), -eval) << fen;
    }
    // Pins the mirror itself, since the comparison above would also pass if the FEN came back
    // unchanged. Ranks are reversed, colours and side to move are swapped, and e3 becomes e6.
    EXPECT_EQ(mirrored_fen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"), "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
}

TEST(Draw, FiftyMovesRepetitionAndBareMaterial)
{
    struct { const char* fen; bool draw; } const cases[] = {
        { "4k3/8/8/8/8/8/8/4K2R w - - 99 80", false },
        { "4k3/8/8/8/8/8/8/4K2R w - - 100 80", true },
        { "4k2R/8/4K3/8/8/8/8/8 b - - 100 80", false },  // a mate on the fiftieth move stands
        { "4k3/8/8/8/8/8/8/r3K3 w - - 100 80", true },    // a check that can be met does not
        { "4k2R/8/4K3/8/8/8/8/8 b - - 0 80", false },
        // A bare king against at most one minor piece, and no pawns, cannot be mated.
        { "4k3/8/8/8/8/8/8/4K3 w - - 0 1", true },
        { "4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true },
        { "4kb2/8/8/8/8/8/8/4K3 b - - 0 1", true },
        { "4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", false },
        { "4kn2/8/8/8/8/8/8/4KN2 w - - 0 1", false },
        { "4k3/8/8/8/8/8/8/4KR2 w - - 0 1", false },
        { "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false },
        { START_FEN, false },
    };
    position_t pos;
    for (const auto& c : cases) {
        load(&pos, c.fen);
        EXPECT_EQ(is_draw(&pos), c.draw) << c.fen;
    }
    load(&pos, "4k3/8/8/8/8/8/8/4KN2 w - - 0 1");
    EXPECT_TRUE(insufficient_material(&pos));
    load(&pos, START_FEN);
    EXPECT_FALSE(insufficient_material(&pos));
    // The three knight moves reach positions not seen before; the fourth, below, restores the
    // starting position. That second occurrence already counts as a draw, without waiting for a
    // third.
    for (const char* text : { "g1f3", "g8f6", "f3g1" }) {
        undo_record_t undo;
        do_move(&pos, find_move(&pos, text), &undo);
        EXPECT_FALSE(is_draw(&pos)) << text;
    }
    undo_record_t undo;
    do_move(&pos, find_move(&pos, "f6g8"), &undo);
    EXPECT_TRUE(is_draw(&pos));
}

TEST(EvalCommand, PrintsEvaluationMaterialAndMiddleGameSums)
{
    position_t pos, before;
    load(&pos, START_FEN);
    char args[] = " ignored words";
    EXPECT_EQ(printed_by([&] { handle_eval(&test_engine(), &pos, args); }),
              "evaluation: 0\nmaterial: (24000,24000)\npiece square: (-85,-85)\n");
    undo_record_t undo;
    do_move(&pos, find_move(&pos, "e2e4"), &undo);
    // The copy is compared after the command has run, to show that printing leaves the whole
    // record as it was, down to the order of the piece lists.
    copy_position(&before, &pos);
    EXPECT_EQ(printed_by([&] { handle_eval(&test_engine(), &pos, args); }),
              "evaluation: -40\nmaterial: (24000,24000)\npiece square: (-45,-85)\n");
    expect_same_record(&pos, &before, true);
    // In the endgame the score uses the endgame sums, the printout the middle-game ones.
    load(&pos, "8/8/8/4k3/8/8/8/K7 w - - 0 1");
    // The printed sums would give 20 - (-40) = 60 for White, yet the score is -50 - 40 = -90, so
    // the two lines visibly come from different tables.
    EXPECT_EQ(printed_by([&] { handle_eval(&test_engine(), &pos, args); }),
              "evaluation: -90\nmaterial: (20000,20000)\npiece square: (20,-40)\n");
}

} // namespace
