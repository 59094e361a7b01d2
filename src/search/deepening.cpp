#include "search/deepening.h"

#include <cstdint>
#include <cstdio>

#include "eval/eval.h"
#include "frontend/output.h"
#include "frontend/uci.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/move_ordering.h"
#include "search/search.h"
#include "search/trans_table.h"

namespace {

constexpr int SHOWN_SELECTION_SLOTS = MOVE_SELECTION_SLOTS - 1;   // the last slot is neither shown nor summed

// Progress lines appear only once the search has run longer than the output delay.
inline bool show_progress(root_data_t* root)
{
    return !root->detached && elapsed_time(&root->timer) > root->options.output_delay;
}

// A "go mate N" search has what it wants once the score proves a mate in N
// moves or fewer: a mate in n moves scores MATE_VALUE - (2n - 1).
inline bool mate_proven(const root_data_t* root, int score)
{
    return root->mate_search > 0 && (int64_t)score >= MATE_VALUE - (2 * (int64_t)root->mate_search - 1);
}

void print_currmove(root_data_t* root, move_t m, int number)
{
    if (!show_progress(root)) return;
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(m, text);
    std::printf("info currmove %s currmovenumber %d\n", text, number);
}

// A root move that beat the null window above `floor` is worth at least one
// more; said before its re-search, as a bound on the move alone.
void print_fail_high(root_data_t* root, move_t m, int floor)
{
    if (!show_progress(root)) return;
    move_t line[2] = { m, NO_MOVE };
    print_report(root, report_line_t{ line, root->current_depth, root->seldepth, floor + 1, SCORE_LOWERBOUND, 0 });
    if (!root->options.info_strings) return;
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(m, text);
    std::printf("info string fail high, research %s\n", text);
}

// line = m followed by the child's line, terminated.
void take_root_line(move_t* line, move_t m, const search_node_t* child)
{
    line[0] = m;
    for (int k = 1; k <= MAX_SEARCH_DEPTH; ++k)
        if (!(line[k] = child->pv[k])) break;
    line[MAX_SEARCH_DEPTH] = NO_MOVE;
}

void set_best(root_data_t* root, const move_t* line, int score)
{
    root->best_move = line[0];
    root->best_score = score;
    for (int k = 0; k <= MAX_SEARCH_DEPTH; ++k)
        if (!(root->pv[k] = line[k])) break;
    root->pv_depth = root->current_depth;
    root->pv_seldepth = root->seldepth;
}

// Searches every root move once at the iteration's depth, reporting each new
// best; false when a stop cut the iteration short. A proven mate that a
// "go mate" asked for ends the iteration at once.
bool search_root_moves(root_data_t* root)
{
    position_t* pos = &root->root_pos;
    search_node_t* child = &root->search_stack[0];
    int alpha = -INFINITE_SCORE;
    for (int i = 0; root->root_moves[i]; ++i) {
        move_t m = root->root_moves[i];
        print_currmove(root, m, i + 1);
        undo_record_t undo;
        do_move(pos, m, &undo);
        int d = root->current_depth - 1 + (is_extended_move(pos, m) ? 1 : 0);
        int v;
        if (i == 0) {
            v = -search(pos, child, 1, -INFINITE_SCORE, -alpha, d);
        } else {
            v = -search(pos, child, 1, -alpha - 1, -alpha, d);
            if (v > alpha) {
                print_fail_high(root, m, alpha);
                v = -search(pos, child, 1, -INFINITE_SCORE, -alpha, d);
            }
        }
        undo_move(pos, m, &undo);
        if (root->engine_status == ENGINE_ABORTED) return false;
        if (v > alpha) {
            move_t line[MAX_SEARCH_DEPTH + 1];
            take_root_line(line, m, child);
            set_best(root, line, v);
            print_pv(root);
            alpha = v;
            if (mate_proven(root, v)) return true;
        }
    }
    return true;
}

// Puts a line among the iteration's best `count`, kept best first; the first
// of equal scores stays ahead.
void insert_line(root_data_t* root, int count, move_t m, const search_node_t* child, int score)
{
    int at = root->line_count < count ? root->line_count++ : count - 1;
    for (; at > 0 && root->lines[at - 1].score < score; --at) root->lines[at] = root->lines[at - 1];
    root_line_t* line = &root->lines[at];
    take_root_line(line->pv, m, child);
    line->score = score;
    line->depth = root->current_depth;
    line->seldepth = root->seldepth;
}

// The search of several lines (MultiPV): every root move is searched with a
// null window at the score of the count-th best line so far, and re-searched
// for its exact score when it beats it, so that the best `count` moves end
// with exact scores. The best line also becomes the root's best, as in the
// single-line search.
bool search_root_lines(root_data_t* root, int count)
{
    position_t* pos = &root->root_pos;
    search_node_t* child = &root->search_stack[0];
    root->line_count = 0;
    for (int i = 0; root->root_moves[i]; ++i) {
        move_t m = root->root_moves[i];
        print_currmove(root, m, i + 1);
        undo_record_t undo;
        do_move(pos, m, &undo);
        int d = root->current_depth - 1 + (is_extended_move(pos, m) ? 1 : 0);
        bool full = root->line_count < count;
        int floor = full ? -INFINITE_SCORE : root->lines[count - 1].score;
        int v;
        if (full) {
            v = -search(pos, child, 1, -INFINITE_SCORE, INFINITE_SCORE, d);
        } else {
            v = -search(pos, child, 1, -floor - 1, -floor, d);
            if (v > floor) {
                print_fail_high(root, m, floor);
                v = -search(pos, child, 1, -INFINITE_SCORE, -floor, d);
            }
        }
        undo_move(pos, m, &undo);
        if (root->engine_status == ENGINE_ABORTED) return false;
        if (full || v > floor) {
            insert_line(root, count, m, child, v);
            if (root->lines[0].pv[0] == m) set_best(root, root->lines[0].pv, v);
            if (mate_proven(root, root->lines[0].score)) return true;
        }
    }
    return true;
}

void print_lines(root_data_t* root)
{
    for (int k = 0; k < root->shown_count; ++k) {
        const root_line_t& line = root->shown[k];
        print_report(root, report_line_t{ line.pv, line.depth, line.seldepth, line.score, SCORE_EXACT, k + 1 });
    }
}

// The lines of the iteration just completed become the ones reported, and
// their moves go first, in their order, in the next iteration.
void keep_lines(root_data_t* root)
{
    root->shown_count = root->line_count;
    for (int k = 0; k < root->line_count; ++k) root->shown[k] = root->lines[k];
}

void put_lines_first(root_data_t* root)
{
    move_t* moves = root->root_moves;
    for (int k = root->shown_count - 1; k >= 0; --k) {
        move_t m = root->shown[k].pv[0];
        int at = 0;
        while (moves[at] && moves[at] != m) ++at;
        if (!moves[at]) continue;
        for (; at > 0; --at) moves[at] = moves[at - 1];
        moves[0] = m;
    }
}

void print_statistics(root_data_t* root)
{
    int depth = root->pv_depth > root->current_depth ? root->pv_depth : root->current_depth;
    std::printf("info string cutoffs ");
    for (int d = 0; d <= depth; ++d) std::printf("%d ", root->transposition_cutoffs[d]);

    std::printf("\ninfo string move selection ");
    long long total = 0;
    for (int slot = 0; slot < SHOWN_SELECTION_SLOTS; ++slot) total += root->move_selection[slot];
    // With no node counted there are no shares to give: each slot shows 0.00.
    float reciprocal = total ? 1.0f / (float)total : 0.0f;
    for (int slot = 0; slot < SHOWN_SELECTION_SLOTS; ++slot)
        std::printf("%.2f ", (double)((float)root->move_selection[slot] * reciprocal));

    std::printf("\ninfo string razoring attempts/cutoffs by depth %d/%d %d/%d %d/%d\n",
                root->razor_attempts[0], root->razor_cutoffs[0], root->razor_attempts[1],
                root->razor_cutoffs[1], root->razor_attempts[2], root->razor_cutoffs[2]);
    std::printf("info string targettime %d elapsedtime %d\n", root->time_target, elapsed_time(&root->timer));
    print_transposition_stats();
}

// The reply expected to the best move, for the GUI to ponder on: the line's
// second move or, failing that, the table's move after the best move; only a
// legal one. Worked out on a copy, so the root's piece lists keep their order.
move_t ponder_move(root_data_t* root)
{
    if (root->best_move == NO_MOVE) return NO_MOVE;
    static position_t after;
    copy_position(&after, &root->root_pos);
    undo_record_t undo;
    do_move(&after, root->best_move, &undo);
    move_t reply = root->pv[0] == root->best_move ? root->pv[1] : NO_MOVE;
    if (reply == NO_MOVE)
        if (const trans_entry_t* entry = get_transposition(&after)) reply = entry->move;
    if (reply == NO_MOVE) return NO_MOVE;
    move_t legal[MAX_MOVES];
    generate_legal_moves(&after, legal);
    for (const move_t* move = legal; *move; ++move)
        if (*move == reply) return reply;
    return NO_MOVE;
}

void print_final_block(root_data_t* root, int count)
{
    if (root->detached) return;
    if (count > 1 && root->shown_count) print_lines(root);
    else print_pv(root);
    if (root->options.info_strings) print_statistics(root);
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(root->best_move, text);
    std::printf("bestmove %s", text);
    if (move_t reply = ponder_move(root)) {
        move_to_coord_str(reply, text);
        std::printf(" ponder %s", text);
    }
    std::printf("\n");
}

int count_moves(const move_t* moves)
{
    int n = 0;
    while (moves[n]) ++n;
    return n;
}

} // namespace

