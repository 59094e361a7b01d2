// Perft at small depths, the exact output of perft and divide, and the perft
// suite runner with its successes, failures and the lines it cannot use. The
// deeper counts are in tests/data/perftsuite.epd, run by the end-to-end tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <regex>

#include "board/record_check.h"
#include "moves/perft.h"
#include "search/search_fixture.h"
#include "search/trans_table.h"

namespace {

struct perft_case_t {
    const char* fen;
    int         depth;
    uint64_t    count;
};

const perft_case_t PERFT_CASES[] = {
    { START_FEN, 0, 1 },       { START_FEN, -3, 1 },      { START_FEN, 1, 20 },       { START_FEN, 2, 400 },
    { START_FEN, 3, 8902 },    { START_FEN, 4, 197281 },  { KIWIPETE, 1, 48 },        { KIWIPETE, 2, 2039 },
    { KIWIPETE, 3, 97862 },    { PERFT_POSITION_3, 4, 43238 }, { PERFT_POSITION_4, 3, 9467 },
    { PERFT_POSITION_5, 3, 62379 },
    { "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467 },
    { "4k2R/8/4K3/8/8/8/8/8 b - - 0 1", 3, 0 },   // checkmated: no leaves below
    { "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 1, 0 },   // stalemate
};

// Chess960 castling, with Stockfish's counts (UCI_Chess960 true, "go perft"):
// each row a way castling differs from the standard game's.
const perft_case_t CHESS960_PERFT_CASES[] = {
    { "4k3/8/8/8/8/8/8/6KR w H - 0 1", 4, 5571 },    // the king already on its destination
    { "4k3/8/8/8/8/8/8/1RK5 w B - 0 1", 4, 6094 },   // ... on the queen side
    { "4k3/8/8/8/8/8/8/4KR2 w F - 0 1", 4, 4432 },   // the rook already on its destination
    { "4k3/8/8/8/8/8/8/3RK3 w D - 0 1", 4, 4965 },   // ... on the queen side
    { "4k3/8/8/8/8/8/8/5KR1 w G - 0 1", 4, 5689 },   // king and rook change places
    { "4k3/8/8/8/8/8/8/2RK4 w C - 0 1", 4, 6173 },   // ... on the queen side
    { "4k3/8/8/8/8/8/8/RK6 w A - 0 1", 4, 5549 },    // the rook passes the king's square
    { "4k3/8/8/8/8/8/8/5K1R w H - 0 1", 4, 6659 },   // a king step and castling with one destination
    { "1r4k1/8/8/8/8/8/8/1K5R w H - 0 1", 4, 13339 },   // out of check
    { "1k2r3/8/8/8/8/8/8/1K5R w H - 0 1", 4, 76113 },   // through an attacked square
    { "1k4r1/8/8/8/8/8/8/1K5R w H - 0 1", 4, 75756 },   // into an attacked square
    { "4k3/8/8/8/8/8/8/rRK5 w B - 0 1", 4, 12489 },     // the leaving rook shielded the king ...
    { "4k3/8/8/8/8/8/8/rR2K3 w B - 0 1", 4, 21690 },    // ... or its destination
    { "nrbb1rk1/ppppnp2/4p1p1/3P3p/8/1P2NP2/P1PRP1PP/qRK1Q1BB w B - 0 8", 1, 28 },   // ... from a queen
    { "nrbb1rk1/ppppnp2/4p1p1/3P3p/8/1P2NP2/P1PRP1PP/qRK1Q1BB w B - 0 8", 3, 23316 },
    { "4k3/8/8/8/8/8/2n5/RK5R b AH - 0 1", 3, 2352 },   // a rook captured on its starting square
    { "rk5r/8/8/8/8/8/8/4K3 b ah - 0 1", 4, 16052 },    // Black, from b8 and f8
    { "2r1kr2/8/8/8/8/8/8/4K3 b cf - 0 1", 4, 8515 },
    { "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4, 326672 },   // from games
    { "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 4, 382958 },
    { "1rqbkrbn/1ppppp1p/1n6/p1N3p1/8/2P4P/PP1PPPP1/1RQBKRBN w FBfb - 0 9", 4, 287739 },
    { "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 4, 201143 },   // start 0, in X-FEN
    { "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1", 4, 201143 },   // start 959 (its mirror), Shredder-FEN
    { "nrbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBRN w GAhb - 0 1", 4, 164959 },   // double Chess960
};

// A count as perft makes it: from an empty table in the wide layout, with
// *transpositions counting its cache hits from 0.
uint64_t count_from_empty_table(position_t* pos, int depth, uint64_t* transpositions)
{
    use_transposition_layout(&test_engine().table, TABLE_WIDE);
    clear_transposition_table(&test_engine().table);
    *transpositions = 0;
    return full_search(&test_engine().table, pos, depth, transpositions);
}

TEST(Perft, CountsLeavesAndLeavesThePositionAlone)
{
    position_t pos, before;
    for (const perft_case_t& c : PERFT_CASES) {
        load(&pos, c.fen);
        copy_position(&before, &pos);
        uint64_t transpositions;
        EXPECT_EQ(count_from_empty_table(&pos, c.depth, &transpositions), c.count) << c.fen << " depth " << c.depth;
        expect_same_record(&pos, &before, false, c.fen);
        // A second count with the table full of cached subtrees gives the same total.
        EXPECT_EQ(full_search(&test_engine().table, &pos, c.depth, &transpositions), c.count) << c.fen << " depth " << c.depth << " cached";
    }
}

TEST(Perft, CountsChess960CastlingAsTheReferenceDoes)
{
    position_t pos, before;
    for (const perft_case_t& c : CHESS960_PERFT_CASES) {
        load(&pos, c.fen);
        copy_position(&before, &pos);
        uint64_t transpositions;
        EXPECT_EQ(count_from_empty_table(&pos, c.depth, &transpositions), c.count) << c.fen << " depth " << c.depth;
        expect_same_record(&pos, &before, false, c.fen);
    }
}

// The perft output with the elapsed milliseconds replaced by "T".
std::string perft_output(position_t* pos, int depth, bool use_divide, uint64_t* total = nullptr)
{
    uint64_t nodes = 0;
    std::string out = printed_by([&] { nodes = perft(&test_engine().table, pos, depth, use_divide); });
    if (total) *total = nodes;
    return std::regex_replace(out, std::regex("elapsed time [0-9]+ ms"), "elapsed time T ms");
}

TEST(Perft, PrintsNodesTranspositionsTimeAndTableStatistics)
{
    position_t pos;
    load(&pos, START_FEN);
    EXPECT_EQ(perft_output(&pos, 0, false),
              "1 nodes, 0 transpositions, elapsed time T ms\n"
              "info string hash entries 262144 filled: 0 (0.00%) evictions: 0 hits: 0 (0.00%) misses: 0 (0.00%) "
              "alpha: 0 beta: 0 exact: 0\n");
    EXPECT_EQ(perft_output(&pos, 1, false),
              "20 nodes, 0 transpositions, elapsed time T ms\n"
              "info string hash entries 262144 filled: 1 (0.00%) evictions: 0 hits: 0 (0.00%) misses: 1 (100.00%) "
              "alpha: 0 beta: 0 exact: 1\n");
    // No position recurs within three plies; at four, move orders meet.
    std::string three = perft_output(&pos, 3, false);
    EXPECT_EQ(three.substr(0, three.find('\n')), "8902 nodes, 0 transpositions, elapsed time T ms");
    std::smatch m;
    std::string four = perft_output(&pos, 4, false);
    ASSERT_TRUE(std::regex_search(four, m, std::regex("^197281 nodes, ([0-9]+) transpositions, elapsed time T ms\n")));
    EXPECT_GT(std::stoull(m[1]), 0u);
    // the printed count is the number of cache hits
    uint64_t transpositions;
    EXPECT_EQ(count_from_empty_table(&pos, 4, &transpositions), 197281u);
    EXPECT_EQ(transpositions, std::stoull(m[1]));
    // Every perft starts from an empty table and a zero counter.
    EXPECT_EQ(perft_output(&pos, 4, false), four);
}

TEST(Divide, PrintsOneLinePerRootMoveAndTheSummary)
{
    position_t pos;
    load(&pos, START_FEN);
    std::string expected;
    for (const char* move : { "b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4",
                              "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4" })
        expected += std::string(move) + ":        1        0\n";
    uint64_t total = 0;
    EXPECT_EQ(perft_output(&pos, 1, true, &total),
              expected + "20 moves, 20 nodes, 0 transpositions, elapsed time T ms\n"
                         "info string hash entries 262144 filled: 1 (0.00%) evictions: 0 hits: 0 (0.00%) misses: 0 "
                         "(0.00%) alpha: 0 beta: 0 exact: 1\n");
    EXPECT_EQ(total, 20u);
    // A depth of 0 or less counts like 1.
    EXPECT_EQ(perft_output(&pos, -2, true), perft_output(&pos, 1, true));
}

TEST(Divide, LinesAddUpToTheTotal)
{
    position_t pos;
    load(&pos, KIWIPETE);
    uint64_t total = 0;
    std::string out = perft_output(&pos, 3, true, &total);
    EXPECT_EQ(total, 97862u);
    std::regex line("([a-h][1-8][a-h][1-8][nbrq]?): +([0-9]+) +([0-9]+)\n");
    uint64_t sum = 0, hits = 0;
    int lines = 0;
    std::string first;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        if (!lines) first = (*it)[1];
        ++lines;
        sum += std::stoull((*it)[2]);
        hits += std::stoull((*it)[3]);
        EXPECT_EQ((*it)[0].str().size(), (*it)[1].str().size() + 2 + 8 + 1 + 8 + 1);
    }
    EXPECT_EQ(lines, 48);
    EXPECT_EQ(sum, 97862u);
    EXPECT_EQ(first, "f3h3");   // captures first; the king has none, the queen's first is on h3
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\n48 moves, 97862 nodes, ([0-9]+) transpositions, elapsed")));
    EXPECT_EQ(std::stoull(m[1]), hits);
}

class PerftSuite : public testing::Test {
protected:
    // CTest runs each test in a process of its own, side by side, and several
    // builds may run the suite at once: one file per test and run.
    std::string path_ = testing::TempDir() + "moorvantle_perft_suite_" +
                        testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                        std::to_string(std::random_device()()) + ".epd";
    void TearDown() override { std::remove(path_.c_str()); }
    std::string run(const std::string& contents)
    {
        std::ofstream(path_, std::ios::binary) << contents;
        std::string out = printed_by([&] { perft_testsuite(&test_engine().table, path_.c_str()); });
        out = std::regex_replace(out, std::regex("position\\.cpp:[0-9]+:"), "position.cpp:LINE:");
        return std::regex_replace(out, std::regex("[0-9]+\\.[0-9][0-9]s"), "Xs");
    }
};

TEST_F(PerftSuite, ReportsSuccessFailureAndTheSummary)
{
    std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ";
    EXPECT_EQ(run(fen + ";D1 20 ;D2 400\n" + fen + ";D1 21 ;D2 400\n"),
              "Test 1: " + fen + "\n"
              "\tDepth 1:              20 -- SUCCESS / Xs\n"
              "\tDepth 2:             400 -- SUCCESS / Xs\n"
              "Test 2: " + fen + "\n"
              "\tDepth 1:              20 expected              21 -- FAIL / Xs\n"
              "\tDepth 2:             400 -- SUCCESS / Xs\n"
              "Tests completed. 1/2 tests passed in Xs.\n");
}

TEST_F(PerftSuite, WindowsLineEndsAndNoTrailingBlank)
{
    EXPECT_EQ(run("4k3/8/8/8/8/8/8/4K3 w - - 0 1;D1 5;D2 25\r\n"),
              "Test 1: 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"
              "\tDepth 1:               5 -- SUCCESS / Xs\n"
              "\tDepth 2:              25 -- SUCCESS / Xs\n"
              "Tests completed. 1/1 tests passed in Xs.\n");
}

TEST_F(PerftSuite, SkipsLinesItCannotUse)
{
    std::string out = run("\n"
                          "4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"
                          "4k3/8/8/8/8/8/8/4K2r b - - 0 1 ;D1 5\n"
                          "4k3/8/8/8/8/8/8/4K3 w - - 0 1 ;X1 5 ;D1 5\n"
                          "4k3/8/8/8/8/8/8/4K2R w - - 0 1 ;D1000000 1 ;D1 14\n"
                          "4k3/8/8/8/8/8/8/4K3 w - - 0 1 ;D-1 5 ;D0 1 ;D1 5\n"
                          "4k3/8/8/8/8/8/8/4K3 w - - 0 1 ;D1 5\n");
    EXPECT_EQ(out, "Test 1: \n\tskipped: no depth entries\n"
                   "Test 2: 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n\tskipped: no depth entries\n"
                   "Test 3: 4k3/8/8/8/8/8/8/4K2r b - - 0 1 \n"
                   "position.cpp:LINE: warning: Illegal position: the side not to move is in check `false'\n"
                   "\tskipped: the position was refused\n"
                   "Test 4: 4k3/8/8/8/8/8/8/4K3 w - - 0 1 \n"
                   "\tskipped entry: X1 5 \n"
                   "\tDepth 1:               5 -- SUCCESS / Xs\n"
                   "Test 5: 4k3/8/8/8/8/8/8/4K2R w - - 0 1 \n"
                   "\tskipped entry: depth 1000000 is above 64\n"
                   "\tDepth 1:              14 -- SUCCESS / Xs\n"
                   "Test 6: 4k3/8/8/8/8/8/8/4K3 w - - 0 1 \n"
                   "\tskipped entry: depth -1 is below 1\n"
                   "\tskipped entry: depth 0 is below 1\n"
                   "\tDepth 1:               5 -- SUCCESS / Xs\n"
                   "Test 7: 4k3/8/8/8/8/8/8/4K3 w - - 0 1 \n"
                   "\tDepth 1:               5 -- SUCCESS / Xs\n"
                   "Tests completed. 1/7 tests passed in Xs.\n");
}

TEST_F(PerftSuite, IgnoresWhatASearchLeftInTheTable)
{
    // A search entry for the start position at depth 2 must not be taken for its count.
    position_t pos;
    load(&pos, START_FEN);
    put_transposition(&test_engine().table, &pos, NO_MOVE, 2, 240, SCORE_LOWERBOUND);
    EXPECT_EQ(run(std::string(START_FEN) + ";D2 400\n"),
              "Test 1: " + std::string(START_FEN) + "\n"
              "\tDepth 2:             400 -- SUCCESS / Xs\n"
              "Tests completed. 1/1 tests passed in Xs.\n");
}

TEST_F(PerftSuite, MissingFile)
{
    std::string missing = testing::TempDir() + "no_such_dir/none.epd";
    std::string out = printed_by([&] { perft_testsuite(&test_engine().table, missing.c_str()); });
    EXPECT_EQ(out, "Couldn't open perft test file " + missing + ": No such file or directory\n");
}

} // namespace

namespace {

// Perft keeps leaf counts in the hash table as exact entries; a search after
// it would read them as scores, so nothing of them may be left behind.
TEST(Perft, LeavesNoCountsForALaterSearch)
{
    position_t pos;
    load(&pos, START_FEN);
    perft_output(&pos, 3, false);
    EXPECT_EQ(probe_table(&pos), nullptr);
    EXPECT_EQ(transposition_stats(&test_engine().table).filled, 0);
    perft_output(&pos, 2, true);
    EXPECT_EQ(probe_table(&pos), nullptr);
}

} // namespace
