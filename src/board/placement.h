// The three placement primitives. Every change of piece placement, in the FEN
// reader and in make/unmake, goes through them, and each keeps the board, the
// piece lists and counts, the occupied sets, the three running sums and the
// key in step, and write what changed into the position's placement journal,
// if it has one. They do not touch side to move, rights, en-passant square,
// counters, check flag or history; their callers do. Their <false> forms, for
// undo_move, leave the key alone too (undo_move takes it back from its record)
// and write nothing into the journal (undo_move closes the ply instead).
#pragma once

#include "board/position.h"
#include "board/hash.h"
#include "board/assertions.h"

inline uint64_t piece_key(piece_t piece, square_t square)
{
    return piece_square_keys.by_square[piece][square];
}

// A move made opens a ply of the journal, taken back closes it.
inline void open_journal_ply(placement_journal_t* journal)
{
    if (++journal->depth >= JOURNAL_PLIES) return;
    placement_record_t& record = journal->plies[journal->depth];
    record.added_count = 0;
    record.removed_count = 0;
    record.taken = false;
}

inline void close_journal_ply(placement_journal_t* journal) { --journal->depth; }

inline void journal_added(placement_journal_t* journal, piece_t piece, square_t square)
{
    if (journal->depth >= JOURNAL_PLIES) return;
    placement_record_t& record = journal->plies[journal->depth];
    MV_HOT_ASSERT(record.added_count < JOURNAL_CHANGES);
    record.added[record.added_count++] = placement_change_t{ piece, square };
}

// A piece removed where this ply placed it (a pawn promoting) cancels the
// placement, so that a ply never holds more than JOURNAL_CHANGES of each.
inline void journal_removed(placement_journal_t* journal, piece_t piece, square_t square)
{
    if (journal->depth >= JOURNAL_PLIES) return;
    placement_record_t& record = journal->plies[journal->depth];
    for (int i = 0; i < record.added_count; ++i)
        if (record.added[i].piece == piece && record.added[i].square == square) {
            record.added[i] = record.added[--record.added_count];
            return;
        }
    MV_HOT_ASSERT(record.removed_count < JOURNAL_CHANGES);
    record.removed[record.removed_count++] = placement_change_t{ piece, square };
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
    if (KEYED && pos->journal) journal_removed(pos->journal, piece, square);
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
    if (KEYED && pos->journal) journal_added(pos->journal, piece, square);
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
    if (KEYED && pos->journal) {
        journal_removed(pos->journal, piece, from);
        journal_added(pos->journal, piece, to);
    }
}
