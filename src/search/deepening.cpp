#include "search/deepening.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "board/assertions.h"
#include "eval/eval.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "search/move_ordering.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/tuning.h"

namespace {

// Helpers skip depths in cycles of their own: helper i searches depth d
// unless ((d + SKIP_PHASE[k]) / SKIP_SIZE[k]) is odd, k = (i - 1) % SKIP_PATTERNS.
constexpr int SKIP_PATTERNS = 20;
constexpr int SKIP_SIZE[SKIP_PATTERNS]  = { 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4 };
constexpr int SKIP_PHASE[SKIP_PATTERNS] = { 0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7 };
// The enhanced search's helpers: every other one searches this many plies
// deeper than the main thread; the vote's weight of a thread is its depth
// times its score above the worst vote plus VOTE_SCORE_BASE.
TUNABLE(HELPER_LEAD, 1, 0, 4, 0.5, 0.002);
TUNABLE(VOTE_SCORE_BASE, 20, 0, 200, 5, 0.002);

// The enhanced search's root window: from this iteration on, while the last
// score is no mate, ASPIRATION_WINDOW either side of it, doubled on a fail,
// the full window once the doubling passes ASPIRATION_LIMIT.
TUNABLE(ASPIRATION_MIN_DEPTH, 5, 1, 12, 1, 0.002);
TUNABLE(ASPIRATION_WINDOW, 24, 5, 100, 3, 0.002);
TUNABLE(ASPIRATION_LIMIT, 1000, 100, 5000, 100, 0.002);
constexpr int ASPIRATION_MAX_SCORE = 10000;
// The enhanced search's soft target in percent, by the iterations the best
// move has stayed the same; SCORE_DROP_PERCENT of it when the score fell by
// more than SCORE_DROP in the last iteration. The hard limit stops the search
// whatever these say.
constexpr int STABILITY_STEPS = 5;
constexpr int STABILITY_PERCENT[STABILITY_STEPS] = { 150, 120, 100, 80, 65 };
TUNABLE(SCORE_DROP, 25, 5, 150, 4, 0.002);
TUNABLE(SCORE_DROP_PERCENT, 140, 100, 300, 8, 0.002);

// Whether an iteration at this depth starts with a window around the last
// score (the enhanced search): from ASPIRATION_MIN_DEPTH on, while that
// score is no mate.
inline bool aspiration_applies(int depth, int last)
{
    return depth >= ASPIRATION_MIN_DEPTH && last > -ASPIRATION_MAX_SCORE && last < ASPIRATION_MAX_SCORE;
}

inline bool stopped(const root_data_t* root)
{
    return root->stop.load(std::memory_order_relaxed);
}

inline bool is_main(const searcher_t* s) { return s->index == 0; }

// A "go mate N" search has what it wants once the score proves a mate in N
// moves or fewer: a mate in n moves scores MATE_VALUE - (2n - 1).
inline bool mate_proven(const root_data_t* root, int score)
{
    return root->mate_search > 0 && (int64_t)score >= MATE_VALUE - (2 * (int64_t)root->mate_search - 1);
}

// The nodes of every thread into the root's totals, for a report.
void count_all_nodes(searcher_t* s)
{
    uint64_t nodes = 0, qnodes = 0, tbhits = 0;
    helper_node_counts(s->root->threads, &nodes, &qnodes, &tbhits);
    s->root->nodes_searched = s->nodes + nodes;
    s->root->qnodes_searched = s->qnodes + qnodes;
    s->root->tbhits = s->tbhits + tbhits;
}

void report_currmove(searcher_t* s, move_t m, int number)
{
    if (!s->hooks || !s->hooks->root_move_started) return;
    s->hooks->root_move_started(s->root, m, number, s->current_depth);
}

void report_fail_high(searcher_t* s, move_t m, int floor)
{
    if (!s->hooks || !s->hooks->root_move_failed_high) return;
    count_all_nodes(s);
    s->hooks->root_move_failed_high(s->root, m, floor, s->current_depth, s->seldepth);
}

void report_best(searcher_t* s)
{
    if (!s->hooks || !s->hooks->best_line_changed) return;
    count_all_nodes(s);
    s->hooks->best_line_changed(s->root);
}

// line = m followed by the child's line, terminated.
void take_root_line(move_t* line, move_t m, const search_node_t* child)
{
    line[0] = m;
    copy_line(line + 1, child->pv + 1, MAX_SEARCH_DEPTH);
}

// Cuts a line from the root at its first move that is not legal where it
// stands. Worked out on a copy of the root.
void keep_legal_part(const position_t* root_pos, move_t* line)
{
    position_t walk;
    copy_position(&walk, root_pos);
    undo_record_t undo;
    for (int k = 0; line[k]; ++k) {
        if (!is_listed_legal_move(&walk, line[k])) {
            line[k] = NO_MOVE;
            return;
        }
        do_move(&walk, line[k], &undo);
    }
}

void set_best(searcher_t* s, const move_t* line, int score)
{
    root_data_t* root = s->root;
    root->best_move = line[0];
    root->best_score = score;
    copy_line(root->pv, line);
    root->pv_depth = s->current_depth;
    root->pv_seldepth = s->seldepth;
}

// One root move, the number-th, searched at the iteration's depth: with the
// window floor .. ceiling when `full`, else with a null window at `floor` and,
// when it beats floor, again with the window floor .. ceiling (a fail high,
// reported).
int search_root_move(searcher_t* s, move_t m, int number, bool full, int floor, int ceiling)
{
    position_t* pos = &s->pos;
    search_node_t* child = &s->stack[0];
    report_currmove(s, m, number);
    undo_record_t undo;
    do_move(pos, m, &undo);
    int d = s->current_depth - 1 + (is_extended_move(pos, m) ? 1 : 0);
    // The search's kind is chosen here, once per root move.
    auto below = s->root->options.search_kind == SEARCH_ENHANCED ? search<SEARCH_ENHANCED> : search<SEARCH_CLASSIC>;
    int v;
    if (full) {
        v = -below(s, child, 1, -ceiling, -floor, d);
    } else {
        v = -below(s, child, 1, -floor - 1, -floor, d);
        if (v > floor) {
            report_fail_high(s, m, floor);
            v = -below(s, child, 1, -ceiling, -floor, d);
        }
    }
    undo_move(pos, m, &undo);
    return v;
}

// Searches every root move once at the iteration's depth within the window
// floor .. ceiling (the full one in the classic search); the main thread
// reports and keeps each new best. A move that reaches the ceiling ends the
// iteration as a fail high: it is kept as the best, reported as a lower bound
// and put first. *score: the best score, floor when no move beat it. False
// when a stop cut the iteration short. A proven mate that a "go mate" asked
// for ends the iteration at once.
bool search_root_moves(searcher_t* s, int floor = -INFINITE_SCORE, int ceiling = INFINITE_SCORE, int* score = nullptr)
{
    root_data_t* root = s->root;
    search_node_t* child = &s->stack[0];
    int alpha = floor;
    if (score) *score = floor;
    bool keep_helper_line = !is_main(s) && root->options.search_kind == SEARCH_ENHANCED;
    if (keep_helper_line) s->iteration_pv[0] = NO_MOVE;
    for (int i = 0; s->root_moves[i]; ++i) {
        move_t m = s->root_moves[i];
        int v = search_root_move(s, m, i + 1, i == 0, alpha, ceiling);
        if (stopped(root)) return false;
        if (v > alpha) {
            alpha = v;
            if (score) *score = v;
            if (v >= ceiling) {
                for (int k = i; k > 0; --k) s->root_moves[k] = s->root_moves[k - 1];
                s->root_moves[0] = m;
            }
            if (!is_main(s)) {
                if (keep_helper_line && v < ceiling) {
                    take_root_line(s->iteration_pv, m, child);
                    keep_legal_part(&root->root_pos, s->iteration_pv);
                    s->iteration_seldepth = s->seldepth;
                }
                if (v >= ceiling) return true;
                continue;
            }
            move_t line[MAX_SEARCH_DEPTH + 1];
            take_root_line(line, m, child);
            keep_legal_part(&root->root_pos, line);
            set_best(s, line, v);
            if (v >= ceiling) {
                report_fail_high(s, m, ceiling - 1);
                return true;
            }
            report_best(s);
            if (mate_proven(root, v)) return true;
        }
    }
    return true;
}

// The enhanced search's iteration: a window of ASPIRATION_WINDOW around the
// last iteration's score, widened on the side that failed, twice as far each
// time, until the score falls inside. False when a stop cut it short.
// *result: the iteration's score.
bool search_root_window(searcher_t* s, int center, int* result = nullptr)
{
    int delta = ASPIRATION_WINDOW;
    int floor = center - delta, ceiling = center + delta;
    for (;;) {
        int score;
        if (!search_root_moves(s, floor, ceiling, &score)) return false;
        if (result) *result = score;
        if (mate_proven(s->root, score)) return true;
        if (score > floor && score < ceiling) return true;
        // A side already open to the end cannot widen: a root without a legal
        // move scores -INFINITE_SCORE whatever the window.
        if ((score <= floor && floor == -INFINITE_SCORE) || (score >= ceiling && ceiling == INFINITE_SCORE)) return true;
        delta *= 2;
        if (score <= floor) floor = delta > ASPIRATION_LIMIT ? -INFINITE_SCORE : center - delta;
        else ceiling = delta > ASPIRATION_LIMIT ? INFINITE_SCORE : center + delta;
    }
}

// Puts a line among the iteration's best `count`, kept best first; the first
// of equal scores stays ahead.
void insert_line(searcher_t* s, int count, move_t m, const search_node_t* child, int score)
{
    root_data_t* root = s->root;
    int at = root->line_count < count ? root->line_count++ : count - 1;
    for (; at > 0 && root->lines[at - 1].score < score; --at) root->lines[at] = root->lines[at - 1];
    root_line_t* line = &root->lines[at];
    take_root_line(line->pv, m, child);
    keep_legal_part(&root->root_pos, line->pv);
    line->score = score;
    line->depth = s->current_depth;
    line->seldepth = s->seldepth;
}

// The search of several lines (MultiPV), main thread only: every root move is
// searched with a null window at the score of the count-th best line so far,
// and re-searched for its exact score when it beats it, so that the best
// `count` moves end with exact scores. The best line also becomes the root's
// best, as in the single-line search.
bool search_root_lines(searcher_t* s, int count)
{
    root_data_t* root = s->root;
    search_node_t* child = &s->stack[0];
    root->line_count = 0;
    for (int i = 0; s->root_moves[i]; ++i) {
        move_t m = s->root_moves[i];
        bool full = root->line_count < count;
        int floor = full ? -INFINITE_SCORE : root->lines[count - 1].score;
        int v = search_root_move(s, m, i + 1, full, floor, INFINITE_SCORE);
        if (stopped(root)) return false;
        if (full || v > floor) {
            insert_line(s, count, m, child, v);
            if (root->lines[0].pv[0] == m) set_best(s, root->lines[0].pv, v);
            if (mate_proven(root, root->lines[0].score)) return true;
        }
    }
    return true;
}

// The lines of the iteration just completed become the ones reported, and
// their moves go first, in their order, in the next iteration.
void keep_lines(root_data_t* root)
{
    root->shown_count = root->line_count;
    for (int k = 0; k < root->line_count; ++k) root->shown[k] = root->lines[k];
}

void put_lines_first(searcher_t* s)
{
    root_data_t* root = s->root;
    move_t* moves = s->root_moves;
    for (int k = root->shown_count - 1; k >= 0; --k) {
        move_t m = root->shown[k].pv[0];
        int at = 0;
        while (moves[at] && moves[at] != m) ++at;
        if (!moves[at]) continue;
        for (; at > 0; --at) moves[at] = moves[at - 1];
        moves[0] = m;
    }
}

int count_moves(const move_t* moves)
{
    int n = 0;
    while (moves[n]) ++n;
    return n;
}

// One iteration's root order: the table's move first, then by the ordering
// rules. The enhanced search orders by its own scale, the quiet moves by
// their history and the countermove of the game's last move, without
// killers: the root's record holds those of the replies at ply 1.
void order_root_moves(searcher_t* s)
{
    trans_entry_t entry;
    bool found = get_transposition(s->table, &s->pos, &entry);
    move_t hash_move = found ? entry.move : NO_MOVE;
    if (s->root->options.search_kind != SEARCH_ENHANCED) {
        order_moves(&s->pos, &s->stack[0], s->root_moves, hash_move, 0);
        return;
    }
    search_node_t no_killers;
    no_killers.killers[0] = no_killers.killers[1] = NO_MOVE;
    move_t listed[MAX_MOVES];
    std::memcpy(listed, s->root_moves, sizeof(listed));
    move_picker_t picker;
    init_history_picker(&picker, &s->pos, &no_killers, listed, hash_move, &s->history);
    int n = 0, score;
    while (move_t m = next_move(&picker, &score)) s->root_moves[n++] = m;
    MV_ASSERT(s->root_moves[n] == NO_MOVE);
}

inline bool helper_skips(int index, int depth)
{
    int k = (index - 1) % SKIP_PATTERNS;
    return ((depth + SKIP_PHASE[k]) / SKIP_SIZE[k]) % 2 == 1;
}

// The enhanced search's helper: its own iterative deepening with the main
// thread's aspiration windows, kept level with the main thread and, in every
// other helper, a ply deeper (HELPER_LEAD), so that the table holds deeper
// results when the main thread reaches a depth. A helper that falls behind
// jumps to the main thread's depth rather than searching what the table
// already knows. Each completed iteration's line, score and depth are kept
// for the vote.
void enhanced_helper_search(searcher_t* s)
{
    root_data_t* root = s->root;
    int lead = s->index % 2 ? HELPER_LEAD : 0;
    int last = -INFINITE_SCORE;
    for (int depth = 1; !stopped(root); ++depth) {
        int level = root->main_depth.load(std::memory_order_relaxed) + lead;
        if (depth < level) depth = level;
        if (depth > root->depth_limit) break;
        s->current_depth = depth;
        s->seldepth = 0;
        order_root_moves(s);
        int score = -INFINITE_SCORE;
        bool completed = aspiration_applies(depth, last) ? search_root_window(s, last, &score)
                                                         : search_root_moves(s, -INFINITE_SCORE, INFINITE_SCORE, &score);
        if (!completed || stopped(root)) break;
        last = score;
        if (!s->iteration_pv[0]) continue;   // no move beat the full window: nothing to vote with
        copy_line(s->completed_pv, s->iteration_pv);
        s->completed_score = score;
        s->completed_depth = depth;
        s->completed_seldepth = s->iteration_seldepth;
    }
}

// The search's answer is a completed line: one of the last iteration's root
// lines, or the line a thread voted with.
template <class Line>
void answer_with_line(root_data_t* root, const Line& line)
{
    root->best_move = line.pv[0];
    root->best_score = line.score;
    copy_line(root->pv, line.pv);
    root->pv_depth = line.depth;
    root->pv_seldepth = line.seldepth;
}

// The enhanced search's answer with helpers: a vote among the threads'
// last completed iterations (the main thread's best line as it stands, and
// the helpers that completed at least the main thread's last depth, so that
// a helper left behind overrules nothing and the answer's depth is never
// below what the main thread reported), each thread voting for its move with a weight that grows with its depth
// and with its score above the worst of the votes. A proven mate is taken
// as it is, the shortest first. The winning move is answered with the line
// of its deepest voter, the main thread's own when it is among the deepest,
// so that the last report and the best move agree.
void vote_for_move(root_data_t* root, int main_depth)
{
    struct vote_t {
        const move_t* pv;
        int score, depth, seldepth;
    };
    vote_t votes[MAX_SEARCH_THREADS];
    int count = 0;
    if (root->best_move != NO_MOVE && root->pv[0] == root->best_move)
        votes[count++] = vote_t{ root->pv, root->best_score, root->pv_depth, root->pv_seldepth };
    if (count == 0) return;
    for (int k = 0; k < search_thread_count(root->threads) - 1; ++k) {
        const searcher_t* h = helper_searcher(root->threads, k);
        if (h->completed_depth < 1 || h->completed_depth < main_depth || !h->completed_pv[0]) continue;
        votes[count++] = vote_t{ h->completed_pv, h->completed_score, h->completed_depth, h->completed_seldepth };
    }
    int worst = INFINITE_SCORE, mate = 0;
    for (int v = 0; v < count; ++v) {
        if (votes[v].score < worst) worst = votes[v].score;
        if (votes[v].score > MATE_BOUND && votes[v].score > votes[mate].score) mate = v;
    }
    int chosen = 0;
    if (votes[mate].score > MATE_BOUND) {
        chosen = mate;
    } else {
        int64_t weight[MAX_SEARCH_THREADS] = { 0 };   // by the first voter for the same move
        int best = 0;
        for (int v = 0; v < count; ++v) {
            int first = 0;
            while (votes[first].pv[0] != votes[v].pv[0]) ++first;
            weight[first] += (int64_t)(votes[v].score - worst + VOTE_SCORE_BASE) * votes[v].depth;
            if (weight[first] > weight[best]) best = first;
        }
        chosen = best;
        for (int v = 0; v < count; ++v)
            if (votes[v].pv[0] == votes[best].pv[0] && votes[v].depth > votes[chosen].depth) chosen = v;
    }
    if (chosen == 0) return;
    answer_with_line(root, votes[chosen]);
}

} // namespace

