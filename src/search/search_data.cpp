#include "search/search_data.h"

#include <cstring>

#include "search/trans_table.h"

root_data_t root_data;

void init_search_data(root_data_t* root)
{
    std::memset(root->transposition_cutoffs, 0, sizeof(root->transposition_cutoffs));
    std::memset(root->move_selection, 0, sizeof(root->move_selection));
    std::memset(root->razor_attempts, 0, sizeof(root->razor_attempts));
    std::memset(root->razor_cutoffs, 0, sizeof(root->razor_cutoffs));
    std::memset(root->root_moves, 0, sizeof(root->root_moves));
    root->best_move = NO_MOVE;
    root->best_score = 0;
    std::memset(root->pv, 0, sizeof(root->pv));
    std::memset(root->search_stack, 0, sizeof(root->search_stack));
    root->nodes_searched = 0;
    root->qnodes_searched = 0;
    root->current_depth = 0;
    root->seldepth = 0;
    root->pv_depth = 0;
    root->pv_seldepth = 0;
    root->engine_status = ENGINE_IDLE;
    init_timer(&root->timer);
    root->node_limit = 0;
    root->depth_limit = 0;
    root->time_target = 0;
    root->time_start = 0;
    root->mate_search = 0;
    root->line_count = 0;
    root->shown_count = 0;
    root->infinite = false;
    root->ponder = false;
    root->detached = false;
}

void forget_searches(root_data_t* root)
{
    init_search_data(root);
    clear_transposition_table();
    set_transposition_age(0);
}

bool should_stop_searching(root_data_t* root)
{
    if (root->engine_status == ENGINE_ABORTED) return true;
    if (!root->infinite && root->time_target && search_time_used(root) >= root->time_target) return true;
    if (root->node_limit && root->nodes_searched >= root->node_limit) return true;
    return false;
}

int search_time_used(root_data_t* root)
{
    return elapsed_time(&root->timer) - root->time_start;
}
