// Static exchange values on hand-made positions: x-rays through the rear piece,
// the king that may not recapture onto a defended square, equal attackers taken
// in collection order, special moves, and the console "see" command.
#include <gtest/gtest.h>

#include "../test_engine.h"
#include "eval/static_exchange_eval.h"
#include "frontend/bench.h"
#include "frontend/console.h"
#include "moves/move.h"
#include "search/search_fixture.h"

namespace {

struct see_case_t {
    const char* fen;
    const char* move;
    int         expected;
};

const see_case_t SEE_CASES[] = {
    // Quiet moves and non-capturing promotions are worth nothing.
    { START_FEN, "e2e4", 0 },
    { "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 0 },
    // Pawn takes an undefended knight; queen takes a pawn defended by a pawn.
    { "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 320 },
    { "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -800 },
    // The rook on e1 joins through the x-ray once e2 has captured: a rook up.
    { "4r1k1/8/8/4r3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", 500 },
    // The same rooks when Black's rear rook is the one that can x-ray: even.
    { "4r1k1/8/8/4r3/8/8/4R3/6K1 w - - 0 1", "e2e5", 0 },
    // A pawn behind a capturing bishop never joins: bishop for knight and rook recaptures.
    { "4r1k1/8/8/4n3/8/2B5/1P6/6K1 w - - 0 1", "c3e5", -10 },
    // The king recaptures an undefended square but not a defended one.
    { "8/8/4k3/3p4/8/2N5/8/6K1 w - - 0 1", "c3d5", -220 },
    { "8/8/4k3/3p4/8/2N5/8/3R2K1 w - - 0 1", "c3d5", 100 },
    // Equal black queens: the first one collected recaptures first. With the
    // queen on g8 first the bishop behind b7 only joins last (100); with b7 first
    // the bishop comes out before the second queen and White breaks even (0).
    { "b4kq1/1q6/8/3p3R/8/8/3R4/3R3K w - - 0 1", "h5d5", 100 },
    { "b4k2/1q6/8/3p3R/8/5q2/3R4/K2R4 w - - 0 1", "h5d5", 0 },
    // En passant is a pawn capture on the destination; a capturing promotion
    // risks a pawn and adds nothing for the promotion.
    { "4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0 },
    { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100 },
    { "2qr2k1/4P3/8/8/8/8/8/6K1 w - - 0 1", "e7d8q", 400 },
    // Black to move works the same way.
    { "4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 1", "d5e4", 100 },
};

TEST(StaticExchangeEval, ValuesOfHandMadeCaptures)
{
    for (const see_case_t& c : SEE_CASES) {
        position_t pos;
        load(&pos, c.fen);
        move_t move = find_move(&pos, c.move);
        EXPECT_EQ(static_exchange_eval(&pos, move), c.expected) << c.fen << " " << c.move;
    }
}

TEST(StaticExchangeEval, EqualQueensAreCollectedInPieceListOrder)
{
    position_t pos;
    load(&pos, "b4kq1/1q6/8/3p3R/8/8/3R4/3R3K w - - 0 1");
    EXPECT_EQ(pos.pieces[BLACK][QUEEN][0].location, G8);
    load(&pos, "b4k2/1q6/8/3p3R/8/5q2/3R4/K2R4 w - - 0 1");
    EXPECT_EQ(pos.pieces[BLACK][QUEEN][0].location, B7);
}

TEST(StaticExchangeEval, TiesAreReported)
{
    struct { const char* fen; const char* move; bool tied; } cases[] = {
        { "b4kq1/1q6/8/3p3R/8/8/3R4/3R3K w - - 0 1", "h5d5", true },   // the two black queens
        { "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", false },
        { "4r1k1/8/8/4r3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", false },  // the rear rooks come one at a time
        { "4k3/8/2p1p3/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", true },    // two pawns could take back
        { "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", false },      // nothing takes back
    };
    for (const auto& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        move_t move = find_move(&pos, c.move);
        bool tied = !c.tied;
        EXPECT_EQ(static_exchange_eval_tied(&pos, move, &tied), static_exchange_eval(&pos, move)) << c.fen;
        EXPECT_EQ(tied, c.tied) << c.fen;
    }
}

TEST(StaticExchangeEval, UntiedValuesDoNotDependOnPieceListOrder)
{
    // Making and unmaking captures reorders the piece lists. A value computed
    // without ties must come out the same afterwards; that is what lets the
    // quiescence search reuse its ordering scores.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1P2PN2/PBPNBPPP/R2Q1RK1 w - - 0 10",
        "b4kq1/1q6/8/3p3R/8/8/3R4/3R3K w - - 0 1",
    };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        move_t captures[MAX_MOVES];
        int n = generate_pseudo_captures(&pos, captures);
        int before[MAX_MOVES];
        bool tied[MAX_MOVES];
        for (int i = 0; i < n; ++i) before[i] = static_exchange_eval_tied(&pos, captures[i], &tied[i]);
        move_t legal[MAX_MOVES];
        generate_legal_moves(&pos, legal);
        undo_record_t undo;
        for (move_t* move = legal; *move; ++move) {
            if (get_move_capture(*move) == EMPTY) continue;
            do_move(&pos, *move, &undo);
            undo_move(&pos, *move, &undo);
        }
        for (int i = 0; i < n; ++i) {
            if (tied[i]) continue;
            EXPECT_EQ(static_exchange_eval(&pos, captures[i]), before[i]) << fen << " " << coord(captures[i]);
        }
    }
}

// Every capture of every position within `depth` plies of `pos`: the values
// worked out on square sets, and the tie flag, equal those of the attacker
// lists. The walk makes and unmakes moves, so the lists come in many orders.
void expect_listed_values_below(position_t* pos, int depth, const char* fen, int* compared)
{
    move_t captures[MAX_MOVES];
    int n = generate_pseudo_captures(pos, captures);
    for (int i = 0; i < n; ++i) {
        bool listed_tied = false, tied = false;
        int listed = static_exchange_eval_listed(pos, captures[i], &listed_tied);
        ASSERT_EQ(static_exchange_eval_tied(pos, captures[i], &tied), listed) << fen << " " << coord(captures[i]);
        ASSERT_EQ(tied, listed_tied) << fen << " " << coord(captures[i]);
        ASSERT_EQ(static_exchange_eval(pos, captures[i]), listed) << fen << " " << coord(captures[i]);
        ++*compared;
    }
    if (depth == 0) return;
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    undo_record_t undo;
    for (move_t* move = moves; *move; ++move) {
        do_move(pos, *move, &undo);
        expect_listed_values_below(pos, depth - 1, fen, compared);
        undo_move(pos, *move, &undo);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(StaticExchangeEval, SquareSetsGiveTheListedValues)
{
    struct { const char* fen; int depth; } walks[] = {
        { "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3 },
        { "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3 },
        // Equal attackers with and without sliders behind them.
        { "b4kq1/1q6/8/3p3R/8/8/3R4/3R3K w - - 0 1", 2 },
        { "b4k2/1q6/8/3p3R/8/5q2/3R4/K2R4 w - - 0 1", 2 },
        { "1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1", 2 },
        { "3r3k/2q1bpp1/2r1p2p/1b1pP3/1P1N4/2RQ2P1/1B1R1PBP/6K1 b - - 0 1", 2 },
        { "2r1r1k1/1b3ppp/2n1q3/3p4/1BN1N3/1Q6/5PPP/3RR1K1 w - - 0 1", 3 },
    };
    int compared = 0;
    for (const auto& walk : walks) {
        position_t pos;
        load(&pos, walk.fen);
        expect_listed_values_below(&pos, walk.depth, walk.fen, &compared);
        if (HasFatalFailure()) return;
    }
    for (int i = 0; i < bench_position_count(); ++i) {
        position_t pos;
        load(&pos, bench_position(i));
        expect_listed_values_below(&pos, 2, bench_position(i), &compared);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(compared, 100000);
}

TEST(StaticExchangeEval, NoMoveIsWorthNothing)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_EQ(static_exchange_eval(&pos, NO_MOVE), 0);
}

TEST(StaticExchangeEval, ConsoleCommandPrintsTheValue)
{
    struct { const char* fen; const char* args; const char* printed; } cases[] = {
        { "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "  d1d5", "see: -800\n" },
        { "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", "see: 320\n" },
        // Text that names no legal move is the move 0.
        { "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4e6", "see: 0\n" },
        { "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "", "see: 0\n" },
    };
    for (const auto& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        char args[32];
        std::strcpy(args, c.args);
        EXPECT_EQ(printed_by([&] { handle_see(&test_engine(), &pos, args); }), c.printed) << c.args;
    }
}

} // namespace
