#include "search/move_ordering.h"

#include <climits>

#include "eval/static_exchange_eval.h"

namespace {

constexpr int LAZY_PICKS = 2;          // picks made by scanning before the rest is sorted
constexpr int TAKEN      = INT_MIN;    // the key of a move already handed out

inline int capture_or_promotion_score(const position_t* pos, move_t move)
{
    if (piece_type_t promote = get_move_promote(move))
        return promote == QUEEN ? QUEEN_PROMOTE_SCORE : UNDER_PROMOTE_SCORE;
    return static_exchange_eval(pos, move);
}

inline int move_score(const position_t* pos, const search_node_t* node, move_t move, move_t hash_move, int ply)
{
    if (move == hash_move) return HASH_MOVE_SCORE;
    if (get_move_promote(move) || get_move_capture(move) != EMPTY) return capture_or_promotion_score(pos, move);
    if (move == node->killers[0]) return KILLER_SCORE;
    if (move == node->killers[1]) return KILLER_SCORE - 1;
    if (ply <= 1) return QUIET_MOVE_SCORE;
    const search_node_t* above = node - 1;
    if (move == above->killers[0]) return KILLER_SCORE - 2;
    if (move == above->killers[1]) return KILLER_SCORE - 3;
    return QUIET_MOVE_SCORE;
}

// Sorts the indices of the moves still to come by descending score, keeping
// generation order on ties.
void sort_rest(move_picker_t* picker)
{
    int n = 0;
    for (int i = 0; i < picker->count; ++i) {
        int key = picker->keys[i];
        if (key == TAKEN) continue;
        int j = n++;
        for (; j > 0 && picker->keys[picker->rest[j - 1]] < key; --j) picker->rest[j] = picker->rest[j - 1];
        picker->rest[j] = i;
    }
    picker->rest_count = n;
    picker->rest_next = 0;
}

} // namespace

void order_moves(const position_t* pos, const search_node_t* node, move_t* moves, move_t hash_move, int ply)
{
    int scores[MAX_MOVES];
    // Each move is inserted, once scored, behind the last earlier move whose
    // score is at least its own: a stable sort made while scoring.
    for (int i = 0; i < MAX_MOVES && moves[i]; ++i) {
        move_t move = moves[i];
        int score = move_score(pos, node, move, hash_move, ply);
        int j = i;
        for (; j > 0 && scores[j - 1] < score; --j) {
            moves[j] = moves[j - 1];
            scores[j] = scores[j - 1];
        }
        moves[j] = move;
        scores[j] = score;
    }
}

void init_move_picker(move_picker_t* picker, const position_t* pos, const search_node_t* node,
                      const move_t* moves, move_t hash_move, int ply)
{
    picker->moves = moves;
    picker->picked = 0;
    int i = 0, first = -1, first_key = TAKEN;
    // A hash move of 0 could only match the terminator, which is never scored.
    for (; i < MAX_MOVES && moves[i]; ++i) {
        int key = move_score(pos, node, moves[i], hash_move, ply);
        picker->keys[i] = key;
        if (key > first_key) first_key = key, first = i;
    }
    picker->count = i;
    picker->first = first;
}

void init_capture_picker(move_picker_t* picker, const position_t* pos, const move_t* moves)
{
    picker->moves = moves;
    picker->picked = 0;
    int i = 0, first = -1, first_key = TAKEN;
    for (; i < MAX_MOVES && moves[i]; ++i) {
        move_t move = moves[i];
        int key;
        if (piece_type_t promote = get_move_promote(move)) {
            key = promote == QUEEN ? QUEEN_PROMOTE_SCORE : UNDER_PROMOTE_SCORE;
            picker->settled[i] = 0;
        } else {
            bool tied;
            key = static_exchange_eval_tied(pos, move, &tied);
            picker->settled[i] = !tied;
        }
        picker->keys[i] = key;
        if (key > first_key) first_key = key, first = i;
    }
    picker->count = i;
    picker->first = first;
}

move_t next_move(move_picker_t* picker, int* score)
{
    if (picker->picked >= LAZY_PICKS) {
        if (picker->picked == LAZY_PICKS) sort_rest(picker);
        if (picker->rest_next >= picker->rest_count) return NO_MOVE;
        ++picker->picked;
        int i = picker->rest[picker->rest_next++];
        picker->last = i;
        *score = picker->keys[i];
        return picker->moves[i];
    }
    // The greatest score, the first of equals; the first pick was found while scoring.
    int best = picker->first, best_key = best >= 0 ? picker->keys[best] : TAKEN;
    if (picker->picked > 0) {
        best = -1;
        for (int i = 0; i < picker->count; ++i)
            if (picker->keys[i] > best_key) best_key = picker->keys[best = i];
    }
    if (best < 0) {
        picker->picked = LAZY_PICKS + 1;   // nothing left, and nothing to sort later
        picker->rest_count = picker->rest_next = 0;
        return NO_MOVE;
    }
    *score = best_key;
    picker->last = best;
    picker->keys[best] = TAKEN;
    ++picker->picked;
    return picker->moves[best];
}

void update_killers(search_node_t* node, move_t move)
{
    if (move == node->killers[0]) return;
    node->killers[1] = node->killers[0];
    node->killers[0] = move;
}
