// The searching threads of one engine (lazy SMP; what the helpers search is
// search/deepening.h's business).
//
// A pool holds every searcher of its searches: the main one, which the
// calling thread (the main thread) searches with, and one for each of N - 1
// helper threads. The helpers are created by set_search_thread_count, before
// any search that needs them, and wait between searches; no thread is made
// or ended by a search. start_helpers sets each helper's searcher to the
// search's root (a copy of the position and the root moves) and wakes them;
// each runs the work it is given (the deepening's helper_search) until the
// search's stop flag is set or its last depth is done. finish_helpers waits
// until every helper has stopped, so that all the counts are final and the
// next search may begin.
//
// With one thread there are no helpers: the search is the single-threaded
// one, the same tree. A node limit with several threads is the total of all
// threads' nodes (see count_node in search.cpp): the search stops when the
// threads together have searched exactly that many.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/search_data.h"

// One searcher and the thread that runs it; the main searcher's thread is
// whoever calls the search, so its own stays empty.
struct search_thread_t {
    searcher_t  searcher;
    std::thread thread;
};

// The searchers and what the helpers wait for. A helper sleeps until the
// search number moves on (a new search) or the pool closes.
struct thread_pool_t {
    std::mutex                                    lock;
    std::condition_variable                       wake;       // helpers wait here between searches
    std::condition_variable                       finished;   // the main thread waits here for running == 0
    std::vector<std::unique_ptr<search_thread_t>> threads;    // [0]: the main searcher; then the helpers
    uint64_t                                      search_number = 0;
    void                                        (*helper_work)(searcher_t* searcher) = nullptr;   // the search's share for a helper
    int                                           running = 0;
    bool                                          closing = false;

    ~thread_pool_t();
};

// count: 1 .. MAX_SEARCH_THREADS; only between searches. The first call makes
// the main searcher.
void set_search_thread_count(thread_pool_t* pool, int count);
int  search_thread_count(const thread_pool_t* pool);
searcher_t* main_searcher(thread_pool_t* pool);
// The root's position, moves and limits are set; each helper runs work on
// its searcher (the deepening's helper_search), so that the pool knows
// nothing of what is searched.
void start_helpers(thread_pool_t* pool, root_data_t* root, void (*work)(searcher_t* searcher));
void finish_helpers(thread_pool_t* pool);                     // after the stop flag is set: waits for every helper
// The helpers' counts so far: nodes, quiescence nodes and endgame table hits.
void helper_node_counts(thread_pool_t* pool, uint64_t* nodes, uint64_t* qnodes, uint64_t* tbhits);
// Clears the history of every searcher (search/history.h): a new game. Only
// between searches.
void clear_search_histories(thread_pool_t* pool);
// The k-th helper's searcher (0 .. search_thread_count() - 2), for the main
// thread to read the helpers' results once finish_helpers has returned.
const searcher_t* helper_searcher(thread_pool_t* pool, int k);
