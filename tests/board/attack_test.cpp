// The attack test: a table of hand-made cases, then a comparison with an
// outward scan from the target square on every square of every node of a few
// move trees.
#include <gtest/gtest.h>

#include "board/record_check.h"

namespace {

struct attack_case_t {
    const char* fen;
    square_t    square;
    color_t     side;
    bool        attacked;
};

const attack_case_t ATTACK_CASES[] = {
    // A rook on a1 reaches a8 only over empty squares; a piece of either colour blocks it.
    { "k7/8/8/8/8/8/8/R6K w - - 0 1", A8, WHITE, true },
    { "k7/8/8/8/P7/8/8/R6K w - - 0 1", A8, WHITE, false },
    { "k7/8/8/8/p7/8/8/R6K w - - 0 1", A8, WHITE, false },
    { "k7/8/8/8/p7/8/8/R6K w - - 0 1", A4, WHITE, true },
    // A king attacks its neighbours only.
    { "k7/8/8/8/4K3/8/8/8 w - - 0 1", D5, WHITE, true },
    { "k7/8/8/8/4K3/8/8/8 w - - 0 1", F3, WHITE, true },
    { "k7/8/8/8/4K3/8/8/8 w - - 0 1", E6, WHITE, false },
    { "k7/8/8/8/4K3/8/8/8 w - - 0 1", G4, WHITE, false },
    // A queen two squares away diagonally attacks through an empty square, not through a piece.
    { "k7/8/8/8/4Q3/8/8/7K w - - 0 1", G6, WHITE, true },
    { "k7/8/5n2/8/4Q3/8/8/7K w - - 0 1", G6, WHITE, true },
    { "k7/8/6n1/5n2/4Q3/8/8/7K w - - 0 1", G6, WHITE, false },
    // Pawns attack forward diagonally only, told apart by colour.
    { "k7/8/8/8/4P3/8/8/7K w - - 0 1", D5, WHITE, true },
    { "k7/8/8/8/4P3/8/8/7K w - - 0 1", F5, WHITE, true },
    { "k7/8/8/8/4P3/8/8/7K w - - 0 1", E5, WHITE, false },
    { "k7/8/8/8/4P3/8/8/7K w - - 0 1", D3, WHITE, false },
    { "k7/8/8/4p3/8/8/8/7K w - - 0 1", D4, BLACK, true },
    { "k7/8/8/4p3/8/8/8/7K w - - 0 1", F6, BLACK, false },
    { "k7/8/8/4p3/8/8/8/7K w - - 0 1", D4, WHITE, false },
    // Pawns on the edge files do not wrap round the board.
    { "k7/8/8/8/7P/8/8/K7 w - - 0 1", G5, WHITE, true },
    { "k7/8/8/8/P7/8/8/K7 w - - 0 1", H5, WHITE, false },
    // Knights jump; whose piece stands on the target does not matter.
    { "k7/8/8/8/3N4/8/8/7K w - - 0 1", E6, WHITE, true },
    { "k7/8/4P3/8/3N4/8/8/7K w - - 0 1", E6, WHITE, true },
    { "k7/8/4p3/8/3N4/8/8/7K w - - 0 1", E6, WHITE, true },
    { "k7/8/8/8/3N4/8/8/7K w - - 0 1", D6, WHITE, false },
    // A bishop does not move straight, a rook not diagonally.
    { "k7/8/8/8/3B4/8/8/7K w - - 0 1", D7, WHITE, false },
    { "k7/8/8/8/3R4/8/8/7K w - - 0 1", G7, WHITE, false },
    { "k7/8/8/8/3b4/8/8/7K w - - 0 1", A1, BLACK, true },
};

TEST(IsSquareAttacked, HandMadeCases)
{
    position_t pos;
    for (const attack_case_t& c : ATTACK_CASES) {
        load(&pos, c.fen);
        EXPECT_EQ(is_square_attacked(&pos, c.square, c.side), c.attacked) << c.fen << " square " << c.square;
    }
}

TEST(IsSquareAttacked, AgreesWithAnOutwardScanThroughMoveTrees)
{
    struct { const char* fen; int depth; } const trees[] = {
        { KIWIPETE, 2 }, { PERFT_POSITION_3, 3 }, { PERFT_POSITION_4, 2 }, { PERFT_POSITION_5, 2 },
    };
    position_t pos;
    for (const auto& tree : trees) {
        load(&pos, tree.fen);
        walk_tree(&pos, tree.depth, [](position_t* p, const std::string& path) {
            for (square_t sq = 0; sq < 128; ++sq) {
                if (!valid_board_index(sq)) continue;
                for (color_t side = WHITE; side <= BLACK; ++side)
                    ASSERT_EQ(is_square_attacked(p, sq, side), attacked_naively(p, sq, side))
                        << fen_of(p) << " after" << path << " square " << sq << " side " << side;
            }
            EXPECT_EQ(is_check(p), p->is_check);
        });
    }
}

} // namespace