// The reply expected to the best move, for the GUI to ponder on: the line's
// second move or, failing that, the table's move after the best move; only a
// legal one.
move_t expected_reply(root_data_t* root)
{
    if (root->best_move == NO_MOVE) return NO_MOVE;
    position_t after;
    copy_position(&after, &root->root_pos);
    undo_record_t undo;
    do_move(&after, root->best_move, &undo);
    move_t reply = root->pv[0] == root->best_move ? root->pv[1] : NO_MOVE;
    trans_entry_t entry;
    if (reply == NO_MOVE && get_transposition(root->table, &after, &entry)) reply = entry.move;
    return reply != NO_MOVE && is_listed_legal_move(&after, reply) ? reply : NO_MOVE;
}

void helper_search(searcher_t* s)
{
    root_data_t* root = s->root;
    // The main thread's first iteration comes first: with more threads than
    // free cores the helpers could otherwise use up a shared node budget (or
    // the time) before it ends, and the answer would be a move never searched.
    while (!root->first_iteration_done.load(std::memory_order_acquire) && !stopped(root))
        std::this_thread::yield();
    if (root->options.search_kind == SEARCH_ENHANCED) {
        enhanced_helper_search(s);
    } else {
        for (int depth = 1; depth <= root->depth_limit && !stopped(root); ++depth) {
            if (helper_skips(s->index, depth)) continue;
            s->current_depth = depth;
            s->seldepth = 0;
            order_root_moves(s);
            search_root_moves(s);
        }
    }
    s->published_nodes.store(s->nodes, std::memory_order_relaxed);
    s->published_qnodes.store(s->qnodes, std::memory_order_relaxed);
    s->published_tbhits.store(s->tbhits, std::memory_order_relaxed);
}

