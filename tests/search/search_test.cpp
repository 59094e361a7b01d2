// The main and quiescence searches: direct calls on hand-made positions (stand
// pat, checks without captures, draws before everything, mate scores by ply,
// the last ply of the stack, a requested stop, nothing stored after a stop)
// and whole searches through the root (mates at the right distance with the
// right sign, stalemate, draws by repetition and by the fifty-move rule at the
// root and inside the tree).
#include <gtest/gtest.h>

#include <regex>

#include "eval/eval.h"
#include "moves/move.h"
#include "search/search.h"
#include "search/search_fixture.h"

namespace {

// The searcher of the direct calls.
searcher_t tester;

// Clean record, searcher and table, root_pos loaded and copied into the
// searcher, ready for a direct call in the first iteration.
void prepare(const char* fen, const std::vector<const char*>& moves = {})
{
    init_search_data(&test_engine().root_data);
    clear_transposition_table(&test_engine().table);
    load(&test_engine().root_data.root_pos, fen);
    undo_record_t undo;
    for (const char* text : moves) do_move(&test_engine().root_data.root_pos, find_move(&test_engine().root_data.root_pos, text), &undo);
    init_searcher(&tester, &test_engine().root_data, 0, nullptr);
    tester.current_depth = 1;
}

search_node_t* record_of(int ply) { return &tester.stack[ply - 1]; }

// The hardening cases run with both searches: a fixture that sets the kind
// and gives the classic one back afterwards, and direct calls of the kind's
// functions.
class BothSearches : public ::testing::TestWithParam<search_kind_t> {
protected:
    void SetUp() override { test_engine().root_data.options.search_kind = GetParam(); }
    void TearDown() override { test_engine().root_data.options.search_kind = SEARCH_CLASSIC; }
};

std::string kind_name(const ::testing::TestParamInfo<search_kind_t>& info)
{
    return info.param == SEARCH_ENHANCED ? "Enhanced" : "Classic";
}

int search_call(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    return test_engine().root_data.options.search_kind == SEARCH_ENHANCED ? search<SEARCH_ENHANCED>(s, node, ply, alpha, beta, depth)
                                                            : search<SEARCH_CLASSIC>(s, node, ply, alpha, beta, depth);
}

int quiesce_call(searcher_t* s, search_node_t* node, int ply, int alpha, int beta, int depth)
{
    return test_engine().root_data.options.search_kind == SEARCH_ENHANCED ? quiesce<SEARCH_ENHANCED>(s, node, ply, alpha, beta, depth)
                                                            : quiesce<SEARCH_CLASSIC>(s, node, ply, alpha, beta, depth);
}

// The final report of a search: the depth, the score text ("cp 0", "mate -1")
// and the bestmove text.
struct outcome_t {
    int         depth = -1;
    std::string score;
    std::string best;
};

outcome_t final_outcome(const std::string& output)
{
    outcome_t outcome;
    std::vector<std::string> lines = split_lines(output);
    static const std::regex report("^info depth (\\d+) seldepth \\d+ score (cp -?\\d+|mate -?\\d+) .*");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (lines[i].rfind("info string cutoffs ", 0) == 0 && i >= 2 && std::regex_match(lines[i - 2], m, report)) {
            outcome.depth = std::stoi(m[1]);
            outcome.score = m[2];
        }
        if (lines[i].rfind("bestmove ", 0) == 0) outcome.best = lines[i].substr(9, lines[i].find(' ', 9) - 9);
    }
    return outcome;
}

// ---- quiescence search -------------------------------------------------

struct quiesce_case_t {
    const char* name;
    const char* fen;
    int         ply, alpha, beta;
    int         expected;          // a score, or STAND_PAT for the static evaluation of fen
    const char* after = nullptr;   // when set, the expected score is minus the evaluation of this position
};
constexpr int STAND_PAT = 99999;

