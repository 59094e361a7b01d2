#include "search/move_ordering.h"

#include <climits>
#include <utility>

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
            key = quiet_move_order_score(history, pos, node, move);
        }
        picker->keys[i] = key;
        if (key > first_key) first_key = key, first = i;
    }
    picker->count = i;
    picker->first = first;
}

namespace {

enum : int {
    STAGED_HASH, STAGED_CAPTURES, STAGED_GOOD, STAGED_CANDIDATES, STAGED_QUIETS, STAGED_QUIET, STAGED_LOSING,
    STAGED_DONE
};

// The ordering score of a capture or promotion, and whether it belongs with
// the moves before the quiet ones.
inline int tactical_order_score(const position_t* pos, const search_history_t* history, move_t move, bool* good)
{
    piece_type_t promote = get_move_promote(move);
    if (promote && promote != QUEEN) {
        *good = false;
        return BAD_CAPTURE_SCORE - 1000;
    }
    if (promote) {
        *good = true;
        return GOOD_CAPTURE_SCORE + 900;
    }
    int exchange = static_exchange_eval(pos, move);
    *good = exchange >= 0;
    if (!*good) return BAD_CAPTURE_SCORE + exchange;
    return GOOD_CAPTURE_SCORE + exchange
         + (HISTORY_LIMIT + history->captures[get_move_piece(move)][get_move_to(move)]
                                             [piece_type(get_move_capture(move))]) / CAPTURE_HISTORY_DIVISOR;
}

// Hands out the best move of moves[*next, end) by its key (the first of
// equals), *key its key, swapping it with the move at *next, which then
// advances: a selection step, so that nothing is sorted that is never reached.
inline move_t take_best(move_t* moves, int* keys, int* next, int end, int* key)
{
    int best = *next;
    for (int i = best + 1; i < end; ++i)
        if (keys[i] > keys[best]) best = i;
    move_t move = moves[best];
    *key = keys[best];
    moves[best] = moves[*next];
    keys[best] = keys[*next];
    ++*next;
    return move;
}

inline move_t pick_best(staged_moves_t* sm, int* score)
{
    return take_best(sm->moves, sm->scores, &sm->next, sm->end, score);
}

inline bool was_handed(const staged_moves_t* sm, move_t move)
{
    for (int k = 0; k < sm->handed_count; ++k)
        if (sm->handed[k] == move) return true;
    return false;
}

// Captures and queen promotions, the hash move left out: those that do not
// lose to the front.
void generate_staged_captures(staged_moves_t* sm, const position_t* pos)
{
    int count = generate_quiescence_moves(pos, sm->moves, false);
    int kept = 0, good = 0;
    for (int i = 0; i < count; ++i) {
        move_t move = sm->moves[i];
        if (move == sm->hash_move) continue;
        bool is_good;
        int score = tactical_order_score(pos, sm->history, move, &is_good);
        sm->moves[kept] = move;
        sm->scores[kept] = score;
        if (is_good) {
            std::swap(sm->moves[kept], sm->moves[good]);
            std::swap(sm->scores[kept], sm->scores[good]);
            ++good;
        }
        ++kept;
    }
    sm->good_end = good;
    sm->losing_end = kept;
}

// The quiet moves after the captures, each once: what was handed out and the
// queen promotions (listed with the captures) left out, the under-promotions
// added to the losing captures.
void generate_staged_quiets(staged_moves_t* sm, const position_t* pos)
{
    int from = sm->losing_end;
    MV_HOT_ASSERT(from < MAX_MOVES);
    int count = generate_pseudo_noncaptures(pos, sm->moves + from, MAX_MOVES - from);
    int start = from, kept = from;   // the quiet moves kept: [start, kept)
    for (int j = from; j < from + count; ++j) {
        move_t move = sm->moves[j];
        if (was_handed(sm, move)) continue;
        piece_type_t promote = get_move_promote(move);
        if (promote == QUEEN) continue;
        if (promote) {
            // Joins the losing moves: the first quiet move kept steps behind.
            sm->moves[kept] = sm->moves[start];
            sm->scores[kept] = sm->scores[start];
            sm->moves[start] = move;
            sm->scores[start] = BAD_CAPTURE_SCORE - 1000;
            ++start, ++kept;
            continue;
        }
        sm->moves[kept] = move;
        sm->scores[kept] = sm->quiets_unordered ? 0 : quiet_move_order_score(sm->history, pos, sm->node, move);
        ++kept;
    }
    sm->losing_end = start;
    sm->next = start;
    sm->end = kept;
}

} // namespace

