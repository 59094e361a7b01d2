// Board geometry, encodings and the constant tables every module shares.
//
// Squares are 0x88 indexes (rank << 4 | file): a square is on the board exactly
// when (sq & 0x88) == 0, so one mask rejects every step off the edge. Arrays
// indexed by square have 128 slots; the off-board half is never occupied.
//
// Piece codes are 4 bits, colour << 3 | type. The move word packs a whole move:
//
//   bits  0-7   from square            bits 24-27  promotion piece type
//   bits  8-15  to square              bit  29     EN_PASSANT_FLAG
//   bits 16-19  moving piece (colour)  bit  30     CASTLE_FLAG
//   bits 20-23  captured piece         bits 28, 31 always 0
//
// Besides the 0x88 board, each colour's occupied squares are kept as a set of 64
// bits (bit square_to_index64(sq)). ray_squares[i][d] is the set of squares
// beyond square i in direction ROYAL_DIRECTIONS[d], to the edge, so the first
// piece along a line is the lowest (upward step) or highest (downward step)
// occupied bit of the ray: found without walking the squares. The knight and
// king sets name the squares those pieces attack, in the same bit order; as
// their steps are listed in increasing order, their targets taken from the
// lowest bit up come in step order.
//
// The attack table answers "can a piece of this kind on square a attack square b
// along an empty board, and by which step" with one lookup on a - b; it is built
// once at start-up. The piece values and the two piece-square tables feed the
// running sums of the position record; they are held as diagrams of Black's
// values and init_eval loads Black's rows and mirrors them into White's.
#pragma once

#include <bit>
#include <cstdint>

typedef int      square_t;
typedef int      color_t;
typedef int      piece_type_t;
typedef int      piece_t;
typedef uint32_t move_t;

