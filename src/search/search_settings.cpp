#include "search/search_settings.h"

#include "search/strength.h"
#include "search/timer.h"

namespace {

// The time limits while the clock counts: root->time_target (and the
// enhanced search's soft target) from "movetime", the clock or the increment.
void decide_time(root_data_t* root, const go_request_t* go)
{
    if (go->movetime_given && go->movetime != 0) {
        // The classic search keeps the move time as given; the enhanced one
        // searches all of it but the move overhead, which the GUI and the
        // pipe lose in passing the move on. An exhausted budget still answers
        // at once.
        int64_t target = go->movetime;
        if (root->options.search_kind == SEARCH_ENHANCED) {
            target -= root->options.move_overhead > 0 ? root->options.move_overhead : 0;
            root->fixed_time = true;
        }
        root->time_target = target < 1 ? 1 : (int)target;
        return;
    }
    if (go->infinite) return;
    bool white = root->root_pos.side_to_move == WHITE;
    int own_time = white ? go->wtime : go->btime;
    int own_increment = white ? go->winc : go->binc;
    bool clock_given = white ? go->wtime_given : go->btime_given;
    int overhead = root->options.move_overhead;
    if (clock_given && root->options.search_kind == SEARCH_ENHANCED) {
        time_plan_t plan = plan_move_time(own_time, own_increment, go->movestogo, overhead);
        root->time_target = plan.hard;
        root->time_soft = plan.soft;
    } else if (clock_given) {
        root->time_target = time_target_from_clock(own_time, own_increment, go->movestogo, overhead);
    } else {
        root->time_target = own_increment > 0 ? own_increment : 0;   // no clock: no limit but the increment
    }
}

} // namespace

void decide_search_settings(root_data_t* root, const search_options_t* options, const network_t* strongest,
                            const network_t* const* levels, const go_request_t* go)
{
    root->options = *options;
    root->ponder = go->ponder;
    root->infinite = go->infinite;
    root->depth_limit = go->depth_limit;
    root->node_limit = go->node_limit;
    root->mate_search = go->mate_search;

    root->strength = plan_strength(strength_elo(options->limit_strength, options->uci_elo, options->skill_level));
    bool white = root->root_pos.side_to_move == WHITE;
    if ((white ? go->wtime_given : go->btime_given) && !(go->movetime_given && go->movetime != 0))
        adapt_strength_to_clock(&root->strength, white ? go->wtime : go->btime, white ? go->winc : go->binc);
    adapt_strength_to_position(&root->strength, &root->root_pos);
    if (root->strength.limited || options->limit_strength) {
        root->options.search_kind = SEARCH_ENHANCED;
        const network_t* own = root->strength.limited && levels ? levels[root->strength.network] : nullptr;
        root->options.network = own ? own : strongest;
    }
    if (root->strength.limited && (!root->node_limit || root->node_limit > root->strength.nodes))
        root->node_limit = root->strength.nodes;

    decide_time(root, go);
    root->ponderhit_time_target = root->time_target;
    root->ponderhit_time_soft = root->time_soft;
    if (root->ponder) root->time_target = root->time_soft = 0;
}
