/*
 * Hands one search at a time to a set of sleeping threads and collects them again. The pool's
 * mutex guards the hand-over: start_helpers readies the searchers and raises search_number, each
 * helper_loop sees the new number, runs the work unlocked and counts itself out of running, and
 * finish_helpers sleeps until that count is 0. Each start_helpers needs its finish_helpers before
 * the next start.
 */
#include "search/threads.h"

#include "board/assertions.h"
#include "search/trans_table.h"

namespace {

// A helper still at work finishes it first, since closing is only looked at between searches; join
// waits for that.
void close_helpers(thread_pool_t* pool)
{
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->closing = true;
    }
    pool->wake.notify_all();
    for (size_t k = 1; k < pool->threads.size(); ++k) pool->threads[k]->thread.join();
    if (!pool->threads.empty()) pool->threads.resize(1);
    // Reset without the lock, as every helper has been joined; left true, it would make new
    // helpers return at once.
    pool->closing = false;
}

// seen is the search number when the helper was created, passed in by the creator: read here
// instead, it could already include a search started meanwhile, which the helper would then skip,
// leaving running above 0 for good.
void helper_loop(thread_pool_t* pool, search_thread_t* helper, int index, uint64_t seen)
{
    // The counter index is thread-local, so the helper must set it itself.
    use_transposition_counters(index);
    std::unique_lock<std::mutex> guard(pool->lock);
    for (;;) {
        pool->wake.wait(guard, [&] { return pool->closing || pool->search_number != seen; });
        if (pool->closing) return;
        seen = pool->search_number;
        void (*work)(searcher_t*) = pool->helper_work;
        guard.unlock();
        work(&helper->searcher);
        guard.lock();
        if (--pool->running == 0) pool->finished.notify_all();
    }
}

std::unique_ptr<search_thread_t> new_searcher(int index)
{
    auto made = std::make_unique<search_thread_t>();
    made->searcher.index = index;
    made->searcher.nodes = made->searcher.qnodes = made->searcher.tbhits = 0;
    made->searcher.published_nodes.store(0);
    made->searcher.published_qnodes.store(0);
    made->searcher.published_tbhits.store(0);
    clear_history(&made->searcher.history);
    return made;
}

} // namespace

thread_pool_t::~thread_pool_t()
{
    close_helpers(this);
}

void set_search_thread_count(thread_pool_t* pool, int count)
{
    MV_ASSERT(count >= 1 && count <= MAX_SEARCH_THREADS);
    if (pool->threads.empty()) pool->threads.push_back(new_searcher(0));
    if ((int)pool->threads.size() == count) return;
    // Any change of count replaces all helpers: going from 4 to 2 joins three and makes one new,
    // with an empty history, while the main searcher keeps its own.
    close_helpers(pool);
    for (int index = 1; index < count; ++index) {
        auto helper = new_searcher(index);
        helper->thread = std::thread(helper_loop, pool, helper.get(), index, pool->search_number);
        pool->threads.push_back(std::move(helper));
    }
}

int search_thread_count(const thread_pool_t* pool)
{
    return pool->threads.empty() ? 1 : (int)pool->threads.size();
}

searcher_t* main_searcher(thread_pool_t* pool)
{
    if (pool->threads.empty()) set_search_thread_count(pool, 1);
    return &pool->threads[0]->searcher;
}

void start_helpers(thread_pool_t* pool, root_data_t* root, void (*work)(searcher_t* searcher))
{
    if (pool->threads.size() <= 1) return;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->helper_work = work;
        for (size_t k = 1; k < pool->threads.size(); ++k) {
            searcher_t* helper = &pool->threads[k]->searcher;
            init_searcher(helper, root, helper->index, nullptr);
        }
        // With 4 threads running starts at 3, and the helper that brings it to 0 wakes the main
        // thread.
        pool->running = (int)pool->threads.size() - 1;
        ++pool->search_number;
    }
    pool->wake.notify_all();
}

void finish_helpers(thread_pool_t* pool)
{
    if (pool->threads.size() <= 1) return;
    std::unique_lock<std::mutex> guard(pool->lock);
    pool->finished.wait(guard, [pool] { return pool->running == 0; });
}

void helper_node_counts(thread_pool_t* pool, uint64_t* nodes, uint64_t* qnodes, uint64_t* tbhits)
{
    uint64_t n = 0, q = 0, t = 0;
    for (size_t k = 1; k < pool->threads.size(); ++k) {
        const searcher_t& helper = pool->threads[k]->searcher;
        n += helper.published_nodes.load(std::memory_order_relaxed);
        q += helper.published_qnodes.load(std::memory_order_relaxed);
        t += helper.published_tbhits.load(std::memory_order_relaxed);
    }
    *nodes = n;
    *qnodes = q;
    *tbhits = t;
}

void clear_search_histories(thread_pool_t* pool)
{
    for (auto& thread : pool->threads) clear_history(&thread->searcher.history);
}

const searcher_t* helper_searcher(thread_pool_t* pool, int k)
{
    MV_ASSERT(k >= 0 && k + 1 < (int)pool->threads.size());
    return &pool->threads[k + 1]->searcher;
}
