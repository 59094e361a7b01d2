// The principal-variation report: exact "info" and "sanpv" lines, the speed
// rounding, centipawn and mate scores, and the lengthening of a short line
// from the hash table (capped at the depth, ended by a missing, empty or
// unplayable entry).
#include <gtest/gtest.h>

#include "frontend/output.h"
#include "moves/move.h"
#include "search/search_fixture.h"

namespace {

// A stopped stopwatch reading `millis`, start position, empty table; the line
// found at iteration `depth` (seldepth one more).
void prepare_report(int depth, int score, uint64_t nodes, uint64_t qnodes, int millis)
{
    load(&test_engine().root_data.root_pos, START_FEN);
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    test_engine().root_data.current_depth = depth;
    test_engine().root_data.pv_depth = depth;
    test_engine().root_data.pv_seldepth = depth + 1;
    test_engine().root_data.best_score = score;
    test_engine().root_data.nodes_searched = nodes;
    test_engine().root_data.qnodes_searched = qnodes;
    test_engine().root_data.timer.elapsed_millis = millis;
}

// Sets test_engine().root_data.pv to the moves (coordinate texts) played from the root.
void set_pv(const std::vector<const char*>& moves)
{
    position_t walk;
    copy_position(&walk, &test_engine().root_data.root_pos);
    undo_record_t undo;
    size_t i = 0;
    for (; i < moves.size(); ++i) {
        test_engine().root_data.pv[i] = find_move(&walk, moves[i]);
        do_move(&walk, test_engine().root_data.pv[i], &undo);
    }
    test_engine().root_data.pv[i] = NO_MOVE;
}

// Stores each move of the line as the table move of the position before it,
// starting `skip` moves into the line.
void store_line(const std::vector<const char*>& moves, size_t skip)
{
    position_t walk;
    copy_position(&walk, &test_engine().root_data.root_pos);
    undo_record_t undo;
    for (size_t i = 0; i < moves.size(); ++i) {
        move_t move = find_move(&walk, moves[i]);
        if (i >= skip) put_transposition(&test_engine().table, &walk, move, 1, 0, SCORE_EXACT);
        do_move(&walk, move, &undo);
    }
}

std::string report()
{
    return printed_by([] { print_pv(&test_engine().root_data); });
}

TEST(PrintPv, ExactLinesAndSpeed)
{
    prepare_report(7, 150, 1000000, 400000, 2000);
    set_pv({ "e2e4", "e7e5" });
    EXPECT_EQ(report(), "info depth 7 seldepth 8 score cp 150 time 2000 nodes 1000000 qnodes 400000 nps 500000 hashfull 0 pv e2e4 e7e5 \n"
                        "info string sanpv e4 e5 \n");
    // At time 0 the speed is the node count times 1000.
    prepare_report(1, -20, 37, 30, 0);
    set_pv({ "g1f3" });
    EXPECT_EQ(report(), "info depth 1 seldepth 2 score cp -20 time 0 nodes 37 qnodes 30 nps 37000 hashfull 0 pv g1f3 \n"
                        "info string sanpv Nf3 \n");
}

TEST(PrintPv, MateScores)
{
    struct { int score; const char* text; } cases[] = {
        { 32766, "score mate 1 " }, { 32765, "score mate 1 " }, { 32764, "score mate 2 " },
        { -32765, "score mate -1 " }, { -32766, "score mate -1 " }, { -32764, "score mate -2 " },
        { 32511, "score cp 32511 " }, { -32511, "score cp -32511 " }, { 32512, "score mate 128 " },
        { -32768, "score mate 0 " },
    };
    for (const auto& c : cases) {
        prepare_report(3, c.score, 0, 0, 0);
        set_pv({});
        std::string text = report();
        EXPECT_NE(text.find(std::string("info depth 3 seldepth 4 ") + c.text + "time 0 "), std::string::npos)
            << c.score << ": " << text;
    }
}

TEST(PrintPv, ShortLineIsLengthenedFromTheTableUpToTheDepth)
{
    const std::vector<const char*> game = { "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4" };
    prepare_report(5, 30, 100, 50, 10);
    set_pv({ "e2e4" });
    store_line(game, 1);
    EXPECT_EQ(report(), "info depth 5 seldepth 6 score cp 30 time 10 nodes 100 qnodes 50 nps 10000 hashfull 0 pv e2e4 e7e5 g1f3 b8c6 f1b5 \n"
                        "info string sanpv e4 \n");
    // A line as long as the depth is not lengthened.
    prepare_report(2, 30, 100, 50, 10);
    set_pv({ "e2e4", "e7e5" });
    store_line(game, 2);
    EXPECT_EQ(split_lines(report())[0], "info depth 2 seldepth 3 score cp 30 time 10 nodes 100 qnodes 50 nps 10000 hashfull 0 pv e2e4 e7e5 ");
}

TEST(PrintPv, TableWalkEndsAtAnEmptyOrUnplayableEntry)
{
    const std::vector<const char*> game = { "e2e4", "e7e5", "g1f3", "b8c6" };
    // An upper-bound entry without a move ends the walk at once.
    prepare_report(6, 0, 0, 0, 0);
    set_pv({ "e2e4" });
    store_line(game, 2);
    {
        position_t walk;
        copy_position(&walk, &test_engine().root_data.root_pos);
        undo_record_t undo;
        do_move(&walk, test_engine().root_data.pv[0], &undo);
        put_transposition(&test_engine().table, &walk, NO_MOVE, 1, 0, SCORE_UPPERBOUND);
    }
    EXPECT_EQ(split_lines(report())[0], "info depth 6 seldepth 7 score cp 0 time 0 nodes 0 qnodes 0 nps 0 hashfull 0 pv e2e4 ");
    // A move that does not fit the position ends it too: White's e2e4 again.
    prepare_report(6, 0, 0, 0, 0);
    set_pv({ "e2e4" });
    {
        position_t walk;
        copy_position(&walk, &test_engine().root_data.root_pos);
        undo_record_t undo;
        do_move(&walk, test_engine().root_data.pv[0], &undo);
        put_transposition(&test_engine().table, &walk, test_engine().root_data.pv[0], 1, 0, SCORE_EXACT);
    }
    EXPECT_EQ(split_lines(report())[0], "info depth 6 seldepth 7 score cp 0 time 0 nodes 0 qnodes 0 nps 0 hashfull 0 pv e2e4 ");
}

// Fools' knights: after Nf3 Nf6 Ng1 Ng8 the start position stands again (a
// repetition); a table that goes on round the circle must not be followed.
TEST(PrintPv, TableWalkEndsWhereTheGameIsDrawn)
{
    const std::vector<const char*> circle = { "g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8" };
    prepare_report(8, 0, 0, 0, 0);
    set_pv({ "g1f3" });
    store_line(circle, 1);
    EXPECT_EQ(split_lines(report())[0],
              "info depth 8 seldepth 9 score cp 0 time 0 nodes 0 qnodes 0 nps 0 hashfull 0 pv g1f3 g8f6 f3g1 f6g8 ");
    // Fifty moves without a capture or a pawn move: nothing follows the position that reaches them.
    load(&test_engine().root_data.root_pos, "4k3/8/8/8/8/8/8/R3K3 w - - 98 80");
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    test_engine().root_data.pv_depth = 6;
    test_engine().root_data.pv_seldepth = 7;
    set_pv({ "a1a2" });
    store_line({ "a1a2", "e8d8", "a2a3", "d8e8" }, 1);
    EXPECT_EQ(split_lines(report())[0],
              "info depth 6 seldepth 7 score cp 0 time 0 nodes 0 qnodes 0 nps 0 hashfull 0 pv a1a2 e8d8 ");
}

TEST(PrintReport, BoundsRanksAndInfoStrings)
{
    prepare_report(4, 0, 10, 5, 0);
    set_pv({ "e2e4" });
    store_line({ "e2e4", "e7e5", "g1f3" }, 1);
    const move_t* pv = test_engine().root_data.pv;
    struct { report_line_t line; const char* first; } cases[] = {
        // A bound is shown as searched, not lengthened from the table.
        { { pv, 4, 9, 35, SCORE_LOWERBOUND, 0 }, "info depth 4 seldepth 9 score cp 35 lowerbound time 0 nodes 10 qnodes 5 nps 10000 hashfull 0 pv e2e4 " },
        { { pv, 4, 9, -35, SCORE_UPPERBOUND, 0 }, "info depth 4 seldepth 9 score cp -35 upperbound time 0 nodes 10 qnodes 5 nps 10000 hashfull 0 pv e2e4 " },
        { { pv, 3, 5, 32765, SCORE_EXACT, 2 }, "info depth 3 seldepth 5 multipv 2 score mate 1 time 0 nodes 10 qnodes 5 nps 10000 hashfull 0 pv e2e4 e7e5 g1f3 " },
    };
    for (const auto& c : cases) {
        std::string text = printed_by([&] { print_report(&test_engine().root_data, c.line); });
        EXPECT_EQ(text, std::string(c.first) + (c.line.bound == SCORE_EXACT ? "\ninfo string sanpv e4 \n" : "\n"));
    }
    bool saved = test_engine().root_data.options.info_strings;
    test_engine().root_data.options.info_strings = false;
    std::string quiet = report();
    test_engine().root_data.options.info_strings = saved;
    EXPECT_EQ(quiet, "info depth 4 seldepth 5 score cp 0 time 0 nodes 10 qnodes 5 nps 10000 hashfull 0 pv e2e4 e7e5 g1f3 \n");
}

TEST(PrintPv, EmptyLine)
{
    prepare_report(0, 0, 0, 0, 0);
    set_pv({});
    EXPECT_EQ(report(), "info depth 0 seldepth 1 score cp 0 time 0 nodes 0 qnodes 0 nps 0 hashfull 0 pv \ninfo string sanpv \n");
}

TEST(PrintPv, LeavesTheRootPositionAsItWas)
{
    prepare_report(4, 0, 0, 0, 0);
    set_pv({ "e2e4", "e7e5" });
    store_line({ "e2e4", "e7e5", "g1f3", "b8c6" }, 2);
    uint64_t hash = test_engine().root_data.root_pos.hash;
    int ply = test_engine().root_data.root_pos.ply;
    report();
    EXPECT_EQ(test_engine().root_data.root_pos.hash, hash);
    EXPECT_EQ(test_engine().root_data.root_pos.ply, ply);
}

} // namespace
