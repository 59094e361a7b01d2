#include "search/search.h"

#include "board/assertions.h"
#include "eval/eval.h"
#include "eval/static_exchange_eval.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "search/move_ordering.h"
#include "search/tablebases.h"
#include "search/trans_table.h"
#include "search/tuning.h"

#include <atomic>
#include <cmath>
#include <type_traits>

namespace {

constexpr uint64_t POLL_MASK            = 0x3FF;    // clock and input every 1024 nodes: well under a millisecond ...
constexpr uint64_t CLOCK_MASK           = 0x3F;     // ... and the clock alone every 64, for slow (sanitized, network) builds
constexpr int      NULL_MOVE_REDUCTION  = 3;
constexpr int      NULL_MOVE_MARGIN     = 199;      // null move only when eval + margin reaches beta
constexpr int      NULL_VERIFY_REDUCTION = 4;       // verification depth; shallower null cutoffs are trusted
constexpr int      LMR_PV_MOVES         = 10;       // reduce from the 11th legal move at PV nodes
constexpr int      LMR_NON_PV_MOVES     = 3;        // and from the 4th elsewhere
constexpr int      LMR_REDUCTION        = 2;        // the reduced search is at depth - 2
constexpr int      QUIESCENCE_LAST_PLY  = MAX_SEARCH_PLY - 1;   // quiescence nodes beyond it only evaluate

// The enhanced search's tuning values: TUNABLE(NAME, value, min, max, c_end, r_end)
// (search/tuning.h), a constant but in a tuning build.
constexpr int      MAX_QUIETS_REMEMBERED = 64;      // quiet moves of a node whose history a cutoff lowers
TUNABLE(HISTORY_BONUS_SCALE, 18, 4, 64, 2, 0.002);      // a cutoff at depth d moves the history by this d^2 ...
TUNABLE(HISTORY_BONUS_MAX, 1921, 400, 8000, 250, 0.002);    // ... at most
TUNABLE(REVERSE_FUTILITY_DEPTH, 5, 3, 14, 1, 0.002);     // reverse futility pruning up to this depth ...
TUNABLE(REVERSE_FUTILITY_MARGIN, 90, 30, 250, 8, 0.002);    // ... when the evaluation beats beta by this much a ply
TUNABLE(LMR_MIN_DEPTH, 2, 2, 6, 0.5, 0.002);        // late-move reductions from this depth
TUNABLE(LMR_BASE_PERCENT, 61, 0, 200, 8, 0.002);      // reduction = base + ln(depth) ln(move number) / divisor,
TUNABLE(LMR_DIVISOR_PERCENT, 230, 100, 500, 12, 0.002); // both in hundredths
TUNABLE(LMR_HISTORY_DIVISOR, 3669, 1000, 24000, 600, 0.002);     // a ply less (more) per this much good (bad) history
TUNABLE(LMP_DEPTH, 5, 3, 14, 1, 0.002);        // late-move pruning up to this depth ...
TUNABLE(LMP_BASE, 4, 0, 16, 1, 0.002);        // ... after LMP_BASE + depth^2 quiet moves
TUNABLE(FUTILITY_DEPTH, 7, 2, 14, 1, 0.002);        // futility pruning of quiet moves up to this depth ...
TUNABLE(FUTILITY_BASE, 74, 0, 300, 10, 0.002);       // ... when the evaluation plus base and margin a ply
TUNABLE(FUTILITY_MARGIN, 67, 20, 300, 8, 0.002);       //     does not reach alpha
TUNABLE(SEE_PRUNING_DEPTH, 5, 2, 14, 1, 0.002);        // losing captures not tried up to this depth ...
TUNABLE(SEE_PRUNING_MARGIN, 99, 20, 300, 8, 0.002);       // ... when they lose more than this a ply
TUNABLE(NULL_MOVE_DEPTH_DIVISOR, 3, 2, 10, 0.5, 0.002);     // null-move reduction: 3, a ply more per this much depth ...
TUNABLE(NULL_MOVE_EVAL_DIVISOR, 226, 50, 600, 20, 0.002);   // ... and per this much evaluation above beta ...
TUNABLE(NULL_MOVE_EVAL_PLIES, 3, 0, 6, 0.5, 0.002);     // ... up to this many
TUNABLE(NULL_MOVE_VERIFY_DEPTH, 11, 5, 24, 1, 0.002);    // null-move cutoffs verified from this depth
TUNABLE(IIR_DEPTH, 2, 2, 12, 1, 0.002);        // a node without a hash move searched a ply shallower from here
TUNABLE(SINGULAR_DEPTH, 6, 4, 16, 1, 0.002);        // singular extensions from this depth ...
TUNABLE(SINGULAR_TABLE_DEPTH, 3, 1, 8, 0.5, 0.002);        // ... of a hash move stored at most this much shallower ...
TUNABLE(SINGULAR_MARGIN, 2, 0, 8, 0.5, 0.002);        // ... when no other move reaches its score less this a ply
constexpr int      CORRECTION_GRAIN     = 32;       // correction history entries count 1/32 centipawn ...
constexpr int      CORRECTION_LIMIT     = 8192;     // ... up to 256 centipawns either way
TUNABLE(CORRECTION_DEPTH_DIVISOR, 8, 2, 32, 1, 0.002);    // a result at depth d moves them by d/this of its surprise ...
TUNABLE(CORRECTION_STEP_MAX, 2048, 256, 8192, 150, 0.002);    // ... at most 64 centipawns at once
TUNABLE(HISTORY_BONUS_LINEAR, 137, 0, 512, 16, 0.002);      // the history bonus adds this a ply beyond the first

// The enhanced search's late-move reductions by depth and move number, worked
// out once at start-up.
struct reduction_table_t {
    int plies[MAX_SEARCH_DEPTH][MAX_MOVES];
    reduction_table_t() { fill(); }
    void fill()
    {
        double base = LMR_BASE_PERCENT / 100.0, divisor = LMR_DIVISOR_PERCENT / 100.0;
        for (int d = 0; d < MAX_SEARCH_DEPTH; ++d)
            for (int n = 0; n < MAX_MOVES; ++n)
                plies[d][n] = d && n ? (int)(base + std::log((double)d) * std::log((double)n) / divisor) : 0;
    }
};

#ifdef MOORVANTLE_TUNE
reduction_table_t reduction_table;
const bool reduction_table_follows = follow_tuning([] { reduction_table.fill(); });
#else
const reduction_table_t reduction_table;
#endif

// Whether a table entry's score t (read for this ply) settles a node searched
// in the window (alpha, beta): an exact score always does, a lower bound at or
// above beta and an upper bound at or below alpha.
inline bool table_score_settles(const trans_entry_t& entry, int t, int alpha, int beta)
{
    return entry.score_type == SCORE_EXACT || (entry.score_type == SCORE_LOWERBOUND ? t >= beta : t <= alpha);
}

// The correction history's slots of a position: by its pawns, and by its
// material (the number of each piece of each side).
inline int pawn_correction_slot(const position_t* pos)
{
    uint64_t pawns = pos->occupied_by_type[PAWN];
    uint64_t key = (pawns & pos->occupied[WHITE]) * 0x9E3779B97F4A7C15ULL
                 ^ (pawns & pos->occupied[BLACK]) * 0xC2B2AE3D27D4EB4FULL;
    return (int)((key ^ key >> 29) * 0xBF58476D1CE4E5B9ULL >> 50) & (CORRECTION_ENTRIES - 1);
}

inline int material_correction_slot(const position_t* pos)
{
    uint64_t key = 0;
    for (int side = 0; side < 2; ++side)
        for (int type = PAWN; type <= QUEEN; ++type) key = key * 11 + (uint64_t)pos->piece_count[side][type];
    return (int)((key * 0x9E3779B97F4A7C15ULL) >> 50) & (CORRECTION_ENTRIES - 1);
}

// The enhanced search's static evaluation: the evaluation corrected by what
// searches found in positions of the same pawns and of the same material.
inline int corrected_eval(const searcher_t* s, const position_t* pos)
{
    int e = evaluate(pos);
    if (!CORRECTION_HISTORY) return e;
    color_t us = pos->side_to_move;
    int correction = s->pawn_correction[us][pawn_correction_slot(pos)]
                   + s->material_correction[us][material_correction_slot(pos)];
    e += correction / (2 * CORRECTION_GRAIN);
    return e < -MATE_BOUND + 1 ? -MATE_BOUND + 1 : e > MATE_BOUND - 1 ? MATE_BOUND - 1 : e;
}

// A search of depth d found score where the corrected evaluation said eval:
// both tables move towards the difference, with the gravity that bounds them.
void update_correction(searcher_t* s, const position_t* pos, int eval, int score, int depth)
{
    if (!CORRECTION_HISTORY) return;
    int step = (score - eval) * CORRECTION_GRAIN * depth / CORRECTION_DEPTH_DIVISOR;
    step = step < -CORRECTION_STEP_MAX ? -CORRECTION_STEP_MAX : step > CORRECTION_STEP_MAX ? CORRECTION_STEP_MAX : step;
    color_t us = pos->side_to_move;
    for (int16_t* entry : { &s->pawn_correction[us][pawn_correction_slot(pos)],
                            &s->material_correction[us][material_correction_slot(pos)] }) {
        int value = *entry;
        value += step - value * (step < 0 ? -step : step) / CORRECTION_LIMIT;
        MV_HOT_ASSERT(value >= -CORRECTION_LIMIT && value <= CORRECTION_LIMIT);
        *entry = (int16_t)value;
    }
}

inline bool stopped(const searcher_t* s)
{
    return s->root->stop.load(std::memory_order_relaxed);
}

// Every few hundred microseconds: the main thread looks at the clock and the
// input, a helper makes its counts readable for the main thread's reports.
void poll(searcher_t* s)
{
    root_data_t* root = s->root;
    if (s->index == 0) {
        if (should_stop_searching(root)) root->stop.store(true, std::memory_order_relaxed);
        if (s->hooks && s->hooks->poll_input) s->hooks->poll_input(root);
    } else {
        s->published_nodes.store(s->nodes, std::memory_order_relaxed);
        s->published_qnodes.store(s->qnodes, std::memory_order_relaxed);
        s->published_tbhits.store(s->tbhits, std::memory_order_relaxed);
    }
}

// Between polls, the main thread of a timed search reads the clock alone: a
// clock reading costs a few tens of nanoseconds, while 1024 nodes of a
// sanitized build with the network take several milliseconds, more than a
// fast game's move overhead. Only the time target can stop the search here,
// so searches under node or depth limits go exactly as before.
inline void check_clock(searcher_t* s)
{
    if (should_stop_searching(s->root)) s->root->stop.store(true, std::memory_order_relaxed);
}

// Counts the node; false when it is beyond the node limit and must not be
// searched. A node limit is kept exactly. One thread counts alone and stops
// at the limit's node. Several threads with a node limit draw their nodes
// from one shared count, so that together they search exactly the limit: the
// thread that draws a number beyond it does not count the node and stops.
inline bool count_node(searcher_t* s)
{
    root_data_t* root = s->root;
    if (root->shared_node_limit) {
        uint64_t drawn = root->shared_nodes.fetch_add(1, std::memory_order_relaxed) + 1;
        if (drawn >= root->node_limit) {
            root->stop.store(true, std::memory_order_relaxed);
            if (drawn > root->node_limit) return false;
        }
    }
    uint64_t nodes = ++s->nodes;
    if (nodes == root->node_limit) root->stop.store(true, std::memory_order_relaxed);
    if ((nodes & CLOCK_MASK) == 0) {
        if ((nodes & POLL_MASK) == 0) poll(s);
        else if (s->index == 0 && root->time_target) check_clock(s);
    }
    return true;
}

// The deepest ply of the iteration, reported as "seldepth".
inline void note_ply(searcher_t* s, int ply)
{
    if (ply > s->seldepth) s->seldepth = ply;
}

inline void clear_killers(search_node_t* record)
{
    record->killers[0] = NO_MOVE;
    record->killers[1] = NO_MOVE;
}

// node.pv[ply] = move, followed by the child's line from ply + 1 with its terminator.
inline void take_line(search_node_t* node, const search_node_t* child, int ply, move_t move)
{
    node->pv[ply] = move;
    copy_line(node->pv + ply + 1, child->pv + ply + 1, MAX_SEARCH_DEPTH - ply);
}

// The side to move has a piece beside its king and pawns.
inline bool has_pieces(const position_t* pos)
{
    color_t us = pos->side_to_move;
    return pos->material_eval[us] - material_values[create_piece(us, KING)]
        != material_values[create_piece(us, PAWN)] * pos->piece_count[us][PAWN];
}

inline int min_int(int a, int b) { return a < b ? a : b; }
inline int max_int(int a, int b) { return a > b ? a : b; }

// Whether the node asks the endgame tables: they are loaded, the move into
// it was a capture or pawn move (the fifty-move counter is 0: the tables
// know nothing of moves played before), nobody may castle and enough plies
// are left; the piece count is tested last, as it costs most.
inline bool probes_tables(const searcher_t* s, const position_t* pos, int depth)
{
    const root_data_t* root = s->root;
    return root->table_pieces && pos->fifty_move_counter == 0 && !pos->castle_rights
        && depth >= root->options.syzygy_probe_depth
        && count_squares(pos->occupied[WHITE] | pos->occupied[BLACK]) <= root->table_pieces;
}

// A table's result as a score at this ply and the bound it is: a win is worth
// at least TABLE_WIN_SCORE - ply (the nearer the root, the better), a loss at
// most its negative, a draw exactly 0. With the fifty-move rule counted, a
// win or loss it turns into a draw scores 1 or -1, the draw a side would
// rather have.
inline int table_score(tb_wdl_t wdl, bool rule50, int ply, score_type_t* bound)
{
    int outcome = tablebase_outcome(wdl, rule50);
    *bound = outcome > 0 ? SCORE_LOWERBOUND : outcome < 0 ? SCORE_UPPERBOUND : SCORE_EXACT;
    if (outcome > 0) return TABLE_WIN_SCORE - ply;
    if (outcome < 0) return ply - TABLE_WIN_SCORE;
    return wdl > TB_WDL_DRAW ? 1 : wdl < TB_WDL_DRAW ? -1 : DRAW_VALUE;
}


// The enhanced search's moves of a node: all of them, scored at once.
struct enhanced_moves_t {
    move_t        moves[MAX_MOVES];
    move_picker_t picker;
};

void init_enhanced_moves(searcher_t* s, enhanced_moves_t* em, const search_node_t* node, move_t hash_move)
{
    const position_t* pos = &s->pos;
    generate_pseudo_moves(pos, em->moves);
    move_t previous = pos->prev_move;
    move_t countermove = previous && previous != NULL_MOVE
                       ? s->countermoves[get_move_piece(previous)][get_move_to(previous)] : NO_MOVE;
    init_history_picker(&em->picker, pos, node, em->moves, hash_move, s->history[pos->side_to_move], countermove,
                        &s->capture_history);
}

// The next move of a node; *score: its ordering score (the enhanced search's only).
inline move_t next_node_move(enhanced_moves_t* em, const position_t*, int* score)
{
    return next_move(&em->picker, score);
}

inline move_t next_node_move(search_moves_t* sm, const position_t* pos, int*)
{
    return next_search_move(sm, pos);
}

inline void remember_quiet(move_t* quiets, int* count, move_t move, bool quiet)
{
    if (quiet && *count < MAX_QUIETS_REMEMBERED) quiets[(*count)++] = move;
}

inline int16_t* capture_history_entry(searcher_t* s, move_t move)
{
    return &s->capture_history[get_move_piece(move)][get_move_to(move)][piece_type(get_move_capture(move))];
}

// A move caused a cutoff: a capture's capture history rises, and those of
// the captures tried before it fall.
void reward_captures(searcher_t* s, move_t move, int depth, const move_t* tried, int tried_count)
{
    int bonus = min_int(depth * depth * HISTORY_BONUS_SCALE + (depth - 1) * HISTORY_BONUS_LINEAR, HISTORY_BONUS_MAX);
    if (get_move_capture(move) != EMPTY) update_history(capture_history_entry(s, move), bonus);
    for (int k = 0; k < tried_count; ++k) update_history(capture_history_entry(s, tried[k]), -bonus);
}

// A quiet move caused a cutoff: its history rises, those of the quiet moves
// tried before it fall, and it becomes the countermove of the move before.
void reward_quiet_move(searcher_t* s, move_t move, int depth, const move_t* tried, int tried_count)
{
    const position_t* pos = &s->pos;
    auto& table = s->history[pos->side_to_move];
    int bonus = min_int(depth * depth * HISTORY_BONUS_SCALE + (depth - 1) * HISTORY_BONUS_LINEAR, HISTORY_BONUS_MAX);
    auto reward = [&](move_t m, int amount) { update_history(&table[get_move_from(m)][get_move_to(m)], amount); };
    reward(move, bonus);
    for (int k = 0; k < tried_count; ++k) reward(tried[k], -bonus);
    move_t previous = pos->prev_move;
    if (previous && previous != NULL_MOVE) s->countermoves[get_move_piece(previous)][get_move_to(previous)] = move;
}

// A pawn's step to the seventh rank (without promoting): is_extended_move's
// second case, read from the move before it is made.
inline bool pushes_to_seventh(move_t move)
{
    int rank = square_rank(get_move_to(move));
    return piece_type(get_move_piece(move)) == PAWN && !get_move_promote(move) && (rank == 1 || rank == 6);
}

} // namespace

