// The consistency checks: they pass on sound records and lines, and each
// broken record or move stops the program with the exact text of the
// condition it violates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/debug.h"
#include "board/record_check.h"

namespace {

// A regular expression matching the assertion report of this condition text.
std::string report_of(const std::string& condition)
{
    std::string out = "assertion failed: ";
    for (char c : condition) {
        // EXPECT_DEATH takes a regular expression, so brackets and the like must be escaped to
        // match literally. Unescaped, the [0] in piece_count[0] would stand for the single
        // character 0, and the report would not match.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

position_t start_position()
{
    position_t pos;
    load(&pos, START_FEN);
    return pos;
}

} // namespace

TEST(ConsistencyChecks, PassOnSoundPositionsAndLines)
{
    const char* fens[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5 };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        _check_board_validity(&pos);
        _check_position_hash(&pos);
        move_t moves[MAX_MOVES];
        generate_pseudo_moves(&pos, moves);
        // The list ends at a zero move, so the loop needs no count. Pseudo-legal moves may leave
        // the king in check; the validity check must accept these too.
        for (move_t* m = moves; *m; ++m) _check_move_validity(&pos, *m);
    }
}

TEST(ConsistencyChecks, LinePlaysAndTakesBackEveryKindOfMove)
{
    // castling, null moves, captures, en passant, a capture-promotion; nullptr marks a null move
    struct { const char* fen; std::vector<const char*> moves; } lines[] = {
        { KIWIPETE, {} },
        { KIWIPETE, { "e1g1", nullptr, "e5f7", "c7c5", "d5c6", "b4b3", "c6d7", "e8f8" } },
        { PERFT_POSITION_4, { "g1h1", "b2a1q", "d1a1", nullptr, "b4a3" } },
    };
    for (const auto& l : lines) {
        position_t pos, before, walk;
        load(&pos, l.fen);
        // pos stays at the root for _check_line, before is the reference copy, and walk advances,
        // because each move text is looked up in the position it is played from.
        copy_position(&before, &pos);
        copy_position(&walk, &pos);
        std::vector<move_t> line;
        for (const char* text : l.moves) {
            undo_record_t undo;
            if (!text) {
                line.push_back(NULL_MOVE);
                do_nullmove(&walk, &undo);
            } else {
                line.push_back(find_move(&walk, text));
                do_move(&walk, line.back(), &undo);
            }
        }
        // The terminator differs from NULL_MOVE, so a null move inside the line does not end it.
        line.push_back(NO_MOVE);
        _check_line(&pos, line.data());
        expect_same_record(&pos, &before, false, l.fen);   // a capture taken back may reorder a list
        expect_consistent(&pos);
    }
}

TEST(ConsistencyChecksDeathTest, BrokenRecordsReportTheirCondition)
{
    {
        position_t pos;
        // Nine white pawns, eight on the third rank and one on a2. set_position takes up to
        // sixteen pieces of a kind, so the surplus pawn reaches the record and the check has to
        // find it.
        set_position(&pos, "4k3/8/8/8/8/PPPPPPPP/P7/4K3 w - - 0 1");
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->piece_count[0][PAWN] <= 8"));
    }
    {
        position_t pos;
        set_position(&pos, "4k3/pppppppp/p7/8/8/8/8/4K3 b - - 0 1");
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->piece_count[1][PAWN] <= 8"));
    }
    {
        position_t pos = start_position();
        pos.piece_count[0][KING] = 0;
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->piece_count[0][KING] == 1"));
    }
    {
        position_t pos = start_position();
        pos.piece_count[1][KING] = 2;
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->piece_count[1][KING] == 1"));
    }
    {
        position_t pos = start_position();
        // Both directions of the link break: the entry on e2 names e3, and board[E3] is empty. The
        // expected text is that of the board side, so squares have to be checked before lists.
        pos.board[E2]->location = E3;   // the board and the entry disagree
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->board[sq]->location == sq"));
    }
    {
        position_t pos = start_position();
        // Going through the occupied squares misses this, since the queen's entry is no longer
        // reached from the board; going from the slot back to the board finds it.
        pos.board[D1] = nullptr;        // the white queen's slot names a square that does not point back
        EXPECT_DEATH(_check_board_validity(&pos),
                     report_of("pos->pieces[0][type][i].location == INVALID_SQUARE || "
                               "pos->board[pos->pieces[0][type][i].location] == &pos->pieces[0][type][i]"));
    }
    {
        position_t pos = start_position();
        pos.board[G8] = nullptr;
        EXPECT_DEATH(_check_board_validity(&pos),
                     report_of("pos->pieces[1][type][i].location == INVALID_SQUARE || "
                               "pos->board[pos->pieces[1][type][i].location] == &pos->pieces[1][type][i]"));
    }
    {
        position_t pos = start_position();
        // Cleared while location still gives the knight's square. Were the cell left pointing at
        // the entry, the changed location would fail the board-side condition first.
        pos.board[pos.pieces[1][KNIGHT][0].location] = nullptr;
        pos.pieces[1][KNIGHT][0].location = 200;    // a square off the board array is read safely and reported
        EXPECT_DEATH(_check_board_validity(&pos),
                     report_of("pos->pieces[1][type][i].location == INVALID_SQUARE || "
                               "pos->board[pos->pieces[1][type][i].location] == &pos->pieces[1][type][i]"));
    }
    {
        position_t pos = start_position();
        pos.occupied[0] ^= square_bit(E4);   // a square marked taken that holds nothing
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->occupied[0] == occupied[0]"));
    }
    {
        position_t pos = start_position();
        // The opposite case to e4: e7 holds a pawn, so the flip clears its bit and a standing
        // piece is missing from the set.
        pos.occupied[1] ^= square_bit(E7);
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->occupied[1] == occupied[1]"));
    }
    {
        position_t pos = start_position();
        // Two flips keep the number of knight bits at four, so comparing counts would not show the
        // difference.
        pos.occupied_by_type[KNIGHT] ^= square_bit(B1) | square_bit(C3);   // the knight's old square still marked
        EXPECT_DEATH(_check_board_validity(&pos), report_of("pos->occupied_by_type[type] == occupied_by_type[type]"));
    }
    {
        position_t pos = start_position();
        pos.hash ^= 1;
        EXPECT_DEATH(_check_position_hash(&pos), report_of("hash_position(pos) == pos->hash"));
        EXPECT_DEATH(_check_board_validity(&pos), report_of("hash_position(pos) == pos->hash"));
    }
}

TEST(ConsistencyChecksDeathTest, MovesThatDoNotFitReportTheirCondition)
{
    position_t pos = start_position();
    move_t e2e4 = find_move(&pos, "e2e4");
    _check_move_validity(&pos, e2e4);

    // Squares run sixteen to a rank: 0x08 and 0x78 lie below 128 but one file past h, on the first
    // and last ranks. The king row goes to e2, where a pawn stands, yet names no capture.
    struct { move_t move; const char* condition; } cases[] = {
        { create_move(E2, 0x08, WP, EMPTY), "valid_board_index(from) && valid_board_index(to)" },
        { create_move(0x78, E4, WP, EMPTY), "valid_board_index(from) && valid_board_index(to)" },
        { create_move(E2, E4, WP, BP), "pos->board[to]->piece == capture" },
        { create_move(E2, E7, WP, BQ), "pos->board[to]->piece == capture" },
        { create_move(E3, E4, WP, EMPTY), "pos->board[from]->piece == piece" },
        { create_move(E2, E4, WN, EMPTY), "pos->board[from]->piece == piece" },
        { create_move(E1, E2, WK, EMPTY), "pos->board[to] == NULL" },
    };
    for (const auto& c : cases)
        EXPECT_DEATH(_check_move_validity(&pos, c.move), report_of(c.condition)) << c.condition;

    // Changed after the table has run, since its rows need a sound record. The entry still holds a
    // white pawn, so the piece condition passes and the location condition is the one reported.
    pos.board[E2]->location = E3;
    EXPECT_DEATH(_check_move_validity(&pos, e2e4), report_of("pos->board[from]->location == from"));
}

TEST(ConsistencyChecksDeathTest, LineWithAMoveThatDoesNotFitStops)
{
    position_t pos = start_position();
    position_t walk;
    copy_position(&walk, &pos);
    undo_record_t undo;
    move_t e2e4 = find_move(&walk, "e2e4");
    do_move(&walk, e2e4, &undo);
    // The move e2e3 would fit the start position, so stopping here shows that _check_line plays
    // the earlier moves before testing the next.
    move_t line[] = { e2e4, find_move(&walk, "e7e5"), create_move(E2, E3, WP, EMPTY), NO_MOVE };   // e2 is empty by then
    EXPECT_DEATH(_check_line(&pos, line), report_of("pos->board[from]->piece == piece"));
}
