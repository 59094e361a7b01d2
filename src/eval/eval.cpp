#include "eval/eval.h"

#include "eval/nnue.h"
#include "moves/move_generation.h"

namespace {

inline int phase_material(const position_t* pos)
{
    return pos->material_eval[WHITE] + pos->material_eval[BLACK]
         - PHASE_PAWN_VALUE * (pos->piece_count[WHITE][PAWN] + pos->piece_count[BLACK][PAWN]);
}

inline int material_and_squares(const position_t* pos)
{
    color_t us = pos->side_to_move, them = us ^ 1;
    int score = pos->material_eval[us] - pos->material_eval[them];
    if (phase_material(pos) > ENDGAME_PHASE_MATERIAL)
        score += pos->piece_square_eval[us] - pos->piece_square_eval[them];
    else
        score += pos->endgame_piece_square_eval[us] - pos->endgame_piece_square_eval[them];
    return score;
}

} // namespace

// A position followed by a network accumulator is evaluated by the network.
int evaluate(const position_t* pos)
{
    return pos->journal ? network_evaluate(pos) : material_and_squares(pos);
}

bool is_endgame(const position_t* pos)
{
    return phase_material(pos) <= ENDGAME_PHASE_MATERIAL;
}

// A dead position: no pawns, one side has its bare king and the other at most
// one minor piece, so no sequence of moves can mate.
bool insufficient_material(const position_t* pos)
{
    if (pos->piece_count[WHITE][PAWN] || pos->piece_count[BLACK][PAWN]) return false;
    int white = pos->material_eval[WHITE] - KING_MATERIAL;
    int black = pos->material_eval[BLACK] - KING_MATERIAL;
    int weaker = white < black ? white : black;
    int stronger = white < black ? black : white;
    return weaker == 0 && stronger <= MINOR_PIECE_MATERIAL;
}

bool is_draw(position_t* pos)
{
    // A mate given on the move that reaches the fifty-move limit still stands.
    if (pos->fifty_move_counter > 99 && !(pos->is_check && !has_legal_move(pos))) return true;
    if (insufficient_material(pos)) return true;
    return is_repetition(pos);
}