bool is_extended_move(const position_t* pos, move_t move)
{
    if (pos->is_check) return true;
    square_t to = get_move_to(move);
    int rank = square_rank(to);
    return piece_type(pos->board[to]->piece) == PAWN && (rank == 1 || rank == 6);
}

// The node, step by step, for both kinds; the steps marked E are the enhanced
// search's alone, each in an `if constexpr` block, and the comment at every
// step's place in the code carries its number.
//  1. empty line               2. stop                     3. hopeless window
//  4. horizon: quiescence      5. count and poll           6. clear the child's killers
//  7. draw                     8. mate-distance bounds     9. probe the table
// 10. table cutoff (none in a singular test)
// 10b. endgame tables: a result that settles the window is stored and returned
// 10a. E: the corrected static evaluation; reverse futility pruning
// 11. null move (the enhanced search: its own test, reduction and verification)
// 12. internal deepening without a hash move: the classic search, at PV nodes
// 12a. E: internal reduction without a hash move instead
// 13. generate and sort (the enhanced search: all at once, by history)
// 14. search the moves, each: legality (14a. E: the excluded move left out),
//     14b. E: late-move, futility and exchange pruning, 14c. E: singular
//     extension, the check and seventh-rank extension, then the first move
//     with the full window and the others with a null window: the classic
//     late-move reduction, or 14d. E: the table's reduction; a cutoff stores
//     the killers (14e. E: the histories and the correction) and returns
// 15. no legal move?          16. store and return (16a. E: the correction)
// 17. checkmate or stalemate
template <search_kind_t KIND>
int search(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    constexpr bool ENHANCED = KIND == SEARCH_ENHANCED;
    MV_HOT_ASSERT(ply >= 1 && ply <= MAX_SEARCH_PLY && node == &s->stack[ply - 1]);
    position_t* pos = &s->pos;
    node->pv[ply] = NO_MOVE;                                                     // 1
    if (stopped(s)) return 0;                                                    // 2
    if (alpha > MATE_VALUE - 1 - ply) return alpha;                              // 3
    if (depth <= 0) return quiesce<KIND>(s, node, ply, alpha, beta, depth);      // 4
    if (ply >= MAX_SEARCH_PLY) return quiesce<KIND>(s, node, ply, alpha, beta, 0);

    if (!count_node(s)) return 0;                                                // 5
    note_ply(s, ply);
    search_node_t* child = node + 1;
    clear_killers(child);                                                        // 6
    if (is_draw(pos)) return DRAW_VALUE;                                         // 7

    int a = max_int(alpha, ply - MATE_VALUE);                                    // 8
    int b = min_int(beta, MATE_VALUE + 1 - ply);
    if (a >= b) return a;
    bool pv_node = beta - alpha > 1;

    trans_entry_t entry;                                                         // 9
    bool found = get_transposition(s->table, pos, &entry);
    move_t hash_move = found ? entry.move : NO_MOVE;

    // A node searched without one of its moves (the singular-extension test)
    // takes no cutoff, pruning or pass on the table's word and stores nothing.
    move_t excluded = ENHANCED ? node->excluded : NO_MOVE;
    if (!pv_node && found && (int)entry.depth >= depth && !excluded) {           // 10
        int t = score_from_table(entry.score, ply);
        if (table_score_settles(entry, t, a, b)) {
            // Another position may share the key, so this move is not trusted:
            // the root keeps only the legal part of a line (keep_legal_part).
            node->pv[ply] = hash_move;
            node->pv[ply + 1] = NO_MOVE;
            ++s->statistics.transposition_cutoffs[s->current_depth];
            return max_int(a, t);
        }
    }

    // A position the endgame tables know: a result that settles the window
    // (a draw, a win at or above beta, a loss at or below alpha) is stored as
    // the bound it is and ends the node; otherwise the search goes on within
    // the bound (a win raises alpha to it, a loss lowers beta), so that the
    // node's score is the table's unless its moves find better.
    if (probes_tables(s, pos, depth) && !excluded) {                            // 10b
        tb_wdl_t wdl;
        if (probe_wdl(pos, &wdl)) {
            ++s->tbhits;
            score_type_t bound;
            int v = table_score(wdl, s->root->options.syzygy_50_move_rule, ply, &bound);
            if (bound == SCORE_EXACT || (bound == SCORE_LOWERBOUND ? v >= b : v <= a)) {
                put_transposition(s->table, pos, NO_MOVE, min_int(depth + TABLE_RESULT_DEPTH_BONUS, MAX_SEARCH_PLY),
                                  score_to_table(v, ply), bound);
                return v <= a ? a : v >= b ? b : v;
            }
            if (bound == SCORE_LOWERBOUND) a = max_int(a, v);
            else b = min_int(b, v);
        }
    }

    // The enhanced search: the static evaluation, for the pruning steps,
    // and reverse futility pruning: far enough above beta near the horizon,
    // a node is taken to hold it without a search.
    int eval = 0;
    if constexpr (ENHANCED) {                                                    // 10a
        eval = pos->is_check ? -INFINITE_SCORE : corrected_eval(s, pos);
        if (!pv_node && !pos->is_check && !excluded && depth <= REVERSE_FUTILITY_DEPTH
            && eval - REVERSE_FUTILITY_MARGIN * depth >= b && b < MATE_BOUND
            && b > -MATE_BOUND)
            return b;
    }

    undo_record_t undo;
    // The enhanced search passes only from an evaluation at beta or above,
    // reduces more the deeper it is and the further the evaluation is above
    // beta, and verifies a null-move cutoff only far from the horizon.
    bool null_move = depth != 1 && !pv_node && pos->prev_move != NULL_MOVE && !excluded;   // 11
    if constexpr (ENHANCED) null_move = null_move && !node->verifying && eval >= b;
    else null_move = null_move && evaluate(pos) + NULL_MOVE_MARGIN >= b;
    if (null_move && !pos->is_check && has_pieces(pos) && b < MATE_BOUND) {   // passing proves nothing about a mate
        do_nullmove(pos, &undo);
        int r = NULL_MOVE_REDUCTION;
        if constexpr (ENHANCED)
            r += depth / NULL_MOVE_DEPTH_DIVISOR + min_int((eval - b) / NULL_MOVE_EVAL_DIVISOR, NULL_MOVE_EVAL_PLIES);
        int reduced = depth > r ? depth - r : 0;
        int v = -search<KIND>(s, child, ply + 1, -b, 1 - b, reduced);
        undo_nullmove(pos, &undo);
        if (v >= b) {
            if constexpr (ENHANCED) {
                // The verification may not pass in its turn: it would verify nothing.
                if (depth < NULL_MOVE_VERIFY_DEPTH) return b;
                node->verifying = true;
                int verified = search<KIND>(s, node, ply, a, b, depth - r);
                node->verifying = false;
                if (verified >= b) return b;
            } else {
                if (depth <= NULL_VERIFY_REDUCTION) return b;
                if (search<KIND>(s, node, ply, a, b, depth - NULL_VERIFY_REDUCTION) >= b) return b;
            }
        }
    }

    // Without a hash move the enhanced search searches a ply shallower
    // instead of deepening first: a node the table knows nothing of is
    // seldom the one that matters.
    if constexpr (ENHANCED) {                                                    // 12a
        if (hash_move == NO_MOVE && depth >= IIR_DEPTH) --depth;
    } else {                                                                     // 12
        const search_options_t& options = s->root->options;
        if (hash_move == NO_MOVE && pv_node && options.iid_pv && depth > options.iid_pv_depth_cutoff) {
            int iid_depth = depth - options.iid_pv_reduction;
            MV_ASSERT(iid_depth > 0);
            search<KIND>(s, node, ply, a, b, iid_depth);
            hash_move = node->pv[ply];
        }
    }

    // The classic search lists its moves in stages; the enhanced one scores
    // them all at once, the quiet ones by their history.
    std::conditional_t<ENHANCED, enhanced_moves_t, search_moves_t> moves;       // 13
    int n = 0;
    if constexpr (ENHANCED) init_enhanced_moves(s, &moves, node, hash_move);
    else init_search_moves(&moves, pos, node, hash_move, ply);
    move_t quiets_tried[MAX_QUIETS_REMEMBERED];
    int quiet_count = 0;
    move_t captures_tried[MAX_QUIETS_REMEMBERED];
    int capture_count = 0;
    {
        int lmr_moves = pv_node ? LMR_PV_MOVES : LMR_NON_PV_MOVES;
        // In check most moves are illegal, and a move's test costs a full
        // attack test each: the checks are found once instead.
        bool in_check = pos->is_check;
        king_safety_t safety{};
        if (in_check) find_king_safety(pos, &safety);
        for (int i = 0;; ++i) {                                                  // 14
            int order_score = 0;
            move_t m = next_node_move(&moves, pos, &order_score);
            if (!m) break;
            if constexpr (ENHANCED)                                              // 14a
                if (m == excluded) continue;
            if (!(in_check ? is_generated_move_legal(pos, m, safety) : is_generated_move_legal(pos, m))) continue;
            ++n;
            bool quiet = get_move_capture(m) == EMPTY && !get_move_promote(m);
            // The enhanced search's pruning of late moves near the horizon,
            // never of a move that gives check (or pushes a pawn to the
            // seventh rank), nor when in check or only mated lines were found:
            bool prunable = false;
            if constexpr (ENHANCED) {                                            // 14b
                if (n > 1 && !in_check && a > -MATE_BOUND) {
                    // late-move pruning: once enough quiet moves were tried, the rest are not;
                    if (quiet && depth <= LMP_DEPTH && quiet_count >= LMP_BASE + depth * depth)
                        prunable = true;
                    // futility pruning: a quiet move cannot lift a static evaluation that far below alpha;
                    if (quiet && !pv_node && depth <= FUTILITY_DEPTH
                        && eval + FUTILITY_BASE + FUTILITY_MARGIN * depth <= a)
                        prunable = true;
                    // exchange pruning: a capture that loses more than a margin a ply by exchange.
                    if (!quiet && depth <= SEE_PRUNING_DEPTH && !get_move_promote(m) && order_score < GOOD_CAPTURE_SCORE
                        && order_score - BAD_CAPTURE_SCORE < -SEE_PRUNING_MARGIN * depth)
                        prunable = true;
                }
            }
            // A move pruned is never made: whether it gives check or pushes a
            // pawn to the seventh rank is read from this position. (The hash
            // move may be singular. The legality test has already left the
            // piece lists as making and taking back the move would, so the
            // moves of later nodes keep their order.)
            if constexpr (ENHANCED)
                if (prunable && m != hash_move && !move_gives_check(pos, m) && !pushes_to_seventh(m)) continue;
            int move_history = 0;
            if constexpr (ENHANCED)
                if (quiet) move_history = s->history[pos->side_to_move][get_move_from(m)][get_move_to(m)];
            // Singular extension: a hash move whose stored lower bound no
            // other move comes near, searched without it a little below,
            // is searched a ply deeper.
            bool singular = false;
            if constexpr (ENHANCED) {                                            // 14c
                if (m == hash_move && !excluded && depth >= SINGULAR_DEPTH && ply > 1
                    && entry.score_type != SCORE_UPPERBOUND && (int)entry.depth >= depth - SINGULAR_TABLE_DEPTH) {
                    int t = score_from_table(entry.score, ply);
                    if (t > -MATE_BOUND && t < MATE_BOUND) {
                        int singular_beta = t - SINGULAR_MARGIN * depth;
                        node->excluded = m;
                        int v = search<KIND>(s, node, ply, singular_beta - 1, singular_beta, (depth - 1) / 2);
                        node->excluded = NO_MOVE;
                        if (stopped(s)) return 0;
                        singular = v < singular_beta;
                    }
                }
            }
            if constexpr (ENHANCED)
                prefetch_transposition_key(s->table, key_after_move(pos, m));   // the child probes the table first of all
            do_move(pos, m, &undo);
            int ext = is_extended_move(pos, m) || singular ? 1 : 0;
            if (prunable && !ext) {
                undo_move(pos, m, &undo);
                continue;
            }
            int d = depth - 1 + ext;
            if constexpr (!ENHANCED)
                if (d > 0) prefetch_transposition(s->table, pos);
            int v;
            if (n == 1) {
                v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            } else if constexpr (ENHANCED) {                                     // 14d
                // Late quiet moves are searched shallower, by the table's
                // reduction for their depth and number, less at PV nodes, for
                // killers and for moves with a good history; a reduced move
                // that beats alpha is searched again at full depth.
                int r = 0;
                if (depth >= LMR_MIN_DEPTH && quiet && !ext && !in_check) {
                    r = reduction_table.plies[min_int(depth, MAX_SEARCH_DEPTH - 1)][min_int(n, MAX_MOVES - 1)];
                    if (pv_node) --r;
                    if (m == node->killers[0] || m == node->killers[1]) --r;
                    r -= move_history / LMR_HISTORY_DIVISOR;
                    r = max_int(0, min_int(r, d - 1));
                }
                v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d - r);
                if (v > a && r > 0) v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d);
                if (v > a && v < b) v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            } else {
                if (!ext && depth > 1 && n > lmr_moves && get_move_promote(m) != QUEEN
                    && get_move_capture(m) == EMPTY && !(m & CASTLE_FLAG)) {
                    int r = -search<KIND>(s, child, ply + 1, -a - 1, -a, depth - LMR_REDUCTION);
                    if (r <= a) {
                        undo_move(pos, m, &undo);
                        continue;
                    }
                }
                v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d);
                if (v > a) v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            }
            undo_move(pos, m, &undo);
            if (v > a) {
                take_line(node, child, ply, m);
                if (v >= b) {
                    if (quiet) update_killers(node, m);
                    if constexpr (ENHANCED) {                                    // 14e
                        if (quiet) reward_quiet_move(s, m, depth, quiets_tried, quiet_count);
                        reward_captures(s, m, depth, captures_tried, capture_count);
                    }
                    if (!excluded) put_transposition(s->table, pos, m, depth, score_to_table(b, ply), SCORE_LOWERBOUND);
                    if constexpr (ENHANCED)
                        if (!excluded && quiet && !pos->is_check && !stopped(s) && b > eval && b < MATE_BOUND)
                            update_correction(s, pos, eval, b, depth);
                    ++s->statistics.move_selection[min_int(i, MOVE_SELECTION_SLOTS - 1)];
                    node->pv[ply] = NO_MOVE;
                    return b;
                }
                a = v;
            }
            if constexpr (ENHANCED) {
                remember_quiet(quiets_tried, &quiet_count, m, quiet);
                remember_quiet(captures_tried, &capture_count, m, get_move_capture(m) != EMPTY);
            }
        }
    }

    if (n == 0) {                                                                // 15, 17
        node->pv[ply] = NO_MOVE;
        if (excluded) return a;   // the left-out move is the only one: singular
        return pos->is_check ? ply - MATE_VALUE : DRAW_VALUE;
    }
    ++s->statistics.move_selection[min_int(n - 1, MOVE_SELECTION_SLOTS - 1)];    // 16
    if (excluded) return a;
    if (a == alpha) put_transposition(s->table, pos, NO_MOVE, depth, score_to_table(a, ply), SCORE_UPPERBOUND, ENHANCED);
    else put_transposition(s->table, pos, node->pv[ply], depth, score_to_table(a, ply), SCORE_EXACT);
    if constexpr (ENHANCED) {                                                    // 16a
        // What the search found corrects the evaluation of positions like
        // this one, when it says something about the evaluation: not in
        // check, not through a capture or promotion, and an upper bound only
        // below it.
        move_t best = a == alpha ? NO_MOVE : node->pv[ply];
        bool tactical = best && (get_move_capture(best) != EMPTY || get_move_promote(best));
        if (!pos->is_check && !tactical && !stopped(s) && (a != alpha || a < eval) && a > -MATE_BOUND
            && a < MATE_BOUND)
            update_correction(s, pos, eval, a, depth);
    }
    return a;
}

