#include "search/move_ordering.h"

#include "eval/static_exchange_eval.h"
#include "moves/move_generation.h"

namespace {

inline int promotion_or_capture_score(const position_t* pos, move_t move)
{
    piece_type_t promote = get_move_promote(move);
    if (promote == QUEEN) return QUEEN_PROMOTE_SCORE;
    if (promote) return UNDER_PROMOTE_SCORE;
    return static_exchange_eval(pos, move);
}

inline int move_score(const position_t* pos, const search_node_t* node, move_t move, move_t hash_move, int ply)
{
    if (move == hash_move) return HASH_MOVE_SCORE;
    if (get_move_promote(move) || get_move_capture(move) != EMPTY) return promotion_or_capture_score(pos, move);
    if (move == node->killers[0]) return KILLER_SCORE;
    if (move == node->killers[1]) return KILLER_SCORE - 1;
    if (ply <= 1) return QUIET_MOVE_SCORE;
    const search_node_t* above = node - 1;
    if (move == above->killers[0]) return KILLER_SCORE - 2;
    if (move == above->killers[1]) return KILLER_SCORE - 3;
    return QUIET_MOVE_SCORE;
}

// Puts the move just scored, at index i, behind the last earlier move whose
// score is at least its own.
inline void insert_sorted(move_t* moves, int* scores, int i, move_t move, int score)
{
    int j = i;
    for (; j > 0 && scores[j - 1] < score; --j) {
        moves[j] = moves[j - 1];
        scores[j] = scores[j - 1];
    }
    moves[j] = move;
    scores[j] = score;
}

} // namespace

int sort_moves(const position_t* pos, const search_node_t* node, move_t* moves, int* scores, move_t hash_move,
               int ply)
{
    int i = 0;
    // A hash move of 0 could only match the terminator, which is never scored.
    for (; i < MAX_MOVES && moves[i]; ++i)
        insert_sorted(moves, scores, i, moves[i], move_score(pos, node, moves[i], hash_move, ply));
    return i;
}

int sort_captures(const position_t* pos, move_t* moves, int* scores)
{
    int i = 0;
    for (; i < MAX_MOVES && moves[i]; ++i)
        insert_sorted(moves, scores, i, moves[i], promotion_or_capture_score(pos, moves[i]));
    return i;
}

void order_moves(const position_t* pos, const search_node_t* node, move_t* moves, move_t hash_move, int ply)
{
    int scores[MAX_MOVES];
    sort_moves(pos, node, moves, scores, hash_move, ply);
}

void update_killers(search_node_t* node, move_t move)
{
    if (move == node->killers[0]) return;
    node->killers[1] = node->killers[0];
    node->killers[0] = move;
}