namespace {

// The line a limited strength answers with, by its rule.
int pick_limited_line(root_data_t* root)
{
    int scores[MAX_MULTIPV];
    for (int k = 0; k < root->shown_count; ++k) scores[k] = root->shown[k].score;
    return pick_line(&root->strength, scores, root->shown_count, &root->strength_random);
}

// The lines a search keeps with exact scores: the "MultiPV" option's, or
// more when a limited strength chooses among several; never more than there
// are root moves.
int line_count_of(const root_data_t* root)
{
    int count = root->options.multipv;
    if (root->strength.limited && count < root->strength.lines) count = root->strength.lines;
    if (count > count_moves(root->root_moves)) count = count_moves(root->root_moves);
    if (count > MAX_MULTIPV) count = MAX_MULTIPV;
    return count;
}

// With the endgame tables loaded and the root in them, only the root moves
// that keep the tables' best result are searched, ranked by it: a win the
// surest first (a win within the fifty-move rule before one beyond it, when
// the rule does not count) and the fewest plies to the next zeroing move
// (DTZ) first, a draw the one nearest a win first, a loss the longest
// resistance first. A single line keeps, of a win, only the moves of the
// best rank, so that the game goes on to mate within the fifty-move rule
// whatever the search sees; several lines or a mate search keep every move
// of the best result, so that no line they show is lost. The result is kept
// for the reports (root_data_t::table_result). Returns the probes made: the
// table hits, one a legal move; 0 when the root is not probed.
int keep_table_moves(root_data_t* root, bool several_lines)
{
    const position_t* pos = &root->root_pos;
    if (!root->root_moves[0] || !tables_may_hold(pos, root->table_pieces)) return 0;
    bool rule50 = root->options.syzygy_50_move_rule;
    tablebase_root_move_t verdicts[MAX_MOVES];
    int count = 0;
    if (!probe_root(pos, rule50, verdicts, &count)) return 0;
    struct ranked_t {
        move_t move;
        int    outcome;
        int    rank;
    };
    ranked_t ranked[MAX_MOVES];
    int n = 0;
    for (int i = 0; root->root_moves[i]; ++i) {
        int k = 0;
        while (k < count && verdicts[k].move != root->root_moves[i]) ++k;
        if (k == count) return 0;   // a move the tables did not judge: every move stays
        const tablebase_root_move_t& v = verdicts[k];
        int outcome = tablebase_outcome(v.wdl, rule50);
        int rank = outcome > 0 ? v.wdl * 10000 - v.dtz : outcome < 0 ? v.wdl * 10000 + v.dtz : v.wdl * 10000;
        ranked[n++] = ranked_t{ v.move, outcome, rank };
    }
    std::stable_sort(ranked, ranked + n, [](const ranked_t& x, const ranked_t& y) {
        return x.outcome != y.outcome ? x.outcome > y.outcome : x.rank > y.rank;
    });
    int kept = 0;
    for (int i = 0; i < n && ranked[i].outcome == ranked[0].outcome; ++i) {
        if (ranked[0].outcome > 0 && !several_lines && ranked[i].rank != ranked[0].rank) break;
        root->root_moves[kept++] = ranked[i].move;
    }
    root->root_moves[kept] = NO_MOVE;
    root->table_result = ranked[0].outcome;
    return count;
}

// Before the first iteration: the table's layout and generation, the clock,
// the root moves, the limits, and the main searcher and the helpers set to
// work. Returns the main searcher.
searcher_t* begin_search(root_data_t* root, const search_hooks_t* hooks)
{
    use_table_layout_of(root->table, root->options.search_kind);
    root->stop.store(false, std::memory_order_relaxed);
    root->first_iteration_done.store(false, std::memory_order_relaxed);
    root->main_depth.store(1, std::memory_order_relaxed);
    root->thinking = true;
    increment_transposition_age(root->table);
    init_timer(&root->timer);
    start_timer(&root->timer);
    if (!root->root_moves[0]) generate_legal_moves(&root->root_pos, root->root_moves);
    if (root->depth_limit <= 0 || root->depth_limit > MAX_SEARCH_DEPTH) root->depth_limit = MAX_SEARCH_DEPTH;
    root->shared_node_limit = root->node_limit && search_thread_count(root->threads) > 1;
    root->shared_nodes.store(0, std::memory_order_relaxed);
    int table_limit = root->options.syzygy_probe_limit;
    root->table_pieces = tablebase_pieces() < table_limit ? tablebase_pieces() : table_limit;
    root->table_result = NO_TABLE_RESULT;
    int root_probes = keep_table_moves(root, line_count_of(root) > 1 || root->mate_search > 0);

    // The main thread searches with the pool's first searcher.
    searcher_t* main = main_searcher(root->threads);
    init_searcher(main, root, 0, hooks);
    main->tbhits = (uint64_t)root_probes;
    root->report_pos = &main->pos;
    start_helpers(root->threads, root, helper_search);
    root->best_score = -INFINITE_SCORE;
    main->current_depth = 1;
    return main;
}

// What the main thread's deepening remembers between iterations: the last
// completed one's line, score and depths, and for the enhanced search's time
// use how long the best move has stayed.
struct deepening_t {
    int    last = -INFINITE_SCORE;
    move_t last_pv[MAX_SEARCH_DEPTH + 1] = { NO_MOVE };
    int    last_depth = 0, last_seldepth = 0;
    int    before = -INFINITE_SCORE;   // the score of the iteration before the last
    move_t previous_best = NO_MOVE;
    int    stable_iterations = 0;
};

// One iteration at main->current_depth: the lines of a MultiPV search, the
// enhanced search's aspiration window, or the full window. False when a stop
// cut it short.
bool search_iteration(searcher_t* main, int count, const deepening_t* d)
{
    root_data_t* root = main->root;
    root->best_score = -INFINITE_SCORE;
    main->seldepth = 0;
    order_root_moves(main);
    if (count > 1) put_lines_first(main);
    if (count > 1) return search_root_lines(main, count);
    if (root->options.search_kind == SEARCH_ENHANCED && aspiration_applies(main->current_depth, d->last))
        return search_root_window(main, d->last);
    return search_root_moves(main);
}

// An iteration cut short: its line is reported with its own depth and score
// when one of its moves was searched; otherwise the last completed
// iteration's stands. So it does when the unfinished iteration's best is a
// loss: that its first moves are mated says nothing of the moves it did not
// reach, and only a completed iteration proves that the side to move is lost.
void keep_unfinished_iteration(root_data_t* root, const deepening_t* d)
{
    if (root->best_score != -INFINITE_SCORE && root->best_score >= -MATE_BOUND) return;
    root->best_move = d->last_pv[0];
    root->best_score = d->last;
    copy_line(root->pv, d->last_pv);
    root->pv_depth = d->last_depth;
    root->pv_seldepth = d->last_seldepth;
}

// A completed iteration: the game's result when there is no legal move, the
// lines of a MultiPV search reported, the line stored in the table and kept
// as the last completed one; the helpers may begin.
void complete_iteration(searcher_t* main, int count, deepening_t* d, const search_hooks_t* hooks)
{
    root_data_t* root = main->root;
    // Without a legal move the game is over: the score is its result, a
    // loss when checkmated (mate 0) and a draw when stalemated, rather than
    // the bottom of the window.
    if (!main->root_moves[0]) {
        root->best_score = main->pos.is_check ? -MATE_VALUE : DRAW_VALUE;
        root->pv_depth = main->current_depth;
    }
    if (count > 1) {
        keep_lines(root);
        if (hooks && hooks->lines_completed) {
            count_all_nodes(main);
            hooks->lines_completed(root);
        }
    }
    put_transposition_line(main->table, &main->pos, root->pv, main->current_depth, root->best_score);
    d->before = d->last;
    d->last = root->best_score;
    copy_line(d->last_pv, root->pv);
    d->last_depth = root->pv_depth;
    d->last_seldepth = root->pv_seldepth;
    root->first_iteration_done.store(true, std::memory_order_release);
}

// After a completed iteration (main->current_depth already the next one):
// whether the search ends here, by its aim, its stop test or its time rule.
// The enhanced search's soft target is shortened while the best move stays
// and stretched when it changed or the score fell; its fixed time a move
// ends only when the time target stops an iteration; the classic rule: once
// more than half of the time target is used, another iteration would not fit.
bool deepening_ends(searcher_t* main, deepening_t* d)
{
    root_data_t* root = main->root;
    if (mate_proven(root, d->last)) return true;
    if (should_stop_searching(root)) return true;
    if (root->fixed_time) return false;
    if (root->time_soft && !root->infinite) {
        d->stable_iterations = root->best_move == d->previous_best ? d->stable_iterations + 1 : 0;
        d->previous_best = root->best_move;
        int steps = d->stable_iterations < STABILITY_STEPS ? d->stable_iterations : STABILITY_STEPS - 1;
        int percent = STABILITY_PERCENT[steps];
        if (main->current_depth > 2 && d->last < d->before - SCORE_DROP) percent = percent * SCORE_DROP_PERCENT / 100;
        return (int64_t)search_time_used(root) * 100 >= (int64_t)root->time_soft * percent;
    }
    return !root->infinite && root->time_target && root->time_target - search_time_used(root) < root->time_target / 2;
}

// A limited strength that used its budget early thinks on for a plausible
// share of its time, as a person would, answering "stop" at once.
void think_on_at_limited_strength(root_data_t* root, const search_hooks_t* hooks)
{
    if (!root->strength.limited || !root->time_target || root->infinite || root->ponder || !hooks
        || !hooks->poll_input)
        return;
    int planned = root->time_soft ? root->time_soft : root->time_target;
    int think = (int)((int64_t)planned * root->strength.think_percent / 100);
    while (!root->stop_requested && search_time_used(root) < think) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hooks->poll_input(root);
    }
}

