// Iterative deepening: the exact final block, the number of iterations, the
// report after a stop inside an iteration (and the loss it may not claim),
// node limits, the progress lines behind the output delay, the move-selection
// shares, and a root without moves.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "search/move_ordering.h"
#include "search/search.h"
#include "search/search_fixture.h"

namespace {

// The lines from the final report on: report, sanpv, cutoffs, move selection,
// razoring, times, hash statistics, bestmove.
std::vector<std::string> final_block(const std::string& output)
{
    std::vector<std::string> lines = split_lines(output);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("info string cutoffs ", 0) == 0 && i >= 2)
            return std::vector<std::string>(lines.begin() + (long)i - 2, lines.end());
    return {};
}

size_t count_prefix(const std::string& output, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : split_lines(output)) n += line.rfind(prefix, 0) == 0;
    return n;
}

const std::string ZERO_SHARES = "0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 ";

TEST(Deepening, FinalBlockOfADepthOneSearch)
{
    std::string output = run_search(START_FEN, 1);
    std::vector<std::string> block = final_block(output);
    ASSERT_EQ(block.size(), 8u);
    EXPECT_TRUE(std::regex_match(block[0], std::regex(
        "info depth 1 seldepth 1 score cp 50 time \\d+ nodes 21 qnodes 21 nps \\d+ hashfull 0 pv b1c3 "))) << block[0];
    EXPECT_EQ(block[1], "info string sanpv Nc3 ");
    EXPECT_EQ(block[2], "info string cutoffs 0 0 ");
    // All nodes below the root were quiescence nodes: no shares to give.
    EXPECT_EQ(block[3], "info string move selection " + ZERO_SHARES);
    EXPECT_EQ(block[4], "info string razoring attempts/cutoffs by depth 0/0 0/0 0/0");
    EXPECT_TRUE(std::regex_match(block[5], std::regex("info string targettime 0 elapsedtime \\d+"))) << block[5];
    EXPECT_EQ(block[6], "info string hash entries 262144 filled: 1 (0.00%) evictions: 0 hits: 0 (0.00%) "
                        "misses: 1 (100.00%) alpha: 0 beta: 0 exact: 1");
    EXPECT_EQ(block[7], "bestmove b1c3");
    EXPECT_EQ(output.back(), '\n');
}

TEST(Deepening, RunsExactlyTheIterationsAsked)
{
    for (int depth : { 2, 3, 5 }) {
        std::string output = run_search(START_FEN, depth);
        std::vector<std::string> block = final_block(output);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block[0].rfind("info depth " + std::to_string(depth) + " ", 0), 0u) << block[0];
        std::string cutoffs = "info string cutoffs ";
        for (int d = 0; d <= depth; ++d) cutoffs += std::to_string(test_engine().root_data.statistics.transposition_cutoffs[d]) + " ";
        EXPECT_EQ(block[2], cutoffs);
        EXPECT_EQ(std::count(block[2].begin(), block[2].end(), ' '), 4 + depth);
        EXPECT_EQ(test_engine().root_data.current_depth, depth);
        EXPECT_FALSE(test_engine().root_data.thinking);
        EXPECT_EQ(count_prefix(output, "bestmove "), 1u);
    }
}

TEST(Deepening, MoveSelectionSharesAddUpToOne)
{
    std::vector<std::string> block = final_block(run_search(START_FEN, 4));
    ASSERT_FALSE(block.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(block[3], m, std::regex("info string move selection ((\\d\\.\\d\\d ){15})")))
        << block[3];
    double sum = 0;
    for (size_t at = 0; at < block[3].size();) {
        size_t dot = block[3].find('.', at);
        if (dot == std::string::npos) break;
        sum += std::stod(block[3].substr(dot - 1, 4));
        at = dot + 1;
    }
    EXPECT_NEAR(sum, 1.0, 0.08);
}

TEST(Deepening, StopInsideAnIterationReportsTheLineWithItsOwnIteration)
{
    // The node limit falls inside an iteration. Its line is reported with the
    // iteration it came from: the unfinished one when one of its root moves
    // was searched to the end, else the last completed one.
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    for (uint64_t limit : { 20000u, 65536u }) {
        std::string stopped = run_search(fen, 0, limit);
        int completed = test_engine().root_data.current_depth;
        int depth = test_engine().root_data.pv_depth;
        int score = test_engine().root_data.best_score;
        EXPECT_GE(test_engine().root_data.nodes_searched, limit);
        EXPECT_GT(completed, 1);
        EXPECT_TRUE(depth == completed || depth == completed + 1) << depth << " " << completed;
        EXPECT_EQ(count_prefix(stopped, "bestmove "), 1u);
        std::vector<std::string> block = final_block(stopped);
        ASSERT_FALSE(block.empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(block[0], m, std::regex("info depth (\\d+) seldepth \\d+ score cp (-?\\d+) .* pv (\\S+) .*")))
            << block[0];
        EXPECT_EQ(std::stoi(m[1]), depth);
        EXPECT_EQ(std::stoi(m[2]), score);
        EXPECT_EQ(block[7].rfind("bestmove " + m[3].str(), 0), 0u) << block[7];
        EXPECT_EQ(std::count(block[2].begin(), block[2].end(), ' '), 4 + depth) << block[2];
        if (depth == completed) {
            // The same depth searched on its own gives the same score.
            run_search(fen, completed);
            EXPECT_EQ(test_engine().root_data.best_score, score);
        }
    }
}

