/*
 * Lookup data for piece movement, attacks and evaluation, indexed by piece code, square or square
 * difference. Step lists, ray sets and diagrams come from constant initialisers, while the attack
 * table and the two piece-square tables are writable arrays that stay zero until init_attack_data
 * and init_eval fill them, so both must run before those tables are read. Neither call depends on
 * the other.
 */
#include "board/tables.h"

const char glyphs[] = ".PNBRQK  pnbrqk";

// Pawns have a flag per colour because their attack direction depends on it; the other kinds share
// one. Codes 0, 7, 8 and 15 name no piece.
const int piece_flags[PIECE_CODE_COUNT] = {
    0, WP_FLAG, N_FLAG, B_FLAG, R_FLAG, Q_FLAG, K_FLAG, 0,
    0, BP_FLAG, N_FLAG, B_FLAG, R_FLAG, Q_FLAG, K_FLAG, 0,
};

const int sliding_piece_types[PIECE_CODE_COUNT] = {
    NO_SLIDE, NO_SLIDE, NO_SLIDE, DIAGONAL, STRAIGHT, BOTH, NO_SLIDE, NO_SLIDE,
    NO_SLIDE, NO_SLIDE, NO_SLIDE, DIAGONAL, STRAIGHT, BOTH, NO_SLIDE, NO_SLIDE,
};

#define KNIGHT_STEPS { -33, -31, -18, -14, 14, 18, 31, 33, 0 }
#define BISHOP_STEPS { -17, -15, 15, 17, 0 }
#define ROOK_STEPS   { -16, -1, 1, 16, 0 }
#define ROYAL_STEPS  { -17, -16, -15, -1, 1, 15, 16, 17, 0 }

// Pawn lists hold the two capturing steps only; pushes come from pawn_push. Queen and king share
// their steps and are told apart by sliding_piece_types. An empty list is all zeros, so a walk
// over it ends at once.
const int piece_deltas[PIECE_CODE_COUNT][16] = {
    {}, { 15, 17, 0 }, KNIGHT_STEPS, BISHOP_STEPS, ROOK_STEPS, ROYAL_STEPS, ROYAL_STEPS, {},
    {}, { -15, -17, 0 }, KNIGHT_STEPS, BISHOP_STEPS, ROOK_STEPS, ROYAL_STEPS, ROYAL_STEPS, {},
};

const int pawn_push[2] = { 16, -16 };

const int relative_pawn_rank[2][8] = {
    { 0, 1, 2, 3, 4, 5, 6, 7 },
    { 7, 6, 5, 4, 3, 2, 1, 0 },
};

// The king, pawn and bishop values must stay equal to KING_MATERIAL, PHASE_PAWN_VALUE and
// MINOR_PIECE_MATERIAL in eval/eval.h, which are applied to sums of these.
const int material_values[PIECE_CODE_COUNT] = {
    0, 100, 320, 330, 500, 900, 20000, 0,
    0, 100, 320, 330, 500, 900, 20000, 0,
};

