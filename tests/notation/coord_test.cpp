// Coordinate notation: squares and moves in both directions, and the move
// list printer.
#include <gtest/gtest.h>

#include <vector>

#include "board/record_check.h"

namespace {

// Reading looks at the first two characters only, so "H1x" gives H1 and "c6 rest" gives C6.
// Writing is then checked by reading its own output back.
TEST(CoordSquare, ReadsFileLetterAndRankDigit)
{
    // The bad texts sit just outside each range: i follows h, 9 and 0 lie on either side of the
    // ranks, and the backquote is the character before a. "e" and "" end before a rank digit.
    struct { const char* text; square_t square; } const cases[] = {
        { "e4", E4 }, { "E4", E4 }, { "a1", A1 }, { "h8", H8 }, { "H1x", H1 }, { "c6 rest", C6 },
        { "i4", INVALID_SQUARE }, { "e9", INVALID_SQUARE }, { "e0", INVALID_SQUARE }, { "e", INVALID_SQUARE },
        { "", INVALID_SQUARE }, { "4e", INVALID_SQUARE }, { "`1", INVALID_SQUARE }, { "-", INVALID_SQUARE },
    };
    for (const auto& c : cases) EXPECT_EQ(coord_str_to_square(c.text), c.square) << '"' << c.text << '"';

    // The filler is no square, so a write that left it in place would fail the read back. Three
    // bytes hold two characters and the terminator.
    char out[3] = "zz";
    for (square_t sq : { A1, E4, H8, C6 }) {
        EXPECT_EQ(square_to_coord_str(sq, out), 2);
        EXPECT_EQ(coord_str_to_square(out), sq);
    }
    // The reader takes either case, so the round trip above would not notice an upper-case letter.
    // This pins the lower-case form.
    square_to_coord_str(G7, out);
    EXPECT_STREQ(out, "g7");
}

TEST(CoordMove, WritesMoves)
{
    // Flags add nothing to the text: castling is written as the king's own two squares, en passant
    // as the pawn's. Promotion letters are lower case for both sides.
    struct { move_t move; const char* text; } const cases[] = {
        { NO_MOVE, "(none)" },
        { NULL_MOVE, "(null)" },
        { create_move(E2, E4, WP, EMPTY), "e2e4" },
        { create_promotion(E7, E8, WP, EMPTY, QUEEN), "e7e8q" },
        { create_promotion(B7, A8, WP, BR, KNIGHT), "b7a8n" },
        { create_promotion(G2, H1, BP, WR, ROOK), "g2h1r" },
        { create_promotion(D2, D1, BP, EMPTY, BISHOP), "d2d1b" },
        { create_move(E1, G1, WK, EMPTY) | CASTLE_FLAG, "e1g1" },
        { create_move(E8, C8, BK, EMPTY) | CASTLE_FLAG, "e8c8" },
        { create_move(E5, D6, WP, BP) | EN_PASSANT_FLAG, "e5d6" },
    };
    for (const auto& c : cases) {
        char out[MOVE_TEXT_SIZE];
        EXPECT_EQ(move_to_coord_str(c.move, out), (int)std::strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
}

// The result is compared as text, so a row without a legal match must say "(none)" and not "".
struct read_case_t {
    const char* fen;
    const char* text;
    const char* move;   // the move found, in coordinate notation; "(none)" for NO_MOVE
};

// A fifth character counts only if it is a promotion letter: "e2e4x" still reads as e2e4, while
// "e2e4q" asks for a promotion that does not exist. In the last row the knight on e2 is pinned to
// its king by the rook on e7.
const read_case_t READ_CASES[] = {
    { START_FEN, "e2e4", "e2e4" },
    { START_FEN, "E2E4", "e2e4" },
    { START_FEN, "e2e4x", "e2e4" },
    { START_FEN, "e2e4 and more", "e2e4" },
    { START_FEN, "g1f3", "g1f3" },
    { START_FEN, "e2e5", "(none)" },
    { START_FEN, "zze4", "(none)" },
    { START_FEN, "e2", "(none)" },
    { START_FEN, "", "(none)" },
    { START_FEN, "e7e5", "(none)" },   // the other side's move
    // Promotions need their letter, in either case; other letters name none.
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8", "(none)" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q", "e7e8q" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8Q", "e7e8q" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8n", "e7e8n" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8R", "e7e8r" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8b", "e7e8b" },
    { "2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8k", "(none)" },
    // A promotion letter on a move that is no promotion names nothing.
    { START_FEN, "e2e4q", "(none)" },
    // Castling is the king's move; en passant the pawn's.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1" },
    { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8c8" },
    { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "e5d6" },
    // Only legal moves are found.
    { "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", "(none)" },
};

TEST(CoordMove, ReadsLegalMovesOnly)
{
    position_t pos, before;
    for (const read_case_t& c : READ_CASES) {
        load(&pos, c.fen);
        copy_position(&before, &pos);
        move_t move = coord_str_to_move(&pos, c.text);
        EXPECT_EQ(coord(move), c.move) << c.fen << " \"" << c.text << '"';
        // Reading a text must leave the position as it was, which the returned move alone would
        // not show.
        expect_same_record(&pos, &before, true, c.text);
    }
    // The table compares texts, and a plain king step from e1 to c1 would print the same, so the
    // castling and en passant flags are checked here.
    load(&pos, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_TRUE(is_move_castle(coord_str_to_move(&pos, "e1c1")));
    load(&pos, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    EXPECT_TRUE(is_move_enpassant(coord_str_to_move(&pos, "e5d6")));
}

// Chess960 form: castling written and read as the king taking its own rook,
// both sides and wings, the king or the rook already on its destination; the
// standard form of the same moves stays the king's step.
TEST(CoordMove, Chess960CastlingIsTheKingTakingItsRook)
{
    struct {
        const char* fen;
        const char* san;
        const char* chess960;   // the text in Chess960 form
        const char* standard;   // ... and in the standard form
    } const cases[] = {
        { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1h1", "e1g1" },
        { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8a8", "e8c8" },
        { "4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "O-O-O", "b1a1", "b1c1" },
        { "4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "O-O", "b1h1", "b1g1" },
        { "4k3/8/8/8/8/8/8/6KR w H - 0 1", "O-O", "g1h1", "g1g1" },
        { "4k3/8/8/8/8/8/8/4KR2 w F - 0 1", "O-O", "e1f1", "e1g1" },
        { "2rk4/8/8/8/8/8/8/4K3 b c - 0 1", "O-O-O", "d8c8", "d8c8" },
    };
    position_t pos;
    for (const auto& c : cases) {
        load(&pos, c.fen);
        move_t castle = san_str_to_move(&pos, c.san);
        ASSERT_TRUE(is_move_castle(castle)) << c.fen << " " << c.san;
        char out[MOVE_TEXT_SIZE];
        move_to_coord_str(castle, out, &pos.castling);
        EXPECT_STREQ(out, c.chess960) << c.fen;
        move_to_coord_str(castle, out);
        EXPECT_STREQ(out, c.standard) << c.fen;
        EXPECT_EQ(coord_str_to_move(&pos, c.chess960, true), castle) << c.fen << " " << c.chess960;
    }
    // In Chess960 form the king's step keeps its text, and the standard
    // castling text names no castling.
    load(&pos, "4k3/8/8/8/8/8/8/RK5R w HA - 0 1");
    EXPECT_FALSE(is_move_castle(coord_str_to_move(&pos, "b1c1", true)));
    EXPECT_EQ(coord(coord_str_to_move(&pos, "b1g1", true)), "(none)");
    EXPECT_EQ(coord(coord_str_to_move(&pos, "b1h1")), "(none)");   // nor the other way round
    load(&pos, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(coord(coord_str_to_move(&pos, "e1g1", true)), "(none)");
    std::string printed = printed_by([&] { print_coord_move_list(
        std::vector<move_t>{ san_str_to_move(&pos, "O-O"), san_str_to_move(&pos, "O-O-O"), NO_MOVE }.data(),
        &pos.castling); });
    EXPECT_EQ(printed, "e1h1 e1a1 ");
}

TEST(CoordMove, PrintsMovesAndLists)
{
    EXPECT_EQ(printed_by([] { print_coord_move(create_move(E2, E4, WP, EMPTY)); }), "e2e4 ");
    EXPECT_EQ(printed_by([] { print_coord_move(NULL_MOVE); }), "(null) ");
    move_t empty[] = { NO_MOVE };
    // Starting from -1 shows that the 0 comes from the call. The terminator is not counted, so the
    // list of two moves below gives 2.
    int count = -1;
    EXPECT_EQ(printed_by([&] { count = print_coord_move_list(empty); }), "");
    EXPECT_EQ(count, 0);
    move_t moves[] = { create_move(E2, E4, WP, EMPTY), create_promotion(A7, A8, WP, EMPTY, QUEEN), NO_MOVE };
    EXPECT_EQ(printed_by([&] { count = print_coord_move_list(moves); }), "e2e4 a7a8q ");
    EXPECT_EQ(count, 2);
}

} // namespace
