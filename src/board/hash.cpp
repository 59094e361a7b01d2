/*
 * Recomputes the whole key from the board and state fields, as the reference for the incrementally
 * kept one.
 */
#include "board/hash.h"

#include "board/position.h"

uint64_t hash_position(const position_t* pos)
{
    uint64_t hash = 0;
    for (square_t sq = 0; sq < 128; ++sq) {
        if (!valid_board_index(sq) || !pos->board[sq]) continue;
        piece_t piece = pos->board[sq]->piece;
        hash ^= piece_random[piece_color(piece)][piece_type(piece)][square_to_index64(sq)];
    }
    hash ^= castle_hash(pos->castle_rights);
    hash ^= side_random * (uint64_t)pos->side_to_move;
    // Without an en-passant square the field is 0, whose key is zero.
    if (valid_board_index(pos->ep_square)) hash ^= enpassant_random[square_to_index64(pos->ep_square)];
    return hash;
}
