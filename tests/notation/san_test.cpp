// Standard algebraic notation both ways, on a table of positions: plain moves,
// disambiguation by file, rank and both, pawn captures and en passant,
// promotions with check and mate, castling texts, the b-file pawn against a
// bishop written in lower case, and the warning for unreadable text.
#include <gtest/gtest.h>

#include "search/search_fixture.h"

namespace {

constexpr const char* SAN_WARNING = "warning: Unable to parse SAN input `false'\n";

struct write_case_t {
    const char* fen;
    const char* move;   // coordinate text
    const char* san;
};

const write_case_t WRITE_CASES[] = {
    { START_FEN, "e2e4", "e4" },
    { START_FEN, "g1f3", "Nf3" },
    // Disambiguation: by file, by rank, by both.
    { "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2" },
    { "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3d2", "Nfd2" },
    { "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3" },
    { "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3" },
    { "4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "a1d1", "Rad1" },
    { "4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "h1d1", "Rhd1" },
    { "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2" },
    { "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a3b2", "Q3b2" },
    { "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "c1b2", "Qcb2" },
    // A piece that cannot legally reach the square does not count: the f3
    // knight is pinned against the king on h1 by the bishop on c6.
    { "4k3/8/2b5/8/8/5N2/8/1N5K w - - 0 1", "b1d2", "Nd2" },
    // Pawn captures carry their file; en passant looks the same.
    { "4k3/8/8/3n4/2P1P3/8/8/4K3 w - - 0 1", "e4d5", "exd5" },
    { "4k3/8/8/3n4/2P1P3/8/8/4K3 w - - 0 1", "c4d5", "cxd5" },
    { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6" },
    // Captures by pieces, check and mate marks.
    { "4k3/8/8/3n4/8/8/8/3QK3 w - - 0 1", "d1d5", "Qxd5" },
    { "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q+" },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q#" },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N" },
    { "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", "Rd8#" },
    { "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", "d8h4", "Qh4#" },
    // Castling, with and without check.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O" },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O" },
    { "5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+" },
    { "r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8c8", "O-O-O+" },
    // Chess960: castling with the king staying put; a king step to the
    // square castling also takes the king to needs no disambiguation.
    { "4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1g1", "O-O" },
    { "4k3/8/8/8/8/8/8/5K1R w H - 0 1", "f1g1", "Kg1" },
};

TEST(San, WritesMoves)
{
    for (const write_case_t& c : WRITE_CASES) {
        position_t pos;
        load(&pos, c.fen);
        uint64_t hash = pos.hash;
        char out[MOVE_TEXT_SIZE + 8];
        int length = move_to_san_str(&pos, find_move(&pos, c.move), out);
        EXPECT_STREQ(out, c.san) << c.fen << " " << c.move;
        EXPECT_EQ(length, (int)std::strlen(c.san)) << c.move;
        EXPECT_EQ(pos.hash, hash) << c.move;
    }
}

TEST(San, WritesTheTwoSpecialWords)
{
    position_t pos;
    load(&pos, START_FEN);
    char out[MOVE_TEXT_SIZE];
    EXPECT_EQ(move_to_san_str(&pos, NO_MOVE, out), 6);
    EXPECT_STREQ(out, "(none)");
    EXPECT_EQ(move_to_san_str(&pos, NULL_MOVE, out), 6);
    EXPECT_STREQ(out, "(null)");
}

TEST(San, WritesLinesWithASpaceAfterEachMove)
{
    struct { const char* fen; std::vector<const char*> moves; const char* text; } cases[] = {
        { START_FEN, { "e2e4", "e7e5", "g1f3" }, "e4 e5 Nf3 " },
        { START_FEN, {}, "" },
        // Each move is written from the position the earlier ones lead to.
        { "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", { "h5f7" }, "Qxf7# " },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", { "e5d6", "e8d7", "d6d7" }, "exd6 Kd7 " },
    };
    for (const auto& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        std::vector<move_t> line;
        position_t walk;
        copy_position(&walk, &pos);
        undo_record_t undo;
        for (const char* text : c.moves) {
            move_t move = coord_str_to_move(&walk, text);
            if (!move) break;   // the last case stops where the king took the pawn
            line.push_back(move);
            do_move(&walk, move, &undo);
        }
        line.push_back(NO_MOVE);
        uint64_t hash = pos.hash;
        char out[256];
        line_to_san_str(&pos, line.data(), out, sizeof(out));
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(pos.hash, hash);
    }
}

TEST(San, LineTextStopsAtTheBufferEnd)
{
    position_t pos;
    load(&pos, START_FEN);
    move_t line[] = { find_move(&pos, "g1f3"), 0, 0 };
    position_t after;
    copy_position(&after, &pos);
    undo_record_t undo;
    do_move(&after, line[0], &undo);
    line[1] = find_move(&after, "g8f6");
    char out[12];
    std::memset(out, 'x', sizeof(out));
    line_to_san_str(&pos, line, out, sizeof(out));
    EXPECT_STREQ(out, "Nf3 ");   // no room left for a second move
}

struct read_case_t {
    const char* fen;
    const char* text;
    const char* move;   // coordinate text, "" when the text names no move
    bool        warns;
};

const read_case_t READ_CASES[] = {
    { START_FEN, "Nf3", "g1f3", false },
    { START_FEN, "nf3", "g1f3", false },
    { START_FEN, "Ng1f3", "g1f3", false },
    { START_FEN, "Nf3+", "g1f3", false },
    { START_FEN, "Nf3#", "g1f3", false },
    { START_FEN, "Ngf3", "g1f3", false },
    { START_FEN, "e4", "e2e4", false },
    { START_FEN, "e5", "", true },
    { START_FEN, "Nf3!", "", true },
    { START_FEN, "x", "", true },
    { START_FEN, "", "", true },
    // Disambiguated texts.
    { "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "a1a3", false },
    { "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "a5a3", false },
    { "4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "Rhd1", "h1d1", false },
    { "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qa1b2", "a1b2", false },
    { "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qcb2", "c1b2", false },
    // Pawn captures by file, en passant.
    { "4k3/8/8/3n4/2P1P3/8/8/4K3 w - - 0 1", "exd5", "e4d5", false },
    { "4k3/8/8/3n4/2P1P3/8/8/4K3 w - - 0 1", "cxd5", "c4d5", false },
    { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6", false },
    // Promotions.
    { "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=Q", "b7b8q", false },
    { "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=N+", "b7b8n", false },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e8=Q#", "e7e8q", false },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e8=K", "", true },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e8=", "", true },
    { "7k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", "e8", "", true },
    // Castling texts: letters (first O upper case), digits, without hyphens.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", "e1g1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "OO", "e1g1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-o+", "e1g1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O", "e1c1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0-0", "e1c1", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "o-o", "", true },
    // Queenside text without the right: no move and no warning; kingside text
    // without the right goes on as a move text and fails with the warning.
    { "r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", "O-O-O", "", false },
    { "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "O-O", "", true },
    // A lower-case b names the b-file pawn when it can make the move, and the
    // bishop otherwise.
    { "4k3/8/8/8/8/8/1P1B4/4K3 w - - 0 1", "b4", "b2b4", false },
    { "4k3/8/8/8/8/8/1P1B4/4K3 w - - 0 1", "Bb4", "d2b4", false },
    { "4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1", "bxc3", "b2c3", false },
    { "4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1", "Bxc3", "d2c3", false },
    { "4k3/8/8/8/8/8/1P1B4/4K3 w - - 0 1", "bc3", "d2c3", false },
    { "4k3/8/8/8/8/8/1P1B4/4K3 w - - 0 1", "be3", "d2e3", false },
    { "2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=Q", "b7b8q", false },
    { "2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "bxc8=R", "b7c8r", false },
    { "4k3/8/8/8/8/8/1P1B4/4K3 w - - 0 1", "ba5", "d2a5", false },
};

TEST(San, ReadsMoves)
{
    for (const read_case_t& c : READ_CASES) {
        position_t pos;
        load(&pos, c.fen);
        uint64_t hash = pos.hash;
        move_t move = NO_MOVE;
        std::string printed = printed_by([&] { move = san_str_to_move(&pos, c.text); });
        EXPECT_EQ(move ? coord(move) : std::string(), c.move) << c.fen << " \"" << c.text << "\"";
        if (c.warns) {
            EXPECT_NE(printed.find(SAN_WARNING), std::string::npos) << c.text << ": " << printed;
            EXPECT_EQ(printed.find("format.cpp:"), 0u) << printed;
        } else {
            EXPECT_EQ(printed, "") << c.text;
        }
        EXPECT_EQ(pos.hash, hash) << c.text;
    }
}

TEST(San, ReadsWhatItWrites)
{
    // Every legal move of a few busy positions survives the round trip.
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        // Chess960: a king step to the square castling takes the king to
        // (Kc8 beside O-O-O, Kg1 beside O-O).
        "r2k4/r1N5/1p1P4/2N2P1p/PPP1BPPP/R1B1K2R/8/8 b q - 1 1",
        "4k3/8/8/8/8/8/8/5K1R w H - 0 1",
    };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        move_t moves[MAX_MOVES];
        generate_legal_moves(&pos, moves);
        for (move_t* move = moves; *move; ++move) {
            char san[MOVE_TEXT_SIZE + 8];
            move_to_san_str(&pos, *move, san);
            EXPECT_EQ(san_str_to_move(&pos, san), *move) << fen << " " << san;
        }
    }
}

} // namespace
