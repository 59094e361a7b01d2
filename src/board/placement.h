// The three placement primitives. Every change of piece placement, in the FEN
// reader and in make/unmake, goes through them, and each keeps the board, the
// piece lists and counts, the occupied sets, the three running sums and the
// key in step, and tell the position's placement listener, if it has one, what
// changed. They do
// not touch side to move, rights, en-passant square, counters, check flag or
// history; their callers do. Their <false> forms leave the key alone too, for
// undo_move, which takes the key back from its record.
#pragma once

#include "board/position.h"
#include "board/hash.h"
#include "board/assertions.h"

inline uint64_t piece_key(piece_t piece, square_t square)
{
    return piece_square_keys.by_square[piece][square];
}

template <bool KEYED = true>
inline void remove_piece(position_t* pos, square_t square)
{
    MV_HOT_ASSERT(pos->board[square]);
    piece_entry_t* entry = pos->board[square];
    piece_t piece = entry->piece;
    color_t color = piece_color(piece);
    if (KEYED) pos->hash ^= piece_key(piece, square);
    int& count = pos->piece_count[color][piece_type(piece)];
    --count;
    piece_entry_t* last = &pos->pieces[color][piece_type(piece)][count];
    *entry = *last;
    pos->board[entry->location] = entry;
    pos->board[square] = nullptr;
    pos->occupied[color] ^= square_bit(square);
    pos->occupied_by_type[piece_type(piece)] ^= square_bit(square);
    pos->material_eval[color] -= material_values[piece];
    pos->piece_square_eval[color] -= piece_square_values[piece][square];
    pos->endgame_piece_square_eval[color] -= endgame_piece_square_values[piece][square];
    if (pos->listener) pos->listener->removed(pos->listener, piece, square);
}

template <bool KEYED = true>
inline void place_piece(position_t* pos, piece_t piece, square_t square)
{
    if (pos->board[square]) remove_piece<KEYED>(pos, square);
    color_t color = piece_color(piece);
    MV_HOT_ASSERT(color == WHITE || color == BLACK);
    MV_HOT_ASSERT(square != INVALID_SQUARE);
    if (KEYED) pos->hash ^= piece_key(piece, square);
    int& count = pos->piece_count[color][piece_type(piece)];
    MV_HOT_ASSERT(count < PIECE_LIST_SIZE);
    piece_entry_t* entry = &pos->pieces[color][piece_type(piece)][count++];
    entry->piece = piece;
    entry->location = square;
    pos->board[square] = entry;
    pos->occupied[color] |= square_bit(square);
    pos->occupied_by_type[piece_type(piece)] |= square_bit(square);
    pos->material_eval[color] += material_values[piece];
    pos->piece_square_eval[color] += piece_square_values[piece][square];
    pos->endgame_piece_square_eval[color] += endgame_piece_square_values[piece][square];
    if (pos->listener) pos->listener->placed(pos->listener, piece, square);
}

template <bool KEYED = true>
inline void transfer_piece(position_t* pos, square_t from, square_t to)
{
    MV_HOT_ASSERT(pos->board[from]);
    if (pos->board[to]) remove_piece<KEYED>(pos, to);
    piece_entry_t* entry = pos->board[from];
    piece_t piece = entry->piece;
    color_t color = piece_color(piece);
    pos->board[to] = entry;
    pos->board[from] = nullptr;
    entry->location = to;
    pos->occupied[color] ^= square_bit(from) | square_bit(to);
    pos->occupied_by_type[piece_type(piece)] ^= square_bit(from) | square_bit(to);
    pos->piece_square_eval[color] += piece_square_values[piece][to] - piece_square_values[piece][from];
    pos->endgame_piece_square_eval[color] +=
        endgame_piece_square_values[piece][to] - endgame_piece_square_values[piece][from];
    if (KEYED) pos->hash ^= piece_key(piece, from) ^ piece_key(piece, to);
    if (pos->listener) pos->listener->moved(pos->listener, piece, from, to);
}
