// The check, quiescence and legal non-capture generators, and the console's
// "print" listing built on them.
//
// The check generator is compared with the definition of a check candidate
// (a quiet, non-promoting, non-king pseudo-legal move after which the
// opponent's king is attacked) at every position of many random games, so
// every uncovered check of a bishop, rook or queen must be among the
// candidates and nothing else may be.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../test_engine.h"
#include "board/record_check.h"
#include "frontend/console.h"
#include "frontend/output.h"

namespace {

std::vector<move_t> as_vector(const move_t* moves)
{
    std::vector<move_t> out;
    for (; *moves; ++moves) out.push_back(*moves);
    return out;
}

std::string sorted_text(std::vector<move_t> moves)
{
    std::vector<std::string> texts;
    for (move_t m : moves) texts.push_back(coord(m));
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t;
    return out;
}

std::vector<move_t> checks_of(const position_t* pos)
{
    move_t moves[MAX_MOVES];
    int count = generate_pseudo_checks(pos, moves);
    EXPECT_EQ(moves[count], NO_MOVE);
    return as_vector(moves);
}

// The check candidates by their definition: make each quiet move and look.
std::vector<move_t> checks_by_definition(position_t* pos)
{
    move_t moves[MAX_MOVES];
    generate_pseudo_noncaptures(pos, moves);
    std::vector<move_t> out;
    color_t side = pos->side_to_move;
    for (move_t* m = moves; *m; ++m) {
        if (piece_type(get_move_piece(*m)) == KING || get_move_promote(*m) || is_move_castle(*m)) continue;
        undo_record_t undo;
        do_move(pos, *m, &undo);
        if (attacked_naively(pos, king_square(pos, side ^ 1), side)) out.push_back(*m);
        undo_move(pos, *m, &undo);
    }
    return out;
}

struct check_case_t {
    const char* fen;
    const char* expected;   // candidates, sorted coordinate texts
};

// Hand-made cases: direct checks of every piece kind and checks uncovered by
// a bishop, rook or queen behind a piece of every kind.
const check_case_t CHECK_CASES[] = {
    // start position: none
    { START_FEN, "" },
    // a knight on no line with the king: exactly its moves that attack e8
    { "4k3/8/8/8/8/8/8/N3K3 w - - 0 1", "" },
    { "4k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5c7 b5d6" },
    // the knight on d4 between the bishop on b2 and the king on f6: all its moves uncover
    { "8/8/5k2/8/3N4/8/1B6/4K3 w - - 0 1", "d4b3 d4b5 d4c2 d4c6 d4e2 d4e6 d4f3 d4f5" },
    // the rook on a1 reaches e1 on the king's file; a1b1 gives nothing
    { "4k3/8/8/8/8/8/8/R6K w - - 0 1", "a1a8 a1e1" },
    // a pawn pushed to e7 attacks d8 and f8
    { "3k4/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7" },
    { "5k2/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7" },
    // double push giving check; the single push does not
    { "8/8/8/2k5/8/8/3P4/4K3 w - - 0 1", "d2d4" },
    // a pawn on the king's file pushed forward uncovers nothing; a pawn leaving the diagonal does
    { "4k3/8/8/8/4P3/8/8/4RK2 w - - 0 1", "" },
    { "4k3/8/8/1P6/Q7/8/8/4K3 w - - 0 1", "a4a8 a4e4 b5b6" },
    // a black bishop uncovering the queen on the file; its own direct checks too
    { "4q3/8/8/4b3/8/8/8/4K2k b - - 0 1", "e5a1 e5b2 e5b8 e5c3 e5c7 e5d4 e5d6 e5f4 e5f6 e5g3 e5g7 e5h2 e5h8" },
    // a rook uncovering a bishop's diagonal, plus its own checks on the king's rank and file
    { "7k/8/8/8/3R4/8/1B6/K7 w - - 0 1", "d4a4 d4b4 d4c4 d4d1 d4d2 d4d3 d4d5 d4d6 d4d7 d4d8 d4e4 d4f4 d4g4 d4h4" },
    // pieces of the other side or of the wrong kind behind the mover uncover nothing
    { "4k3/8/8/8/4N3/8/4b3/4K3 w - - 0 1", "e4d6 e4f6" },
    { "4k3/8/8/8/4N3/8/8/4B2K w - - 0 1", "e4d6 e4f6" },
    { "4k3/4N3/4K3/8/8/8/8/8 w - - 0 1", "" },
    { "4k3/8/8/8/4N3/4P3/8/4K3 w - - 0 1", "e4d6 e4f6" },
    // a mover next to the king with its own pawn behind it uncovers nothing
    { "8/8/8/3k4/4N3/5P2/8/K7 w - - 0 1", "e4c3 e4f6" },
};

} // namespace

TEST(PseudoChecks, HandMadePositions)
{
    for (const check_case_t& c : CHECK_CASES) {
        position_t pos;
        load(&pos, c.fen);
        EXPECT_EQ(sorted_text(checks_of(&pos)), c.expected) << c.fen;
        EXPECT_EQ(sorted_text(checks_of(&pos)), sorted_text(checks_by_definition(&pos))) << c.fen;
    }
}

