// A second opinion on attacks for the tests and the fuzz targets: found by
// scanning outward from the square, independent of the engine's attack table
// and square sets. Free of GoogleTest, so that the fuzz targets can use it.
#pragma once

#include "board/position.h"

// A second opinion on attacks: scans outward from the target square.
inline bool attacked_naively(const position_t* pos, square_t target, color_t side)
{
    auto piece_at = [&](square_t sq) { return pos->board[sq] ? pos->board[sq]->piece : EMPTY; };
    auto holds = [&](square_t sq, piece_type_t type) {
        return valid_board_index(sq) && piece_at(sq) == create_piece(side, type);
    };
    // A pawn of `side` attacks target from one rank behind it, seen from `side`.
    int back = side == WHITE ? -16 : 16;
    if (holds(target + back - 1, PAWN) || holds(target + back + 1, PAWN)) return true;
    for (int step : { -33, -31, -18, -14, 14, 18, 31, 33 })
        if (holds(target + step, KNIGHT)) return true;
    for (int step : { -17, -16, -15, -1, 1, 15, 16, 17 })
        if (holds(target + step, KING)) return true;
    for (int step : { -17, -15, 15, 17, -16, -1, 1, 16 }) {
        bool diagonal = step == -17 || step == -15 || step == 15 || step == 17;
        square_t sq = target + step;
        while (valid_board_index(sq) && !pos->board[sq]) sq += step;
        if (!valid_board_index(sq)) continue;
        if (holds(sq, QUEEN) || holds(sq, diagonal ? BISHOP : ROOK)) return true;
    }
    return false;
}

// Whether `side`'s king is attacked, by the scan above.
inline bool king_attacked_naively(const position_t* pos, color_t side)
{
    for (square_t sq = 0; sq < 128; ++sq)
        if (valid_board_index(sq) && pos->board[sq] && pos->board[sq]->piece == create_piece(side, KING))
            return attacked_naively(pos, sq, side ^ 1);
    return false;
}
