#include "search/move_ordering.h"

#include <climits>

#include "board/assertions.h"
#include "eval/static_exchange_eval.h"

namespace {

constexpr int LAZY_PICKS = 2;          // picks made by scanning before the rest is sorted
constexpr int TAKEN      = INT_MIN;    // the key of a move already handed out
constexpr move_t TACTICAL_BITS = 0x0FF00000;   // the captured piece and the promotion fields of a move word
static_assert(TACTICAL_BITS == ((move_t)0xF << 20 | (move_t)0xF << 24));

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
// generation order on ties. Most keys are QUIET_MOVE_SCORE: the moves above it
// are sorted among themselves, those with it follow in order, and only those
// below it are sorted again after them.
void sort_rest(move_picker_t* picker)
{
    int above = 0, level = 0, below = 0;
    int level_moves[MAX_MOVES], below_moves[MAX_MOVES];
    for (int i = 0; i < picker->count; ++i) {
        int key = picker->keys[i];
        if (key == QUIET_MOVE_SCORE) {
            level_moves[level++] = i;
        } else if (key > QUIET_MOVE_SCORE) {
            int j = above++;
            for (; j > 0 && picker->keys[picker->rest[j - 1]] < key; --j) picker->rest[j] = picker->rest[j - 1];
            picker->rest[j] = i;
        } else if (key != TAKEN) {
            int j = below++;
            for (; j > 0 && picker->keys[below_moves[j - 1]] < key; --j) below_moves[j] = below_moves[j - 1];
            below_moves[j] = i;
        }
    }
    int n = above;
    for (int k = 0; k < level; ++k) picker->rest[n++] = level_moves[k];
    for (int k = 0; k < below; ++k) picker->rest[n++] = below_moves[k];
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
    // move_score's rules with the killers read once: the ply above's pair
    // counts only below ply 1, and a killer slot of 0 matches no move.
    move_t killer0 = node->killers[0], killer1 = node->killers[1];
    move_t above0 = ply > 1 ? node[-1].killers[0] : NO_MOVE, above1 = ply > 1 ? node[-1].killers[1] : NO_MOVE;
    // A hash move of 0 could only match the terminator, which is never scored.
    for (; i < MAX_MOVES && moves[i]; ++i) {
        move_t move = moves[i];
        int key;
        if (move == hash_move) key = HASH_MOVE_SCORE;
        else if (move & TACTICAL_BITS) key = capture_or_promotion_score(pos, move);
        else if (move == killer0) key = KILLER_SCORE;
        else if (move == killer1) key = KILLER_SCORE - 1;
        else if (move == above0) key = KILLER_SCORE - 2;
        else if (move == above1) key = KILLER_SCORE - 3;
        else key = QUIET_MOVE_SCORE;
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

void init_history_picker(move_picker_t* picker, const position_t* pos, const search_node_t* node,
                         const move_t* moves, move_t hash_move, const search_history_t* history)
{
    const int16_t (*quiet)[HISTORY_SQUARES] = history->quiet[pos->side_to_move];
    const capture_history_t& captures = history->captures;
    move_t countermove = countermove_of(history, pos);
    picker->moves = moves;
    picker->picked = 0;
    int i = 0, first = -1, first_key = TAKEN;
    move_t killer0 = node->killers[0], killer1 = node->killers[1];
    for (; i < MAX_MOVES && moves[i]; ++i) {
        move_t move = moves[i];
        int key;
        if (move == hash_move) {
            key = HASH_ORDER_SCORE;
        } else if (move & TACTICAL_BITS) {
            piece_type_t promote = get_move_promote(move);
            if (promote && promote != QUEEN) {
                key = BAD_CAPTURE_SCORE - 1000;
            } else {
                int exchange = promote ? 900 : static_exchange_eval(pos, move);
                key = exchange >= 0 ? GOOD_CAPTURE_SCORE + exchange : BAD_CAPTURE_SCORE + exchange;
                // A capture that does not lose stays above GOOD_CAPTURE_SCORE
                // whatever its history: the pruning reads the line between them.
                if (exchange >= 0 && !promote)
                    key += (HISTORY_LIMIT + captures[get_move_piece(move)][get_move_to(move)]
                                                    [piece_type(get_move_capture(move))]) / CAPTURE_HISTORY_DIVISOR;
            }
        } else if (move == killer0) {
            key = ORDERED_KILLER_SCORE;
        } else if (move == killer1) {
            key = ORDERED_KILLER_SCORE - 1;
        } else if (move == countermove) {
            key = ORDERED_KILLER_SCORE - 2;
        } else {
            key = quiet[get_move_from(move)][get_move_to(move)];
        }
        picker->keys[i] = key;
        if (key > first_key) first_key = key, first = i;
    }
    picker->count = i;
    picker->first = first;
}

void update_killers(search_node_t* node, move_t move)
{
    if (move == node->killers[0]) return;
    node->killers[1] = node->killers[0];
    node->killers[0] = move;
}

namespace {

enum : int { STAGE_SCORED, STAGE_QUIET, STAGE_LOSING };

inline bool is_waiting_quiet_move(const search_moves_t* sm, move_t move)
{
    for (int k = sm->waiting_from; k < sm->waiting_end; ++k)
        if (sm->moves[k] == move) return true;
    return false;
}

} // namespace

void init_search_moves(search_moves_t* sm, const position_t* pos, const search_node_t* node, move_t hash_move, int ply)
{
    sm->staged = quiet_moves_can_wait(pos);
    if (!sm->staged) {
        generate_pseudo_moves(pos, sm->moves);
        init_move_picker(&sm->picker, pos, node, sm->moves, hash_move, ply);
        return;
    }
    int n = generate_pseudo_captures(pos, sm->moves);
    // The quiet moves that score above 0, in any order: the picker orders
    // them by score, and each scores differently from the others.
    sm->waiting_from = sm->waiting_end = n;
    move_t candidates[MAX_WAITING_QUIET_MOVES] = { hash_move, node->killers[0], node->killers[1],
                                                   ply > 1 ? node[-1].killers[0] : NO_MOVE,
                                                   ply > 1 ? node[-1].killers[1] : NO_MOVE };
    for (move_t candidate : candidates) {
        if (!candidate || (candidate & TACTICAL_BITS) || is_waiting_quiet_move(sm, candidate)) continue;
        if (!is_pseudo_quiet_move(pos, candidate)) continue;
        sm->moves[n++] = candidate;
        sm->waiting_end = n;
    }
    sm->moves[n] = NO_MOVE;
    sm->square_count = list_generation_squares(pos, sm->squares);
    init_move_picker(&sm->picker, pos, node, sm->moves, hash_move, ply);
    sm->stage = STAGE_SCORED;
    sm->held = NO_MOVE;
    sm->quiet_count = sm->quiet_next = 0;
}

move_t next_search_move(search_moves_t* sm, const position_t* pos)
{
    int score;
    if (!sm->staged) return next_move(&sm->picker, &score);
    if (sm->stage == STAGE_SCORED) {
        // Every move scoring 0 or more, the captures worth 0 last.
        move_t move = next_move(&sm->picker, &score);
        if (move && score >= QUIET_MOVE_SCORE) return move;
        sm->held = move;
        sm->held_score = score;
        sm->quiet_count = generate_pseudo_noncaptures_from(pos, sm->squares, sm->square_count, sm->quiets);
        sm->stage = STAGE_QUIET;
    }
    if (sm->stage == STAGE_QUIET) {
        while (sm->quiet_next < sm->quiet_count) {
            move_t move = sm->quiets[sm->quiet_next++];
            if (!is_waiting_quiet_move(sm, move)) return move;
        }
        sm->stage = STAGE_LOSING;
    }
    if (sm->held) {
        move_t move = sm->held;
        sm->held = NO_MOVE;
        return move;
    }
    return next_move(&sm->picker, &score);
}
