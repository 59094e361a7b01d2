// Zobrist keys. A position's key is the XOR of one key per piece on its square,
// one per castling right (held or not), one for the en-passant square and one
// for Black to move. The keys are fixed at build time from a fixed seed; the
// entries for "nothing there" (a right not held, no en-passant square, White to
// move, type NONE, pawns on the first and last rank, en-passant squares off
// ranks 3 and 6) are zero, so the move maker can toggle state keys without
// testing whether the state exists.
#pragma once

#include <cstdint>

#include "board/tables.h"

struct position_t;

struct zobrist_keys_t {
    uint64_t piece[2][7][64];     // [colour][type][square_to_index64]
    uint64_t castle[2][2][2];     // [right held][colour][0 kingside, 1 queenside]
    uint64_t enpassant[64];       // [square_to_index64(ep_square)]
    uint64_t side;
};

// The one small generator of the program (splitmix64): the keys below, the
// limited strength's picks, data generation's games and the trainer's start.
constexpr uint64_t splitmix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The generator's number after state x: a well-mixed hash of x.
constexpr uint64_t mix64(uint64_t x)
{
    return splitmix64(x);
}

constexpr zobrist_keys_t make_zobrist_keys()
{
    zobrist_keys_t keys{};
    uint64_t state = 0x6D6F6F7276616E74ULL;
    for (int color = 0; color < 2; ++color)
        for (int type = 1; type <= 6; ++type)
            for (int index = 0; index < 64; ++index) {
                uint64_t key = splitmix64(state);
                bool pawn_on_back_rank = type == 1 && (index < 8 || index >= 56);
                keys.piece[color][type][index] = pawn_on_back_rank ? 0 : key;
            }
    for (int color = 0; color < 2; ++color)
        for (int side = 0; side < 2; ++side) keys.castle[1][color][side] = splitmix64(state);
    for (int index = 0; index < 64; ++index) {
        uint64_t key = splitmix64(state);
        int rank = index / 8;
        keys.enpassant[index] = (rank == 2 || rank == 5) ? key : 0;
    }
    keys.side = splitmix64(state);
    return keys;
}

inline constexpr zobrist_keys_t zobrist_keys = make_zobrist_keys();

inline constexpr const auto& piece_random     = zobrist_keys.piece;
inline constexpr const auto& castle_random    = zobrist_keys.castle;
inline constexpr const auto& enpassant_random = zobrist_keys.enpassant;
inline constexpr uint64_t    side_random      = zobrist_keys.side;

// The four castling contributions of each set of rights, XORed together.
struct castle_keys_t { uint64_t by_rights[16]; };

constexpr castle_keys_t make_castle_keys()
{
    castle_keys_t keys{};
    for (unsigned rights = 0; rights < 16; ++rights)
        keys.by_rights[rights] = castle_random[(rights & 1) != 0][0][0] ^ castle_random[(rights & 4) != 0][0][1]
                               ^ castle_random[(rights & 2) != 0][1][0] ^ castle_random[(rights & 8) != 0][1][1];
    return keys;
}

inline constexpr castle_keys_t castle_keys = make_castle_keys();

constexpr uint64_t castle_hash(unsigned rights) { return castle_keys.by_rights[rights & 15]; }

// The piece keys again, by piece code and 0x88 square, as the move maker
// looks them up: one index step instead of colour, type and square number.
struct piece_square_keys_t { uint64_t by_square[PIECE_CODE_COUNT][128]; };

constexpr piece_square_keys_t make_piece_square_keys()
{
    piece_square_keys_t keys{};
    for (piece_t piece = 0; piece < PIECE_CODE_COUNT; ++piece)
        for (int index = 0; index < 64; ++index)
            if (piece_type(piece) <= KING)
                keys.by_square[piece][index64_to_square(index)] = piece_random[piece_color(piece)][piece_type(piece)][index];
    return keys;
}

inline constexpr piece_square_keys_t piece_square_keys = make_piece_square_keys();

uint64_t hash_position(const position_t* pos);     // computed from scratch; not stored