namespace {

template <search_kind_t KIND>
int quiesce_body(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth);

// One move of a quiescence node: searched below, alpha and the node's line
// raised when it does better; true when it reaches beta (a cutoff).
template <search_kind_t KIND>
inline bool quiesce_move(searcher_t* s, search_node_t* node, int ply, move_t m, int* alpha, int beta, int depth)
{
    undo_record_t undo;
    if constexpr (KIND == SEARCH_ENHANCED) prefetch_transposition_key(s->table, key_after_move(&s->pos, m));
    do_move(&s->pos, m, &undo);
    int v = -quiesce<KIND>(s, node + 1, ply + 1, -beta, -*alpha, depth - 1);
    undo_move(&s->pos, m, &undo);
    if (v <= *alpha) return false;
    take_line(node, node + 1, ply, m);
    if (v >= beta) return true;
    *alpha = v;
    return false;
}

// In check nobody may stand pat and a capture may not be the way out: every
// legal move is tried, and a side without one is mated. Only so is a mate score
// that comes out of the quiescence search a proven one.
template <search_kind_t KIND>
int quiesce_evasions(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    position_t* pos = &s->pos;
    move_t moves[MAX_MOVES];
    int legal = 0;
    if (generate_pseudo_moves(pos, moves)) {
        move_picker_t picker;
        init_move_picker(&picker, pos, node, moves, NO_MOVE, ply);
        king_safety_t safety;   // every move is tested: the checks found once
        find_king_safety(pos, &safety);
        int score;
        while (move_t m = next_move(&picker, &score)) {
            if (!is_generated_move_legal(pos, m, safety)) continue;
            ++legal;
            if (quiesce_move<KIND>(s, node, ply, m, &alpha, beta, depth)) return beta;
        }
    }
    if (legal) return alpha;
    int mated = ply - MATE_VALUE;
    return mated <= alpha ? alpha : mated >= beta ? beta : mated;
}

} // namespace