void deepening_search(root_data_t* root)
{
    position_t* pos = &root->root_pos;
    // Making and taking back moves can reorder the piece lists, and with them
    // the order moves are generated in; the position is put back as it came,
    // so that the next search of it repeats this one.
    position_t as_given;
    copy_position(&as_given, pos);
    root->engine_status = ENGINE_THINKING;
    increment_transposition_age();
    init_timer(&root->timer);
    start_timer(&root->timer);
    if (!root->root_moves[0]) generate_legal_moves(pos, root->root_moves);
    int count = root->options.multipv;
    if (count > count_moves(root->root_moves)) count = count_moves(root->root_moves);
    if (count > MAX_MULTIPV) count = MAX_MULTIPV;

    root->best_score = -INFINITE_SCORE;
    if (root->depth_limit <= 0 || root->depth_limit > MAX_SEARCH_DEPTH) root->depth_limit = MAX_SEARCH_DEPTH;
    root->current_depth = 1;
    int last = -INFINITE_SCORE;   // the score of the last completed iteration
    while (root->current_depth <= root->depth_limit) {
        if (show_progress(root)) {
            if (root->options.info_strings) print_transposition_stats();
            std::printf("info depth %d\n", root->current_depth);
        }
        root->best_score = -INFINITE_SCORE;
        root->seldepth = 0;
        const trans_entry_t* entry = get_transposition(pos);
        order_moves(pos, &root->search_stack[0], root->root_moves, entry ? entry->move : NO_MOVE, 0);
        if (count > 1) put_lines_first(root);
        bool completed = count > 1 ? search_root_lines(root, count) : search_root_moves(root);
        if (!completed) {
            // The line of the unfinished iteration is reported with its own
            // depth and score when one of its moves was searched; otherwise the
            // last completed iteration's stands.
            if (root->best_score == -INFINITE_SCORE) root->best_score = last;
            break;
        }
        // Without a legal move the game is over: the score is its result, a
        // loss when checkmated (mate 0) and a draw when stalemated, rather than
        // the bottom of the window.
        if (!root->root_moves[0]) {
            root->best_score = pos->is_check ? -MATE_VALUE : DRAW_VALUE;
            root->pv_depth = root->current_depth;
        }
        if (count > 1) {
            keep_lines(root);
            print_lines(root);
        }

        put_transposition_line(pos, root->pv, root->current_depth, root->best_score);
        last = root->best_score;
        ++root->current_depth;
        if (mate_proven(root, last)) break;
        if (should_stop_searching(root)) break;
        // Once more than half of the target is used, another iteration would not fit.
        if (!root->infinite && root->time_target
            && root->time_target - search_time_used(root) < root->time_target / 2)
            break;
    }

    if (!root->detached) search_wait_until_released(root);   // a UCI "go infinite" or "go ponder" answers only when released
    stop_timer(&root->timer);
    --root->current_depth;
    if (root->best_move == NO_MOVE && root->root_moves[0]) {
        // Stopped before any root move was searched: the move ordered first
        // and the static evaluation are all there is to report, never a loss.
        root->best_move = root->root_moves[0];
        root->pv[0] = root->best_move;
        root->pv[1] = NO_MOVE;
        root->best_score = pos->is_check ? DRAW_VALUE : full_eval(pos);
        root->pv_depth = 0;
    }
    if (count > 1 && root->shown_count) {
        // Several lines: the last completed iteration's are final, its best first.
        const root_line_t& top = root->shown[0];
        set_best(root, top.pv, top.score);
        root->pv_depth = top.depth;
        root->pv_seldepth = top.seldepth;
    }
    print_final_block(root, count);
    copy_position(pos, &as_given);
    root->engine_status = ENGINE_IDLE;
}
