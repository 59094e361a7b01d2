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
constexpr int      MAX_TRIED_REMEMBERED = 64;       // quiet moves (and captures) of a node whose history a cutoff lowers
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
TUNABLE(HISTORY_PRUNING_DEPTH, 3, 1, 8, 0.5, 0.002);     // quiet moves not tried up to this depth ...
TUNABLE(HISTORY_PRUNING_MARGIN, 2048, 512, 16384, 400, 0.002);   // ... when their history is below minus this a ply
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
TUNABLE(PROBCUT_DEPTH, 5, 3, 12, 1, 0.002);          // ProbCut from this depth: a capture that holds ...
TUNABLE(PROBCUT_MARGIN, 200, 50, 500, 15, 0.002);    // ... beta plus this in a quiescence search and then ...
TUNABLE(PROBCUT_REDUCTION, 4, 2, 6, 0.5, 0.002);     // ... in a search this much shallower cuts the node
TUNABLE(LMR_CHECK_PLIES, 1, 0, 3, 0.5, 0.002);       // a move that gives check: reduced this much less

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
// so the clock never changes a search under node or depth limits.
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
// know nothing of moves played before), enough plies are left and the
// tables may hold the position (no castling, few enough pieces: tested
// last, as it costs most).
inline bool probes_tables(const searcher_t* s, const position_t* pos, int depth)
{
    const root_data_t* root = s->root;
    return root->table_pieces && pos->fifty_move_counter == 0 && depth >= root->options.syzygy_probe_depth
        && tables_may_hold(pos, root->table_pieces);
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

// The exchange value, as it is now, of the capture a capture picker just
// handed out with ordering score `score`: trying moves reorders the piece
// lists, which can change which of equal attackers goes first, so the
// ordering score serves only when no equal attackers competed. A promotion's
// ordering score is no exchange value at all.
inline int picked_exchange(const move_picker_t* picker, const position_t* pos, move_t m, int score)
{
    return picked_score_settled(picker) ? score : static_exchange_eval(pos, m);
}

// The next move of a node; *score: its ordering score (the enhanced search's only).
inline move_t next_node_move(staged_moves_t* sm, const position_t* pos, int* score)
{
    return next_staged_move(sm, pos, score);
}

inline move_t next_node_move(search_moves_t* sm, const position_t* pos, int*)
{
    return next_search_move(sm, pos);
}

// Adds a move tried without a cutoff to a node's list of its kind (quiet
// moves, or captures) when it is of that kind: a later cutoff lowers their
// histories.
inline void remember_tried(move_t* tried, int* count, move_t move, bool of_the_kind)
{
    if (of_the_kind && *count < MAX_TRIED_REMEMBERED) tried[(*count)++] = move;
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
// search's alone, each in an `if constexpr` block, and each step says at its
// place in the code what it does and why:
//  1. Empty line               2. Stop                     3. Hopeless window
//  4. Horizon                  5. Count and poll           6. Clear the child's killers
//  7. Draw                     8. Mate-distance bounds     9. Probe the table
// 10. Table cutoff            10a. Endgame tables
// 10b. E: Static evaluation and reverse futility pruning
// 11. Null move               12. Internal deepening       12a. E: Internal reduction
// 12b. E: ProbCut             13. Generate and order       14. Search the moves (14a-14e within)
// 15. No legal move           16. Store and return         16a. E: Correct the evaluation
// 17. Checkmate or stalemate
template <search_kind_t KIND>
int search(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    constexpr bool ENHANCED = KIND == SEARCH_ENHANCED;
    MV_HOT_ASSERT(ply >= 1 && ply <= MAX_SEARCH_PLY && node == &s->stack[ply - 1]);
    position_t* pos = &s->pos;
    // Step 1. Empty line: the node's line is empty until a move beats alpha.
    node->pv[ply] = NO_MOVE;
    // Step 2. Stop: once the search is stopped every node returns at once,
    // and a node whose child was stopped returns at once too, storing nothing.
    if (stopped(s)) return 0;
    // Step 3. Hopeless window: not even a mate on the next ply beats alpha.
    if (alpha > MATE_VALUE - 1 - ply) return alpha;
    // Step 4. Horizon: the quiescence search settles the captures; so it does
    // at the stack's last ply, which has no record for children.
    if (depth <= 0) return quiesce<KIND>(s, node, ply, alpha, beta, depth);
    if (ply >= MAX_SEARCH_PLY) return quiesce<KIND>(s, node, ply, alpha, beta, 0);

    // Step 5. Count and poll: the node limit, the clock and the input are
    // looked at every so many nodes.
    if (!count_node(s)) return 0;
    note_ply(s, ply);
    // Step 6. Clear the child's killers: killers carry over between siblings only.
    search_node_t* child = node + 1;
    clear_killers(child);
    // Step 7. Draw: a repetition, the fifty-move rule or too little material.
    if (is_draw(pos)) return DRAW_VALUE;

    // Step 8. Mate-distance bounds: no score here can be better than a mate
    // on the next ply or worse than being mated now.
    int a = max_int(alpha, ply - MATE_VALUE);
    int b = min_int(beta, MATE_VALUE + 1 - ply);
    if (a >= b) return a;
    bool pv_node = beta - alpha > 1;

    // Step 9. Probe the table: a stored result may settle the node, and its
    // move is tried first.
    trans_entry_t entry;
    bool found = get_transposition(s->table, pos, &entry);
    move_t hash_move = found ? entry.move : NO_MOVE;

    // Step 10. Table cutoff: outside the principal variation, a result stored
    // at least as deep that settles the window is taken as it is. A node
    // searched without one of its moves (the singular-extension test) takes no
    // cutoff, pruning or pass on the table's word and stores nothing.
    move_t excluded = ENHANCED ? node->excluded : NO_MOVE;
    if (!pv_node && found && (int)entry.depth >= depth && !excluded) {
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

    // Step 10a. Endgame tables: in a position the tables know, a result that
    // settles the window (a draw, a win at or above beta, a loss at or below
    // alpha) is stored as the bound it is and ends the node; otherwise the
    // search goes on within the bound (a win raises alpha to it, a loss
    // lowers beta), so that the node's score is the table's unless its moves
    // find better.
    if (probes_tables(s, pos, depth) && !excluded) {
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

    // Step 10b. E: Static evaluation and reverse futility pruning: the
    // corrected evaluation feeds the pruning steps (the correction history
    // learns from the plain one, raw_eval), and a node near the horizon whose
    // evaluation is far enough above beta is taken to hold it without a
    // search.
    // The evaluation is improving when it is above the one two plies up (the
    // same side to move), or when that node was in check or above the first
    // ply: reverse futility then takes a ply's margin less, and a node whose
    // evaluation is not improving prunes its late quiet moves sooner and
    // reduces them more.
    int eval = 0, raw_eval = 0;
    bool improving = false;
    if constexpr (ENHANCED) {
        if (pos->is_check) eval = -INFINITE_SCORE;
        else eval = corrected_eval(&s->history, pos, raw_eval = evaluate(pos));
        node->static_eval = eval;
        improving = !pos->is_check
                 && (ply < 3 || node[-2].static_eval == -INFINITE_SCORE || eval > node[-2].static_eval);
        if (!pv_node && !pos->is_check && !excluded && depth <= REVERSE_FUTILITY_DEPTH
            && eval - REVERSE_FUTILITY_MARGIN * (depth - improving) >= b && b < MATE_BOUND
            && b > -MATE_BOUND)
            return b;
    }

    undo_record_t undo;
    // Step 11. Null move: a side that can pass and still reach beta in a
    // reduced search would reach it with a move too; never twice in a row,
    // in check, at a PV node or with only king and pawns (zugzwang), and a
    // deep cutoff is verified by a reduced search of the node itself. The
    // enhanced search passes only from an evaluation at beta or above,
    // reduces more the deeper it is and the further the evaluation is above
    // beta, and verifies a null-move cutoff only far from the horizon.
    bool null_move = depth != 1 && !pv_node && pos->prev_move != NULL_MOVE && !excluded;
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
        if (stopped(s)) return 0;
        if (v >= b) {
            if constexpr (ENHANCED) {
                // The verification may not pass in its turn: it would verify nothing.
                if (depth < NULL_MOVE_VERIFY_DEPTH) return b;
                node->verifying = true;
                int verified = search<KIND>(s, node, ply, a, b, depth - r);
                node->verifying = false;
                if (stopped(s)) return 0;
                if (verified >= b) return b;
            } else {
                if (depth <= NULL_VERIFY_REDUCTION) return b;
                int verified = search<KIND>(s, node, ply, a, b, depth - NULL_VERIFY_REDUCTION);
                if (stopped(s)) return 0;
                if (verified >= b) return b;
            }
        }
    }

    if constexpr (ENHANCED) {
        // Step 12a. E: Internal reduction: without a hash move the node is
        // searched a ply shallower instead of deepening first: a node the
        // table knows nothing of is seldom the one that matters.
        if (hash_move == NO_MOVE && depth >= IIR_DEPTH) --depth;
        // Step 12b. E: ProbCut: a good capture that holds beta plus a margin
        // in a quiescence search and then in a much shallower search would
        // hold beta at full depth too. Not when the table already says a
        // search about as deep fell short of that margin.
        int probcut_beta = b + PROBCUT_MARGIN;
        if (!pv_node && !pos->is_check && !excluded && depth >= PROBCUT_DEPTH && b > -MATE_BOUND
            && probcut_beta < MATE_BOUND
            && !(found && (int)entry.depth > depth - PROBCUT_REDUCTION
                 && score_from_table(entry.score, ply) < probcut_beta)) {
            move_t captures[MAX_MOVES];
            if (generate_pseudo_captures(pos, captures)) {
                move_picker_t picker;
                init_capture_picker(&picker, pos, captures);
                int score;
                while (move_t m = next_move(&picker, &score)) {
                    if (!is_generated_move_legal(pos, m)) continue;
                    if (picked_exchange(&picker, pos, m, score) < probcut_beta - eval) continue;
                    prefetch_transposition_key(s->table, key_after_move(pos, m));
                    do_move(pos, m, &undo);
                    int v = -quiesce<KIND>(s, child, ply + 1, -probcut_beta, 1 - probcut_beta, 0);
                    if (v >= probcut_beta)
                        v = -search<KIND>(s, child, ply + 1, -probcut_beta, 1 - probcut_beta, depth - PROBCUT_REDUCTION);
                    undo_move(pos, m, &undo);
                    if (stopped(s)) return 0;
                    if (v >= probcut_beta) {
                        put_transposition(s->table, pos, m, depth - PROBCUT_REDUCTION + 1,
                                          score_to_table(probcut_beta, ply), SCORE_LOWERBOUND);
                        return b;
                    }
                }
            }
        }
    } else {
        // Step 12. Internal deepening: a PV node without a hash move searches
        // itself shallower first, for a good first move.
        const search_options_t& options = s->root->options;
        if (hash_move == NO_MOVE && pv_node && options.iid_pv && depth > options.iid_pv_depth_cutoff) {
            int iid_depth = depth - options.iid_pv_reduction;
            MV_ASSERT(iid_depth > 0);
            search<KIND>(s, node, ply, a, b, iid_depth);
            if (stopped(s)) return 0;
            hash_move = node->pv[ply];
        }
    }

    // Step 13. Generate and order: both kinds list their moves in stages;
    // the enhanced one tries the hash move before generating anything and
    // scores the quiet moves by their history only once it reaches them.
    std::conditional_t<ENHANCED, staged_moves_t, search_moves_t> moves;
    int n = 0;
    if constexpr (ENHANCED) init_staged_moves(&moves, pos, node, hash_move, &s->history);
    else init_search_moves(&moves, pos, node, hash_move, ply);
    move_t quiets_tried[MAX_TRIED_REMEMBERED];
    int quiet_count = 0;
    move_t captures_tried[MAX_TRIED_REMEMBERED];
    int capture_count = 0;
    {
        int lmr_moves = pv_node ? LMR_PV_MOVES : LMR_NON_PV_MOVES;
        // In check most moves are illegal, and a move's test costs a full
        // attack test each: the checks are found once instead.
        bool in_check = pos->is_check;
        king_safety_t safety{};
        if (in_check) find_king_safety(pos, &safety);
        // Step 14. Search the moves, best ordered first, each legal one
        // extended when it reaches the seventh rank or (the classic search
        // only) gives check: the first with the full window, the others with
        // a null window and a re-search when they beat alpha; a move that
        // reaches beta ends the node.
        for (int i = 0;; ++i) {
            int order_score = 0;
            move_t m = next_node_move(&moves, pos, &order_score);
            if (!m) break;
            // Step 14a. E: The excluded move: the singular-extension test
            // searches the node without its hash move.
            if constexpr (ENHANCED)
                if (m == excluded) continue;
            bool quiet = get_move_capture(m) == EMPTY && !get_move_promote(m);
            // Step 14b. E: Late-move, futility, history and exchange pruning of late
            // moves near the horizon, never of a move that gives check (or
            // pushes a pawn to the seventh rank), nor when in check or only
            // mated lines were found:
            bool prunable = false;
            bool prunes_later_quiets = false;   // late-move or futility pruning: every later quiet move too
            int move_history = 0;
            if constexpr (ENHANCED) {
                if (quiet) move_history = s->history.quiet[pos->side_to_move][get_move_from(m)][get_move_to(m)];
                if (n > 0 && !in_check && a > -MATE_BOUND) {
                    // late-move pruning: once enough quiet moves were tried, the rest are not (half
                    // as many when the evaluation is not improving);
                    if (quiet && depth <= LMP_DEPTH && quiet_count >= (LMP_BASE + depth * depth) / (2 - improving))
                        prunes_later_quiets = true;
                    // futility pruning: a quiet move cannot lift a static evaluation that far below alpha;
                    if (quiet && !pv_node && depth <= FUTILITY_DEPTH
                        && eval + FUTILITY_BASE + FUTILITY_MARGIN * depth <= a)
                        prunes_later_quiets = true;
                    // history pruning: a quiet move whose history is very bad, near the horizon;
                    if (quiet && !pv_node && depth <= HISTORY_PRUNING_DEPTH && move_history < -HISTORY_PRUNING_MARGIN * depth
                        && m != node->killers[0] && m != node->killers[1])
                        prunable = true;
                    // exchange pruning: a capture that loses more than a margin a ply by exchange.
                    if (!quiet && depth <= SEE_PRUNING_DEPTH && !get_move_promote(m) && order_score < GOOD_CAPTURE_SCORE
                        && order_score - BAD_CAPTURE_SCORE < -SEE_PRUNING_MARGIN * depth)
                        prunable = true;
                    prunable = prunable || prunes_later_quiets;
                }
            }
            // A move pruned is never made, so its legality is not tested: it
            // counts as a move of the node (one legal move came before it).
            // Whether it gives check or pushes a pawn to the seventh rank is
            // read from this position. (The hash move may be singular.) Once
            // a quiet move is pruned by late-move or futility pruning every
            // later one is, unless it is one of those: their order no longer
            // matters. (History pruning is the move's own.)
            if constexpr (ENHANCED) {
                if (prunes_later_quiets) stop_ordering_quiets(&moves);
                if (prunable && m != hash_move && !move_gives_check(pos, m) && !pushes_to_seventh(m)) {
                    ++n;
                    continue;
                }
            }
            if (!(in_check ? is_generated_move_legal(pos, m, safety) : is_generated_move_legal(pos, m))) continue;
            ++n;
            // Step 14c. E: Singular extension: a hash move whose stored lower
            // bound no other move comes near, searched without it a little
            // below, is searched a ply deeper.
            bool singular = false;
            if constexpr (ENHANCED) {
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
            // The enhanced search extends no check below the root: it never
            // prunes one and reduces one less instead.
            bool gives_check = pos->is_check;
            bool extended = ENHANCED ? pushes_to_seventh(m) : is_extended_move(pos, m);
            int ext = extended || singular ? 1 : 0;
            if (prunable && !ext && !gives_check) {
                undo_move(pos, m, &undo);
                continue;
            }
            int d = depth - 1 + ext;
            if constexpr (!ENHANCED)
                if (d > 0) prefetch_transposition(s->table, pos);
            int v;
            if (n == 1) {
                v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            } else if constexpr (ENHANCED) {
                // Step 14d. E: Late-move reductions: late quiet moves are
                // searched shallower, by the table's reduction for their depth
                // and number, less at PV nodes, for checks, for killers and for
                // moves with a good history, more when the evaluation is not
                // improving; a reduced move that beats alpha is
                // searched again at full depth.
                int r = 0;
                if (depth >= LMR_MIN_DEPTH && quiet && !ext && !in_check) {
                    r = reduction_table.plies[min_int(depth, MAX_SEARCH_DEPTH - 1)][min_int(n, MAX_MOVES - 1)];
                    if (pv_node) --r;
                    if (gives_check) r -= LMR_CHECK_PLIES;
                    if (m == node->killers[0] || m == node->killers[1]) --r;
                    if (!improving) ++r;
                    r -= move_history / LMR_HISTORY_DIVISOR;
                    r = max_int(0, min_int(r, d - 1));
                }
                v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d - r);
                if (v > a && r > 0) v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d);
                if (v > a && v < b) v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            } else {
                // Late-move reduction: a late quiet move that a shallower
                // search leaves at or below alpha is not searched further.
                if (!ext && depth > 1 && n > lmr_moves && get_move_promote(m) != QUEEN
                    && get_move_capture(m) == EMPTY && !(m & CASTLE_FLAG)) {
                    int r = -search<KIND>(s, child, ply + 1, -a - 1, -a, depth - LMR_REDUCTION);
                    if (r <= a) {
                        undo_move(pos, m, &undo);
                        if (stopped(s)) return 0;
                        continue;
                    }
                }
                v = -search<KIND>(s, child, ply + 1, -a - 1, -a, d);
                if (v > a) v = -search<KIND>(s, child, ply + 1, -b, -a, d);
            }
            undo_move(pos, m, &undo);
            // A stopped child's 0 is no score: nothing after the stop may
            // raise alpha or reach the table.
            if (stopped(s)) return 0;
            if (v > a) {
                take_line(node, child, ply, m);
                if (v >= b) {
                    // A cutoff: the move becomes a killer, and is stored as a
                    // lower bound. Step 14e. E: the histories learn from it,
                    // and the correction history from its score.
                    if (quiet) update_killers(node, m);
                    if constexpr (ENHANCED) {
                        if (quiet) reward_quiet_move(&s->history, pos, m, depth, quiets_tried, quiet_count);
                        reward_captures(&s->history, m, depth, captures_tried, capture_count);
                    }
                    if (!excluded) put_transposition(s->table, pos, m, depth, score_to_table(b, ply), SCORE_LOWERBOUND);
                    if constexpr (ENHANCED)
                        if (!excluded && quiet && !pos->is_check && b > eval && b < TABLE_WIN_BOUND)
                            update_correction(&s->history, pos, raw_eval, b, depth);
                    ++s->statistics.move_selection[min_int(i, MOVE_SELECTION_SLOTS - 1)];
                    node->pv[ply] = NO_MOVE;
                    return b;
                }
                a = v;
            }
            if constexpr (ENHANCED) {
                remember_tried(quiets_tried, &quiet_count, m, quiet);
                remember_tried(captures_tried, &capture_count, m, get_move_capture(m) != EMPTY);
            }
        }
    }

    // Step 15. No legal move: step 17 gives the game's result.
    if (n == 0) {
        // Step 17. Checkmate or stalemate (nothing stored).
        node->pv[ply] = NO_MOVE;
        if (excluded) return a;   // the left-out move is the only one: singular
        return pos->is_check ? ply - MATE_VALUE : DRAW_VALUE;
    }
    // Step 16. Store and return: an upper bound when no move beat alpha, else
    // the exact score with the best move.
    ++s->statistics.move_selection[min_int(n - 1, MOVE_SELECTION_SLOTS - 1)];
    if (excluded) return a;
    if (a == alpha) put_transposition(s->table, pos, NO_MOVE, depth, score_to_table(a, ply), SCORE_UPPERBOUND, ENHANCED);
    else put_transposition(s->table, pos, node->pv[ply], depth, score_to_table(a, ply), SCORE_EXACT);
    if constexpr (ENHANCED) {
        // Step 16a. E: Correct the evaluation: what the search found corrects
        // the evaluation of positions like this one, when it says something
        // about the evaluation: not in check, not through a capture or
        // promotion, an upper bound only below the evaluation, and no proven
        // result. (A stopped search has returned before this.)
        move_t best = a == alpha ? NO_MOVE : node->pv[ply];
        bool tactical = best && (get_move_capture(best) != EMPTY || get_move_promote(best));
        if (!pos->is_check && !tactical && (a != alpha || a < eval) && a > -TABLE_WIN_BOUND && a < TABLE_WIN_BOUND)
            update_correction(&s->history, pos, raw_eval, a, depth);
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
    if constexpr (KIND == SEARCH_ENHANCED) e = pos->is_check ? evaluate(pos) : corrected_eval(&s->history, pos, evaluate(pos));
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

    if constexpr (KIND == SEARCH_ENHANCED) {
        // The exchange value and the legality only of a capture reached; a
        // capture that takes at least what it risks cannot lose by exchange.
        capture_moves_t captures;
        init_capture_moves(&captures, pos);
        while (move_t m = next_capture_move(&captures)) {
            bool safe = !get_move_promote(m)
                     && material_values[get_move_capture(m)] >= material_values[get_move_piece(m)];
            if (!safe && static_exchange_eval(pos, m) < 0) continue;
            if (!is_generated_move_legal(pos, m)) continue;
            if (quiesce_move<KIND>(s, node, ply, m, &alpha, beta, depth)) return beta;
        }
        return alpha;
    }
    move_t moves[MAX_MOVES];
    if (!generate_pseudo_captures(pos, moves)) return alpha;
    move_picker_t picker;
    init_capture_picker(&picker, pos, moves);
    int score;
    while (move_t m = next_move(&picker, &score)) {
        if (!is_generated_move_legal(pos, m)) continue;
        if (picked_exchange(&picker, pos, m, score) < 0) continue;
        if (quiesce_move<KIND>(s, node, ply, m, &alpha, beta, depth)) return beta;
    }
    return alpha;
}

} // namespace

template int search<SEARCH_CLASSIC>(searcher_t*, search_node_t*, int, int, int, int);
template int search<SEARCH_ENHANCED>(searcher_t*, search_node_t*, int, int, int, int);
template int quiesce<SEARCH_CLASSIC>(searcher_t*, search_node_t*, int, int, int, int);
template int quiesce<SEARCH_ENHANCED>(searcher_t*, search_node_t*, int, int, int, int);