// Captures only, fail-hard: stand pat on the evaluation, skip captures that
// lose material by exchange; in check within QUIESCENCE_EVASION_PLIES of the
// horizon, every evasion instead. The classic search keeps no table here; the
// enhanced one takes cutoffs from it and stores its results at depth 0 where
// no deeper entry of the position would be overwritten.
template <search_kind_t KIND>
int quiesce(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    MV_HOT_ASSERT(ply >= 1 && ply <= MAX_SEARCH_PLY && node == &s->stack[ply - 1]);
    position_t* pos = &s->pos;
    node->pv[ply] = NO_MOVE;
    if (stopped(s)) return 0;
    if (alpha > MATE_VALUE - 1 - ply) return alpha;
    if (!count_node(s)) return 0;
    note_ply(s, ply);
    ++s->qnodes;
    search_node_t* child = node + 1;
    clear_killers(child);
    if (is_draw(pos)) return DRAW_VALUE;

    // The enhanced search asks the table here too: the captures of a crowded
    // board reach the same positions in many orders.
    if constexpr (KIND == SEARCH_ENHANCED) {
        trans_entry_t entry;
        if (get_transposition(s->table, pos, &entry)) {
            int t = score_from_table(entry.score, ply);
            if (table_score_settles(entry, t, alpha, beta))
                return t <= alpha ? alpha : t >= beta ? beta : t;
            if (entry.depth > 0) return quiesce_body<KIND>(s, node, ply, alpha, beta, depth);
        }
        int v = quiesce_body<KIND>(s, node, ply, alpha, beta, depth);
        if (!stopped(s)) {
            score_type_t bound = v <= alpha ? SCORE_UPPERBOUND : v >= beta ? SCORE_LOWERBOUND : SCORE_EXACT;
            put_transposition(s->table, pos, bound == SCORE_UPPERBOUND ? NO_MOVE : node->pv[ply], 0, score_to_table(v, ply), bound, true);
        }
        return v;
    }
    return quiesce_body<KIND>(s, node, ply, alpha, beta, depth);
}

