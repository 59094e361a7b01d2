/*
 * Resets the shared search record and each thread's own context before a search, and answers
 * whether time is up. The root comes first: its position, moves, options and table must be in
 * place before a searcher is set up, because the searcher copies or points to them. The stop test
 * then works on the root alone, through its flag, limits and clock.
 */
#include "search/search_data.h"

#include <cstring>

// Clears moves, limits and results, so a caller fills those in afterwards. Position, options,
// strength_random, threads and table keep their values.
void init_search_data(root_data_t* root)
{
    root->statistics = search_statistics_t{};
    std::memset(root->root_moves, 0, sizeof(root->root_moves));
    root->best_move = NO_MOVE;
    root->best_score = 0;
    std::memset(root->pv, 0, sizeof(root->pv));
    root->nodes_searched = 0;
    root->qnodes_searched = 0;
    root->tbhits = 0;
    root->table_pieces = 0;
    // Zero would read as a draw by the tables, so the unprobed root needs its own value.
    root->table_result = NO_TABLE_RESULT;
    root->current_depth = 0;
    root->pv_depth = 0;
    root->pv_seldepth = 0;
    root->stop.store(false);
    root->first_iteration_done.store(false);
    root->main_depth.store(0);
    root->shared_node_limit = false;
    root->shared_nodes.store(0);
    root->thinking = false;
    root->report_pos = nullptr;
    init_timer(&root->timer);
    root->node_limit = 0;
    root->depth_limit = 0;
    root->time_target = 0;
    root->time_soft = 0;
    root->fixed_time = false;
    root->ponderhit_time_target = 0;
    root->ponderhit_time_soft = 0;
    root->time_start = 0;
    root->mate_search = 0;
    root->line_count = 0;
    root->shown_count = 0;
    root->infinite = false;
    root->ponder = false;
    root->strength = strength_plan_t{};
    root->stop_requested = false;
}

void init_searcher(searcher_t* searcher, root_data_t* root, int index, const search_hooks_t* hooks)
{
    searcher->root = root;
    searcher->table = root->table;
    searcher->hooks = hooks;
    searcher->index = index;
    copy_position(&searcher->pos, &root->root_pos);
    // Comes after the position copy, since the accumulator is attached to the searcher's own pos.
    if (root->options.network) attach_network(&searcher->accumulator, root->options.network, &searcher->pos, root->options.simd_path);
    std::memset(searcher->stack, 0, sizeof(searcher->stack));
    std::memcpy(searcher->root_moves, root->root_moves, sizeof(searcher->root_moves));
    searcher->nodes = 0;
    searcher->qnodes = 0;
    searcher->published_nodes.store(0, std::memory_order_relaxed);
    searcher->published_qnodes.store(0, std::memory_order_relaxed);
    searcher->tbhits = 0;
    searcher->published_tbhits.store(0, std::memory_order_relaxed);
    searcher->current_depth = 0;
    searcher->seldepth = 0;
    searcher->statistics = search_statistics_t{};
    // A terminator in the first slot makes the line empty; the slots behind it keep old moves.
    searcher->iteration_pv[0] = NO_MOVE;
    searcher->iteration_seldepth = 0;
    searcher->completed_pv[0] = NO_MOVE;
    searcher->completed_score = 0;
    searcher->completed_depth = 0;
    searcher->completed_seldepth = 0;
}

bool should_stop_searching(root_data_t* root)
{
    if (root->stop.load(std::memory_order_relaxed)) return true;
    // A time_target of 0 means no limit. The ponder flag is not consulted here, only infinite is.
    if (!root->infinite && root->time_target && search_time_used(root) >= root->time_target) return true;
    return false;
}

int search_time_used(root_data_t* root)
{
    // With time_start 3000 and a target of 500, the limit is reached when the timer reads 3500.
    return elapsed_time(&root->timer) - root->time_start;
}