enum : int { WHITE = 0, BLACK = 1 };
enum : int { NONE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
enum : int {
    EMPTY = 0,
    WP = 1, WN = 2, WB = 3, WR = 4, WQ = 5, WK = 6,
    BP = 9, BN = 10, BB = 11, BR = 12, BQ = 13, BK = 14
};

enum : int {
    A1 = 0x00, B1, C1, D1, E1, F1, G1, H1,
    A2 = 0x10, B2, C2, D2, E2, F2, G2, H2,
    A3 = 0x20, B3, C3, D3, E3, F3, G3, H3,
    A4 = 0x30, B4, C4, D4, E4, F4, G4, H4,
    A5 = 0x40, B5, C5, D5, E5, F5, G5, H5,
    A6 = 0x50, B6, C6, D6, E6, F6, G6, H6,
    A7 = 0x60, B7, C7, D7, E7, F7, G7, H7,
    A8 = 0x70, B8, C8, D8, E8, F8, G8, H8,
    INVALID_SQUARE = 0x4B
};

// Attacker-class bits of piece_flags.
enum : int {
    WP_FLAG = 1, BP_FLAG = 2, N_FLAG = 4, B_FLAG = 8, R_FLAG = 16, Q_FLAG = 32, K_FLAG = 64
};

// Values of sliding_piece_types.
enum : int { NO_SLIDE = 0, DIAGONAL = 1, STRAIGHT = 2, BOTH = 3 };

constexpr move_t NO_MOVE         = 0;
constexpr move_t NULL_MOVE       = 0xFFFF;
constexpr move_t EN_PASSANT_FLAG = 0x20000000;
constexpr move_t CASTLE_FLAG     = 0x40000000;

constexpr int PIECE_CODE_COUNT = 16;

struct attack_data_t {
    int possible_attackers;   // OR of piece_flags of the kinds that attack along this difference
    int relative_direction;   // step from the attacker toward the target
};

inline constexpr bool     valid_board_index(square_t sq)          { return (sq & 0x88) == 0; }
inline constexpr int      square_rank(square_t sq)                { return sq >> 4; }
inline constexpr int      square_file(square_t sq)                { return sq & 15; }
inline constexpr square_t create_square(int file, int rank)       { return rank << 4 | file; }
inline constexpr int      square_to_index64(square_t sq)          { return (sq + (sq & 7)) >> 1; }

inline constexpr piece_t      create_piece(color_t c, piece_type_t t) { return c << 3 | t; }
inline constexpr piece_type_t piece_type(piece_t p)                   { return p & 7; }
inline constexpr color_t      piece_color(piece_t p)                  { return p >> 3; }

inline constexpr move_t create_move(square_t from, square_t to, piece_t piece, piece_t capture)
{
    return (move_t)from | (move_t)to << 8 | (move_t)piece << 16 | (move_t)capture << 20;
}
inline constexpr move_t create_promotion(square_t from, square_t to, piece_t piece, piece_t capture,
                                         piece_type_t promote)
{
    return create_move(from, to, piece, capture) | (move_t)promote << 24;
}
inline constexpr square_t     get_move_from(move_t m)    { return m & 0xFF; }
inline constexpr square_t     get_move_to(move_t m)      { return (m >> 8) & 0xFF; }
inline constexpr piece_t      get_move_piece(move_t m)   { return (m >> 16) & 0xF; }
inline constexpr piece_t      get_move_capture(move_t m) { return (m >> 20) & 0xF; }
inline constexpr piece_type_t get_move_promote(move_t m) { return (m >> 24) & 0xF; }
inline constexpr bool         is_move_castle(move_t m)   { return (m & CASTLE_FLAG) != 0; }
inline constexpr bool         is_move_enpassant(move_t m){ return (m & EN_PASSANT_FLAG) != 0; }

extern const char glyphs[];                                     // ".PNBRQK  pnbrqk", by piece code
extern const int  piece_flags[PIECE_CODE_COUNT];
extern const int  sliding_piece_types[PIECE_CODE_COUNT];
extern const int  piece_deltas[PIECE_CODE_COUNT][16];           // 0-terminated step lists
extern const int  pawn_push[2];
extern const int  relative_pawn_rank[2][8];
extern const int  material_values[PIECE_CODE_COUNT];
extern int        piece_square_values[15][128];                 // middle game
extern int        endgame_piece_square_values[15][128];

constexpr int ROYAL_DIRECTIONS[8] = { -17, -16, -15, -1, 1, 15, 16, 17 };

inline constexpr uint64_t square_bit(square_t sq)        { return 1ULL << square_to_index64(sq); }
inline constexpr square_t index64_to_square(int index)   { return index + (index & ~7); }

// The number of squares in a set. Written out, as the population-count
// instruction is not part of every x86-64 target the default build serves.
inline constexpr int count_squares(uint64_t set)
{
    set -= (set >> 1) & 0x5555555555555555ULL;
    set = (set & 0x3333333333333333ULL) + ((set >> 2) & 0x3333333333333333ULL);
    set = (set + (set >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (int)((set * 0x0101010101010101ULL) >> 56);
}

struct ray_table_t {
    uint64_t squares[64][8];   // [square_to_index64(from)][direction index]
    uint64_t knight[64];       // the squares a knight on a square attacks
    uint64_t king[64];         // the squares a king on a square attacks
    uint64_t pawn_from[2][64]; // the squares from which a pawn of a colour attacks a square
    uint64_t diagonals[64];    // the four diagonal rays of a square together
    uint64_t straights[64];    // the four straight rays
    int8_t   direction[35];    // [step + 17]: the index of a step of ROYAL_DIRECTIONS
};
extern const ray_table_t ray_table;

// The first occupied square (as square_to_index64) of `occupied` beyond the
// square `from_index` along direction D, or -1 when the line is empty to the
// edge. Directions 0-3 step downward, so their first square is the highest bit.
template <int D>
inline int first_index_on_ray(uint64_t occupied, int from_index)
{
    uint64_t hit = occupied & ray_table.squares[from_index][D];
    if (!hit) return -1;
    return D < 4 ? 63 ^ std::countl_zero(hit) : std::countr_zero(hit);
}

// The same for a step known only at run time, as a 0x88 square; INVALID_SQUARE
// when the line is empty.
inline square_t first_on_ray(uint64_t occupied, square_t from, int step)
{
    int d = ray_table.direction[step + 17];
    uint64_t hit = occupied & ray_table.squares[square_to_index64(from)][d];
    if (!hit) return INVALID_SQUARE;
    return index64_to_square(d < 4 ? 63 ^ std::countl_zero(hit) : std::countr_zero(hit));
}

// The squares strictly between `from` and `to`, which lie on one line along
// `step` (from `from` toward `to`).
inline uint64_t squares_between(square_t from, square_t to, int step)
{
    int d = ray_table.direction[step + 17];
    return ray_table.squares[square_to_index64(from)][d] ^ ray_table.squares[square_to_index64(to)][d]
         ^ square_bit(to);
}

extern attack_data_t        board_attack_data_storage[256];
extern attack_data_t* const board_attack_data;                  // indexable by -128..127

void init_attack_data();   // builds board_attack_data; run once at start-up

// Whether a piece of kind `piece` on `from` reaches `to` (attacks it, or
// moves there if it is not a pawn) over the occupied squares `occupied`: a
// step of its kind, or a slide along one of its lines with nothing between.
inline bool piece_reaches(piece_t piece, square_t from, square_t to, uint64_t occupied)
{
    const attack_data_t& line = board_attack_data[from - to];
    if (!(line.possible_attackers & piece_flags[piece])) return false;
    return sliding_piece_types[piece] == NO_SLIDE || !(squares_between(from, to, line.relative_direction) & occupied);
}
void init_eval();          // loads the piece-square tables; run once at start-up