const quiesce_case_t QUIESCE_CASES[] = {
    { "a quiet position stands pat inside the window", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 1, -500, 500, STAND_PAT },
    { "an evaluation at least beta fails high", "4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1", 1, -100, 100, 100 },
    { "an evaluation below alpha gives alpha", "3qk3/8/8/8/8/8/4P3/4K3 w - - 0 1", 1, -100, 100, -100 },
    { "a free capture is taken", "4k3/8/8/8/8/8/r7/Q3K3 w - - 0 1", 1, -2000, 2000, 0,
      "4k3/8/8/8/8/8/Q7/4K3 b - - 0 1" },
    { "a losing capture is never searched, so the stand pat stays", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", 1, -2000,
      2000, STAND_PAT },
    { "in check the quiet way out is searched: no mate and no bound", "4k3/8/8/8/8/8/7P/r6K w - - 0 1", 1, -30000,
      30000, 0, "4k3/8/8/8/8/8/6KP/r7 b - - 1 1" },
    { "in check without any move: mated at this ply", "4k3/8/8/8/8/8/6PP/r6K w - - 0 1", 1, -32768, 32768,
      1 - MATE_VALUE },
    { "in check with only an illegal capture: alpha", "4k3/8/8/8/8/8/r7/r3K3 w - - 0 1", 1, -700, 30000, -700 },
    { "fifty moves make a draw before anything else, even in check", "4k3/8/8/8/8/8/8/r3K3 w - - 100 80", 1, -500,
      500, 0 },
    { "at the last ply the evaluation comes back unchanged, outside the window", "3qk3/8/8/8/8/8/4P3/4K3 w - - 0 1",
      63, -100, 100, STAND_PAT },
};

TEST_P(BothSearches, QuiesceHandMadeNodes)
{
    for (const quiesce_case_t& c : QUIESCE_CASES) {
        int expected = c.expected;
        if (c.after) {
            position_t after;
            load(&after, c.after);
            expected = -evaluate(&after);
        }
        prepare(c.fen);
        if (c.expected == STAND_PAT) expected = evaluate(&test_engine().root_data.root_pos);
        uint64_t hash = tester.pos.hash;
        EXPECT_EQ(quiesce_call(&tester, record_of(c.ply), c.ply, c.alpha, c.beta, 0), expected) << c.name;
        EXPECT_EQ(tester.pos.hash, hash) << c.name;
    }
}

TEST(Quiesce, FailHighReturnsBeforeGeneratingMoves)
{
    prepare("4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1");
    EXPECT_EQ(quiesce(&tester, record_of(1), 1, -100, 100, 0), 100);
    EXPECT_EQ(tester.nodes, 1u);
    EXPECT_EQ(tester.qnodes, 1u);
}

TEST(Quiesce, RepetitionIsADrawEvenInCheck)
{
    // King and rook walk away and back: the rook's check on e1 is the start position again.
    prepare("4k3/8/8/8/8/8/8/r3K3 w - - 0 1", { "e1e2", "a1a2", "e2e1", "a2a1" });
    ASSERT_TRUE(test_engine().root_data.root_pos.is_check);
    EXPECT_EQ(quiesce(&tester, record_of(1), 1, -500, 500, 0), 0);
}

TEST(Quiesce, StopRequestReturnsZero)
{
    prepare("4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1");
    test_engine().root_data.stop = true;
    EXPECT_EQ(quiesce(&tester, record_of(1), 1, -100, 100, 0), 0);
    EXPECT_EQ(search(&tester, record_of(1), 1, -100, 100, 3), 0);
    EXPECT_EQ(tester.nodes, 0u);
}