namespace {

// Values for a White piece as seen on a diagram: rank 8 first, files a to h.
typedef int diagram_t[8][8];

constexpr diagram_t pawn_diagram = {
    {  0,  0,   0,   0,   0,   0,  0,  0 },
    { 50, 50,  50,  50,  50,  50, 50, 50 },
    { 10, 10,  20,  30,  30,  20, 10, 10 },
    {  5,  5,  10,  25,  25,  10,  5,  5 },
    {  0,  0,   0,  20,  20,   0,  0,  0 },
    {  5, -5, -10,   0,   0, -10, -5,  5 },
    {  5, 10,  10, -20, -20,  10, 10,  5 },
    {  0,  0,   0,   0,   0,   0,  0,  0 },
};
constexpr diagram_t knight_diagram = {
    { -50, -40, -30, -30, -30, -30, -40, -50 },
    { -40, -20,   0,   0,   0,   0, -20, -40 },
    { -30,   0,  10,  15,  15,  10,   0, -30 },
    { -30,   5,  15,  20,  20,  15,   5, -30 },
    { -30,   0,  15,  20,  20,  15,   0, -30 },
    { -30,   5,  10,  15,  15,  10,   5, -30 },
    { -40, -20,   0,   5,   5,   0, -20, -40 },
    { -50, -40, -30, -30, -30, -30, -40, -50 },
};
constexpr diagram_t bishop_diagram = {
    { -20, -10, -10, -10, -10, -10, -10, -20 },
    { -10,   0,   0,   0,   0,   0,   0, -10 },
    { -10,   0,   5,  10,  10,   5,   0, -10 },
    { -10,   5,   5,  10,  10,   5,   5, -10 },
    { -10,   0,  10,  10,  10,  10,   0, -10 },
    { -10,  10,  10,  10,  10,  10,  10, -10 },
    { -10,   5,   0,   0,   0,   0,   5, -10 },
    { -20, -10, -10, -10, -10, -10, -10, -20 },
};
constexpr diagram_t rook_diagram = {   // queens use the very same values
    {  0,  0,  0,  0,  0,  0,  0,  0 },
    {  5, 10, 10, 10, 10, 10, 10,  5 },
    { -5,  0,  0,  0,  0,  0,  0, -5 },
    { -5,  0,  0,  0,  0,  0,  0, -5 },
    { -5,  0,  0,  0,  0,  0,  0, -5 },
    { -5,  0,  0,  0,  0,  0,  0, -5 },
    { -5,  0,  0,  0,  0,  0,  0, -5 },
    {  0,  0,  0,  5,  5,  0,  0,  0 },
};
constexpr diagram_t king_diagram = {
    { -30, -40, -40, -50, -50, -40, -40, -30 },
    { -30, -40, -40, -50, -50, -40, -40, -30 },
    { -30, -40, -40, -50, -50, -40, -40, -30 },
    { -30, -40, -40, -50, -50, -40, -40, -30 },
    { -20, -30, -30, -40, -40, -30, -30, -20 },
    { -10, -20, -20, -20, -20, -20, -20, -10 },
    {  20,  20,   0,   0,   0,   0,  20,  20 },
    {  20,  30,  10,   0,   0,  10,  30,  20 },
};
constexpr diagram_t king_endgame_diagram = {
    { -50, -40, -30, -20, -20, -30, -40, -50 },
    { -30, -20, -10,   0,   0, -10, -20, -30 },
    { -30, -10,  20,  30,  30,  20, -10, -30 },
    { -30, -10,  30,  40,  40,  30, -10, -30 },
    { -30, -10,  30,  40,  40,  30, -10, -30 },
    { -30, -10,  20,  30,  30,  20, -10, -30 },
    { -30, -30,   0,   0,   0,   0, -30, -30 },
    { -50, -30, -30, -30, -30, -30, -30, -50 },
};

struct piece_square_table_t { int values[15][128]; };

// A Black piece on (file, rank) scores what a White piece scores on (file, 7 - rank),
// which is diagram row `rank`. Only Black's rows are filled here.
constexpr piece_square_table_t black_rows(const diagram_t& king)
{
    piece_square_table_t table{};
    const diagram_t* diagrams[7] = { nullptr, &pawn_diagram, &knight_diagram, &bishop_diagram,
                                     &rook_diagram, &rook_diagram, &king };
    // A Black pawn on e7 (rank 6) reads row 6 and scores -20; on e2 (rank 1) it reads row 1 and
    // scores 50.
    for (int type = PAWN; type <= KING; ++type)
        for (int rank = 0; rank < 8; ++rank)
            for (int file = 0; file < 8; ++file)
                table.values[8 + type][create_square(file, rank)] = (*diagrams[type])[rank][file];
    return table;
}

// Only the king's diagram differs between the two tables, so the other pieces score alike in both
// phases.
constexpr piece_square_table_t middle_game_black = black_rows(king_diagram);
constexpr piece_square_table_t endgame_black     = black_rows(king_endgame_diagram);

} // namespace

