// Move generation and the legality test: exact generation order, the special
// moves, castling and pins, the order of the legal list, words that are no
// move of the position, and a comparison of the legality test with making the
// move on every node of a few move trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/record_check.h"

namespace {

const char* const START_MOVES =
    "b1a3 b1c3 g1f3 g1h3 a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4";

std::string pseudo_list(const position_t* pos)
{
    move_t moves[MAX_MOVES];
    int count = generate_pseudo_moves(pos, moves);
    EXPECT_EQ(moves[count], NO_MOVE);
    return move_list_text(moves);
}

std::string legal_list(position_t* pos)
{
    move_t moves[MAX_MOVES];
    int count = generate_legal_moves(pos, moves);
    EXPECT_EQ(moves[count], NO_MOVE);
    return move_list_text(moves);
}

TEST(Generation, StartPositionOrder)
{
    position_t pos;
    load(&pos, START_FEN);
    move_t moves[MAX_MOVES];
    EXPECT_EQ(generate_pseudo_captures(&pos, moves), 0);
    EXPECT_EQ(moves[0], NO_MOVE);
    EXPECT_EQ(generate_pseudo_noncaptures(&pos, moves), 20);
    EXPECT_EQ(move_list_text(moves), START_MOVES);
    EXPECT_EQ(pseudo_list(&pos), START_MOVES);
    EXPECT_EQ(legal_list(&pos), START_MOVES);
    EXPECT_EQ(generate_legal_moves(&pos, moves), 20);
}

struct order_case_t {
    const char* fen;
    const char* captures;
    const char* noncaptures;
};

const order_case_t ORDER_CASES[] = {
    // King first, then the other pieces; directions in table order; sliders walk outward.
    { "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "",
      "e1d1 e1f1 e1d2 e1e2 e1f2 a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8" },
    // Promotions queen first and knight last; captures before pushes; capture directions in table order.
    { "r1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q b7a8r b7a8b b7a8n b7c8q b7c8r b7c8b b7c8n",
      "e1d1 e1f1 e1d2 e1e2 e1f2 b7b8q b7b8r b7b8b b7b8n" },
    { "4k3/8/8/8/8/8/6p1/4K2R b - - 0 1", "g2h1q g2h1r g2h1b g2h1n", "e8d7 e8e7 e8f7 e8d8 e8f8 g2g1q g2g1r g2g1b g2g1n" },
    // Types in the order king, queen, rook, bishop, knight, pawn; a slider's ray ends on a capture.
    { "k7/8/8/8/8/2p5/1PP5/KQ1BN2R w - - 0 1", "b2c3",
      "a1a2 b1c1 b1a2 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 d1e2 d1f3 d1g4 d1h5 e1g2 e1d3 e1f3 b2b3 b2b4" },
    // Single push before double push; a blocked pawn has neither; the double push needs both squares.
    { "4k3/8/8/8/4n3/3p4/3PP2P/4K3 w - - 0 1", "e2d3",
      "e1d1 e1f1 e1f2 e2e3 h2h3 h2h4" },
    // Castling comes last, king side first, and needs only the right and empty squares.
    { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8 h1h8",
      "e1d1 e1f1 e1d2 e1e2 e1f2 a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 "
      "e1g1 e1c1" },
    { "4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", "",
      "e1d1 e1f1 e1d2 e1e2 e1f2 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 "
      "b1d2 b1a3 b1c3 g1e2 g1f3 g1h3" },
};

TEST(Generation, OrderOfCapturesAndNonCaptures)
{
    position_t pos;
    for (const order_case_t& c : ORDER_CASES) {
        load(&pos, c.fen);
        move_t moves[MAX_MOVES];
        int captures = generate_pseudo_captures(&pos, moves);
        EXPECT_EQ(move_list_text(moves), c.captures) << c.fen;
        int noncaptures = generate_pseudo_noncaptures(&pos, moves);
        EXPECT_EQ(move_list_text(moves), c.noncaptures) << c.fen;
        std::string both = std::string(c.captures) + (*c.captures && *c.noncaptures ? " " : "") + c.noncaptures;
        EXPECT_EQ(generate_pseudo_moves(&pos, moves), captures + noncaptures) << c.fen;
        EXPECT_EQ(move_list_text(moves), both) << c.fen;
    }
}

TEST(Generation, EnPassantCapturesOfBothNeighbours)
{
    position_t pos;
    load(&pos, "4k3/8/8/8/3p1p2/8/4P3/4K3 w - - 0 1");
    undo_record_t undo;
    do_move(&pos, find_move(&pos, "e2e4"), &undo);
    ASSERT_EQ(pos.ep_square, E3);
    move_t moves[MAX_MOVES];
    ASSERT_EQ(generate_pseudo_captures(&pos, moves), 2);
    EXPECT_EQ(move_list_text(moves), "d4e3 f4e3");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(is_move_enpassant(moves[i]));
        EXPECT_EQ(get_move_capture(moves[i]), WP);
        EXPECT_EQ(get_move_piece(moves[i]), BP);
    }
    EXPECT_EQ(legal_list(&pos), "d4e3 f4e3 e8d7 e8e7 e8f7 e8d8 e8f8 d4d3 f4f3");
}

