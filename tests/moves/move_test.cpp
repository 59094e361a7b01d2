// Making and unmaking moves: a table of tricky moves with the position each
// must give, the null move, and a walk through whole move trees checking the
// record against its definitions after every make and every unmake, and the
// check foreseen before each move against the one the move gives.
#include <gtest/gtest.h>

#include "board/placement.h"
#include "board/record_check.h"

namespace {

struct move_case_t {
    const char* fen;
    const char* move;    // coordinates, or SAN for castling (O-O, O-O-O)
    const char* after;   // the position after the move, as FEN
    bool        check;   // the side now to move stands in check
};

const move_case_t MOVE_CASES[] = {
    // A double push sets the en-passant square only with an enemy pawn beside it.
    { START_FEN, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false },
    { "4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1", "d7d5", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", false },
    // ... also when that capture would be illegal (the capturer's king stands on the rank).
    { "8/8/8/8/k2p3R/8/4P3/4K3 w - - 0 1", "e2e4", "8/8/8/8/k2pP2R/8/8/4K3 b - e3 0 1", false },
    // ... and an edge file looks at its one real neighbour only.
    { "4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", "a2a4", "4k3/8/8/8/Pp6/8/8/4K3 b - a3 0 1", false },
    { "4k3/8/8/8/7p/8/P7/4K3 w - - 0 1", "a2a4", "4k3/8/8/8/P6p/8/8/4K3 b - - 0 1", false },
    { "4k3/8/8/8/p7/8/7P/4K3 w - - 0 1", "h2h4", "4k3/8/8/8/p6P/8/8/4K3 b - - 0 1", false },
    // Castling moves the rook too and clears both rights of the side.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "r3k2r/8/8/8/8/8/8/2KR3R b kq - 1 1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 1 2", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 2", false },
    // A king step clears both rights; a rook leaving home clears its own.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", "r3k2r/8/8/8/8/8/8/R4K1R b kq - 1 1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a5", "r3k2r/8/8/R7/8/8/8/4K2R b Kkq - 1 1", false },
    // A rook capturing on the enemy's rook square clears the enemy's right as well.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1", true },
    { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a1", "4k2r/8/8/8/8/8/8/r3K2R w Kk - 0 2", true },
    // Promotions, with and without capture, to the piece named.
    { "r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1", "b7a8n", "N3k3/8/8/8/8/8/8/4K3 b - - 0 1", false },
    { "r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1", "b7a8q", "Q3k3/8/8/8/8/8/8/4K3 b - - 0 1", true },
    { "2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "2k1Q3/8/8/8/8/8/8/4K3 b - - 0 1", true },
    { "2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "2k1N3/8/8/8/8/8/8/4K3 b - - 0 1", false },
    { "4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1", "b2a1q", "4k3/8/8/8/8/8/8/q3K3 w - - 0 2", true },
    // En passant removes the pawn behind the destination, for either colour.
    { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1", false },
    { "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", "4k3/8/8/8/8/4p3/8/4K3 w - - 0 2", false },
    { "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", "c4d3", "8/8/1k6/2b5/8/3p4/5K2/8 w - - 0 2", true },
    // Checks by the castling rook, through the squares an en-passant capture
    // empties, and discovered by a piece stepping off a line.
    { "5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "5k2/8/8/8/8/8/8/5RK1 b - - 1 1", true },
    { "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", "3k4/8/8/8/8/8/8/2KR4 b - - 1 1", true },
    { "8/8/8/RPp4k/8/8/8/4K3 w - c6 0 1", "b5c6", "8/8/2P5/R6k/8/8/8/4K3 b - - 0 1", true },
    { "4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", "e2c3", "4k3/8/8/8/8/2N5/8/4R1K1 b - - 1 1", true },
    { "4k3/8/8/8/8/8/4R3/4R1K1 w - - 0 1", "e2e5", "4k3/8/8/4R3/8/8/8/4R1K1 b - - 1 1", true },
    // Chess960 castling (named in SAN: a king's step may have the same
    // coordinates): the king already on its destination, the rook already
    // on its own, the two changing places, the rook passing the king; a rook
    // captured on its starting square ends its right; a king step clears both.
    { "4k3/8/8/8/8/8/8/6KR w H - 0 1", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1", false },
    { "4k3/8/8/8/8/8/8/4KR2 w F - 0 1", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1", false },
    { "4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1", false },
    { "4k3/8/8/8/8/8/8/2RK4 w C - 0 1", "O-O-O", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1", false },
    { "3k4/8/8/8/8/8/8/RK6 w A - 0 1", "O-O-O", "3k4/8/8/8/8/8/8/2KR4 b - - 1 1", true },
    { "rk5r/8/8/8/8/8/8/4K3 b ah - 0 1", "O-O-O", "2kr3r/8/8/8/8/8/8/4K3 w - - 1 2", false },
    { "4k3/8/8/8/8/8/2n5/RK5R b HA - 0 1", "c2a1", "4k3/8/8/8/8/8/8/nK5R w H - 0 2", false },
    { "4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1b2", "4k3/8/8/8/8/8/1K6/R6R b - - 1 1", false },
    // An ordinary capture and a quiet move: the half-move clock.
    { KIWIPETE, "e5f7", "r3k2r/p1ppqNb1/bn2pnp1/3P4/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1", false },
    { "4k3/8/8/8/8/8/8/4K2R w K - 5 10", "h1h2", "4k3/8/8/8/8/8/7R/4K3 b - - 6 10", false },
};

TEST(DoMove, TrickyMovesGiveTheRightPositionAndUndoRestoresIt)
{
    position_t pos, before;
    for (const move_case_t& c : MOVE_CASES) {
        load(&pos, c.fen);
        copy_position(&before, &pos);
        move_t move = c.move[0] == 'O' ? san_str_to_move(&pos, c.move) : find_move(&pos, c.move);
        ASSERT_NE(move, NO_MOVE);
        std::string where = std::string(c.fen) + " " + c.move;

        EXPECT_EQ(move_gives_check(&pos, move), c.check) << where << ": the check foreseen";
        undo_record_t undo;
        do_move(&pos, move, &undo);
        EXPECT_EQ(fen_of(&pos), c.after) << where;
        EXPECT_EQ(pos.is_check, c.check) << where;
        EXPECT_EQ(pos.prev_move, move) << where;
        EXPECT_EQ(pos.ply, before.ply + 1) << where;
        EXPECT_EQ(history_slot(&pos, before.ply), before.hash) << where;
        EXPECT_EQ(undo.hash, before.hash) << where;
        EXPECT_EQ(undo.castle_rights, before.castle_rights) << where;
        EXPECT_EQ(undo.ep_square, before.ep_square) << where;
        EXPECT_EQ(undo.fifty_move_counter, before.fifty_move_counter) << where;
        expect_consistent(&pos, where);

        undo_move(&pos, move, &undo);
        expect_same_record(&pos, &before, false, where);
        expect_consistent(&pos, where);
    }
}

TEST(DoMove, CastleRightsAreDecidedBySquaresAlone)
{
    // A knight leaving a1 takes the queen-side right away although it is no rook.
    position_t pos;
    load(&pos, "4k3/8/8/8/8/8/8/N3K3 w - - 0 1");
    pos.castle_rights = WHITE_OOO;
    pos.hash = hash_position(&pos);
    undo_record_t undo;
    do_move(&pos, find_move(&pos, "a1b3"), &undo);
    EXPECT_EQ(pos.castle_rights, 0);
    EXPECT_EQ(pos.hash, hash_position(&pos));
}

TEST(DoMove, CaptureAndPromotionChangeListOrderOnly)
{
    // The captured piece comes back at the end of its list; the promoting pawn too.
    position_t pos;
    load(&pos, "rn2k3/1P6/8/8/8/8/P6P/4K3 w - - 0 1");
    ASSERT_EQ(pos.pieces[WHITE][PAWN][0].location, B7);
    ASSERT_EQ(pos.pieces[BLACK][ROOK][0].location, A8);
    move_t move = find_move(&pos, "b7a8q");
    undo_record_t undo;
    do_move(&pos, move, &undo);
    EXPECT_EQ(pos.piece_count[WHITE][QUEEN], 1);
    EXPECT_EQ(pos.piece_count[WHITE][PAWN], 2);
    EXPECT_EQ(pos.piece_count[BLACK][ROOK], 0);
    undo_move(&pos, move, &undo);
    EXPECT_EQ(pos.pieces[WHITE][PAWN][2].location, B7);
    EXPECT_EQ(pos.pieces[WHITE][QUEEN][0].piece, WQ);
    EXPECT_EQ(pos.piece_count[WHITE][QUEEN], 0);
    EXPECT_EQ(pos.board[A8]->piece, BR);
    expect_consistent(&pos);
}

TEST(NullMove, PassesTheTurnAndComesBack)
{
    position_t pos, before;
    load(&pos, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 7 30");
    copy_position(&before, &pos);
    undo_record_t undo;
    do_nullmove(&pos, &undo);
    EXPECT_EQ(pos.prev_move, NULL_MOVE);
    EXPECT_EQ(pos.ep_square, 0);
    EXPECT_EQ(pos.side_to_move, WHITE);
    EXPECT_EQ(pos.castle_rights, before.castle_rights);
    EXPECT_EQ(pos.fifty_move_counter, 8);
    EXPECT_EQ(pos.ply, before.ply + 1);
    EXPECT_FALSE(pos.is_check);
    EXPECT_FALSE(undo.is_check);
    EXPECT_EQ(pos.hash, before.hash ^ side_random ^ enpassant_random[square_to_index64(E3)]);
    EXPECT_EQ(history_slot(&pos, before.ply), before.hash);
    expect_consistent(&pos);
    undo_nullmove(&pos, &undo);
    expect_same_record(&pos, &before, true);

    // Rights survive a pass; a move after it still finds its way back.
    load(&pos, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    copy_position(&before, &pos);
    do_nullmove(&pos, &undo);
    EXPECT_EQ(pos.castle_rights, 15);
    EXPECT_EQ(pos.hash, hash_position(&pos));
    undo_record_t reply;
    move_t castle = find_move(&pos, "e8c8");
    do_move(&pos, castle, &reply);
    expect_consistent(&pos);
    undo_move(&pos, castle, &reply);
    undo_nullmove(&pos, &undo);
    expect_same_record(&pos, &before, true);
}

// Makes every legal move down to depth, checking the key foreseen before each
// make, the record after it and the restored record after each unmake.
void check_tree(position_t* pos, int depth, const std::string& path)
{
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    position_t before;
    for (move_t* move = moves; *move; ++move) {
        std::string where = path + " " + coord(*move);
        copy_position(&before, pos);
        undo_record_t undo;
        uint64_t foreseen = key_after_move(pos, *move);
        bool check_foreseen = move_gives_check(pos, *move);
        do_move(pos, *move, &undo);
        ASSERT_EQ(pos->hash, foreseen) << where << ": the key foreseen before the move";
        ASSERT_EQ(pos->is_check, check_foreseen) << where << ": the check foreseen before the move";
        ASSERT_EQ(pos->is_check, king_attacked_naively(pos, pos->side_to_move)) << where;
        ASSERT_EQ(pos->prev_move, *move);
        ASSERT_EQ(history_slot(pos, before.ply), before.hash);
        ASSERT_EQ(pos->side_to_move, before.side_to_move ^ 1);
        ASSERT_FALSE(king_attacked_naively(pos, before.side_to_move)) << where << ": a legal move left the king attacked";
        expect_consistent(pos, where);
        if (depth > 1) check_tree(pos, depth - 1, where);
        undo_move(pos, *move, &undo);
        expect_same_record(pos, &before, false, where);
        if (testing::Test::HasFailure()) return;
    }
    // The null move, where it is allowed.
    if (!pos->is_check) {
        copy_position(&before, pos);
        undo_record_t undo;
        do_nullmove(pos, &undo);
        expect_consistent(pos, path + " null");
        undo_nullmove(pos, &undo);
        expect_same_record(pos, &before, true, path + " null");
    }
}

TEST(DoMove, KeyAndSumsNeverDriftThroughMoveTrees)
{
    struct { const char* fen; int depth; } const trees[] = {
        { START_FEN, 3 },        { KIWIPETE, 2 },         { PERFT_POSITION_3, 4 },
        { PERFT_POSITION_4, 3 }, { PERFT_POSITION_5, 2 },
        { "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 2 },
        { "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 4 },
        { "8/8/8/RPp4k/8/8/8/4K3 w - c6 0 1", 4 },   // en passant and discovered checks
        { "3k4/8/8/8/8/8/8/R3K2R w KQ - 0 1", 3 },   // checks by castling
        // Chess960 castling of every kind, checks by it, rights lost by capture.
        { "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 2 },
        { "1r2k1r1/8/8/8/8/8/8/R4KR1 w GAgb - 0 1", 3 },   { "rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", 3 },
        { "2rk1r2/8/8/8/8/8/8/2RK1R2 w FCfc - 0 1", 3 },   { "4k3/8/8/8/8/8/2n5/RK5R b AH - 0 1", 3 },
    };
    position_t pos;
    for (const auto& tree : trees) {
        load(&pos, tree.fen);
        check_tree(&pos, tree.depth, tree.fen);
        if (HasFailure()) return;
    }
}

} // namespace
