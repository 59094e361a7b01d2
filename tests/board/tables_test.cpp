// Board geometry helpers, the square-difference attack table and the
// piece-square tables as completed at start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board/tables.h"

namespace {

// Checks the 0x88 square arithmetic, the packed move word and the lookup tables of board/tables.h,
// partly against literal values and partly against results rebuilt by stepping over the board. The
// first tests fix the square, piece and move encodings that the later ones use to build what they
// expect. The two walking tests take their steps from ROYAL_DIRECTIONS and piece_deltas, some rows
// of which the last test compares with written-out numbers. No test changes a table, so they do
// not depend on each other's order.
TEST(Geometry, OnBoardTestAndIndexes)
{
    // A square is rank * 16 + file, so an on-board value never has the 0x08 or 0x80 bit.
    // INVALID_SQUARE is 75, or 0x4B, which has the 0x08 bit and so counts as off the board too.
    for (square_t sq : { 0x08, 0x78, 0x80, (int)INVALID_SQUARE }) EXPECT_FALSE(valid_board_index(sq)) << sq;
    for (square_t sq : { 0x00, 0x77, 0x34, 0x07, 0x70 }) EXPECT_TRUE(valid_board_index(sq)) << sq;

    // The packed index is rank * 8 + file: E4 is 0x34, rank 3 and file 4, giving 3 * 8 + 4 = 28.
    struct { square_t sq; int index; } const cases[] = { { A1, 0 }, { H1, 7 }, { A2, 8 }, { E4, 28 }, { H8, 63 } };
    for (const auto& c : cases) EXPECT_EQ(square_to_index64(c.sq), c.index) << c.sq;
    for (int rank = 0; rank < 8; ++rank)
        for (int file = 0; file < 8; ++file) {
            square_t sq = create_square(file, rank);
            EXPECT_EQ(square_rank(sq), rank);
            EXPECT_EQ(square_file(sq), file);
            EXPECT_EQ(square_to_index64(sq), rank * 8 + file);
        }
    EXPECT_EQ(E4, 0x34);
    EXPECT_EQ(INVALID_SQUARE, 75);
}

// A piece code is colour * 8 + type, so BN is 8 + 2 = 10. The same code indexes glyphs, whose
// blanks stand at 7 and 8, codes without a piece.
TEST(Geometry, PieceCodesAndMoveWord)
{
    EXPECT_EQ(create_piece(BLACK, KNIGHT), BN);
    EXPECT_EQ(piece_type(BQ), QUEEN);
    EXPECT_EQ(piece_color(BQ), BLACK);
    EXPECT_EQ(piece_color(WK), WHITE);
    EXPECT_STREQ(glyphs, ".PNBRQK  pnbrqk");

    move_t move = create_promotion(B7, A8, WP, BR, KNIGHT);
    EXPECT_EQ(get_move_from(move), B7);
    EXPECT_EQ(get_move_to(move), A8);
    EXPECT_EQ(get_move_piece(move), WP);
    EXPECT_EQ(get_move_capture(move), BR);
    EXPECT_EQ(get_move_promote(move), KNIGHT);
    // Read from the low end: from 0x61 (B7), to 0x70 (A8), piece 1 (WP), capture 0xC (BR),
    // promotion 2 (KNIGHT).
    EXPECT_EQ(move, 0x02C17061u);
    EXPECT_EQ(create_move(E2, E4, WP, EMPTY), 0x00013414u);
    // Both flags lie above the promotion digit, so setting one leaves the other fields readable.
    EXPECT_EQ(EN_PASSANT_FLAG, 0x20000000u);
    EXPECT_EQ(CASTLE_FLAG, 0x40000000u);
    // Both square bytes are 0xFF, which is no board square, so no ordinary move can equal it. It
    // also differs from the 0 that ends a move list.
    EXPECT_EQ(NULL_MOVE, 0xFFFFu);
}

// The square sets against walking the 0x88 board: every ray, the first piece
// on it among a few scattered occupants, the squares between two squares of a
// line, and the squares knights, kings and pawns attack from.
TEST(SquareSets, RaysFirstPiecesAndAttackSetsAgreeWithTheBoard)
{
    const square_t scattered[] = { A1, D4, E4, H8, B7, G2, C6, F3, D8, E1 };
    uint64_t occupied = 0;
    for (square_t sq : scattered) occupied |= square_bit(sq);
    EXPECT_EQ(index64_to_square(square_to_index64(G7)), G7);
    for (square_t from = 0; from < 128; ++from) {
        if (!valid_board_index(from)) continue;
        int index = square_to_index64(from);
        for (int d = 0; d < 8; ++d) {
            int step = ROYAL_DIRECTIONS[d];
            // Steps run from -17 to 17, so adding 17 gives an index from 0 to 34.
            ASSERT_EQ(ray_table.direction[step + 17], d);
            uint64_t ray = 0;
            square_t first = INVALID_SQUARE;
            for (square_t sq = from + step; valid_board_index(sq); sq += step) {
                ray |= square_bit(sq);
                // Keeps the nearest occupant only. The walk starts one step away, so an occupied
                // start square never blocks itself: from A1 by 17 it passes B2 and C3 and finds
                // D4.
                if (first == INVALID_SQUARE && (occupied & square_bit(sq))) first = sq;
                // The ray already holds sq, so it is taken out again: neither end belongs to the
                // result, and neighbouring squares give an empty set.
                EXPECT_EQ(squares_between(from, sq, step), ray & ~square_bit(sq)) << from << " " << sq;
            }
            ASSERT_EQ(ray_table.squares[index][d], ray) << from << " step " << step;
            EXPECT_EQ(first_on_ray(occupied, from, step), first) << from << " step " << step;
        }
        // The template form takes a direction number and a 0 to 63 index, and reports an empty ray
        // as -1 where first_on_ray gives INVALID_SQUARE.
        EXPECT_EQ(first_index_on_ray<0>(occupied, index),
                  first_on_ray(occupied, from, -17) == INVALID_SQUARE ? -1
                                                                      : square_to_index64(first_on_ray(occupied, from, -17)));
        EXPECT_EQ(first_index_on_ray<7>(occupied, index),
                  first_on_ray(occupied, from, 17) == INVALID_SQUARE ? -1
                                                                     : square_to_index64(first_on_ray(occupied, from, 17)));
        uint64_t knight = 0, king = 0, white_pawns = 0, black_pawns = 0, diagonals = 0, straights = 0;
        // The step lists end with 0. A step may also lead below square 0, as A1 - 33 does, and
        // must then be rejected.
        for (const int* d = piece_deltas[WN]; *d; ++d)
            if (valid_board_index(from + *d)) knight |= square_bit(from + *d);
        for (const int* d = piece_deltas[WK]; *d; ++d)
            if (valid_board_index(from + *d)) king |= square_bit(from + *d);
        // Pawn steps are followed backwards because the set is kept per attacked square: for E4 it
        // holds D3 and F3.
        for (const int* d = piece_deltas[WP]; *d; ++d)   // a white pawn on from - d attacks from
            if (valid_board_index(from - *d)) white_pawns |= square_bit(from - *d);
        for (const int* d = piece_deltas[BP]; *d; ++d)
            if (valid_board_index(from - *d)) black_pawns |= square_bit(from - *d);
        for (int d = 0; d < 8; ++d) {
            bool diagonal = std::abs(ROYAL_DIRECTIONS[d]) == 15 || std::abs(ROYAL_DIRECTIONS[d]) == 17;
            (diagonal ? diagonals : straights) |= ray_table.squares[index][d];
        }
        EXPECT_EQ(ray_table.knight[index], knight) << from;
        EXPECT_EQ(ray_table.king[index], king) << from;
        EXPECT_EQ(ray_table.pawn_from[WHITE][index], white_pawns) << from;
        EXPECT_EQ(ray_table.pawn_from[BLACK][index], black_pawns) << from;
        EXPECT_EQ(ray_table.diagonals[index], diagonals) << from;
        EXPECT_EQ(ray_table.straights[index], straights) << from;
    }
}

// An entry is found by attacker square minus target square, so its step has the opposite sign:
// index -15 means the target lies 15 higher.
TEST(AttackTable, EntriesNamedInTheDesign)
{
    // The pointer stands inside the storage because differences between board squares run from
    // -119 to 119.
    EXPECT_EQ(board_attack_data, board_attack_data_storage + 128);
    EXPECT_EQ(board_attack_data[0].possible_attackers, 0);
    EXPECT_EQ(board_attack_data[0].relative_direction, 0);
    EXPECT_EQ(board_attack_data[-15].possible_attackers, WP_FLAG | B_FLAG | Q_FLAG | K_FLAG);
    EXPECT_EQ(board_attack_data[-15].relative_direction, 15);
    // Two ranks apart, such as E2 to E4 (0x14 - 0x34 = -32): a slider's entry holds the single
    // step 16, not the distance.
    EXPECT_EQ(board_attack_data[-32].possible_attackers, R_FLAG | Q_FLAG);
    EXPECT_EQ(board_attack_data[-32].relative_direction, 16);
    // A knight does not slide, so its entry holds the whole jump.
    EXPECT_EQ(board_attack_data[-33].possible_attackers, N_FLAG);
    EXPECT_EQ(board_attack_data[-33].relative_direction, 33);
    EXPECT_EQ(board_attack_data[17].possible_attackers, BP_FLAG | B_FLAG | Q_FLAG | K_FLAG);
    EXPECT_EQ(board_attack_data[17].relative_direction, -17);
}

// For every pair of on-board squares and every piece code, the table must say
// exactly whether the piece on the first square reaches the second along an
// empty board, and by which step.
TEST(AttackTable, AgreesWithStepWalkingForEveryPairOfSquares)
{
    for (square_t from = 0; from < 128; ++from) {
        if (!valid_board_index(from)) continue;
        for (square_t target = 0; target < 128; ++target) {
            if (!valid_board_index(target) || target == from) continue;
            // One entry serves every pair with the same difference, since on this board a
            // difference fixes both the file and the rank distance: A1 to B1 is 1, H1 to A2 is 9.
            const attack_data_t& entry = board_attack_data[from - target];
            for (piece_t piece = 1; piece < PIECE_CODE_COUNT; ++piece) {
                // Codes without a piece have no flag and no moves to compare.
                if (!piece_flags[piece]) continue;
                int step_found = 0;
                for (const int* step = piece_deltas[piece]; *step && !step_found; ++step) {
                    for (square_t sq = from + *step; valid_board_index(sq); sq += *step) {
                        if (sq == target) { step_found = *step; break; }
                        // Pawns, knights and kings get one step per direction; only sliders walk
                        // on.
                        if (!sliding_piece_types[piece]) break;
                    }
                }
                bool table_says = (entry.possible_attackers & piece_flags[piece]) != 0;
                ASSERT_EQ(table_says, step_found != 0) << "piece " << piece << " from " << from << " to " << target;
                // The step matters only where the piece reaches the target. Pieces sharing an
                // entry must then agree on it.
                if (step_found) {
                    ASSERT_EQ(entry.relative_direction, step_found);
                }
            }
        }
    }
}

TEST(PieceSquareTables, SpotValuesForWhite)
{
    // Of these samples only the kings differ between the two phases: on E4 a king costs 40 in the
    // middle game and gains 40 in the endgame.
    struct { piece_t piece; square_t sq; int middle, endgame; } const cases[] = {
        { WP, E4, 20, 20 }, { WP, D2, -20, -20 }, { WP, A7, 50, 50 }, { WP, B3, -5, -5 },
        { WN, D4, 20, 20 }, { WN, A1, -50, -50 }, { WN, G1, -40, -40 },
        { WB, B3, 10, 10 }, { WB, C1, -10, -10 },
        { WR, A7, 5, 5 },   { WR, D1, 5, 5 },     { WR, A3, -5, -5 },
        { WQ, E1, 5, 5 },   { WQ, B7, 10, 10 },
        { WK, G1, 30, -30 }, { WK, A2, 20, -30 }, { WK, E4, -40, 40 }, { WK, A1, 20, -50 },
        { WK, E8, -50, -20 }, { WK, D7, -50, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(piece_square_values[c.piece][c.sq], c.middle) << c.piece << " on " << c.sq;
        EXPECT_EQ(endgame_piece_square_values[c.piece][c.sq], c.endgame) << c.piece << " on " << c.sq;
    }
}

TEST(PieceSquareTables, MirrorQueenEqualsRookAndUnusedEntriesAreZero)
{
    const int (*tables[2])[128] = { piece_square_values, endgame_piece_square_values };
    for (const auto* table : tables) {
        for (square_t sq = 0; sq < 128; ++sq) {
            // These codes stand for no piece, so a lookup with one adds nothing to a sum.
            for (piece_t unused : { 0, 7, 8 }) EXPECT_EQ(table[unused][sq], 0);
            if (!valid_board_index(sq)) {
                for (piece_t piece = 0; piece < 15; ++piece) EXPECT_EQ(table[piece][sq], 0);
                continue;
            }
            // XOR with 0x70 flips the rank and keeps the file: E4, 0x34, becomes 0x44, which is
            // E5.
            for (piece_type_t type = PAWN; type <= KING; ++type)
                EXPECT_EQ(table[create_piece(WHITE, type)][sq], table[create_piece(BLACK, type)][sq ^ 0x70]);
            EXPECT_EQ(table[WQ][sq], table[WR][sq]);
            EXPECT_EQ(table[BQ][sq], table[BR][sq]);
        }
    }
    for (square_t sq = 0; sq < 128; ++sq)
        for (piece_t piece = 1; piece < 15; ++piece)
            if (piece_type(piece) != KING && piece_type(piece) != 7 && piece_type(piece) != 0) {
                // Apart from the king, a piece has one set of values for both phases, so changing
                // phase moves only the king's share.
                EXPECT_EQ(piece_square_values[piece][sq], endgame_piece_square_values[piece][sq]);
            }
    EXPECT_EQ(piece_square_values[BP][E5], 20);
}

TEST(Tables, ConstantRows)
{
    struct { piece_t piece; int value; } const values[] = {
        { EMPTY, 0 }, { WP, 100 }, { WN, 320 }, { WB, 330 }, { WR, 500 }, { WQ, 900 }, { WK, 20000 },
        { 7, 0 }, { 8, 0 }, { BP, 100 }, { BN, 320 }, { BB, 330 }, { BR, 500 }, { BQ, 900 }, { BK, 20000 }, { 15, 0 },
    };
    for (const auto& v : values) EXPECT_EQ(material_values[v.piece], v.value) << v.piece;
    EXPECT_EQ(piece_flags[WP], WP_FLAG);
    EXPECT_EQ(piece_flags[BP], BP_FLAG);
    EXPECT_EQ(piece_flags[BN], N_FLAG);
    // The OR is zero only if each of the four flags is zero.
    EXPECT_EQ(piece_flags[0] | piece_flags[7] | piece_flags[8] | piece_flags[15], 0);
    EXPECT_EQ(sliding_piece_types[WB], DIAGONAL);
    EXPECT_EQ(sliding_piece_types[BR], STRAIGHT);
    EXPECT_EQ(sliding_piece_types[WQ], BOTH);
    EXPECT_EQ(sliding_piece_types[BK], NO_SLIDE);
    EXPECT_EQ(pawn_push[WHITE], 16);
    EXPECT_EQ(pawn_push[BLACK], -16);
    // Ranks count from the pawn's own side: index 6 is Black's pawn rank, 7 - 6 = 1.
    EXPECT_EQ(relative_pawn_rank[BLACK][6], 1);
    // The last element compared is the closing 0, without which the loops over the steps would run
    // past the list.
    const int knight[] = { -33, -31, -18, -14, 14, 18, 31, 33, 0 };
    for (int i = 0; i < 9; ++i) EXPECT_EQ(piece_deltas[BN][i], knight[i]);
    const int rook[] = { -16, -1, 1, 16, 0 };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(piece_deltas[WR][i], rook[i]);
    EXPECT_EQ(piece_deltas[BP][0], -15);
    EXPECT_EQ(piece_deltas[BP][1], -17);
    EXPECT_EQ(piece_deltas[EMPTY][0], 0);
}

} // namespace