// The end: the helpers stopped, and the answer decided (a move even when
// nothing was searched; at several lines the last completed iteration's
// best, or a limited strength's pick; with helpers in the enhanced search
// the vote), the results and statistics final.
void finish_search(searcher_t* main, int count, const search_hooks_t* hooks)
{
    root_data_t* root = main->root;
    root->stop.store(true, std::memory_order_relaxed);
    finish_helpers(root->threads);
    stop_timer(&root->timer);
    root->current_depth = main->current_depth - 1;
    if (root->best_move == NO_MOVE && main->root_moves[0]) {
        // Stopped before any root move was searched: the move ordered first
        // and the static evaluation are all there is to report, never a loss.
        root->best_move = main->root_moves[0];
        root->pv[0] = root->best_move;
        root->pv[1] = NO_MOVE;
        root->best_score = main->pos.is_check ? DRAW_VALUE : evaluate(&main->pos);
        root->pv_depth = 0;
    }
    if (count > 1 && root->shown_count)
        answer_with_line(root, root->shown[root->strength.limited ? pick_limited_line(root) : 0]);
    else if (count == 1 && root->options.search_kind == SEARCH_ENHANCED && search_thread_count(root->threads) > 1)
        vote_for_move(root, root->current_depth);
    for (int k = 0; k < MAX_MOVES; ++k) root->root_moves[k] = main->root_moves[k];
    root->statistics = main->statistics;
    count_all_nodes(main);
    root->thinking = false;
    if (hooks && hooks->search_ended) hooks->search_ended(root);
    root->report_pos = nullptr;
}

} // namespace