struct legality_case_t {
    const char* fen;
    const char* move;
    bool        pseudo;   // among the pseudo-legal moves
    bool        legal;
};

const legality_case_t LEGALITY_CASES[] = {
    // Castling: rights and empty squares make it pseudo-legal; attacks on the king's
    // square or the two squares toward its destination make it illegal.
    { "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true, true },
    { "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, true },
    { "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true, false },
    { "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, true },
    { "4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true, false },
    { "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true, true },
    { "4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true, false },   // out of check
    { "4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, false },
    { "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, true },    // b1 attacked: the king never crosses it
    { "2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, false },
    { "3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true, false },
    { "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1c1", false, false },   // b1 occupied
    { "4k3/8/8/8/8/8/8/R3KB1R w KQ - 0 1", "e1g1", false, false },
    { "4k3/8/8/8/8/8/7b/R3K2R w KQ - 0 1", "e1g1", true, false },    // g1 attacked by a bishop
    { "r3k2r/8/8/8/8/8/8/4KR2 b kq - 0 1", "e8g8", true, false },
    { "r3k2r/8/8/8/8/8/8/4KR2 b kq - 0 1", "e8c8", true, true },
    { "r3k2r/8/8/8/8/8/8/1R2K3 b kq - 0 1", "e8c8", true, true },
    { "r3k2r/8/7N/8/8/8/8/4K3 b kq - 0 1", "e8g8", true, false },
    { "r3k2r/8/7N/8/8/8/8/4K3 b kq - 0 1", "e8c8", true, true },
    // Pinned pieces move along the pin only.
    { "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", true, false },
    { "4k3/4r3/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", true, true },
    { "4k3/8/8/8/7q/8/5B2/4K3 w - - 0 1", "f2g3", true, true },
    { "4k3/8/8/8/7q/8/5B2/4K3 w - - 0 1", "f2h4", true, true },
    { "4k3/8/8/8/7q/8/5B2/4K3 w - - 0 1", "f2e3", true, false },
    { "4k3/8/8/8/7q/8/5R2/4K3 w - - 0 1", "f2f5", true, false },
    // En passant that would uncover the king along the rank, or capture the checker.
    { "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1", "d5c6", true, false },
    { "8/8/8/K1pP4/8/8/8/7k w - c6 0 1", "d5c6", true, true },
    { "8/8/8/2pP4/1K6/8/8/7k w - c6 0 1", "d5c6", true, true },
    // The king may not step into an attack, nor along the checking line away from a slider.
    { "4r2k/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2", true, false },
    { "4r2k/8/8/8/8/8/8/4K3 w - - 0 1", "e1d1", true, true },
    { "7k/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1", true, false },
    { "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1d2", true, true },
    { "3rk3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1d2", true, false },
    { "4k3/8/8/8/8/4p3/8/4K3 w - - 0 1", "e1d2", true, false },
    { "4k3/8/8/8/8/4p3/8/4K3 w - - 0 1", "e1e2", true, true },
    { "4k3/8/8/8/8/8/5p2/4K3 w - - 0 1", "e1f1", true, true },
    { "7k/8/8/8/8/6n1/8/4K3 w - - 0 1", "e1e2", true, false },
    { "7k/8/8/8/8/6n1/8/4K3 w - - 0 1", "e1f1", true, false },
    { "7k/8/8/8/8/6n1/8/4K3 w - - 0 1", "e1d1", true, true },
    // In double check only the king moves.
    { "4k3/8/8/8/1b6/8/3N4/4K2r w - - 0 1", "d2f1", true, false },
};

bool in_list(const move_t* moves, const char* text)
{
    for (; *moves; ++moves)
        if (coord(*moves) == text) return true;
    return false;
}

TEST(Legality, CastlingPinsAndKingSteps)
{
    position_t pos;
    for (const legality_case_t& c : LEGALITY_CASES) {
        load(&pos, c.fen);
        move_t pseudo[MAX_MOVES], legal[MAX_MOVES];
        generate_pseudo_moves(&pos, pseudo);
        generate_legal_moves(&pos, legal);
        EXPECT_EQ(in_list(pseudo, c.move), c.pseudo) << c.fen << " " << c.move;
        EXPECT_EQ(in_list(legal, c.move), c.legal) << c.fen << " " << c.move;
        for (move_t* move = pseudo; *move; ++move)
            if (coord(*move) == c.move) {
                EXPECT_EQ(is_move_legal(&pos, *move), c.legal) << c.fen << " " << c.move;
            }
    }
}

TEST(Legality, IllegalMovesAreReplacedByTheLastMove)
{
    // e1d1 and e1f1 stand in the rook's line: each is overwritten by the list's last move.
    position_t pos;
    load(&pos, "4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_EQ(pseudo_list(&pos), "e1d1 e1f1 e1d2 e1e2 e1f2");
    EXPECT_EQ(legal_list(&pos), "e1f2 e1e2 e1d2");
    move_t moves[MAX_MOVES];
    EXPECT_EQ(generate_legal_noncaptures(&pos, moves), 3);
    EXPECT_EQ(move_list_text(moves), "e1f2 e1e2 e1d2");
    // Checkmate and stalemate: empty lists.
    load(&pos, "4k2R/8/4K3/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(generate_legal_moves(&pos, moves), 0);
    EXPECT_EQ(moves[0], NO_MOVE);
    load(&pos, "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(generate_legal_moves(&pos, moves), 0);
}

TEST(Legality, WordsThatAreNoMoveOfThePosition)
{
    position_t pos, before;
    load(&pos, START_FEN);
    copy_position(&before, &pos);
    struct { move_t move; const char* why; } const cases[] = {
        { NO_MOVE, "no move" },
        { NULL_MOVE, "null move" },
        { create_move(E2, E4, WN, EMPTY), "another piece on the from square" },
        { create_move(E3, E4, WP, EMPTY), "empty from square" },
        { create_move(E2, E3, WP, BP), "captured piece not on the target" },
        { create_move(D1, D2, WQ, EMPTY), "quiet move onto an occupied square" },
        { create_move(E1, G1, WK, EMPTY) | CASTLE_FLAG, "castling across pieces" },
        { create_move(E2, 0x48, WP, EMPTY), "target off the board" },
        { create_move(0x78, E4, WP, EMPTY), "from square off the board" },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(is_move_legal(&pos, c.move)) << c.why;
        expect_same_record(&pos, &before, true, c.why);
    }
    // Castling without the right would move a rook that is not there.
    load(&pos, "r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1");
    EXPECT_FALSE(is_move_legal(&pos, create_move(E1, G1, WK, EMPTY) | CASTLE_FLAG));
    EXPECT_FALSE(is_move_legal(&pos, create_move(E1, C1, WK, EMPTY) | CASTLE_FLAG));
    // ... and with it, over a piece on a square the king or rook crosses
    // (the king's destination empty), it would land the rook on that piece;
    // a castling word for a king elsewhere, or to another square, is none.
    const struct { const char* fen; square_t king_to; } blocked[] = {
        { "r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", G1 },
        { "r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", C1 },
        { "r3k2r/8/8/8/8/8/8/R2BK2R w KQkq - 0 1", C1 },
    };
    for (const auto& c : blocked) {
        load(&pos, c.fen);
        EXPECT_FALSE(is_move_legal(&pos, create_move(E1, c.king_to, WK, EMPTY) | CASTLE_FLAG)) << c.fen;
    }
    load(&pos, "4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1");
    EXPECT_TRUE(is_move_legal(&pos, create_move(D1, G1, WK, EMPTY) | CASTLE_FLAG));
    EXPECT_FALSE(is_move_legal(&pos, create_move(D1, F1, WK, EMPTY) | CASTLE_FLAG));
    EXPECT_FALSE(is_move_legal(&pos, create_move(D1, G2, WK, EMPTY) | CASTLE_FLAG));
    // A word that fits the board passes even if the piece cannot make that step.
    load(&pos, START_FEN);
    EXPECT_TRUE(is_move_legal(&pos, create_move(D1, H5, WQ, EMPTY)));
    expect_same_record(&pos, &before, true);
}

// The generators of the design, written out plainly: the reference the
// engine's generators must match move for move.
void reference_captures(const position_t* pos, std::vector<move_t>& out)
{
    color_t side = pos->side_to_move, other = side ^ 1;
    auto enemy = [&](square_t sq) {
        return valid_board_index(sq) && pos->board[sq] && piece_color(pos->board[sq]->piece) == other;
    };
    for (piece_type_t type : { KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN }) {
        for (int i = 0; i < pos->piece_count[side][type]; ++i) {
            square_t from = pos->pieces[side][type][i].location;
            piece_t piece = create_piece(side, type);
            for (const int* d = piece_deltas[piece]; *d; ++d) {
                square_t to = from + *d;
                if (type == QUEEN || type == ROOK || type == BISHOP)
                    while (valid_board_index(to) && !pos->board[to]) to += *d;
                if (type == PAWN && relative_pawn_rank[side][square_rank(from)] > 5) {
                    if (enemy(to))
                        for (piece_type_t promote : { QUEEN, ROOK, BISHOP, KNIGHT })
                            out.push_back(create_promotion(from, to, piece, pos->board[to]->piece, promote));
                    continue;
                }
                if (type == PAWN && to == pos->ep_square)
                    out.push_back(create_move(from, to, piece, pos->board[to + pawn_push[other]]->piece)
                                  | EN_PASSANT_FLAG);
                if (enemy(to)) out.push_back(create_move(from, to, piece, pos->board[to]->piece));
            }
        }
    }
}

void reference_noncaptures(const position_t* pos, std::vector<move_t>& out)
{
    color_t side = pos->side_to_move;
    auto empty = [&](square_t sq) { return valid_board_index(sq) && !pos->board[sq]; };
    for (piece_type_t type : { KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN }) {
        for (int i = 0; i < pos->piece_count[side][type]; ++i) {
            square_t from = pos->pieces[side][type][i].location;
            piece_t piece = create_piece(side, type);
            if (type == PAWN) {
                square_t one = from + pawn_push[side], two = one + pawn_push[side];
                int rank = relative_pawn_rank[side][square_rank(from)];
                if (!empty(one)) continue;
                if (rank > 5) {
                    for (piece_type_t promote : { QUEEN, ROOK, BISHOP, KNIGHT })
                        out.push_back(create_promotion(from, one, piece, EMPTY, promote));
                    continue;
                }
                out.push_back(create_move(from, one, piece, EMPTY));
                if (rank == 1 && empty(two)) out.push_back(create_move(from, two, piece, EMPTY));
                continue;
            }
            bool slides = type == QUEEN || type == ROOK || type == BISHOP;
            for (const int* d = piece_deltas[piece]; *d; ++d)
                for (square_t to = from + *d; empty(to); to += *d) {
                    out.push_back(create_move(from, to, piece, EMPTY));
                    if (!slides) break;
                }
        }
    }
    square_t home = side == WHITE ? E1 : E8;
    piece_t king = create_piece(side, KING);
    if ((pos->castle_rights & (1 << side)) && !pos->board[home + 1] && !pos->board[home + 2])
        out.push_back(create_move(home, home + 2, king, EMPTY) | CASTLE_FLAG);
    if ((pos->castle_rights & (4 << side)) && !pos->board[home - 1] && !pos->board[home - 2] && !pos->board[home - 3])
        out.push_back(create_move(home, home - 2, king, EMPTY) | CASTLE_FLAG);
}

// The legality test of the design: castling by three attack tests, every
// other move by making it and looking at the king. Making and unmaking
// reorders piece lists exactly as the design says, which later generation sees.
bool reference_legal(position_t* pos, move_t move)
{
    color_t side = pos->side_to_move, other = side ^ 1;
    if (move & CASTLE_FLAG) {
        int step = square_file(get_move_to(move)) == 2 ? -1 : 1;
        square_t k = king_square(pos, side);
        return !attacked_naively(pos, k, other) && !attacked_naively(pos, k + step, other)
            && !attacked_naively(pos, k + 2 * step, other);
    }
    undo_record_t undo;
    do_move(pos, move, &undo);
    bool legal = !king_attacked_naively(pos, side);
    undo_move(pos, move, &undo);
    return legal;
}

std::string list_text(const std::vector<move_t>& moves)
{
    std::vector<move_t> terminated(moves);
    terminated.push_back(NO_MOVE);
    return move_list_text(terminated.data());
}

// The generators against the reference on one position: the pseudo-legal
// lists move for move, every word's legality with the piece-list order it
// leaves, the legal list with the order of moves and of piece lists, and the
// legal count with that order of piece lists.
void expect_generation_matches_reference(position_t* p, const std::string& path)
{
    auto where = [&] { return fen_of(p) + " after" + path; };
    std::vector<move_t> captures, noncaptures;
    reference_captures(p, captures);
    reference_noncaptures(p, noncaptures);
    move_t moves[MAX_MOVES];
    auto same_list = [&](const std::vector<move_t>& expected) {
        for (size_t i = 0; i < expected.size(); ++i)
            if (moves[i] != expected[i]) return false;
        return moves[expected.size()] == NO_MOVE;
    };
    generate_pseudo_captures(p, moves);
    ASSERT_TRUE(same_list(captures)) << where() << "\n" << move_list_text(moves) << "\n" << list_text(captures);
    generate_pseudo_noncaptures(p, moves);
    ASSERT_TRUE(same_list(noncaptures)) << where() << "\n" << move_list_text(moves) << "\n"
                                        << list_text(noncaptures);
    std::vector<move_t> all(captures);
    all.insert(all.end(), noncaptures.begin(), noncaptures.end());
    ASSERT_EQ(generate_pseudo_moves(p, moves), (int)all.size()) << where();
    ASSERT_TRUE(same_list(all)) << where();

    // Each word, one after the other on the same two records: the same
    // answer, and the same piece-list order afterwards.
    position_t engine, reference;
    copy_position(&engine, p);
    copy_position(&reference, p);
    for (move_t move : all) {
        bool legal = is_move_legal(&engine, move);
        ASSERT_EQ(legal, reference_legal(&reference, move)) << where() << " " << coord(move);
        ASSERT_TRUE(same_record(&engine, &reference, true)) << where() << " " << coord(move);
    }
    // The whole legal list: the same order of moves and of piece lists.
    copy_position(&engine, p);
    copy_position(&reference, p);
    std::vector<move_t> kept(all);
    for (size_t i = 0; i < kept.size();) {
        if (reference_legal(&reference, kept[i])) { ++i; continue; }
        kept[i] = kept.back();
        kept.pop_back();
    }
    ASSERT_EQ(generate_legal_moves(&engine, moves), (int)kept.size()) << where();
    ASSERT_TRUE(same_list(kept)) << where() << "\n" << move_list_text(moves) << "\n" << list_text(kept);
    ASSERT_TRUE(same_record(&engine, &reference, true)) << where() << " legal list";
    // Counting without the list: the same number and the same piece-list order.
    copy_position(&engine, p);
    ASSERT_EQ(count_legal_moves(&engine), (int)kept.size()) << where();
    ASSERT_TRUE(same_record(&engine, &reference, true)) << where() << " counted";
}

TEST(Generation, MatchesTheReferenceOnEveryNodeOfMoveTrees)
{
    struct { const char* fen; int depth; } const trees[] = {
        { START_FEN, 2 }, { KIWIPETE, 2 }, { PERFT_POSITION_3, 3 }, { PERFT_POSITION_4, 2 },
        { PERFT_POSITION_5, 2 }, { "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 2 },
        { "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 3 }, { "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 2 },
        { "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1", 3 },
        // More illegal moves than quiet moves: filtering brings captures
        // forward from the end of the list, so captures of pieces of one list
        // are tested out of order, and the counting must follow that order.
        { "2kn4/3r4/8/8/8/3r4/1r1RK3/3r2qb w - - 0 1", 1 }, { "8/4r1r1/2p5/6r1/4r3/1k5n/6nR/7K w - - 0 1", 1 },
    };
    position_t pos;
    for (const auto& tree : trees) {
        load(&pos, tree.fen);
        walk_tree(&pos, tree.depth, expect_generation_matches_reference);
        if (HasFailure()) return;
    }
}

// Random games reach what hand-picked trees rarely do: checks by promoted
// pieces, pins on open boards, double checks, kings in the middle.
TEST(Generation, MatchesTheReferenceAlongRandomGames)
{
    const char* starts[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
                             "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", "4k3/1P4P1/8/3q4/8/8/1p4p1/4K2R w K - 0 1" };
    uint64_t seed = 2718281828;
    for (const char* fen : starts) {
        for (int game = 0; game < 16; ++game) {
            position_t pos;
            load(&pos, fen);
            std::string path;
            for (int ply = 0; ply < 160; ++ply) {
                expect_generation_matches_reference(&pos, path);
                if (HasFatalFailure()) return;
                move_t legal[MAX_MOVES];
                int count = generate_legal_moves(&pos, legal);
                if (count == 0) break;
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                move_t move = legal[(seed >> 33) % (uint64_t)count];
                path += " " + coord(move);
                undo_record_t undo;
                do_move(&pos, move, &undo);
            }
        }
    }
}

// Quiet moves listed later from the squares taken beforehand: the same list
// after captures and quiet moves were made and taken back (which reorders the
// piece lists); and the quiet-move test agrees with the list on its own
// words, on the captures and on the quiet words of the positions met before.
void expect_quiet_moves_listed_later(position_t* pos, const std::string& path, std::vector<move_t>& pool)
{
    auto where = [&] { return "after" + path; };
    move_t quiet[MAX_MOVES];
    int count = generate_pseudo_noncaptures(pos, quiet);
    uint8_t squares[MAX_SIDE_PIECES];
    int square_count = list_generation_squares(pos, squares);
    move_t all[MAX_MOVES];
    int all_count = generate_pseudo_moves(pos, all);
    if (quiet_moves_can_wait(pos)) {
        ASSERT_LE(all_count + MAX_WAITING_QUIET_MOVES, MAX_MOVES - 1) << where();
    }

    for (const move_t* move = quiet; *move; ++move) ASSERT_TRUE(is_pseudo_quiet_move(pos, *move)) << where() << " " << coord(*move);
    for (const move_t* move = all; *move; ++move) {
        if (get_move_capture(*move) == EMPTY) continue;
        ASSERT_FALSE(is_pseudo_quiet_move(pos, *move)) << where() << " " << coord(*move);
    }
    for (move_t word : pool) {
        bool listed = std::find(quiet, quiet + count, word) != quiet + count;
        ASSERT_EQ(is_pseudo_quiet_move(pos, word), listed) << where() << " " << coord(word) << " " << std::hex << word;
    }

    // Every legal move tried, as a search does, reorders the lists.
    move_t legal[MAX_MOVES];
    generate_legal_moves(pos, legal);
    for (const move_t* move = legal; *move; ++move) {
        undo_record_t undo;
        do_move(pos, *move, &undo);
        undo_move(pos, *move, &undo);
    }
    move_t later[MAX_MOVES];
    ASSERT_EQ(generate_pseudo_noncaptures_from(pos, squares, square_count, later), count) << where();
    ASSERT_EQ(move_list_text(later), move_list_text(quiet)) << where();

    // The pool keeps quiet words of other positions, and some altered ones:
    // other promotions, flags and bits no generated word has.
    for (int i = 0; i < count; i += 3) {
        if (pool.size() >= 3000) pool.erase(pool.begin(), pool.begin() + 1000);
        pool.push_back(quiet[i]);
    }
    if (count) {
        pool.push_back(quiet[0] ^ CASTLE_FLAG);
        pool.push_back(quiet[count - 1] ^ 0x10000000u);
        pool.push_back(quiet[count - 1] ^ (move_t)KNIGHT << 24);
        pool.push_back(quiet[count / 2] | EN_PASSANT_FLAG);
    }
}

TEST(Generation, QuietMovesListedLater)
{
    struct { const char* fen; int depth; } const trees[] = {
        { START_FEN, 2 }, { KIWIPETE, 2 }, { PERFT_POSITION_3, 3 }, { PERFT_POSITION_4, 2 }, { PERFT_POSITION_5, 2 },
        { "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 2 }, { "4k3/1P4P1/8/3q4/8/8/1p4p1/4K2R w K - 0 1", 2 },
        { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 2 }, { "rn2k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", 2 },
    };
    std::vector<move_t> pool = { NO_MOVE, NULL_MOVE, create_move(E1, G1, WK, EMPTY) | CASTLE_FLAG,
                                 create_move(E1, C1, WK, EMPTY) | CASTLE_FLAG, create_move(E8, G8, BK, EMPTY) | CASTLE_FLAG,
                                 create_move(E8, C8, BK, EMPTY) | CASTLE_FLAG, create_move(E1, G1, WK, EMPTY),
                                 create_move(A2, A4, WP, EMPTY), create_move(A3, A5, WP, EMPTY), create_move(H7, H5, BP, EMPTY) };
    position_t pos;
    for (const auto& tree : trees) {
        load(&pos, tree.fen);
        walk_tree(&pos, tree.depth, [&](position_t* p, const std::string& path) {
            expect_quiet_moves_listed_later(p, path, pool);
        });
        if (HasFailure()) return;
    }
    // A list that could fill up, and quiet promotions, make the full list.
    const char* crowded = "BQRQBQn1/Q5QP/Q3Q3/Q6Q/Q6Q/Q5Q1/n2Q3n/BQR2QBB w - - 0 1";
    printed_by([&] { set_position(&pos, crowded); });
    EXPECT_FALSE(quiet_moves_can_wait(&pos));
    load(&pos, "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_FALSE(quiet_moves_can_wait(&pos));
    load(&pos, START_FEN);
    EXPECT_TRUE(quiet_moves_can_wait(&pos));
}

// The legality test with the king's situation found once for the node gives
// the same answers and the same piece-list order as the test move by move,
// over all the moves of a node tried one after the other (a node in check,
// or any, as a search would test them).
TEST(Legality, KingSafetyFoundOnceAgreesMoveByMove)
{
    const char* fens[] = { KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
                           "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1",
                           "4k3/1P4P1/8/3q4/8/8/1p4p1/4K2R w K - 0 1" };
    int in_check = 0;
    for (const char* fen : fens) {
        position_t root;
        load(&root, fen);
        walk_tree(&root, 2, [&](position_t* p, const std::string& path) {
            move_t moves[MAX_MOVES];
            generate_pseudo_moves(p, moves);
            king_safety_t safety;
            find_king_safety(p, &safety);
            in_check += p->is_check;
            position_t each;
            copy_position(&each, p);
            for (const move_t* move = moves; *move; ++move) {
                bool once = is_generated_move_legal(p, *move, safety);
                ASSERT_EQ(once, is_move_legal(&each, *move)) << fen << " after" << path << " " << coord(*move);
                ASSERT_TRUE(same_record(p, &each, true)) << fen << " after" << path << " " << coord(*move);
            }
        });
        if (HasFailure()) return;
    }
    EXPECT_GT(in_check, 100);
}

TEST(Generation, NeverWritesPastTheList)
{
    // Sixteen queens and a promoting pawn have more moves than a list holds;
    // the generators keep the first 255 and the terminator.
    const char* fen = "BQRQBQn1/Q5QP/Q3Q3/Q6Q/Q6Q/Q5Q1/n2Q3n/BQR2QBB w - - 0 1";
    position_t pos;
    printed_by([&] { set_position(&pos, fen); });
    std::vector<move_t> all;
    reference_captures(&pos, all);
    reference_noncaptures(&pos, all);
    ASSERT_GT(all.size(), (size_t)MAX_MOVES);

    move_t moves[MAX_MOVES + 64];
    for (move_t& m : moves) m = 0xDEADBEEF;
    int count = generate_pseudo_moves(&pos, moves);
    EXPECT_EQ(count, MAX_MOVES - 1);
    EXPECT_EQ(moves[count], NO_MOVE);
    for (int i = 0; i < count; ++i) ASSERT_EQ(moves[i], all[i]) << i;
    for (int i = MAX_MOVES; i < MAX_MOVES + 64; ++i) ASSERT_EQ(moves[i], 0xDEADBEEFu);
}

} // namespace

namespace {

uint64_t next_random(uint64_t* seed)
{
    *seed = *seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return *seed >> 16;
}

// The pseudo-legality test of a word from elsewhere agrees with the list: it
// accepts every listed move, and a word of another position, or a listed word
// altered (other squares, pieces, captured piece, promotion, flags, stray
// bits), or a random word, exactly when the list has it.
void expect_pseudo_legality_matches_the_list(const position_t* pos, const std::string& path,
                                             std::vector<move_t>& pool, uint64_t* seed)
{
    move_t moves[MAX_MOVES];
    int count = generate_pseudo_moves(pos, moves);
    auto listed = [&](move_t word) { return std::find(moves, moves + count, word) != moves + count; };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(move_is_pseudo_legal(pos, moves[i])) << "after" << path << " " << coord(moves[i]);
    std::vector<move_t> words(pool);
    for (int i = 0; i < count; ++i) {
        move_t m = moves[i];
        uint64_t r = next_random(seed);
        words.push_back(m ^ CASTLE_FLAG);
        words.push_back(m ^ EN_PASSANT_FLAG);
        words.push_back(m ^ (move_t)(1u << (r % 32)));
        words.push_back((m & ~0x00F00000u) | (move_t)((r >> 8) & 0xF) << 20);    // another captured piece
        words.push_back((m & ~0x0F000000u) | (move_t)((r >> 12) % 7) << 24);     // another promotion
        words.push_back((m & ~0x000F0000u) | (move_t)((r >> 16) & 0xF) << 16);   // another moving piece
        words.push_back((m & ~0xFF00u) | (move_t)((r >> 20) & 0x77) << 8);      // another destination
        words.push_back((move_t)r);
        words.push_back((move_t)r & 0x6FFF7777u);
    }
    for (move_t word : words)
        ASSERT_EQ(move_is_pseudo_legal(pos, word), listed(word))
            << "after" << path << " " << coord(word) << " " << std::hex << word;
    for (int i = 0; i < count; i += 2) {
        if (pool.size() >= 4000) pool.erase(pool.begin(), pool.begin() + 1000);
        pool.push_back(moves[i]);
    }
}

} // namespace

// Random games from the perft positions and from Chess960 starts: castling
// of both kinds, en passant, promotions with and without capture, checks.
TEST(Generation, PseudoLegalityTestAgreesWithTheList)
{
    const char* starts[] = {
        START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
        "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", "4k3/1P4P1/8/3q4/8/8/1p4p1/4K2R w K - 0 1",
        "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "rkrbbqnn/pppppppp/8/8/8/8/PPPPPPPP/RKRBBQNN w CAca - 0 1",
        "qrkrbbnn/pppppppp/8/8/8/8/PPPPPPPP/QRKRBBNN w DBdb - 0 1",
        "nnrbbkrq/pppppppp/8/8/8/8/PPPPPPPP/NNRBBKRQ w GCgc - 0 1",
    };
    std::vector<move_t> pool = { NO_MOVE, NULL_MOVE, create_move(E1, G1, WK, EMPTY) | CASTLE_FLAG,
                                 create_move(E1, C1, WK, EMPTY) | CASTLE_FLAG, create_move(E8, G8, BK, EMPTY) | CASTLE_FLAG,
                                 create_move(E8, C8, BK, EMPTY) | CASTLE_FLAG, create_move(D5, C6, WP, BP) | EN_PASSANT_FLAG,
                                 create_move(D5, E6, WP, BP) | EN_PASSANT_FLAG, create_move(E4, D3, BP, WP) | EN_PASSANT_FLAG };
    uint64_t seed = 1618033988;
    for (const char* fen : starts) {
        for (int game = 0; game < 8; ++game) {
            position_t pos;
            load(&pos, fen);
            std::string path;
            for (int ply = 0; ply < 120; ++ply) {
                expect_pseudo_legality_matches_the_list(&pos, path, pool, &seed);
                if (HasFatalFailure()) return;
                move_t legal[MAX_MOVES];
                int count = generate_legal_moves(&pos, legal);
                if (count == 0) break;
                move_t move = legal[next_random(&seed) % (uint64_t)count];
                path += " " + coord(move);
                undo_record_t undo;
                do_move(&pos, move, &undo);
            }
        }
    }
}
