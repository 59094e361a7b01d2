// The network evaluation: accumulators computed lazily from the placement
// journal equal a refresh after every move and unmove and at every evaluated
// node of random walks, both SIMD paths agree, a position and
// its colour-flipped mirror score alike, and the file format refuses what it
// must.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "board/record_check.h"
#include "eval/eval.h"
#include "eval/mirror.h"
#include "eval/nnue.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "frontend/moorvantle.h"
#include "search/deepening.h"
#include "search/trans_table.h"

namespace {

// Games from these cover castling, en passant, promotions with and without capture.
const char* const GAME_STARTS[] = {
    START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b Qkq e3 0 1",
};

// A network of small random weights, the same on every run.
const network_t& test_network()
{
    static network_t net;
    static bool made = false;
    if (!made) {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> first(-40, 40), second(-60, 60);
        for (int16_t& w : net.feature_weights) w = (int16_t)first(random);
        for (int16_t& w : net.feature_bias) w = (int16_t)(first(random) + 60);
        for (int16_t& w : net.output_weights) w = (int16_t)second(random);
        net.output_bias = 1000;
        made = true;
    }
    return net;
}

std::vector<simd_path_t> paths()
{
    std::vector<simd_path_t> all = { SIMD_PORTABLE };
    if (best_simd_path() == SIMD_AVX2) all.push_back(SIMD_AVX2);
    return all;
}

void expect_fresh(accumulator_t& acc, const position_t* pos, const std::string& where)
{
    accumulator_pair_t fresh;
    refresh_pair(acc.net, pos, &fresh);
    ASSERT_EQ(0, std::memcmp(fresh, current_accumulator(&acc, pos), sizeof(fresh))) << where << " " << fen_of(pos);
}

class Network : public testing::TestWithParam<simd_path_t> {
  protected:
    void SetUp() override { set_network_simd_path(GetParam()); }
    void TearDown() override { set_network_simd_path(best_simd_path()); }
};

TEST_P(Network, IncrementalAccumulatorsEqualARefreshAfterEveryMoveAndUnmove)
{
    std::mt19937 random(7);
    for (const char* start : GAME_STARTS) {
        position_t pos;
        load(&pos, start);
        static accumulator_t acc;
        attach_network(&acc, &test_network(), &pos);
        for (int ply = 0; ply < 120; ++ply) {   // past the journal's last ply too
            move_t moves[MAX_MOVES];
            int count = generate_legal_moves(&pos, moves);
            if (count == 0 || is_draw(&pos)) break;
            for (int i = 0; i < count; ++i) {
                undo_record_t undo;
                do_move(&pos, moves[i], &undo);
                expect_fresh(acc, &pos, "after " + coord(moves[i]));
                ASSERT_EQ(network_evaluate(&pos), network_evaluate_fresh(&test_network(), &pos));
                undo_move(&pos, moves[i], &undo);
                expect_fresh(acc, &pos, "after taking back " + coord(moves[i]));
            }
            undo_record_t undo;
            do_move(&pos, moves[random() % count], &undo);
        }
    }
}

// A search's pattern of work: moves and null moves made and taken back down
// random lines, most positions never evaluated, some evaluated on the way down
// and some again on the way back up, each then checked against a refresh.
void walk(std::mt19937& random, accumulator_t& acc, position_t* pos, int plies_left, int* evaluated)
{
    if (random() % 3 == 0) {
        expect_fresh(acc, pos, "walking down");
        ASSERT_EQ(network_evaluate(pos), network_evaluate_fresh(&test_network(), pos)) << fen_of(pos);
        ++*evaluated;
    }
    if (plies_left == 0 || is_draw(pos)) return;
    move_t moves[MAX_MOVES];
    int count = generate_legal_moves(pos, moves);
    for (int tries = 1 + random() % 3; tries > 0 && count > 0; --tries) {
        undo_record_t undo;
        if (!pos->is_check && random() % 6 == 0) {
            do_nullmove(pos, &undo);
            walk(random, acc, pos, plies_left - 1, evaluated);
            undo_nullmove(pos, &undo);
        } else {
            // Captures, promotions, castling and en passant first where there are any.
            move_t m = moves[random() % count];
            for (int i = 0; i < count && random() % 2; ++i)
                if (get_move_capture(moves[i]) != EMPTY || get_move_promote(moves[i]) || (moves[i] & CASTLE_FLAG))
                    m = moves[i];
            do_move(pos, m, &undo);
            walk(random, acc, pos, plies_left - 1, evaluated);
            undo_move(pos, m, &undo);
        }
        if (testing::Test::HasFatalFailure()) return;
        if (random() % 2 == 0) expect_fresh(acc, pos, "back up");
    }
}

TEST_P(Network, LazyAccumulatorsEqualARefreshAtEveryEvaluatedNode)
{
    std::mt19937 random(11);
    for (const char* start : GAME_STARTS) {
        position_t pos;
        load(&pos, start);
        static accumulator_t acc;
        attach_network(&acc, &test_network(), &pos);
        int evaluated = 0;
        for (int line = 0; line < 40; ++line) {
            walk(random, acc, &pos, 8, &evaluated);
            ASSERT_FALSE(HasFatalFailure()) << start;
            EXPECT_EQ(acc.depth, 0);
        }
        EXPECT_GT(evaluated, 200) << start;
    }
}

TEST_P(Network, ColourFlippedMirrorScoresTheSame)
{
    for (const char* fen : GAME_STARTS) {
        position_t pos, flipped;
        load(&pos, fen);
        load(&flipped, mirrored_fen(fen).c_str());
        static accumulator_t a, b;
        attach_network(&a, &test_network(), &pos);
        attach_network(&b, &test_network(), &flipped);
        EXPECT_EQ(network_evaluate(&pos), network_evaluate(&flipped)) << fen;
    }
}

INSTANTIATE_TEST_SUITE_P(SimdPaths, Network, testing::ValuesIn(paths()),
                         [](const testing::TestParamInfo<simd_path_t>& path) {
                             return std::string(path.param == SIMD_AVX2 ? "Avx2" : "Portable");
                         });

TEST(Network, EvalEntryPointsUseTheNetworkOnlyWhenAttached)
{
    position_t pos;
    load(&pos, KIWIPETE);
    int material = evaluate(&pos);
    static accumulator_t acc;
    attach_network(&acc, &test_network(), &pos);
    EXPECT_EQ(evaluate(&pos), network_evaluate_fresh(&test_network(), &pos));
    position_t copy;
    copy_position(&copy, &pos);
    EXPECT_EQ(copy.journal, nullptr);   // a copy never updates the original's accumulator
    EXPECT_EQ(evaluate(&copy), material);
    detach_network(&pos);
    EXPECT_EQ(evaluate(&pos), material);
}

// A whole search on the network: every evaluation in a debug build checks the
// accumulator against a refresh (nnue.cpp), through null moves, captures and
// the lines the reports play.
TEST(Network, SearchesWithTheAccumulatorInStep)
{
    for (const char* fen : GAME_STARTS) {
        static engine_t own;
        init_engine(&own, &engine.table);
        root_data_t& root = own.root_data;
        clear_transposition_table(&engine.table);
        load(&root.root_pos, fen);
        root.options = engine.root_data.options;
        root.options.network = &test_network();
        root.node_limit = 20000;
        deepening_search(&root, nullptr);
        EXPECT_NE(root.best_move, NO_MOVE) << fen;
        EXPECT_EQ(root.root_pos.journal, nullptr) << "the root position is never followed";
    }
}

TEST(NetworkFile, SavedNetworkLoadsBackAndEveryDamageIsRefused)
{
    std::string bytes;
    save_network(test_network(), &bytes);
    ASSERT_EQ(bytes.size(), NNUE_FILE_BYTES);
    static network_t loaded;
    std::string why;
    ASSERT_TRUE(load_network(&loaded, (const uint8_t*)bytes.data(), bytes.size(), &why)) << why;
    EXPECT_EQ(0, std::memcmp(loaded.feature_weights, test_network().feature_weights, sizeof(loaded.feature_weights)));
    EXPECT_EQ(loaded.output_bias, test_network().output_bias);

    struct damage_t { const char* name; size_t offset; int value; size_t size; const char* reason; };
    const damage_t cases[] = {
        { "empty", 0, -1, 0, "too short" },
        { "header only", 0, -1, NNUE_HEADER_BYTES, "truncated" },
        { "truncated", 0, -1, NNUE_FILE_BYTES - 1, "truncated" },
        { "too long", 0, -1, NNUE_FILE_BYTES + 2, "too long" },
        { "magic", 0, 'X', NNUE_FILE_BYTES, "bad magic" },
        { "version", 4, 9, NNUE_FILE_BYTES, "version" },
        { "hidden size", 12, 1, NNUE_FILE_BYTES, "architecture" },
        { "quantisation", 16, 1, NNUE_FILE_BYTES, "quantisation" },
        { "payload byte", 5000, 0x55, NNUE_FILE_BYTES, "checksum" },
        { "checksum", 28, 0, NNUE_FILE_BYTES, "checksum" },
    };
    for (const damage_t& c : cases) {
        std::string damaged = bytes;
        damaged.resize(c.size, '\0');
        if (c.value >= 0) damaged[c.offset] = (char)(damaged[c.offset] == (char)c.value ? c.value + 1 : c.value);
        static network_t kept;
        kept = loaded;
        EXPECT_FALSE(load_network(&kept, (const uint8_t*)damaged.data(), damaged.size(), &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(0, std::memcmp(&kept, &loaded, sizeof(kept))) << c.name;
    }
}

TEST(NetworkFile, EmbeddedNetworkIsValid)
{
    static network_t net;
    std::string why;
    EXPECT_TRUE(load_network(&net, embedded_network, embedded_network_size, &why)) << why;
}

} // namespace