TEST(Deepening, StopInsideAnIterationClaimsNoLossThatItDidNotProve)
{
    // The king in check on d5 has Kd4, but Kxe5 comes first at depth 2 and is
    // mated by Qf6. A stop after Kxe5's search and before Kd4's must not end
    // with "mate -1": the last completed iteration's line and score stand.
    const char* fen = "1Rb1kb1r/pppp1ppp/q7/3Kn3/4P3/2n2PN1/8/8 w - - 0 1";
    run_search(fen, 3);
    uint64_t all = test_engine().root_data.nodes_searched;
    ASSERT_GT(test_engine().root_data.best_score, -MATE_BOUND);
    for (uint64_t limit = 1; limit <= all; ++limit) {
        std::string stopped = run_search(fen, 3, limit);
        int score = test_engine().root_data.best_score;
        ASSERT_GT(score, -MATE_BOUND) << "node limit " << limit;
        std::vector<std::string> block = final_block(stopped);
        ASSERT_FALSE(block.empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(block[0], m, std::regex("info depth (\\d+) seldepth \\d+ score cp (-?\\d+) .* pv (\\S+) .*")))
            << block[0];
        EXPECT_EQ(std::stoi(m[1]), test_engine().root_data.pv_depth) << limit;
        EXPECT_EQ(std::stoi(m[2]), score) << limit;
        EXPECT_EQ(block[7].rfind("bestmove " + m[3].str(), 0), 0u) << block[7];
    }
}

TEST(Deepening, NodeLimitKeptExactlyEvenInsideTheFirstIteration)
{
    for (uint64_t limit : { 1u, 2u, 50u, 1000u, 50000u }) {
        std::string output = run_search(START_FEN, 0, limit);
        EXPECT_EQ(test_engine().root_data.nodes_searched, limit);
        // However early the stop, the answer is a legal move with a real score.
        EXPECT_NE(test_engine().root_data.best_move, NO_MOVE) << limit;
        EXPECT_TRUE(is_move_legal(&test_engine().root_data.root_pos, test_engine().root_data.best_move)) << limit;
        EXPECT_LT(std::abs(test_engine().root_data.best_score), 1000) << limit;
        EXPECT_EQ(count_prefix(output, "bestmove (none)"), 0u) << limit;
    }
}

TEST(Deepening, InfiniteIgnoresTheTimeTarget)
{
    load(&test_engine().root_data.root_pos, START_FEN);
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    test_engine().root_data.infinite = true;
    test_engine().root_data.time_target = 1;
    test_engine().root_data.depth_limit = 4;
    std::string output = printed_by([] { search_root_data(); });
    EXPECT_EQ(test_engine().root_data.current_depth, 4);
    std::vector<std::string> block = final_block(output);
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(std::regex_match(block[5], std::regex("info string targettime 1 elapsedtime \\d+"))) << block[5];
}

TEST(Deepening, ProgressLinesOnlyAfterTheOutputDelay)
{
    std::string quiet = run_search(START_FEN, 2);
    EXPECT_EQ(count_prefix(quiet, "info currmove "), 0u);
    EXPECT_EQ(count_prefix(quiet, "info string fail high"), 0u);

    int saved = test_engine().root_data.options.output_delay;
    test_engine().root_data.options.output_delay = -1;   // any elapsed time is past it
    std::string loud = run_search(START_FEN, 2);
    test_engine().root_data.options.output_delay = saved;
    std::vector<std::string> lines = split_lines(loud);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("info string hash entries ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "info depth 1");
    EXPECT_EQ(lines[2], "info currmove b1a3 currmovenumber 1");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "info depth 2"), 1);
    EXPECT_EQ(count_prefix(loud, "info currmove "), 40u);   // 20 root moves, two iterations
    EXPECT_NE(loud.find("info string fail high, research b1c3\n"), std::string::npos);
    // The move's bound comes first, then the research line, then the research's report.
    size_t fail_high = loud.find("info string fail high, research b1c3\n");
    std::vector<std::string> around = split_lines(loud.substr(0, fail_high));
    EXPECT_TRUE(std::regex_match(around.back(), std::regex(
        "info depth 1 seldepth 1 score cp -?\\d+ lowerbound time \\d+ nodes \\d+ qnodes \\d+ nps \\d+ hashfull \\d+ pv b1c3 ")))
        << around.back();
    std::vector<std::string> after = split_lines(loud.substr(fail_high));
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[1].rfind("info depth 1 seldepth 1 score cp 50 ", 0), 0u) << after[1];
}

