// Helpers shared by the board and move tests: loading positions, finding moves
// by their text, checking a position record against its definitions from
// scratch, comparing two records, capturing what a function prints, and
// walking a legal move tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "board/hash.h"
#include "board/naive_attacks.h"
#include "board/position.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"

// A position of the well-known perft set: castling, en passant, promotions
// and pins in one place.
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
constexpr const char* PERFT_POSITION_3 = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
constexpr const char* PERFT_POSITION_4 = "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1";
constexpr const char* PERFT_POSITION_5 = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8";

inline std::string fen_of(const position_t* pos)
{
    char fen[FEN_BUFFER_SIZE];
    position_to_fen_str(pos, fen);
    return fen;
}

// Everything a function prints on standard output while it runs.
inline std::string printed_by(const std::function<void()>& run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// Loads a FEN that must be accepted without a warning.
inline void load(position_t* pos, const char* fen)
{
    std::string out = printed_by([&] {
        bool ok = false;
        set_position_checked(pos, fen, &ok);
        EXPECT_TRUE(ok) << fen;
    });
    EXPECT_EQ(out, "") << fen;
}

// The legal move named in coordinate notation; fails the test when none is.
inline move_t find_move(position_t* pos, const char* text)
{
    move_t move = coord_str_to_move(pos, text);
    EXPECT_NE(move, NO_MOVE) << text << " in " << fen_of(pos);
    return move;
}

inline std::string coord(move_t move)
{
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(move, text);
    return text;
}

// The moves of a 0-terminated list as "e2e4 d2d4", in list order.
inline std::string move_list_text(const move_t* moves)
{
    std::string text;
    for (; *moves; ++moves) text += (text.empty() ? "" : " ") + coord(*moves);
    return text;
}

// Checks the record against its definitions, recomputed from the board: board
// and lists point at each other, every slot holds its list's piece code, the
// three sums, the key and the check flag are what they should be.
inline void expect_consistent(const position_t* pos, const std::string& where = "")
{
    int material[2] = {}, psq[2] = {}, endgame[2] = {}, count[2][8] = {};
    uint64_t occupied[2] = {}, occupied_by_type[8] = {};
    for (square_t sq = 0; sq < 128; ++sq) {
        const piece_entry_t* entry = pos->board[sq];
        if (!valid_board_index(sq)) {
            ASSERT_EQ(entry, nullptr) << where << " off-board slot " << sq;
            continue;
        }
        if (!entry) continue;
        ASSERT_EQ(entry->location, sq) << where;
        piece_t piece = entry->piece;
        color_t color = piece_color(piece);
        piece_type_t type = piece_type(piece);
        ASSERT_TRUE(color == WHITE || color == BLACK) << where;
        ASSERT_TRUE(type >= PAWN && type <= KING) << where;
        ptrdiff_t slot = entry - pos->pieces[color][type];
        ASSERT_TRUE(slot >= 0 && slot < pos->piece_count[color][type]) << where << " board points past its list";
        ++count[color][type];
        occupied[color] |= 1ULL << (8 * square_rank(sq) + square_file(sq));
        occupied_by_type[type] |= 1ULL << (8 * square_rank(sq) + square_file(sq));
        material[color] += material_values[piece];
        psq[color] += piece_square_values[piece][sq];
        endgame[color] += endgame_piece_square_values[piece][sq];
    }
    for (piece_type_t type = PAWN; type <= KING; ++type)
        EXPECT_EQ(pos->occupied_by_type[type], occupied_by_type[type]) << where << " squares of type " << type;
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            ASSERT_EQ(pos->piece_count[color][type], count[color][type]) << where;
            for (int i = 0; i < PIECE_LIST_SIZE; ++i)
                ASSERT_EQ(pos->pieces[color][type][i].piece, create_piece(color, type)) << where;
            for (int i = 0; i < pos->piece_count[color][type]; ++i) {
                square_t location = pos->pieces[color][type][i].location;
                ASSERT_TRUE(valid_board_index(location)) << where;
                ASSERT_EQ(pos->board[location], &pos->pieces[color][type][i]) << where;
            }
        }
        EXPECT_EQ(pos->occupied[color], occupied[color]) << where << " occupied squares of colour " << color;
        EXPECT_EQ(pos->material_eval[color], material[color]) << where;
        EXPECT_EQ(pos->piece_square_eval[color], psq[color]) << where;
        EXPECT_EQ(pos->endgame_piece_square_eval[color], endgame[color]) << where;
    }
    EXPECT_EQ(pos->hash, hash_position(pos)) << where;
    EXPECT_EQ(pos->is_check, king_attacked_naively(pos, pos->side_to_move)) << where;
}

