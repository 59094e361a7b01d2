// Static evaluation: material plus piece-square values, from the point of view
// of the side to move. It only combines the running sums the position keeps, so
// it costs a few additions. One material threshold picks the middle-game or the
// endgame piece-square sums: the position is an endgame once the knights,
// bishops, rooks and queens of both sides together are worth at most 3600.
// A position with a network attached (eval/nnue.h) is evaluated by the
// network instead, through the same entry point.
#pragma once

#include "board/position.h"

constexpr int ENDGAME_PHASE_MATERIAL = 43600;   // both kings (40000) plus 3600 of pieces
constexpr int PHASE_PAWN_VALUE       = 100;
constexpr int KING_MATERIAL          = 20000;
constexpr int MINOR_PIECE_MATERIAL   = 330;     // the most a side may have beside its king in a dead position
// Scores beyond it, of either sign, are mates (the search's, search/search.h),
// wherever a score is read: the table, the reports, the win-draw-loss model.
constexpr int MATE_BOUND             = 32511;
// Endgame-table wins (search/tablebases.h) score in a band just below the
// mates, so that they are never read as mates: a win the tables give at ply p
// scores TABLE_WIN_SCORE - p, and every score beyond TABLE_WIN_BOUND (within
// MATE_BOUND) is a table win, counted in the hash table from the position
// that stores it as a mate is.
constexpr int TABLE_WIN_SCORE        = MATE_BOUND - 1;
constexpr int TABLE_WIN_BOUND        = TABLE_WIN_SCORE - 128;

int  evaluate(const position_t* pos);   // the one static evaluation: the console's, the searches', the reports
bool is_endgame(const position_t* pos);
bool is_draw(position_t* pos);                     // fifty-move rule (unless mated), dead position or repetition
bool insufficient_material(const position_t* pos);