TEST(PseudoChecks, EqualTheDefinitionAlongRandomGames)
{
    const char* starts[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
                             "r2q1rk1/1b2bppp/p2p1n2/1p2p3/3PP3/1BN2N1P/PP3PP1/R1BQR1K1 w - - 0 1",
                             "3r2k1/1q3ppp/8/3B4/8/1Q6/5PPP/3R2K1 w - - 0 1" };
    uint64_t seed = 12345;
    int positions = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 12; ++game) {
            position_t pos;
            load(&pos, fen);
            for (int ply = 0; ply < 120; ++ply) {
                std::vector<move_t> got = checks_of(&pos);
                std::set<move_t> unique(got.begin(), got.end());
                ASSERT_EQ(unique.size(), got.size()) << "duplicate candidate in " << fen_of(&pos);
                ASSERT_EQ(sorted_text(got), sorted_text(checks_by_definition(&pos))) << fen_of(&pos);
                ++positions;
                move_t legal[MAX_MOVES];
                int count = generate_legal_moves(&pos, legal);
                if (count == 0) break;
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                undo_record_t undo;
                do_move(&pos, legal[(seed >> 33) % (uint64_t)count], &undo);
            }
        }
    }
    EXPECT_GT(positions, 5000);
}

TEST(QuiescenceMoves, QueenPushPromotionsThenCapturesThenChecks)
{
    const char* fens[] = { START_FEN, KIWIPETE, PERFT_POSITION_4, "n3k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
                           "4k3/8/8/8/8/8/p5p1/1N2K2R b K - 0 1" };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        move_t captures[MAX_MOVES], checks[MAX_MOVES], without[MAX_MOVES], with[MAX_MOVES];
        generate_pseudo_captures(&pos, captures);
        generate_pseudo_checks(&pos, checks);
        std::vector<move_t> expected;
        color_t side = pos.side_to_move;
        for (int i = 0; i < pos.piece_count[side][PAWN]; ++i) {
            square_t from = pos.pieces[side][PAWN][i].location;
            square_t to = from + pawn_push[side];
            if (relative_pawn_rank[side][square_rank(from)] == 6 && !pos.board[to])
                expected.push_back(create_promotion(from, to, create_piece(side, PAWN), EMPTY, QUEEN));
        }
        for (move_t m : as_vector(captures)) expected.push_back(m);
        int count = generate_quiescence_moves(&pos, without, false);
        EXPECT_EQ(count, (int)expected.size()) << fen;
        EXPECT_EQ(as_vector(without), expected) << fen;
        for (move_t m : as_vector(checks)) expected.push_back(m);
        count = generate_quiescence_moves(&pos, with, true);
        EXPECT_EQ(count, (int)expected.size()) << fen;
        EXPECT_EQ(as_vector(with), expected) << fen;
        EXPECT_EQ(with[count], NO_MOVE);
    }
}

TEST(QuiescenceMoves, SeventhRankPawnPromotesToAQueenOnlyAndCapturesFourWays)
{
    position_t pos;
    load(&pos, "n3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    move_t moves[MAX_MOVES];
    EXPECT_EQ(generate_quiescence_moves(&pos, moves, false), 5);
    EXPECT_EQ(coord(moves[0]), "b7b8q");
    std::vector<std::string> captures;
    for (int i = 1; i < 5; ++i) captures.push_back(coord(moves[i]));
    std::sort(captures.begin(), captures.end());
    EXPECT_EQ(captures, (std::vector<std::string>{ "b7a8b", "b7a8n", "b7a8q", "b7a8r" }));

    load(&pos, START_FEN);
    EXPECT_EQ(generate_quiescence_moves(&pos, moves, true), 0);
    EXPECT_EQ(moves[0], NO_MOVE);
}

TEST(LegalNoncaptures, AreTheLegalMovesWithoutCaptures)
{
    const char* fens[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
                           "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "8/8/8/8/k2Pp2Q/8/8/4K3 b - d3 0 1" };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        std::string before = fen_of(&pos);
        move_t legal[MAX_MOVES], quiet[MAX_MOVES];
        generate_legal_moves(&pos, legal);
        std::vector<move_t> expected;
        for (move_t m : as_vector(legal))
            if (get_move_capture(m) == EMPTY) expected.push_back(m);
        int count = generate_legal_noncaptures(&pos, quiet);
        EXPECT_EQ(count, (int)expected.size()) << fen;
        EXPECT_EQ(quiet[count], NO_MOVE);
        EXPECT_EQ(sorted_text(as_vector(quiet)), sorted_text(expected)) << fen;
        EXPECT_EQ(fen_of(&pos), before);
    }
}

TEST(PrintListing, LegalQuiescenceMovesInAlgebraicNotation)
{
    struct { const char* fen; const char* listing; } cases[] = {
        { START_FEN, "\n" },
        // the queen promotion first, then the four capture-promotions
        { "n3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=Q+ bxa8=Q+ bxa8=R+ bxa8=B bxa8=N \n" },
        { "4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1", "Kxe2 \n" },   // in check: Ra8+ does not count
        { "4k3/4r3/8/8/4N3/8/8/4K3 w - - 0 1", "\n" },      // the pinned knight's checks are illegal
        { "4k3/8/8/8/4N3/8/8/4R2K w - - 0 1", "Nd2+ Nf2+ Nc3+ Ng3+ Nc5+ Ng5+ Nd6+ Nf6+ \n" },      // every knight move uncovers the rook
    };
    for (const auto& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        std::string out = printed_by([&] { handle_print(&test_engine(), &pos, (char*)""); });
        std::string board = printed_by([&] { print_board(&pos, false); });
        ASSERT_EQ(out.substr(0, board.size()), board) << c.fen;
        EXPECT_EQ(out.substr(board.size()), c.listing) << c.fen;
    }
}