TEST(Quiesce, ClearsTheKillersOfItsChildren)
{
    prepare("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    tester.stack[1].killers[0] = 0x1234;
    tester.stack[1].killers[1] = 0x5678;
    quiesce(&tester, record_of(1), 1, -500, 500, 0);
    EXPECT_EQ(tester.stack[1].killers[0], NO_MOVE);
    EXPECT_EQ(tester.stack[1].killers[1], NO_MOVE);
}

// ---- main search, direct calls --------------------------------------------

struct search_case_t {
    const char* name;
    const char* fen;
    int         ply, alpha, beta, depth;
    int         expected;
};

const search_case_t SEARCH_CASES[] = {
    { "checkmated at ply 1", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 1, -32768, 32768, 3, 1 - MATE_VALUE },
    { "checkmated at ply 3", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 3, -32768, 32768, 3, 3 - MATE_VALUE },
    { "stalemate", "7k/5K1p/7P/8/8/8/8/1R6 b - - 0 1", 1, -500, 500, 3, 0 },
    { "a checkmate on the fiftieth move stands", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 90", 1, -32768, 32768, 3, 1 - MATE_VALUE },
    { "fifty moves draw a position in check that has a way out", "4k3/8/8/8/8/8/8/r3K3 w - - 100 80", 1, -500, 500, 3, 0 },
    { "mate in one found two plies down scores 32767 - 2", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1, -32768, 32768, 2, MATE_VALUE - 2 },
    { "a window no result can beat comes back at once", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 5, 32762, 32768, 4, 32762 },
    { "mate-distance bounds close the window", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 5, 32761, 32768, 4, 32761 },
};

TEST_P(BothSearches, SearchHandMadeNodes)
{
    for (const search_case_t& c : SEARCH_CASES) {
        prepare(c.fen);
        uint64_t hash = tester.pos.hash;
        EXPECT_EQ(search_call(&tester, record_of(c.ply), c.ply, c.alpha, c.beta, c.depth), c.expected)
            << c.name;
        EXPECT_EQ(tester.pos.hash, hash) << c.name;
    }
}

TEST(Search, DepthZeroIsAQuiescenceCall)
{
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
    prepare(fen);
    int q = quiesce(&tester, record_of(2), 2, -300, 300, 0);
    uint64_t qnodes = tester.nodes;
    prepare(fen);
    EXPECT_EQ(search(&tester, record_of(2), 2, -300, 300, 0), q);
    EXPECT_EQ(tester.nodes, qnodes);
    EXPECT_EQ(tester.qnodes, qnodes);
}

TEST(Search, LastPlyOfTheStackHandsOverToQuiescence)
{
    // At ply 63 nothing is searched whatever the depth; at 62 the children stop
    // at 63, so the search never touches a record past the stack.
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
    prepare(fen);
    EXPECT_EQ(search(&tester, record_of(63), 63, -32768, 32768, 6), evaluate(&test_engine().root_data.root_pos));
    EXPECT_EQ(tester.nodes, 1u);
    prepare(fen);
    int v = search(&tester, record_of(62), 62, -32768, 32768, 4);
    EXPECT_GT(v, -32768);
    EXPECT_GT(tester.nodes, 1u);
    EXPECT_EQ(tester.stack[63].killers[0], NO_MOVE);
}

TEST(Search, StoresFailHighAsLowerBoundAndFailLowAsUpperBoundWithoutMove)
{
    // White is a queen up: a window far below the score fails high, one far
    // above fails low. Depth 1, where no null move is tried.
    const char* fen = "4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1";
    prepare(fen);
    EXPECT_EQ(search(&tester, record_of(1), 1, -2000, -1999, 1), -1999);
    const trans_entry_t* entry = probe_table(&tester.pos);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->score_type, SCORE_LOWERBOUND);
    EXPECT_EQ(entry->score, -1999);
    EXPECT_NE(entry->move, NO_MOVE);
    EXPECT_EQ(entry->depth, 1);

    prepare(fen);
    EXPECT_EQ(search(&tester, record_of(1), 1, 5000, 5001, 2), 5000);
    entry = probe_table(&tester.pos);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->score_type, SCORE_UPPERBOUND);
    EXPECT_EQ(entry->score, 5000);
    EXPECT_EQ(entry->move, NO_MOVE);
}

// The table's words as they are at this moment.
std::vector<uint64_t> table_words()
{
    const transposition_table_t& table = test_engine().table;
    std::vector<uint64_t> words((size_t)(table.bytes / sizeof(uint64_t)));
    for (size_t k = 0; k < words.size(); ++k) words[k] = table.words[k].load(std::memory_order_relaxed);
    return words;
}

// A stop mid-iteration: at its stop_at-th poll the main thread's input hook
// stops the search and takes a picture of the table.
struct stop_point_t {
    int                   polls = 0;
    int                   stop_at = 0;
    std::vector<uint64_t> table_at_stop;
    std::vector<uint8_t>  history_at_stop;   // the direct calls' searcher's history
} stop_point;

std::vector<uint8_t> history_bytes(const search_history_t& history)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&history);
    return std::vector<uint8_t>(bytes, bytes + sizeof(history));
}

void stop_at_poll(root_data_t* root)
{
    if (++stop_point.polls != stop_point.stop_at) return;
    root->stop.store(true);
    stop_point.table_at_stop = table_words();
    stop_point.history_at_stop = history_bytes(tester.history);
}

