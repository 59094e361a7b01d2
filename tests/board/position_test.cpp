// The position record: reading and writing FEN, the refusal of positions that
// would break the record, the placement primitives, copying and repetition.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "board/placement.h"
#include "board/record_check.h"

namespace {

// One warning line in the program's format, for the given message.
std::regex warning_line(const std::string& message)
{
    return std::regex("position\\.cpp:[0-9]+: warning: " + message + " `false'\n");
}

struct fen_case_t {
    const char* fen;
    const char* written;        // position_to_fen_str afterwards
    int         castle_rights;
    square_t    ep_square;
    int         fifty_move_counter;
    int         ply;
    const char* rest;           // the text at the pointer set_position returns
};

const fen_case_t FEN_CASES[] = {
    { START_FEN, START_FEN, 15, 0, 0, 2, "" },
    { "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 15, 0, 0, 3, "" },
    { "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    { "4k3/8/8/8/8/8/8/4K3 w - - 17 40", "4k3/8/8/8/8/8/8/4K3 w - - 17 40", 0, 0, 17, 80, "" },
    // Four fields: the counters take their usual values, also with Black to move.
    { "4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    { "4k3/8/8/8/8/8/8/4K3 b - -", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", 0, 0, 0, 3, "" },
    // Four fields followed by EPD operations: ply equals the side to move.
    { "4k3/8/8/8/8/8/8/4K3 b - - bm Ke7;", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", 0, 0, 0, 3, "bm Ke7;" },
    // The placement alone: White to move and the usual values.
    { "4k3/8/8/8/8/8/8/4K3", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    { "4k3/8/8/8/8/8/8/4K3\nshowfen", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "\nshowfen" },
    // En passant: a usable square is kept, in either case of its file letter.
    { "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, E3, 0, 3, "" },
    { "4k3/8/8/8/3pP3/8/8/4K3 b - E3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, E3, 0, 3, "" },
    { "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", 0, E6, 0, 2, "" },
    { "4k3/8/8/8/3pP3/8/8/4K3 b - e3", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, E3, 0, 3, "" },
    { "4k3/8/8/8/3pP3/8/8/4K3 b - e", "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1", 0, 0, 0, 3, "" },
    // ... a square no capture could use is ignored, and so is text that is no square.
    { "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1", START_FEN, 15, 0, 0, 2, "" },
    { "4k3/8/8/8/3pP3/8/8/4K3 w - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    { "4k3/8/8/8/8/8/8/4K3 w - x9 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    // Castling: any order; an unknown letter ends reading there, without a warning.
    { "r3k2r/8/8/8/8/8/8/R3K2R w kqKQ - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, 0, 0, 2, "" },
    // The fields after it take their usual values, so the move number agrees with the side to move.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQxk - 3 9", "r3k2r/8/8/8/8/8/8/R3K2R w KQ - 0 1", WHITE_OO | WHITE_OOO, 0, 0, 2,
      "xk - 3 9" },
    { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq0 10 -", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 15, 0, 0, 3, "0 10 -" },
    // ... and a right without its king on the back rank and a rook on that side of it (K and Q: the
    // outermost, a file letter: that file) is dropped.
    { "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, "" },
    { "r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1", WHITE_OO | BLACK_OOO, 0, 0, 2, "" },
    { "r3k2r/8/8/8/8/8/8/2RK3R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/2RK3R w KQkq - 0 1", 15, 0, 0, 2, "" },
    { "r3k2r/8/8/8/8/8/8/K6R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/K6R w Kkq - 0 1", WHITE_OO | BLACK_OO | BLACK_OOO, 0,
      0, 2, "" },
    { "r3k2r/8/8/8/8/8/8/R2K3R w Hd - 0 1", "r3k2r/8/8/8/8/8/8/R2K3R w H - 0 1", WHITE_OO, 0, 0, 2, "" },
    // Chess960 rights are written as they were read: by file letter
    // (Shredder-FEN, or X-FEN's inner rook) or as K, Q, k, q (the outermost
    // rook), each colour king side first.
    { "1r2k1r1/8/8/8/8/8/8/R4KR1 w AGbg - 0 1", "1r2k1r1/8/8/8/8/8/8/R4KR1 w GAgb - 0 1", 15, 0, 0, 2, "" },
    { "1r2k1r1/8/8/8/8/8/8/R4KR1 w KQkq - 0 1", "1r2k1r1/8/8/8/8/8/8/R4KR1 w KQkq - 0 1", 15, 0, 0, 2, "" },
    { "rr2k3/8/8/8/8/8/8/RR2K3 w Bq - 0 1", "rr2k3/8/8/8/8/8/8/RR2K3 w Bq - 0 1", WHITE_OOO | BLACK_OOO, 0, 0, 2, "" },
    { "rr2k3/8/8/8/8/8/8/RR2K3 w Qb - 0 1", "rr2k3/8/8/8/8/8/8/RR2K3 w Qb - 0 1", WHITE_OOO | BLACK_OOO, 0, 0, 2, "" },
    // Counters are clamped to 0..1000000.
    { "4k3/8/8/8/8/8/8/4K3 w - - 5000000 99999999999", "4k3/8/8/8/8/8/8/4K3 w - - 1000000 1000000", 0, 0,
      1000000, 2000000, "" },
    { "4k3/8/8/8/8/8/8/4K3 w - - -5 -7", "4k3/8/8/8/8/8/8/4K3 w - - 0 0", 0, 0, 0, 0, "" },
    // Only a half-move clock: it is read, the move number is 1, the pointer stays at the field.
    { "4k3/8/8/8/8/8/8/4K3 w - - 7", "4k3/8/8/8/8/8/8/4K3 w - - 7 1", 0, 0, 7, 2, "7" },
    // White space between the fields may be any run of blanks and tabs; side letters in either case.
    { "4k3/8/8/8/8/8/8/4K3 \t W \t - \t - \t 0 \t 5", "4k3/8/8/8/8/8/8/4K3 w - - 0 5", 0, 0, 0, 10, "" },
    { "4k3/8/8/8/8/8/8/4K3 B - - 0 5", "4k3/8/8/8/8/8/8/4K3 b - - 0 5", 0, 0, 0, 11, "" },
};

TEST(SetPosition, ReadsAndWritesBackTheFields)
{
    position_t pos;
    for (const fen_case_t& c : FEN_CASES) {
        const char* rest = nullptr;
        std::string out = printed_by([&] { rest = set_position(&pos, c.fen); });
        EXPECT_EQ(out, "") << c.fen;
        EXPECT_EQ(fen_of(&pos), c.written) << c.fen;
        EXPECT_EQ(pos.castle_rights, c.castle_rights) << c.fen;
        EXPECT_EQ(pos.ep_square, c.ep_square) << c.fen;
        EXPECT_EQ(pos.fifty_move_counter, c.fifty_move_counter) << c.fen;
        EXPECT_EQ(pos.ply, c.ply) << c.fen;
        EXPECT_EQ(pos.prev_move, NO_MOVE) << c.fen;
        EXPECT_EQ(std::string(rest), c.rest) << c.fen;
        expect_consistent(&pos, c.fen);
    }
}

TEST(SetPosition, StartPositionRecord)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_EQ(pos.side_to_move, WHITE);
    EXPECT_FALSE(pos.is_check);
    for (color_t color = WHITE; color <= BLACK; ++color) {
        const int counts[] = { 0, 8, 2, 2, 2, 1, 1 };
        for (piece_type_t type = PAWN; type <= KING; ++type) EXPECT_EQ(pos.piece_count[color][type], counts[type]);
    }
    // Lists hold the pieces in reading order: rank 8 first, files a to h.
    EXPECT_EQ(pos.pieces[BLACK][ROOK][0].location, A8);
    EXPECT_EQ(pos.pieces[BLACK][ROOK][1].location, H8);
    EXPECT_EQ(pos.pieces[WHITE][KNIGHT][0].location, B1);
    EXPECT_EQ(pos.pieces[WHITE][KNIGHT][1].location, G1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pos.pieces[BLACK][PAWN][i].location, A7 + i);
        EXPECT_EQ(pos.pieces[WHITE][PAWN][i].location, A2 + i);
    }
    // Slots above the count were never filled.
    EXPECT_EQ(pos.pieces[WHITE][QUEEN][1].location, INVALID_SQUARE);
    EXPECT_EQ(pos.pieces[BLACK][PAWN][15].location, INVALID_SQUARE);
    EXPECT_EQ(pos.pieces[BLACK][PAWN][15].piece, BP);
    for (int i = 0; i < HASH_HISTORY_SIZE; ++i) ASSERT_EQ(pos.hash_history[i], 0u);
    EXPECT_EQ(pos.material_eval[WHITE], 24000);
    EXPECT_EQ(pos.piece_square_eval[BLACK], -85);
}

TEST(SetPosition, CheckFlagOfTheSideToMove)
{
    position_t pos;
    load(&pos, "4k3/8/8/8/8/8/8/4K2r w - - 0 1");
    EXPECT_TRUE(pos.is_check);
    load(&pos, "4k3/8/8/8/8/8/8/4K2r b - - 0 1");
    EXPECT_FALSE(pos.is_check);
    load(&pos, "4k3/8/8/8/8/8/8/r3K3");   // placement only: White's king is looked at
    EXPECT_TRUE(pos.is_check);
}

struct refusal_t {
    const char* fen;
    const char* message;
    const char* rest;   // where set_position stops; nullptr when the text reads fully
};

const refusal_t REFUSALS[] = {
    { "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid FEN string",
      "9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" },
    { "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid FEN string",
      "0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" },
    // A rank of more than eight squares, by a digit or by a piece.
    { "4k4/8/8/8/8/8/8/4K3 w - - 0 1", "Invalid FEN string", "4/8/8/8/8/8/8/4K3 w - - 0 1" },
    { "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", "Invalid FEN string",
      "r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1" },
    { "4k3/8/8/8/8/8/8/4K3N w - - 0 1", "Invalid FEN string", "N w - - 0 1" },
    // More than eight ranks.
    { "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1", "Invalid FEN string", "/8 w - - 0 1" },
    // A seventeenth piece of one colour and type.
    { "nnnnnnnn/nnnnnnnn/n7/8/8/8/8/K6k w - - 0 1", "Invalid FEN string", "n7/8/8/8/8/K6k w - - 0 1" },
    { "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Illegal character in FEN string",
      "xppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" },
    { "4k3/8/8/8/8/8/8/4K3\tw - - 0 1", "Illegal character in FEN string", "\tw - - 0 1" },
    { "4k3/8/8/8/8/8/8/4K3 x - - 0 1", "Illegal side to move in FEN string", "x - - 0 1" },
    { "4k3/8/8/8/8/8/8/4K3 ", "Illegal side to move in FEN string", "" },
    // Texts that read fully but describe no playable position.
    { "", "Illegal position: White must have exactly one king", nullptr },
    { "8/8/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: Black must have exactly one king", nullptr },
    { "4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "Illegal position: White must have exactly one king", nullptr },
    { "3kk3/8/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: Black must have exactly one king", nullptr },
    { "P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: pawn on the first or last rank", nullptr },
    { "4k3/8/8/8/8/8/8/p3K3 b - - 0 1", "Illegal position: pawn on the first or last rank", nullptr },
    { "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: the side not to move is in check", nullptr },
    { "4k3/8/8/8/8/8/8/4K2r b - - 0 1", "Illegal position: the side not to move is in check", nullptr },
};

TEST(SetPosition, WarnsAndStopsAtTheBadCharacter)
{
    position_t pos;
    for (const refusal_t& r : REFUSALS) {
        if (!r.rest) continue;
        bool ok = true;
        const char* rest = nullptr;
        std::string out = printed_by([&] { rest = set_position_checked(&pos, r.fen, &ok); });
        EXPECT_FALSE(ok) << r.fen;
        EXPECT_TRUE(std::regex_match(out, warning_line(r.message))) << r.fen << " printed " << out;
        EXPECT_EQ(std::string(rest), r.rest) << r.fen;
        // What was read stays, and the record is sound.
        expect_consistent(&pos, r.fen);
        EXPECT_EQ(pos.side_to_move, WHITE);
        EXPECT_EQ(pos.castle_rights, 0);
        EXPECT_EQ(pos.ply, 0);
    }
}

TEST(SetPosition, PartialReadKeepsThePiecesPlacedSoFar)
{
    position_t pos;
    printed_by([&] { set_position(&pos, "rnbqkbnr/pppppppp/9"); });
    int black = 0, white = 0;
    for (piece_type_t type = PAWN; type <= KING; ++type) {
        black += pos.piece_count[BLACK][type];
        white += pos.piece_count[WHITE][type];
    }
    EXPECT_EQ(black, 16);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(pos.hash, hash_position(&pos));
    EXPECT_FALSE(pos.is_check);
}

TEST(LoadPlayablePosition, RefusesWithOneWarningAndKeepsThePosition)
{
    position_t pos, before;
    load(&pos, KIWIPETE);
    copy_position(&before, &pos);
    for (const refusal_t& r : REFUSALS) {
        bool loaded = true;
        std::string out = printed_by([&] { loaded = load_playable_position(&pos, r.fen, nullptr); });
        EXPECT_FALSE(loaded) << r.fen;
        EXPECT_TRUE(std::regex_match(out, warning_line(r.message))) << r.fen << " printed " << out;
        expect_same_record(&pos, &before, true, r.fen);
    }
}

TEST(LoadPlayablePosition, AdoptsAPlayablePosition)
{
    position_t pos;
    load(&pos, START_FEN);
    const char* end = nullptr;
    const char* text = "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1 trailing";
    std::string out = printed_by([&] { EXPECT_TRUE(load_playable_position(&pos, text, &end)); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::string(end), " trailing");
    EXPECT_EQ(fen_of(&pos), "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    expect_consistent(&pos);
    // The adopted record is independent of the scratch record it was read into.
    position_t other;
    printed_by([&] { EXPECT_TRUE(load_playable_position(&other, START_FEN, nullptr)); });
    EXPECT_EQ(fen_of(&pos), "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    expect_consistent(&pos);
}

TEST(Placement, PlaceThenRemoveRestoresTheRecord)
{
    position_t pos, before;
    load(&pos, KIWIPETE);
    copy_position(&before, &pos);
    place_piece(&pos, WN, D4);
    EXPECT_EQ(pos.piece_count[WHITE][KNIGHT], 3);
    EXPECT_EQ(pos.material_eval[WHITE], before.material_eval[WHITE] + 320);
    expect_consistent(&pos);
    remove_piece(&pos, D4);
    expect_same_record(&pos, &before, true);
    // The vacated slot keeps the location it last held.
    EXPECT_EQ(pos.pieces[WHITE][KNIGHT][2].location, D4);
}

TEST(Placement, RemovalMovesTheLastEntryIntoTheHole)
{
    position_t pos;
    load(&pos, "4k3/8/8/8/8/8/8/NN2K1N1 w - - 0 1");
    ASSERT_EQ(pos.pieces[WHITE][KNIGHT][0].location, A1);
    remove_piece(&pos, A1);
    EXPECT_EQ(pos.piece_count[WHITE][KNIGHT], 2);
    EXPECT_EQ(pos.pieces[WHITE][KNIGHT][0].location, G1);
    EXPECT_EQ(pos.pieces[WHITE][KNIGHT][1].location, B1);
    EXPECT_EQ(pos.board[G1], &pos.pieces[WHITE][KNIGHT][0]);
    EXPECT_EQ(pos.board[A1], nullptr);
    expect_consistent(&pos);
    // Removing the last entry of a list leaves its square empty.
    remove_piece(&pos, B1);
    EXPECT_EQ(pos.board[B1], nullptr);
    expect_consistent(&pos);
}

TEST(Placement, PlacingOnAnOccupiedSquareReplacesThePiece)
{
    position_t pos;
    load(&pos, START_FEN);
    place_piece(&pos, WQ, D7);
    EXPECT_EQ(pos.piece_count[BLACK][PAWN], 7);
    EXPECT_EQ(pos.piece_count[WHITE][QUEEN], 2);
    expect_consistent(&pos);
    transfer_piece(&pos, D7, E8);   // a capture by transfer
    EXPECT_EQ(pos.piece_count[BLACK][KING], 0);
    EXPECT_EQ(pos.board[D7], nullptr);
    EXPECT_EQ(pos.board[E8]->piece, WQ);
    EXPECT_EQ(pos.hash, hash_position(&pos));
}

TEST(CopyPosition, CopiesAreIndependent)
{
    position_t source, copy;
    load(&source, KIWIPETE);
    copy_position(&copy, &source);
    expect_same_record(&copy, &source, true);
    expect_consistent(&copy);
    const piece_entry_t* first = &copy.pieces[0][0][0];
    const piece_entry_t* last = &copy.pieces[1][7][PIECE_LIST_SIZE - 1];
    for (square_t sq = 0; sq < 128; ++sq)
        if (copy.board[sq]) {
            ASSERT_TRUE(copy.board[sq] >= first && copy.board[sq] <= last);
        }
    uint64_t hash = source.hash;
    place_piece(&copy, WQ, D4);
    remove_piece(&copy, E1);   // the white king
    EXPECT_EQ(source.hash, hash);
    EXPECT_NE(source.board[E1], nullptr);
    EXPECT_EQ(source.board[D4], nullptr);
    expect_consistent(&source);
    copy_position(&copy, &copy);   // copying onto itself changes nothing
    EXPECT_EQ(copy.board[E1], nullptr);
}

// Plays coordinate moves, checking after each whether the position repeats.
std::string repetition_trace(position_t* pos, const std::vector<const char*>& moves)
{
    std::string trace;
    for (const char* text : moves) {
        undo_record_t undo;
        do_move(pos, find_move(pos, text), &undo);
        trace += is_repetition(pos) ? 'R' : '.';
    }
    return trace;
}

TEST(Repetition, KnightDanceRepeatsAfterFourPlies)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_FALSE(is_repetition(&pos));
    EXPECT_EQ(repetition_trace(&pos, { "g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6" }), "...RRR");
    EXPECT_EQ(pos.hash, history_slot(&pos, pos.ply - 4));
}

TEST(Repetition, IrreversibleMovesCutTheHistory)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_EQ(repetition_trace(&pos, { "g1f3", "g8f6", "f3g1", "e7e6", "g1f3", "f8e7", "f3g1", "e7f8", "g1f3",
                                       "f8e7" }),
              ".......RRR");
    // The history below the ply a position was read at never matches.
    load(&pos, "4k3/8/8/8/8/8/8/4K2R w - - 90 60");
    EXPECT_FALSE(is_repetition(&pos));
    EXPECT_EQ(repetition_trace(&pos, { "h1h2", "e8e7", "h2h1", "e7e8" }), "...R");
}

TEST(Repetition, LongGamesStayInsideTheHistory)
{
    position_t pos;
    // A full-move number far beyond the history's 512 slots, and a long game.
    load(&pos, "4k3/8/8/8/8/8/8/4K2R w - - 0 400");
    EXPECT_EQ(pos.ply, 800);
    const char* cycle[] = { "h1h2", "e8e7", "h2h1", "e7e8" };
    for (int i = 0; i < 1200; ++i) {
        undo_record_t undo;
        uint64_t before = pos.hash;
        do_move(&pos, find_move(&pos, cycle[i % 4]), &undo);
        ASSERT_EQ(history_slot(&pos, pos.ply - 1), before);
        ASSERT_EQ(is_repetition(&pos), i >= 3) << i;
    }
    EXPECT_EQ(pos.fifty_move_counter, 1200);
    EXPECT_EQ(pos.ply, 2000);
}

} // namespace