// Two records hold the same position and state: the same piece on every
// square and the same fields and history below ply. With same_lists also the
// same order within every piece list (which decides generation order).
inline bool same_record(const position_t* a, const position_t* b, bool same_lists)
{
    for (square_t sq = 0; sq < 128; ++sq)
        if ((a->board[sq] ? a->board[sq]->piece : EMPTY) != (b->board[sq] ? b->board[sq]->piece : EMPTY)) return false;
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            if (a->piece_count[color][type] != b->piece_count[color][type]) return false;
            if (same_lists)
                for (int i = 0; i < a->piece_count[color][type]; ++i)
                    if (a->pieces[color][type][i].location != b->pieces[color][type][i].location) return false;
        }
        if (a->occupied[color] != b->occupied[color]) return false;
        for (piece_type_t type = PAWN; type <= KING; ++type)
            if (a->occupied_by_type[type] != b->occupied_by_type[type]) return false;
        if (a->material_eval[color] != b->material_eval[color] || a->piece_square_eval[color] != b->piece_square_eval[color]
            || a->endgame_piece_square_eval[color] != b->endgame_piece_square_eval[color])
            return false;
    }
    if (a->side_to_move != b->side_to_move || a->prev_move != b->prev_move || a->ep_square != b->ep_square
        || a->fifty_move_counter != b->fifty_move_counter || a->ply != b->ply || a->castle_rights != b->castle_rights
        || a->is_check != b->is_check || a->hash != b->hash)
        return false;
    for (int ply = a->ply - 1; ply >= 0 && ply >= a->ply - 64; --ply)
        if (history_slot(a, ply) != history_slot(b, ply)) return false;
    return true;
}

// The same comparison, reporting what differs.
inline void expect_same_record(const position_t* a, const position_t* b, bool same_lists,
                               const std::string& where = "")
{
    if (same_record(a, b, same_lists)) return;
    ADD_FAILURE() << where << ": the records differ";
    for (square_t sq = 0; sq < 128; ++sq) {
        piece_t pa = a->board[sq] ? a->board[sq]->piece : EMPTY;
        piece_t pb = b->board[sq] ? b->board[sq]->piece : EMPTY;
        ASSERT_EQ(pa, pb) << where << " square " << sq;
    }
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            ASSERT_EQ(a->piece_count[color][type], b->piece_count[color][type]) << where;
            if (!same_lists) continue;
            for (int i = 0; i < a->piece_count[color][type]; ++i)
                ASSERT_EQ(a->pieces[color][type][i].location, b->pieces[color][type][i].location)
                    << where << " list order of colour " << color << " type " << type << " slot " << i;
        }
        EXPECT_EQ(a->material_eval[color], b->material_eval[color]) << where;
        EXPECT_EQ(a->piece_square_eval[color], b->piece_square_eval[color]) << where;
        EXPECT_EQ(a->endgame_piece_square_eval[color], b->endgame_piece_square_eval[color]) << where;
    }
    EXPECT_EQ(a->side_to_move, b->side_to_move) << where;
    EXPECT_EQ(a->prev_move, b->prev_move) << where;
    EXPECT_EQ(a->ep_square, b->ep_square) << where;
    EXPECT_EQ(a->fifty_move_counter, b->fifty_move_counter) << where;
    EXPECT_EQ(a->ply, b->ply) << where;
    EXPECT_EQ(a->castle_rights, b->castle_rights) << where;
    EXPECT_EQ(a->is_check, b->is_check) << where;
    EXPECT_EQ(a->hash, b->hash) << where;
    for (int ply = a->ply - 1; ply >= 0 && ply >= a->ply - 64; --ply)
        ASSERT_EQ(history_slot(a, ply), history_slot(b, ply)) << where << " history at ply " << ply;
}

// Calls visit(pos, path) at every node of the legal move tree down to depth
// (the root included); path is the line from the root in coordinate notation.
inline void walk_tree(position_t* pos, int depth, const std::function<void(position_t*, const std::string&)>& visit,
                      const std::string& path = "")
{
    visit(pos, path);
    if (depth <= 0 || testing::Test::HasFatalFailure()) return;
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    for (move_t* move = moves; *move; ++move) {
        undo_record_t undo;
        do_move(pos, *move, &undo);
        walk_tree(pos, depth - 1, visit, path + " " + coord(*move));
        undo_move(pos, *move, &undo);
        if (testing::Test::HasFatalFailure()) return;
    }
}