void init_staged_moves(staged_moves_t* sm, const position_t* pos, const search_node_t* node, move_t hash_move,
                       const search_history_t* history)
{
    sm->history = history;
    sm->node = node;
    sm->hash_move = hash_move && move_is_pseudo_legal(pos, hash_move) ? hash_move : NO_MOVE;
    sm->candidates[0] = node->killers[0];
    sm->candidates[1] = node->killers[1];
    sm->candidates[2] = countermove_of(history, pos);
    sm->handed_count = 0;
    sm->candidate = 0;
    sm->quiets_unordered = false;
    sm->stage = STAGED_HASH;
}

move_t next_staged_move(staged_moves_t* sm, const position_t* pos, int* score)
{
    switch (sm->stage) {
    case STAGED_HASH:
        sm->stage = STAGED_CAPTURES;
        if (sm->hash_move) {
            sm->handed[sm->handed_count++] = sm->hash_move;
            *score = HASH_ORDER_SCORE;
            return sm->hash_move;
        }
        [[fallthrough]];
    case STAGED_CAPTURES:
        generate_staged_captures(sm, pos);
        sm->next = 0;
        sm->end = sm->good_end;
        sm->stage = STAGED_GOOD;
        [[fallthrough]];
    case STAGED_GOOD:
        if (sm->next < sm->end) return pick_best(sm, score);
        sm->stage = STAGED_CANDIDATES;
        [[fallthrough]];
    case STAGED_CANDIDATES:
        while (sm->candidate < 3) {
            int k = sm->candidate++;
            move_t move = sm->candidates[k];
            if (!move || (move & TACTICAL_BITS) || was_handed(sm, move) || !is_pseudo_quiet_move(pos, move)) continue;
            MV_HOT_ASSERT(sm->handed_count < 4);
            sm->handed[sm->handed_count++] = move;
            *score = ORDERED_KILLER_SCORE - k;
            return move;
        }
        sm->stage = STAGED_QUIETS;
        [[fallthrough]];
    case STAGED_QUIETS:
        generate_staged_quiets(sm, pos);
        sm->stage = STAGED_QUIET;
        [[fallthrough]];
    case STAGED_QUIET:
        if (sm->next < sm->end) {
            if (!sm->quiets_unordered) return pick_best(sm, score);
            *score = 0;
            return sm->moves[sm->next++];
        }
        sm->next = sm->good_end;
        sm->end = sm->losing_end;
        sm->stage = STAGED_LOSING;
        [[fallthrough]];
    case STAGED_LOSING:
        if (sm->next < sm->end) return pick_best(sm, score);
        sm->stage = STAGED_DONE;
        [[fallthrough]];
    default:
        return NO_MOVE;
    }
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

void init_capture_moves(capture_moves_t* cm, const position_t* pos)
{
    int count = generate_pseudo_captures(pos, cm->moves);
    for (int i = 0; i < count; ++i) {
        move_t move = cm->moves[i];
        piece_type_t promote = get_move_promote(move);
        int key = 8 * piece_type(get_move_capture(move)) - piece_type(get_move_piece(move));
        if (promote) key += promote == QUEEN ? 64 : -64;
        cm->keys[i] = key;
    }
    cm->next = 0;
    cm->count = count;
}

move_t next_capture_move(capture_moves_t* cm)
{
    if (cm->next >= cm->count) return NO_MOVE;
    int key;
    return take_best(cm->moves, cm->keys, &cm->next, cm->count, &key);
}