void use_table_layout_of(transposition_table_t* table, search_kind_t kind)
{
    use_transposition_layout(table, kind == SEARCH_ENHANCED ? TABLE_COMPACT : TABLE_WIDE);
}

void deepening_search(root_data_t* root, const search_hooks_t* hooks)
{
    MV_ASSERT(root->threads);
    searcher_t* main = begin_search(root, hooks);
    int count = line_count_of(root);
    deepening_t d;
    while (main->current_depth <= root->depth_limit) {
        root->current_depth = main->current_depth;
        root->main_depth.store(main->current_depth, std::memory_order_relaxed);
        if (hooks && hooks->iteration_started) hooks->iteration_started(root, main->current_depth);
        if (!search_iteration(main, count, &d)) {
            keep_unfinished_iteration(root, &d);
            break;
        }
        complete_iteration(main, count, &d, hooks);
        ++main->current_depth;
        if (deepening_ends(main, &d)) break;
    }
    think_on_at_limited_strength(root, hooks);
    // A UCI "go infinite" or "go ponder" answers only when released ("stop" or
    // "ponderhit" clear these flags), whichever limit ended its thinking: the
    // stop flag a node limit sets releases nothing.
    if (hooks && hooks->wait_until_released && (root->infinite || root->ponder))
        hooks->wait_until_released(root);
    finish_search(main, count, hooks);
}
