// The threaded search: fixed-depth searches with two to four threads, node
// limits shared by the threads, a stop from another thread in the middle of a
// search, thread counts changed between searches, and one thread searching
// the same tree as an engine that never had helpers (with the network too). CI runs these under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "frontend/uci_options.h"
#include "search/search.h"
#include "search/search_fixture.h"
#include "search/threads.h"

namespace {

const char* const POSITIONS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",   // mate in one
};

// Sets up test_engine().root_data for a silent search of fen with the given limits.
void prepare(const char* fen, int depth, uint64_t node_limit = 0)
{
    load(&test_engine().root_data.root_pos, fen);
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    set_transposition_age(&test_engine().table, generation_limit - 1);
    test_engine().root_data.depth_limit = depth;
    test_engine().root_data.node_limit = node_limit;
}

// The result must be one the root offers, with a line of legal moves.
void expect_sound_result(const char* fen)
{
    move_t legal[MAX_MOVES];
    int count = generate_legal_moves(&test_engine().root_data.root_pos, legal);
    ASSERT_GT(count, 0) << fen;
    EXPECT_NE(std::find(legal, legal + count, test_engine().root_data.best_move), legal + count) << fen;
    EXPECT_EQ(test_engine().root_data.pv[0], test_engine().root_data.best_move) << fen;
    EXPECT_LT(std::abs(test_engine().root_data.best_score), MATE_VALUE) << fen;
    position_t walk;
    copy_position(&walk, &test_engine().root_data.root_pos);
    undo_record_t undo;
    for (const move_t* move = test_engine().root_data.pv; *move; ++move) {
        ASSERT_TRUE(is_move_legal(&walk, *move)) << fen;
        do_move(&walk, *move, &undo);
    }
}

class Threads : public testing::Test {
protected:
    void TearDown() override { set_search_thread_count(&test_engine().threads, 1); }
};

TEST_F(Threads, FixedDepthSearchesWithTwoToFourThreads)
{
    for (int threads : { 2, 3, 4 }) {
        set_search_thread_count(&test_engine().threads, threads);
        EXPECT_EQ(search_thread_count(&test_engine().threads), threads);
        for (const char* fen : POSITIONS) {
            prepare(fen, 6);
            deepening_search(&test_engine().root_data, nullptr);
            EXPECT_EQ(test_engine().root_data.current_depth, 6) << fen << " threads " << threads;
            EXPECT_FALSE(test_engine().root_data.thinking);
            expect_sound_result(fen);
        }
        // The mate in one is found whatever the helpers did to the table.
        EXPECT_EQ(coord(test_engine().root_data.best_move), "d1d8");
        EXPECT_EQ(test_engine().root_data.best_score, MATE_VALUE - 1);
    }
}

TEST_F(Threads, HelpersAddTheirNodesToTheReports)
{
    set_search_thread_count(&test_engine().threads, 4);
    prepare(POSITIONS[1], 7);
    std::string output = printed_by([] { search_root_data(); });
    uint64_t helper_nodes = 0, helper_qnodes = 0, helper_tbhits = 0;
    helper_node_counts(&test_engine().threads, &helper_nodes, &helper_qnodes, &helper_tbhits);
    EXPECT_GT(helper_nodes, 0u);
    EXPECT_GT(test_engine().root_data.nodes_searched, helper_nodes);
    EXPECT_GT(test_engine().root_data.qnodes_searched, helper_qnodes);
    // The final report, the last before "bestmove", gives the total of all threads.
    std::vector<std::string> lines = split_lines(output);
    auto best = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bestmove ", 0) == 0; });
    ASSERT_NE(best, lines.end());
    auto report = std::find_if(std::make_reverse_iterator(best), lines.rend(),
                               [](const std::string& l) { return l.rfind("info depth 7 ", 0) == 0; });
    ASSERT_NE(report, lines.rend()) << output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*report, m, std::regex(" nodes (\\d+) qnodes (\\d+) "))) << *report;
    EXPECT_EQ(std::stoull(m[1]), test_engine().root_data.nodes_searched);
    EXPECT_EQ(std::stoull(m[2]), test_engine().root_data.qnodes_searched);
}