TEST(Deepening, RootWithoutMovesEndsWithNone)
{
    std::string output = run_search("7k/5K1p/7P/8/8/8/8/1R6 b - - 0 1", 3);
    std::vector<std::string> block = final_block(output);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0].rfind("info depth 3 seldepth 0 score cp 0 ", 0), 0u) << block[0];   // stalemate
    EXPECT_EQ(block[1], "info string sanpv ");
    EXPECT_EQ(block[3], "info string move selection " + ZERO_SHARES);
    EXPECT_EQ(block[7], "bestmove (none)");
    EXPECT_EQ(test_engine().root_data.best_move, NO_MOVE);
}

TEST(Deepening, SearchMovesRestrictTheRoot)
{
    // A root list given beforehand is searched as it is.
    load(&test_engine().root_data.root_pos, START_FEN);
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    test_engine().root_data.root_moves[0] = find_move(&test_engine().root_data.root_pos, "a2a3");
    test_engine().root_data.root_moves[1] = find_move(&test_engine().root_data.root_pos, "h2h3");
    test_engine().root_data.infinite = true;
    test_engine().root_data.depth_limit = 3;
    std::string output = printed_by([] { search_root_data(); });
    std::vector<std::string> block = final_block(output);
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(std::regex_match(block[7], std::regex("bestmove (a2a3|h2h3) ponder [a-h][1-8][a-h][1-8]"))) << block[7];
}

// The enhanced search keeps its histories from move to move of a game: a long
// game leaves them within their bound, and a new game (forget_searches, as
// "ucinewgame" calls it) starts them afresh, so that a search repeats node
// for node what it searched at the start of the game before.
TEST(Deepening, EnhancedHistoriesStayBoundedInALongGameAndANewGameForgetsThem)
{
    search_kind_t kept_kind = test_engine().root_data.options.search_kind;
    test_engine().root_data.options.search_kind = SEARCH_ENHANCED;
    set_search_thread_count(&test_engine().threads, 1);
    auto search_to = [](int depth) {
        init_search_data(&test_engine().root_data);
        test_engine().root_data.depth_limit = depth;
        deepening_search(&test_engine().root_data, nullptr);
        return test_engine().root_data.nodes_searched;
    };
    load(&test_engine().root_data.root_pos, START_FEN);
    forget_searches(&test_engine());
    uint64_t fresh = search_to(6);
    undo_record_t undo;
    int plies = 0;
    for (; plies < 100 && test_engine().root_data.best_move; ++plies) {
        do_move(&test_engine().root_data.root_pos, test_engine().root_data.best_move, &undo);
        search_to(6);
        ASSERT_LE(largest_history_entry(&main_searcher(&test_engine().threads)->history), HISTORY_LIMIT) << "after ply " << plies;
    }
    EXPECT_GE(plies, 40);
    EXPECT_GT(largest_history_entry(&main_searcher(&test_engine().threads)->history), 0);
    load(&test_engine().root_data.root_pos, START_FEN);
    forget_searches(&test_engine());
    EXPECT_EQ(largest_history_entry(&main_searcher(&test_engine().threads)->history), 0);
    EXPECT_EQ(search_to(6), fresh);
    test_engine().root_data.options.search_kind = kept_kind;
    forget_searches(&test_engine());
}

// What a search learns stays with the engine's searchers: another engine's
// searches on the same thread in between leave the next search of a game as
// it would have been without them.
TEST(Deepening, EnhancedHistoriesBelongToTheEngineNotToTheThread)
{
    engine_t& engine = test_engine();
    search_kind_t kept_kind = engine.root_data.options.search_kind;
    engine.root_data.options.search_kind = SEARCH_ENHANCED;
    set_search_thread_count(&engine.threads, 1);
    auto search = [](engine_t* e, const char* fen, int depth) {
        init_search_data(&e->root_data);
        load(&e->root_data.root_pos, fen);
        e->root_data.depth_limit = depth;
        deepening_search(&e->root_data, nullptr);
        return e->root_data.nodes_searched;
    };
    const char* first = START_FEN;
    const char* second = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
    auto game = [&](engine_t* other) {
        forget_searches(&engine);
        search(&engine, first, 6);
        if (other) search(other, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5);
        clear_transposition_table(&engine.table);   // only the histories carry over
        return search(&engine, second, 6);
    };
    uint64_t alone = game(nullptr);
    auto other = std::make_unique<engine_t>();
    init_engine(other.get());
    init_transposition_table(&other->table, 1 << 20);
    other->root_data.options.search_kind = SEARCH_ENHANCED;
    EXPECT_EQ(game(other.get()), alone);
    // and the histories did carry over: a new game searches otherwise
    forget_searches(&engine);
    EXPECT_NE(search(&engine, second, 6), alone);
    engine.root_data.options.search_kind = kept_kind;
    forget_searches(&engine);
}

} // namespace
