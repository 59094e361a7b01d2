#include "search/threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/assertions.h"
#include "search/deepening.h"
#include "search/trans_table.h"

namespace {

struct helper_t {
    searcher_t  searcher;
    std::thread thread;
};

// The helpers and what they wait for. A helper sleeps until the search
// number moves on (a new search) or the pool closes.
struct thread_pool_t {
    std::mutex                             lock;
    std::condition_variable                wake;       // helpers wait here between searches
    std::condition_variable                finished;   // the main thread waits here for running == 0
    std::vector<std::unique_ptr<helper_t>> helpers;
    uint64_t                               search_number = 0;
    int                                    running = 0;
    bool                                   closing = false;

    ~thread_pool_t() { close(); }

    void close()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        wake.notify_all();
        for (auto& helper : helpers) helper->thread.join();
        helpers.clear();
        closing = false;
    }
};

thread_pool_t pool;

void helper_loop(helper_t* helper, int index, uint64_t seen)
{
    use_transposition_counters(index);
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.wake.wait(guard, [&] { return pool.closing || pool.search_number != seen; });
        if (pool.closing) return;
        seen = pool.search_number;
        guard.unlock();
        helper_search(&helper->searcher);
        guard.lock();
        if (--pool.running == 0) pool.finished.notify_all();
    }
}

} // namespace

void set_search_thread_count(int count)
{
    MV_ASSERT(count >= 1 && count <= MAX_SEARCH_THREADS);
    if ((int)pool.helpers.size() == count - 1) return;
    pool.close();
    for (int index = 1; index < count; ++index) {
        auto helper = std::make_unique<helper_t>();
        helper->searcher.index = index;
        helper->searcher.nodes = helper->searcher.qnodes = 0;
        helper->searcher.published_nodes.store(0);
        helper->searcher.published_qnodes.store(0);
        helper->thread = std::thread(helper_loop, helper.get(), index, pool.search_number);
        pool.helpers.push_back(std::move(helper));
    }
}

int search_thread_count()
{
    return (int)pool.helpers.size() + 1;
}

void start_helpers(root_data_t* root)
{
    if (pool.helpers.empty()) return;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        for (auto& helper : pool.helpers)
            init_searcher(&helper->searcher, root, helper->searcher.index, nullptr);
        pool.running = (int)pool.helpers.size();
        ++pool.search_number;
    }
    pool.wake.notify_all();
}

void finish_helpers()
{
    if (pool.helpers.empty()) return;
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.finished.wait(guard, [] { return pool.running == 0; });
}

void helper_node_counts(uint64_t* nodes, uint64_t* qnodes)
{
    uint64_t n = 0, q = 0;
    for (auto& helper : pool.helpers) {
        n += helper->searcher.published_nodes.load(std::memory_order_relaxed);
        q += helper->searcher.published_qnodes.load(std::memory_order_relaxed);
    }
    *nodes = n;
    *qnodes = q;
}

const searcher_t* helper_searcher(int k)
{
    MV_ASSERT(k >= 0 && k < (int)pool.helpers.size());
    return &pool.helpers[k]->searcher;
}
