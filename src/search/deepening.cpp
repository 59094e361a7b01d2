#include "search/deepening.h"

#include <cstdio>

#include "frontend/output.h"
#include "frontend/uci.h"
#include "eval/eval.h"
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
    return elapsed_time(&root->timer) > root->options.output_delay;
}

// Searches every root move once at the iteration's depth; false when a stop
// cut the iteration short.
bool search_root_moves(root_data_t* root)
{
    position_t* pos = &root->root_pos;
    search_node_t* child = &root->search_stack[0];
    int alpha = -INFINITE_SCORE;
    char text[MOVE_TEXT_SIZE];
    for (int i = 0; root->root_moves[i]; ++i) {
        move_t m = root->root_moves[i];
        if (show_progress(root)) {
            move_to_coord_str(m, text);
            std::printf("info currmove %s currmovenumber %d\n", text, i + 1);
        }
        undo_record_t undo;
        do_move(pos, m, &undo);
        int d = root->current_depth - 1 + (is_extended_move(pos, m) ? 1 : 0);
        int v;
        if (i == 0) {
            v = -search(pos, child, 1, -INFINITE_SCORE, -alpha, d);
        } else {
            v = -search(pos, child, 1, -alpha - 1, -alpha, d);
            if (v > alpha) {
                if (show_progress(root)) {
                    move_to_coord_str(m, text);
                    std::printf("info string fail high, research %s\n", text);
                }
                v = -search(pos, child, 1, -INFINITE_SCORE, -alpha, d);
            }
        }
        undo_move(pos, m, &undo);
        if (root->engine_status == ENGINE_ABORTED) return false;
        if (v > alpha) {
            root->best_move = m;
            root->best_score = v;
            root->pv[0] = m;
            for (int k = 1; k <= MAX_SEARCH_DEPTH; ++k)
                if (!(root->pv[k] = child->pv[k])) break;
            root->pv[MAX_SEARCH_DEPTH] = NO_MOVE;
            print_pv(root);
            alpha = v;
        }
    }
    return true;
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

void print_final_block(root_data_t* root)
{
    print_pv(root);
    std::printf("info string cutoffs ");
    for (int depth = 0; depth <= root->current_depth; ++depth)
        std::printf("%d ", root->transposition_cutoffs[depth]);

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
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(root->best_move, text);
    std::printf("bestmove %s", text);
    if (move_t reply = ponder_move(root)) {
        move_to_coord_str(reply, text);
        std::printf(" ponder %s", text);
    }
    std::printf("\n");
}

} // namespace

void deepening_search(root_data_t* root)
{
    position_t* pos = &root->root_pos;
    root->engine_status = ENGINE_THINKING;
    increment_transposition_age();
    init_timer(&root->timer);
    start_timer(&root->timer);
    if (!root->root_moves[0]) generate_legal_moves(pos, root->root_moves);

    root->best_score = -INFINITE_SCORE;
    if (root->depth_limit <= 0 || root->depth_limit > MAX_SEARCH_DEPTH) root->depth_limit = MAX_SEARCH_DEPTH;
    root->current_depth = 1;
    int last = -INFINITE_SCORE;   // the score of the last completed iteration
    while (root->current_depth <= root->depth_limit) {
        if (show_progress(root)) {
            print_transposition_stats();
            std::printf("info depth %d\n", root->current_depth);
        }
        root->best_score = -INFINITE_SCORE;
        const trans_entry_t* entry = get_transposition(pos);
        order_moves(pos, &root->search_stack[0], root->root_moves, entry ? entry->move : NO_MOVE, 0);
        if (!search_root_moves(root)) break;
        // Without a legal move the game is over: the score is its result, a
        // loss when checkmated (mate 0) and a draw when stalemated, rather than
        // the bottom of the window.
        if (!root->root_moves[0]) root->best_score = pos->is_check ? -MATE_VALUE : DRAW_VALUE;

        put_transposition_line(pos, root->pv, root->current_depth, root->best_score);
        last = root->best_score;
        ++root->current_depth;
        if (should_stop_searching(root)) break;
        // Once more than half of the target is used, another iteration would not fit.
        if (!root->infinite && root->time_target
            && root->time_target - search_time_used(root) < root->time_target / 2)
            break;
    }

    search_wait_until_released(root);   // a UCI "go infinite" or "go ponder" answers only when released
    stop_timer(&root->timer);
    --root->current_depth;
    if (last != -INFINITE_SCORE) {
        root->best_score = last;
    } else if (root->best_move == NO_MOVE && root->root_moves[0]) {
        // Stopped before any root move was searched: the move ordered first
        // and the static evaluation are all there is to report, never a loss.
        root->best_move = root->root_moves[0];
        root->pv[0] = root->best_move;
        root->pv[1] = NO_MOVE;
        root->best_score = pos->is_check ? DRAW_VALUE : full_eval(pos);
    }
    print_final_block(root);
    root->engine_status = ENGINE_IDLE;
}