namespace {

constexpr ray_table_t make_ray_table()
{
    ray_table_t table{};
    // Each ray starts one step beyond its square, so a square is never in its own rays;
    // squares_between relies on this when it cancels two rays with XOR. A step below 0 also fails
    // the 0x88 test, since negative values this small have bit 7 set.
    for (int index = 0; index < 64; ++index)
        for (int d = 0; d < 8; ++d)
            for (square_t sq = index64_to_square(index) + ROYAL_DIRECTIONS[d]; valid_board_index(sq);
                 sq += ROYAL_DIRECTIONS[d])
                table.squares[index][d] |= square_bit(sq);
    // Adding 17 maps steps -17..17 to slots 0..34: step 16 is stored as 6 in slot 33. Slots of
    // other differences stay 0, which is also the index of step -17, so a lookup must use a real
    // direction.
    for (int d = 0; d < 8; ++d) table.direction[ROYAL_DIRECTIONS[d] + 17] = (int8_t)d;
    constexpr int knight_steps[8] = { -33, -31, -18, -14, 14, 18, 31, 33 };
    for (int index = 0; index < 64; ++index)
        for (int d = 0; d < 8; ++d) {
            square_t from = index64_to_square(index);
            if (valid_board_index(from + knight_steps[d])) table.knight[index] |= square_bit(from + knight_steps[d]);
            if (valid_board_index(from + ROYAL_DIRECTIONS[d])) table.king[index] |= square_bit(from + ROYAL_DIRECTIONS[d]);
            // Needs the rays filled by the first loop.
            bool diagonal = ROYAL_DIRECTIONS[d] == -17 || ROYAL_DIRECTIONS[d] == -15 || ROYAL_DIRECTIONS[d] == 15
                         || ROYAL_DIRECTIONS[d] == 17;
            (diagonal ? table.diagonals : table.straights)[index] |= table.squares[index][d];
        }
    // A White pawn attacks one rank up and a Black pawn one rank down, so the
    // attacking pawn stands one rank below or above the square.
    for (int index = 0; index < 64; ++index)
        for (int side = -1; side <= 1; side += 2) {
            // For e4 (0x34) White's set is d3 and f3 (0x23, 0x25) and Black's is d5 and f5. On the
            // a and h files one neighbour fails the board test and is left out.
            square_t sq = index64_to_square(index);
            if (valid_board_index(sq - 16 + side)) table.pawn_from[WHITE][index] |= square_bit(sq - 16 + side);
            if (valid_board_index(sq + 16 + side)) table.pawn_from[BLACK][index] |= square_bit(sq + 16 + side);
        }
    return table;
}

} // namespace

const ray_table_t ray_table = make_ray_table();

int piece_square_values[15][128];
int endgame_piece_square_values[15][128];

// Differences of two board squares run from -119 to 119, so the pointer to the middle makes
// negative indexes valid.
attack_data_t        board_attack_data_storage[256];
attack_data_t* const board_attack_data = board_attack_data_storage + 128;

void init_attack_data()
{
    for (attack_data_t& entry : board_attack_data_storage) entry = attack_data_t{ 0, 0 };
    for (square_t from = 0; from < 128; ++from) {
        if (!valid_board_index(from)) continue;
        for (piece_t piece = 1; piece <= 14; ++piece) {
            for (const int* delta = piece_deltas[piece]; *delta; ++delta) {
                // A 0x88 difference fixes both the file and the rank distance, so whichever piece
                // or origin reaches an entry writes the same step, and only the flags accumulate.
                // From c1 (0x02) to e3 (0x24) the entry is -34: bishop and queen give flags 8 | 32
                // = 40, with step 17.
                for (square_t to = from + *delta; valid_board_index(to); to += *delta) {
                    board_attack_data[from - to].possible_attackers |= piece_flags[piece];
                    board_attack_data[from - to].relative_direction = *delta;
                    if (sliding_piece_types[piece] == NO_SLIDE) break;
                }
            }
        }
    }
}

// Black's rows must be loaded first, because the second loop reads them back to fill White's.
void init_eval()
{
    for (piece_t piece = BP; piece <= BK; ++piece) {
        for (square_t sq = 0; sq < 128; ++sq) {
            piece_square_values[piece][sq] = middle_game_black.values[piece][sq];
            endgame_piece_square_values[piece][sq] = endgame_black.values[piece][sq];
        }
    }
    for (piece_type_t type = PAWN; type <= KING; ++type) {
        for (square_t sq = 0; sq < 128; ++sq) {
            if (!valid_board_index(sq)) continue;
            // The XOR flips the three rank bits and keeps the file: White's e2 (0x14) takes
            // Black's value for e7 (0x64), -20.
            piece_square_values[type][sq] = piece_square_values[8 + type][sq ^ 0x70];
            endgame_piece_square_values[type][sq] = endgame_piece_square_values[8 + type][sq ^ 0x70];
        }
    }
}
