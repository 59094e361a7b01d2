// What the enhanced search learns about moves and evaluations as it searches,
// kept by each searcher from search to search of one game: every table, its
// update and its clearing in one place, so that a new table is added here
// alone.
//
// - The quiet history: how well each quiet move did, by the side to move and
//   its from and to squares. A cutoff raises the move's entry and lowers
//   those of the quiet moves tried before it.
// - The countermoves: the quiet move that last refuted each move, by that
//   move's piece and target square.
// - The capture history: how well each capture did, by the moving piece, its
//   target square and the piece type it takes; it orders the captures that do
//   not lose among themselves.
// - The correction history: by side to move, what searches found beyond the
//   static evaluation, for positions of the same pawn structure and for
//   positions of the same non-pawn pieces of each colour (their kinds and
//   squares): each entry an exponential average of the searches' surprises
//   (score less the plain evaluation), deeper searches weighing more, within
//   +-CORRECTION_LIMIT. The corrected evaluation is the plain one plus a
//   blend of the position's three entries.
//
// Every history entry moves towards +-HISTORY_LIMIT the more slowly the
// closer it is (gravity), so no game is long enough to carry one beyond its
// bound.
//
// The classic search reads and writes none of them. A searcher's tables are
// cleared when it is made and by clear_history (a new game: "ucinewgame",
// "Clear Hash"), nowhere else.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "eval/eval.h"
#include "moves/move.h"

constexpr int HISTORY_SQUARES = 128;   // 0x88 squares index the history tables
constexpr int HISTORY_PIECES  = 16;    // piece codes of the move word
constexpr int CAPTURE_TYPES   = 8;     // the capture history's captured piece types (piece_type_t)
constexpr int HISTORY_LIMIT   = 16384; // a history entry lies within -HISTORY_LIMIT .. HISTORY_LIMIT

// The correction history: CORRECTION_ENTRIES slots a side for each key; its
// entries count 1/CORRECTION_GRAIN centipawn, up to CORRECTION_LIMIT (128
// centipawns) either way.
constexpr int CORRECTION_ENTRIES = 16384;
constexpr int CORRECTION_GRAIN   = 32;
constexpr int CORRECTION_LIMIT   = 128 * CORRECTION_GRAIN;

using quiet_history_t   = int16_t[2][HISTORY_SQUARES][HISTORY_SQUARES];
using capture_history_t = int16_t[HISTORY_PIECES][HISTORY_SQUARES][CAPTURE_TYPES];

struct search_history_t {
    quiet_history_t   quiet;
    move_t            countermoves[HISTORY_PIECES][HISTORY_SQUARES];
    capture_history_t captures;
    int16_t           pawn_correction[2][CORRECTION_ENTRIES];
    int16_t           nonpawn_correction[2][2][CORRECTION_ENTRIES];   // [side to move][colour of the pieces]
};

void clear_history(search_history_t* history);
// Moves a history entry towards +-HISTORY_LIMIT by bonus (negative: a malus),
// the more slowly the closer it is.
void update_history(int16_t* entry, int bonus);
// A quiet move caused a cutoff at depth in pos: its history rises, those of
// the quiet moves tried before it fall, and it becomes the countermove of the
// move before.
void reward_quiet_move(search_history_t* history, const position_t* pos, move_t move, int depth,
                       const move_t* tried, int tried_count);
// A move caused a cutoff at depth: a capture's capture history rises, and
// those of the captures tried before it fall.
void reward_captures(search_history_t* history, move_t move, int depth, const move_t* tried, int tried_count);
// The largest magnitude among the history and correction entries.
int  largest_history_entry(const search_history_t* history);

// The countermove of the move that led to pos; NO_MOVE after a null move or at
// the start of a game.
inline move_t countermove_of(const search_history_t* history, const position_t* pos)
{
    move_t previous = pos->prev_move;
    return previous && previous != NULL_MOVE ? history->countermoves[get_move_piece(previous)][get_move_to(previous)]
                                             : NO_MOVE;
}

// The correction history's slots of a position: by its pawns, and by the
// non-pawn pieces (king included) of one colour.
inline int correction_slot(uint64_t key)
{
    return (int)((key ^ key >> 29) * 0xBF58476D1CE4E5B9ULL >> 50) & (CORRECTION_ENTRIES - 1);
}

inline int pawn_correction_slot(const position_t* pos)
{
    uint64_t pawns = pos->occupied_by_type[PAWN];
    return correction_slot((pawns & pos->occupied[WHITE]) * 0x9E3779B97F4A7C15ULL
                           ^ (pawns & pos->occupied[BLACK]) * 0xC2B2AE3D27D4EB4FULL);
}

inline int nonpawn_correction_slot(const position_t* pos, color_t colour)
{
    constexpr uint64_t MULTIPLIERS[] = { 0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x94D049BB133111EBULL,
                                         0xD6E8FEB86659FD93ULL, 0xFF51AFD7ED558CCDULL };
    uint64_t own = pos->occupied[colour], key = colour;
    for (int type = KNIGHT; type <= KING; ++type)
        key ^= (pos->occupied_by_type[type] & own) * MULTIPLIERS[type - KNIGHT];
    return correction_slot(key);
}

// The correction of pos's evaluation in entries (1/CORRECTION_GRAIN
// centipawn): half the pawn entry and a quarter of each colour's non-pawn
// entry.
inline int correction_of(const search_history_t* history, const position_t* pos)
{
    color_t us = pos->side_to_move;
    return (2 * history->pawn_correction[us][pawn_correction_slot(pos)]
            + history->nonpawn_correction[us][WHITE][nonpawn_correction_slot(pos, WHITE)]
            + history->nonpawn_correction[us][BLACK][nonpawn_correction_slot(pos, BLACK)]) / 4;
}

// The enhanced search's static evaluation: raw, the evaluation itself, corrected
// by what searches found in positions of the same pawns and pieces, and kept
// short of the scores that prove a result.
inline int corrected_eval(const search_history_t* history, const position_t* pos, int raw)
{
    int e = raw + correction_of(history, pos) / CORRECTION_GRAIN;
    return e < -TABLE_WIN_BOUND + 1 ? -TABLE_WIN_BOUND + 1 : e > TABLE_WIN_BOUND - 1 ? TABLE_WIN_BOUND - 1 : e;
}

// A search of depth d found score where the plain evaluation said raw: each
// of the position's correction entries moves towards the surprise, score -
// raw (within the entries' bound), by min(d + 1, CORRECTION_WEIGHT_CAP)/256
// of the way.
void update_correction(search_history_t* history, const position_t* pos, int raw, int score, int depth);