TEST_F(Threads, NodeLimitIsTheTotalOfAllThreadsExactly)
{
    for (int threads : { 2, 4 })
        for (uint64_t limit : { 1u, 100u, 5000u, 200000u }) {
            set_search_thread_count(&test_engine().threads, threads);
            prepare(START_FEN, 0, limit);
            deepening_search(&test_engine().root_data, nullptr);
            EXPECT_EQ(test_engine().root_data.nodes_searched, limit) << threads << " threads";
            EXPECT_NE(test_engine().root_data.best_move, NO_MOVE);
            expect_sound_result(START_FEN);
        }
}

TEST_F(Threads, StopFromAnotherThreadEndsTheSearchSoon)
{
    set_search_thread_count(&test_engine().threads, 3);
    prepare(POSITIONS[1], 0);   // no limit: only the stop ends it
    test_engine().root_data.infinite = true;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        test_engine().root_data.stop.store(true);
    });
    auto start = std::chrono::steady_clock::now();
    deepening_search(&test_engine().root_data, nullptr);
    auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_LT(test_engine().root_data.current_depth, MAX_SEARCH_DEPTH);
    expect_sound_result(POSITIONS[1]);
}

TEST_F(Threads, CountChangesBetweenSearchesAndOneThreadRepeatsItself)
{
    prepare(POSITIONS[1], 6);
    deepening_search(&test_engine().root_data, nullptr);
    uint64_t single = test_engine().root_data.nodes_searched;
    int score = test_engine().root_data.best_score;
    for (int threads : { 4, 2, 1, 3, 1 }) {
        set_search_thread_count(&test_engine().threads, threads);
        EXPECT_EQ(search_thread_count(&test_engine().threads), threads);
        prepare(POSITIONS[1], 6);
        deepening_search(&test_engine().root_data, nullptr);
        expect_sound_result(POSITIONS[1]);
        if (threads == 1) {
            // Helpers made and ended before leave nothing behind: one thread
            // counts the very nodes it counted before.
            EXPECT_EQ(test_engine().root_data.nodes_searched, single);
            EXPECT_EQ(test_engine().root_data.best_score, score);
        }
    }
}

// Each searcher follows its own position with its own accumulator stack and
// cache: four threads on the king-bucket network search soundly (and, under
// ThreadSanitizer, share nothing of it), and one thread afterwards counts
// the very nodes and score it counted before them.
TEST_F(Threads, NetworkSearchesKeepEachSearchersAccumulators)
{
    ASSERT_NE(test_engine().network, nullptr);
    ASSERT_GT(test_engine().network->king_buckets, 1);
    struct network_in_use_t {
        const network_t* before = test_engine().root_data.options.network;
        network_in_use_t() { test_engine().root_data.options.network = test_engine().network; }
        ~network_in_use_t() { test_engine().root_data.options.network = before; }
    } in_use;
    const char* fen = POSITIONS[2];   // an ending: the kings walk across their buckets
    prepare(fen, 10);
    deepening_search(&test_engine().root_data, nullptr);
    uint64_t single = test_engine().root_data.nodes_searched;
    int score = test_engine().root_data.best_score;
    EXPECT_GT(single, 20000u);
    for (int threads : { 4, 1 }) {
        set_search_thread_count(&test_engine().threads, threads);
        prepare(fen, 10);
        deepening_search(&test_engine().root_data, nullptr);
        EXPECT_EQ(test_engine().root_data.current_depth, 10) << threads;
        expect_sound_result(fen);
    }
    EXPECT_EQ(test_engine().root_data.nodes_searched, single);
    EXPECT_EQ(test_engine().root_data.best_score, score);
}

TEST_F(Threads, ThreadsOptionMakesTheHelpers)
{
    struct { const char* text; int threads; } const cases[] = {
        { "Threads value 4", 4 }, { "threads value 2", 2 },
        { "Threads value 0", 1 }, { "Threads value 257", 1 },   // out of range: the default
        { "Threads value 256", 256 }, { "Threads value 1", 1 },
    };
    for (const auto& c : cases) {
        std::string text(c.text);
        set_uci_option(text.data(), &test_engine());
        EXPECT_EQ(search_thread_count(&test_engine().threads), c.threads) << c.text;
    }
}

} // namespace