namespace {

// The quiescence node after the checks every node takes.
template <search_kind_t KIND>
int quiesce_body(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    position_t* pos = &s->pos;
    int e;
    if constexpr (KIND == SEARCH_ENHANCED) e = pos->is_check ? evaluate(pos) : corrected_eval(s, pos);
    else e = evaluate(pos);
    if (ply > QUIESCENCE_LAST_PLY) return e;
    // In check near the horizon every evasion is tried, so that a mate found
    // there is proven. Deeper, the node is one like any other (stand pat and
    // the legal captures, never a mate score of its own): evasions of
    // evasions multiply without end in a position crowded with checking
    // pieces (a depth-1 search took 33 million nodes on one).
    if (pos->is_check && depth > -QUIESCENCE_EVASION_PLIES) return quiesce_evasions<KIND>(s, node, ply, alpha, beta, depth);
    if (e > alpha) alpha = e;
    if (alpha >= beta) return beta;

    move_t moves[MAX_MOVES];
    if (!generate_pseudo_captures(pos, moves)) return alpha;
    move_picker_t picker;
    init_capture_picker(&picker, pos, moves);
    int score;
    while (move_t m = next_move(&picker, &score)) {
        if (!is_generated_move_legal(pos, m)) continue;
        // The exchange value as it is now: trying moves reorders the piece
        // lists, which can change which of equal attackers goes first, so the
        // ordering score serves only when no equal attackers competed. A
        // promotion's ordering score is no exchange value at all.
        int exchange = picked_score_settled(&picker) ? score : static_exchange_eval(pos, m);
        if (exchange < 0) continue;
        if (quiesce_move<KIND>(s, node, ply, m, &alpha, beta, depth)) return beta;
    }
    return alpha;
}

} // namespace

template int search<SEARCH_CLASSIC>(searcher_t*, search_node_t*, int, int, int, int);
template int search<SEARCH_ENHANCED>(searcher_t*, search_node_t*, int, int, int, int);
template int quiesce<SEARCH_CLASSIC>(searcher_t*, search_node_t*, int, int, int, int);
template int quiesce<SEARCH_ENHANCED>(searcher_t*, search_node_t*, int, int, int, int);