TEST_P(BothSearches, StoppedSearchStoresNothingAfterTheStop)
{
    // Once stopped, every child returns 0: no node on the path may take that
    // for a score, raise its bound with it and store it. Stops at several
    // points of deep searches meet nodes of every kind (null move, reduced
    // and re-searched moves, verification, singular test).
    const char* fens[] = { START_FEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                           "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" };
    search_hooks_t hooks{};
    hooks.poll_input = stop_at_poll;
    int64_t default_bytes = transposition_table_bytes(&test_engine().table);
    init_transposition_table(&test_engine().table, 1 << 20);   // a small table to take pictures of
    for (const char* fen : fens) {
        for (int stop_at : { 1, 2, 5, 11, 23 }) {
            prepare(fen);
            init_searcher(&tester, &test_engine().root_data, 0, &hooks);
            tester.current_depth = 1;
            stop_point = stop_point_t{};
            stop_point.stop_at = stop_at;
            EXPECT_EQ(search_call(&tester, record_of(1), 1, -INFINITE_SCORE, INFINITE_SCORE, 40), 0) << fen;
            ASSERT_EQ(stop_point.polls, stop_at) << fen << " stopped at poll " << stop_at;
            EXPECT_TRUE(table_words() == stop_point.table_at_stop) << fen << " stopped at poll " << stop_at;
            EXPECT_TRUE(history_bytes(tester.history) == stop_point.history_at_stop)
                << fen << " learnt after the stop at poll " << stop_at;
        }
    }
    test_engine().root_data.stop = false;
    init_transposition_table(&test_engine().table, default_bytes);
}

TEST(Search, TableCutoffOnlyAtNonPvNodesDeepEnough)
{
    // The true result of these windows is a fail high (White is a queen up);
    // a stored exact 1234 comes back only from a cutoff.
    const char* fen = "4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1";
    struct { int depth_stored, alpha, beta, depth, expected; } cases[] = {
        { 4, 100, 101, 4, 1234 },   // null window, stored deep enough
        { 4, 100, 101, 5, 101 },    // stored too shallow
        { 9, 100, 200, 2, 200 },    // a PV window never cuts
    };
    for (const auto& c : cases) {
        prepare(fen);
        tester.current_depth = 5;
        put_transposition(&test_engine().table, &test_engine().root_data.root_pos, NO_MOVE, c.depth_stored, 1234, SCORE_EXACT);
        EXPECT_EQ(search(&tester, record_of(1), 1, c.alpha, c.beta, c.depth), c.expected);
        if (c.expected == 1234) {
            EXPECT_EQ(tester.statistics.transposition_cutoffs[5], 1);
            EXPECT_EQ(tester.nodes, 1u);
        }
    }
}

TEST(Search, CorrectionHistoryLearnsOnlyOutOfCheck)
{
    // Depth 1: the root is the only node that can learn, its children being
    // quiescence nodes. In check it has no static evaluation to correct.
    struct learn_case_t { const char* fen; bool learns; };
    const learn_case_t cases[] = {
        { "4k3/8/8/8/8/8/3Q4/r3K3 w - - 0 1", false },   // in check from the rook
        { "4k3/8/8/8/8/r7/3Q4/4K3 w - - 0 1", true },
        { START_FEN, true },
    };
    for (const learn_case_t& c : cases) {
        prepare(c.fen);
        clear_history(&tester.history);
        search<SEARCH_ENHANCED>(&tester, record_of(1), 1, -INFINITE_SCORE, INFINITE_SCORE, 1);
        bool learnt = false;
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < CORRECTION_ENTRIES; ++k)
                learnt = learnt || tester.history.pawn_correction[side][k] != 0;
        EXPECT_EQ(learnt, c.learns) << c.fen;
    }
}

TEST(Search, OnlyQuietCutoffsBecomeKillers)
{
    // A free queen: the capture is tried first and cuts off.
    prepare("4k3/8/8/3q4/8/8/3Q4/4K3 w - - 0 1");
    EXPECT_EQ(search(&tester, record_of(1), 1, -5000, -4999, 1), -4999);
    EXPECT_EQ(record_of(1)->killers[0], NO_MOVE);
    // No captures at all: the first legal move, a quiet one, cuts off.
    prepare("4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1");
    EXPECT_EQ(search(&tester, record_of(1), 1, -5000, -4999, 1), -4999);
    EXPECT_NE(record_of(1)->killers[0], NO_MOVE);
    EXPECT_EQ(get_move_capture(record_of(1)->killers[0]), EMPTY);
}

// ---- whole searches --------------------------------------------------------

struct root_case_t {
    const char*              name;
    const char*              fen;
    std::vector<const char*> moves;     // played before the search, so they enter the key history
    int                      depth;
    const char*              score;     // score text of the final report
    const char*              best;      // "" when any move will do
};

