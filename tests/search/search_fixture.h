// Helpers shared by the exchange, ordering, notation and search tests: loading
// a position, naming moves by their coordinate text, capturing what a function
// prints, and running a whole search on the shared search record from a clean
// state so that results do not depend on the tests run before.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/record_check.h"
#include "frontend/moorvantle.h"
#include "../test_engine.h"
#include "frontend/search_input.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/search_data.h"
#include "search/threads.h"
#include "search/trans_table.h"

inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Searches test_engine().root_data as the console's "search" does: the front end's reports,
// and input that never stops a search with a depth.
inline void search_root_data()
{
    search_hooks_t hooks = front_end_search_hooks({ false, false });
    deepening_search(&test_engine().root_data, &hooks);
}

// The table's entry for pos, or nullptr on a miss; the entry stays valid until
// the next call.
inline const trans_entry_t* probe_table(const position_t* pos)
{
    static trans_entry_t entry;
    return get_transposition(&test_engine().table, pos, &entry) ? &entry : nullptr;
}

// Searches fen to `depth` iterations from an empty table in generation 0, as
// the console's "search" does (no time limit); returns what was printed.
// `moves` are played first, so they enter the key history as a game's moves do.
inline std::string run_search(const char* fen, int depth, uint64_t node_limit = 0,
                              const std::vector<const char*>& moves = {})
{
    load(&test_engine().root_data.root_pos, fen);
    undo_record_t undo;
    for (const char* text : moves) do_move(&test_engine().root_data.root_pos, find_move(&test_engine().root_data.root_pos, text), &undo);
    init_search_data(&test_engine().root_data);
    forget_search_memory(&test_engine());   // no history learnt by the searches before
    set_search_thread_count(&test_engine().threads, 1);   // an option test before may have set more
    clear_transposition_table(&test_engine().table);
    set_transposition_age(&test_engine().table, generation_limit - 1);   // the search advances it to 0
    test_engine().root_data.infinite = true;
    test_engine().root_data.depth_limit = depth;
    test_engine().root_data.node_limit = node_limit;
    return printed_by([] { search_root_data(); });
}
