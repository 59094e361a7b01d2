// The search's helper threads (lazy SMP; what the helpers search is
// search/deepening.h's business).
//
// A search with N threads runs on the caller's thread (the main thread) and
// N - 1 helpers. The helpers are created by set_search_thread_count, before
// any search that needs them, and wait between searches; no thread is made
// or ended by a search. start_helpers sets each helper's searcher to the
// search's root (a copy of the position and the root moves) and wakes them;
// each runs helper_search until the search's stop flag is set or its last
// depth is done. finish_helpers waits until every helper has stopped, so
// that all the counts are final and the next search may begin.
//
// With one thread there are no helpers: the search is the single-threaded
// one, node for node. A node limit with several threads is the total of all
// threads' nodes (see count_node in search.cpp): the search stops when the
// threads together have searched exactly that many.
#pragma once

#include <cstdint>

#include "search/search_data.h"

void set_search_thread_count(int count);   // 1 .. MAX_SEARCH_THREADS; only between searches
int  search_thread_count();
void start_helpers(root_data_t* root);      // the root's position, moves and limits are set
void finish_helpers();                      // after the stop flag is set: waits for every helper
void helper_node_counts(uint64_t* nodes, uint64_t* qnodes);   // the helpers' counts so far, summed
// The k-th helper's searcher (0 .. search_thread_count() - 2), for the main
// thread to read the helpers' results once finish_helpers has returned.
const searcher_t* helper_searcher(int k);