const root_case_t ROOT_CASES[] = {
    { "mate in one", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", {}, 3, "mate 1", "d1d8" },
    { "mate in two after a knight sacrifice",
      "r1bqkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", {}, 4, "mate 2", "d5f6" },
    { "mated in one whatever Black does", "7k/5K1p/7P/8/p7/8/8/1R6 b - - 0 1", {}, 3, "mate -1", "a4a3" },
    { "Black to move mates in one", "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", {}, 3,
      "mate 1", "d8h4" },
    // Without a root move the score is the game's result.
    { "no legal move at the root: checkmated", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
      {}, 3, "mate 0", "(none)" },
    { "no legal move at the root: stalemate", "7k/5K1p/7P/8/8/8/8/1R6 b - - 0 1", {}, 3, "cp 0", "(none)" },
    { "a lost side finds the perpetual check", "6k1/6p1/8/7Q/8/7K/r7/q7 w - - 0 1", {}, 5, "cp 0", "h5e8" },
    { "the repetition is seen through the moves played before the search",
      "6k1/6p1/8/7Q/8/7K/r7/q7 w - - 0 1", { "h5e8", "g8h7", "e8h5", "h7g8" }, 1, "cp 0", "h5e8" },
    { "the fifty-move rule at the root's children", "q5k1/8/8/8/3K4/8/8/8 w - - 99 80", {}, 2, "cp 0", "" },
    { "the fifty-move rule three plies down", "q5k1/8/8/8/3K4/8/8/8 w - - 97 80", {}, 3, "cp 0", "" },
};

TEST_P(BothSearches, SearchRootOutcomes)
{
    for (const root_case_t& c : ROOT_CASES) {
        position_t start;
        load(&start, c.fen);
        undo_record_t undo;
        for (const char* text : c.moves) do_move(&start, find_move(&start, text), &undo);
        outcome_t outcome = final_outcome(run_search(c.fen, c.depth, 0, c.moves));
        EXPECT_EQ(outcome.depth, c.depth) << c.name;
        EXPECT_EQ(outcome.score, c.score) << c.name;
        if (*c.best) {
            EXPECT_EQ(outcome.best, c.best) << c.name;
        }
        EXPECT_EQ(test_engine().root_data.root_pos.hash, start.hash) << c.name << ": the search leaves the position as it was";
    }
}

TEST(Search, WithoutTheHistoryThePerpetualIsNotSeenAtDepthOne)
{
    // The counterpart of the history case above: the same position without
    // the moves before it is simply lost at depth 1.
    outcome_t outcome = final_outcome(run_search("6k1/6p1/8/7Q/8/7K/r7/q7 w - - 0 1", 1));
    EXPECT_EQ(outcome.score.rfind("cp -", 0), 0u) << outcome.score;
    outcome = final_outcome(run_search("q5k1/8/8/8/3K4/8/8/8 w - - 0 80", 3));
    EXPECT_EQ(outcome.score.rfind("cp -", 0), 0u) << outcome.score;
}

TEST_P(BothSearches, SearchMateScoresFollowTheDistance)
{
    run_search("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 3);
    EXPECT_EQ(test_engine().root_data.best_score, MATE_VALUE - 1);
    run_search("r1bqkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 4);
    EXPECT_EQ(test_engine().root_data.best_score, MATE_VALUE - 3);
    run_search("7k/5K1p/7P/8/p7/8/8/1R6 b - - 0 1", 3);
    EXPECT_EQ(test_engine().root_data.best_score, 2 - MATE_VALUE);
}

} // namespace

namespace {

// Whether the side to move can force mate within `plies` plies (its own moves
// and the replies), by trying every legal move: slow, and plain enough to trust.
bool mates_within(position_t* pos, int plies);

// Whether the side to move is mated now or within `plies` plies whatever it plays.
bool mated_within(position_t* pos, int plies)
{
    move_t moves[MAX_MOVES];
    if (generate_legal_moves(pos, moves) == 0) return pos->is_check;
    if (plies < 2) return false;
    undo_record_t undo;
    for (move_t* m = moves; *m; ++m) {
        do_move(pos, *m, &undo);
        bool mated = mates_within(pos, plies - 1);
        undo_move(pos, *m, &undo);
        if (!mated) return false;
    }
    return true;
}

bool mates_within(position_t* pos, int plies)
{
    if (plies < 1) return false;
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    undo_record_t undo;
    for (move_t* m = moves; *m; ++m) {
        do_move(pos, *m, &undo);
        bool mates = mated_within(pos, plies - 1);
        undo_move(pos, *m, &undo);
        if (mates) return true;
    }
    return false;
}

// Positions in check met in random games from the start (a fixed seed), and a
// few hand-made ones where a capture is no way out.
std::vector<std::string> positions_in_check()
{
    std::vector<std::string> found = {
        "r1bqkbnr/pp1n3p/8/2pp1ppQ/5N2/4P3/PPPP1PBP/RNB2RK1 b kq - 1 8",
        "4k3/8/8/8/8/8/7P/r6K w - - 0 1",
        "k7/8/8/8/8/8/1r6/K1r5 w - - 0 1",
        "4k3/8/8/8/8/5n2/8/4K3 w - - 0 1",
        "8/8/8/8/8/2k5/1q6/K7 w - - 0 1",   // mated
    };
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    position_t pos;
    for (int game = 0; game < 60 && found.size() < 45; ++game) {
        load(&pos, START_FEN);
        for (int ply = 0; ply < 120; ++ply) {
            move_t moves[MAX_MOVES];
            int count = generate_legal_moves(&pos, moves);
            if (count == 0) break;
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            undo_record_t undo;
            do_move(&pos, moves[(seed >> 33) % (uint64_t)count], &undo);
            if (pos.is_check && pos.fifty_move_counter < 90 && position_problem(&pos) == nullptr) {
                found.push_back(fen_of(&pos));
                break;
            }
        }
    }
    return found;
}

} // namespace

TEST_P(BothSearches, SearchInCheckAtShallowDepthsAnswersALegalMoveAndOnlyTrueMates)
{
    for (const std::string& fen : positions_in_check()) {
        for (int depth : { 1, 2 }) {
            run_search(fen.c_str(), depth);
            position_t pos;
            load(&pos, fen.c_str());
            move_t legal[MAX_MOVES];
            int count = generate_legal_moves(&pos, legal);
            int score = test_engine().root_data.best_score;
            if (count == 0) {
                EXPECT_EQ(test_engine().root_data.best_move, NO_MOVE) << fen;
                EXPECT_EQ(score, -MATE_VALUE) << fen;
                continue;
            }
            EXPECT_NE(std::find(legal, legal + count, test_engine().root_data.best_move), legal + count) << fen << " depth " << depth;
            if (score > MATE_BOUND) {
                EXPECT_TRUE(mates_within(&pos, MATE_VALUE - score)) << fen << " claims " << score;
            } else if (score < -MATE_BOUND) {
                EXPECT_TRUE(mated_within(&pos, MATE_VALUE + score)) << fen << " claims " << score;
            }
        }
    }
}

TEST_P(BothSearches, SearchMatesThatAreReal)
{
    // Qe6+ looked like mate to a search that only tried captures in check (Kf8
    // escapes); the mate in one is Qe7.
    run_search("r3k2r/p7/2N2Q1p/PPPPBPBP/R3K2R/8/8/8 w - - 0 1", 1);
    EXPECT_EQ(coord(test_engine().root_data.best_move), "f6e7");
    EXPECT_EQ(test_engine().root_data.best_score, MATE_VALUE - 1);
    // A mate on the move that reaches the fifty-move limit is found and played.
    run_search("7k/8/6K1/8/8/8/8/R7 w - - 99 80", 4);
    EXPECT_EQ(coord(test_engine().root_data.best_move), "a1a8");
    EXPECT_EQ(test_engine().root_data.best_score, MATE_VALUE - 1);
}

TEST_P(BothSearches, QuiesceEvasionsOnlyNearTheHorizon)
{
    // Mated within reach of the horizon: the evasion search proves it. Further
    // in, a node in check stands pat like any other and claims no mate.
    const char* mated = "4k3/8/8/8/8/8/6PP/r6K w - - 0 1";
    prepare(mated);
    EXPECT_EQ(quiesce_call(&tester, record_of(1), 1, -32768, 32768, 1 - QUIESCENCE_EVASION_PLIES), 1 - MATE_VALUE);
    prepare(mated);
    EXPECT_EQ(quiesce_call(&tester, record_of(1), 1, -32768, 32768, -QUIESCENCE_EVASION_PLIES),
              evaluate(&test_engine().root_data.root_pos));
    // A position crowded with pieces that give check: the evasions of
    // evasions once took a depth-1 search 33 million nodes.
    run_search("rnbqkbnr/ppp5/BppPNpRQ/RNpp4/BppPNpRQ/RNBKBNR1/8/8 w kq - 0 1", 1);
    EXPECT_LT(test_engine().root_data.nodes_searched, 1000000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothSearches, ::testing::Values(SEARCH_CLASSIC, SEARCH_ENHANCED), kind_name);
