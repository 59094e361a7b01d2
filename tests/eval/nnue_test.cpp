// The network evaluation: accumulators computed lazily from the placement
// journal equal a refresh after every move and unmove and at every evaluated
// node of random walks (king walks across buckets and mirror sides through
// the accumulator cache too), both SIMD paths agree, a position and its
// colour-flipped mirror score alike, for each activation, bucket count,
// king bucket count (with king buckets, a left-right mirror too) and hidden
// size; the output
// and king buckets follow the pieces; and the file format (every version)
// refuses what it must.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <string>

#include "board/record_check.h"
#include "eval/eval.h"
#include "eval/mirror.h"
#include "eval/nnue.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "frontend/moorvantle.h"
#include "../test_engine.h"
#include "search/deepening.h"
#include "search/trans_table.h"

namespace {

// Games from these cover castling, en passant, promotions with and without capture.
const char* const GAME_STARTS[] = {
    START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b Qkq e3 0 1",
};

// The architectures a file may choose between.
struct variant_t {
    const char* name;
    int         activation;
    int         buckets;
    int         king_buckets;
    int         hidden;
};
const variant_t VARIANTS[] = {
    { "Crelu", ACTIVATION_CRELU, 1, 1, 256 },
    { "Crelu8Buckets", ACTIVATION_CRELU, 8, 1, 256 },
    { "Screlu8Buckets", ACTIVATION_SCRELU, 8, 1, 256 },
    { "Crelu8Buckets4Kings", ACTIVATION_CRELU, 8, 4, 256 },
    { "Crelu8Buckets4Kings512", ACTIVATION_CRELU, 8, 4, 512 },
    { "Screlu8Buckets4Kings512", ACTIVATION_SCRELU, 8, 4, 512 },
    { "Crelu768", ACTIVATION_CRELU, 1, 1, 768 },
    { "Screlu1024", ACTIVATION_SCRELU, 1, 1, 1024 },
};
constexpr int VARIANT_COUNT = sizeof(VARIANTS) / sizeof(VARIANTS[0]);

// A network of small random weights, the same on every run; each bucket its
// own weights and bias.
const network_t& test_network(int variant = 0)
{
    static network_t nets[VARIANT_COUNT];
    static bool made[VARIANT_COUNT] = {};
    network_t& net = nets[variant];
    if (!made[variant]) {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> first(-40, 40), second(-60, 60);
        net.king_buckets = VARIANTS[variant].king_buckets;
        net.hidden = VARIANTS[variant].hidden;
        for (int i = 0; i < net.king_buckets * NNUE_INPUTS * net.hidden; ++i) net.feature_weights[i] = (int16_t)first(random);
        for (int i = 0; i < net.hidden; ++i) net.feature_bias[i] = (int16_t)(first(random) + 60);
        net.activation = VARIANTS[variant].activation;
        net.output_buckets = VARIANTS[variant].buckets;
        for (int b = 0; b < net.output_buckets; ++b) {
            for (int i = 0; i < 2 * net.hidden; ++i) net.output_weights[b][i] = (int16_t)second(random);
            net.output_bias[b] = 1000 + 3000 * b;
        }
        made[variant] = true;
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
    int16_t fresh[NNUE_PAIR_VALUES];
    refresh_pair(acc.net, pos, fresh);
    ASSERT_EQ(0, std::memcmp(fresh, current_accumulator(&acc, pos), sizeof(int16_t) * 2 * acc.net->hidden))
        << where << " " << fen_of(pos);
}

class Network : public testing::TestWithParam<std::tuple<simd_path_t, int>> {
  protected:
    simd_path_t path() const { return std::get<0>(GetParam()); }
    const network_t& net() const { return test_network(std::get<1>(GetParam())); }
};

TEST_P(Network, IncrementalAccumulatorsEqualARefreshAfterEveryMoveAndUnmove)
{
    std::mt19937 random(7);
    for (const char* start : GAME_STARTS) {
        position_t pos;
        load(&pos, start);
        static accumulator_t acc;
        attach_network(&acc, &net(), &pos, path());
        for (int ply = 0; ply < 120; ++ply) {   // past the journal's last ply too
            move_t moves[MAX_MOVES];
            int count = generate_legal_moves(&pos, moves);
            if (count == 0 || is_draw(&pos)) break;
            for (int i = 0; i < count; ++i) {
                undo_record_t undo;
                do_move(&pos, moves[i], &undo);
                expect_fresh(acc, &pos, "after " + coord(moves[i]));
                ASSERT_EQ(network_evaluate(&pos), network_evaluate_fresh(&net(), &pos));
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
// With kings_first, a king move is made most of the time where there is one,
// so that the kings walk across their buckets and mirror sides.
void walk(std::mt19937& random, accumulator_t& acc, position_t* pos, int plies_left, int* evaluated,
          bool kings_first = false)
{
    const network_t* net = acc.net;
    if (random() % 3 == 0) {
        expect_fresh(acc, pos, "walking down");
        ASSERT_EQ(network_evaluate(pos), network_evaluate_fresh(net, pos)) << fen_of(pos);
        ++*evaluated;
    }
    if (plies_left == 0 || is_draw(pos)) return;
    move_t moves[MAX_MOVES];
    int count = generate_legal_moves(pos, moves);
    for (int tries = 1 + random() % 3; tries > 0 && count > 0; --tries) {
        undo_record_t undo;
        if (!pos->is_check && random() % 6 == 0) {
            do_nullmove(pos, &undo);
            walk(random, acc, pos, plies_left - 1, evaluated, kings_first);
            undo_nullmove(pos, &undo);
        } else {
            // Captures, promotions, castling and en passant first where there are any.
            move_t m = moves[random() % count];
            for (int i = 0; i < count && random() % 2; ++i)
                if (get_move_capture(moves[i]) != EMPTY || get_move_promote(moves[i]) || (moves[i] & CASTLE_FLAG))
                    m = moves[i];
            if (kings_first && random() % 4 != 0)
                for (int i = random() % count, n = 0; n < count; ++n, i = (i + 1) % count)
                    if (piece_type(get_move_piece(moves[i])) == KING) {
                        m = moves[i];
                        break;
                    }
            do_move(pos, m, &undo);
            walk(random, acc, pos, plies_left - 1, evaluated, kings_first);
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
        attach_network(&acc, &net(), &pos, path());
        int evaluated = 0;
        for (int line = 0; line < 40; ++line) {
            walk(random, acc, &pos, 8, &evaluated);
            ASSERT_FALSE(HasFatalFailure()) << start;
            EXPECT_EQ(acc.depth, 0);
        }
        EXPECT_GT(evaluated, 200) << start;
    }
}

// Kings that walk across their buckets and mirror sides, castle to either
// wing (a Chess960 king that castles without moving too), in lines long
// enough that several king moves lie between two evaluated positions: each
// refresh through the accumulator cache, from the board of the ply where the
// king moved, equals a refresh from all pieces. The same stack then takes a
// second network: the cache must not keep the first one's sums.
TEST_P(Network, CachedKingRefreshesEqualARefreshAtEveryEvaluatedNode)
{
    const char* const king_walks[] = {
        "8/2k5/8/3p4/3P4/8/2K5/8 w - - 0 1",
        "r3k2r/pp3ppp/2n5/8/8/5N2/PP3PPP/R3K2R w KQkq - 0 1",
        "4k3/3q4/8/8/8/8/3Q4/R3K2R b KQ - 0 1",
        "1r4kr/pp4pp/8/8/8/8/PP4PP/1R4KR w HBhb - 0 1",
    };
    static network_t second;
    second = net();
    for (int i = 0; i < second.king_buckets * NNUE_INPUTS * second.hidden; i += 3) second.feature_weights[i] ^= 5;
    for (int i = 0; i < second.hidden; ++i) second.feature_bias[i] = (int16_t)(second.feature_bias[i] - 17);
    static accumulator_t acc;
    for (const network_t* network : { &net(), (const network_t*)&second }) {
        std::mt19937 random(23);
        for (const char* start : king_walks) {
            position_t pos;
            load(&pos, start);
            attach_network(&acc, network, &pos, path());
            int evaluated = 0;
            for (int line = 0; line < 30; ++line) {
                walk(random, acc, &pos, 9, &evaluated, true);
                ASSERT_FALSE(HasFatalFailure()) << start;
                EXPECT_EQ(acc.depth, 0);
            }
            EXPECT_GT(evaluated, 300) << start;
        }
    }
}

// The same position mirrored left-right, castling rights dropped (they
// have no left-right mirror).
std::string file_mirrored_fen(const std::string& fen)
{
    std::string placement = fen.substr(0, fen.find(' ')), rest = fen.substr(fen.find(' ') + 1), out, rank;
    for (char c : placement + "/") {
        if (c != '/') { rank = c + rank; continue; }
        out += (out.empty() ? "" : "/") + rank;
        rank.clear();
    }
    std::string side = rest.substr(0, 1), ep = rest.substr(rest.find(' ', 2) + 1);
    ep = ep.substr(0, ep.find(' '));
    if (ep != "-") ep[0] = (char)('a' + 'h' - ep[0]);
    return out + " " + side + " - " + ep + " 0 1";
}

TEST_P(Network, ColourFlippedMirrorScoresTheSame)
{
    for (const char* fen : GAME_STARTS) {
        position_t pos, flipped;
        load(&pos, fen);
        load(&flipped, mirrored_fen(fen).c_str());
        static accumulator_t a, b;
        attach_network(&a, &net(), &pos, path());
        attach_network(&b, &net(), &flipped, path());
        EXPECT_EQ(network_evaluate(&pos), network_evaluate(&flipped)) << fen;
        // With king buckets each view puts its king on files a-d, so a
        // left-right mirror sees the very same inputs.
        if (net().king_buckets == 1) continue;
        position_t sideways;
        load(&sideways, file_mirrored_fen(fen).c_str());
        attach_network(&b, &net(), &sideways, path());
        EXPECT_EQ(network_evaluate(&pos), network_evaluate(&sideways)) << fen << " and " << file_mirrored_fen(fen);
    }
}

INSTANTIATE_TEST_SUITE_P(SimdPathsAndArchitectures, Network,
                         testing::Combine(testing::ValuesIn(paths()), testing::Range(0, VARIANT_COUNT)),
                         [](const testing::TestParamInfo<std::tuple<simd_path_t, int>>& param) {
                             return std::string(std::get<0>(param.param) == SIMD_AVX2 ? "Avx2" : "Portable")
                                  + VARIANTS[std::get<1>(param.param)].name;
                         });

// The bucket rule at its edges, then through the evaluation: a network whose
// output is its bucket's bias alone scores 100 centipawns per bucket.
TEST(NetworkBuckets, ChosenByThePieceCountAtTheEdges)
{
    struct rule_t { int pieces, buckets, bucket; };
    const rule_t rules[] = {
        { 2, 8, 0 }, { 5, 8, 0 }, { 6, 8, 1 }, { 9, 8, 1 }, { 10, 8, 2 }, { 29, 8, 6 }, { 30, 8, 7 }, { 32, 8, 7 },
        { 2, 1, 0 }, { 32, 1, 0 }, { 17, 2, 0 }, { 18, 2, 1 }, { 32, 2, 1 }, { 9, 4, 0 }, { 10, 4, 1 }, { 32, 4, 3 },
        { 0, 8, 0 }, { 40, 8, 7 },   // beyond what a board holds: clamped
    };
    for (const rule_t& r : rules)
        EXPECT_EQ(output_bucket(r.pieces, r.buckets), r.bucket) << r.pieces << " pieces, " << r.buckets << " buckets";

    struct position_case_t { const char* fen; int pieces; };
    const position_case_t positions[] = {
        { "8/8/8/4k3/8/8/3K4/8 w - - 0 1", 2 },
        { "8/8/8/4k3/8/8/3K4/5QRB b - - 0 1", 5 },
        { "8/8/8/4k3/8/8/3K4/4NQRB w - - 0 1", 6 },
        { "8/8/8/4k3/8/8/3K4/8 w - - 0 1", 2 },
        { START_FEN, 32 },
    };
    for (int activation : { ACTIVATION_CRELU, ACTIVATION_SCRELU }) {
        static network_t net;
        net = test_network();
        net.activation = activation;
        net.output_buckets = 8;
        std::memset(net.output_weights, 0, sizeof(net.output_weights));
        for (int b = 0; b < 8; ++b) net.output_bias[b] = (b + 1) * (100 * NNUE_QA * NNUE_QB / NNUE_SCALE);   // exactly 100 cp a bucket
        for (simd_path_t path : paths()) {
            for (const position_case_t& c : positions) {
                position_t pos;
                load(&pos, c.fen);
                static accumulator_t acc;
                attach_network(&acc, &net, &pos, path);
                int expected = (output_bucket(c.pieces, 8) + 1) * 100;
                EXPECT_EQ(network_output_bucket(&net, &pos), output_bucket(c.pieces, 8)) << c.fen;
                EXPECT_EQ(network_evaluate(&pos), expected) << c.fen;
                EXPECT_EQ(network_evaluate_fresh(&net, &pos), expected) << c.fen;
            }
        }
    }
}

// The king bucket and mirror side of each view at the buckets' edges.
TEST(NetworkBuckets, KingBucketsAndMirrorSideAtTheEdges)
{
    struct case_t { color_t view; const char* king; int bucket; bool mirrored; };
    const case_t cases[] = {
        { WHITE, "a1", 0, false }, { WHITE, "b1", 0, false }, { WHITE, "c1", 1, false }, { WHITE, "d1", 1, false },
        { WHITE, "e1", 1, true },  { WHITE, "g1", 0, true },  { WHITE, "h1", 0, true },  { WHITE, "d2", 2, false },
        { WHITE, "e2", 2, true },  { WHITE, "a3", 3, false }, { WHITE, "h8", 3, true },
        { BLACK, "g8", 0, true },  { BLACK, "c8", 1, false }, { BLACK, "e7", 2, true },  { BLACK, "d6", 3, false },
        { BLACK, "a1", 3, false },
    };
    for (const case_t& c : cases) {
        king_view_t kv = king_view(c.view, parse_square(c.king), NNUE_MAX_KING_BUCKETS);
        EXPECT_EQ(kv.offset, c.bucket * NNUE_INPUTS) << c.king;
        EXPECT_EQ(kv.flip, (c.view == BLACK ? 56 : 0) ^ (c.mirrored ? 7 : 0)) << c.king;
        king_view_t plain = king_view(c.view, parse_square(c.king), 1);
        EXPECT_EQ(plain.offset, 0);
        EXPECT_EQ(plain.flip, c.view == BLACK ? 56 : 0);
    }
}

// The squared activation at the top of its range on every neuron with the
// largest output weights a file may hold: the wide sums do not overflow, and
// both paths give the clamped score.
TEST(NetworkBuckets, SquaredActivationAtItsLimitsStaysInRange)
{
    static network_t net;   // all weights 0 to begin with
    net.activation = ACTIVATION_SCRELU;
    net.output_buckets = 1;
    for (int16_t& w : net.feature_bias) w = NNUE_MAX_FEATURE_WEIGHT;
    for (int sign : { 1, -1 }) {
        for (int16_t& w : net.output_weights[0]) w = (int16_t)(sign * NNUE_MAX_OUTPUT_WEIGHT);
        net.output_bias[0] = 0;
        for (simd_path_t path : paths()) {
            position_t pos;
            load(&pos, START_FEN);
            static accumulator_t acc;
            attach_network(&acc, &net, &pos, path);
            EXPECT_EQ(network_evaluate(&pos), sign * NNUE_SCORE_LIMIT);
        }
        // Every neuron at QA and one weight of a small size: the exact sum
        // c * c * w / QA = QA * w is worth w * SCALE / QB centipawns.
        for (int16_t& w : net.output_weights[0]) w = 0;
        net.output_weights[0][net.hidden - 1] = (int16_t)(sign * 3);
        for (simd_path_t path : paths()) {
            position_t pos;
            load(&pos, START_FEN);
            static accumulator_t acc;
            attach_network(&acc, &net, &pos, path);
            EXPECT_EQ(network_evaluate(&pos), sign * 3 * NNUE_SCALE / NNUE_QB);
        }
    }
}

TEST(Network, EvalEntryPointsUseTheNetworkOnlyWhenAttached)
{
    position_t pos;
    load(&pos, KIWIPETE);
    int material = evaluate(&pos);
    static accumulator_t acc;
    attach_network(&acc, &test_network(), &pos, best_simd_path());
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
// the lines the reports play, with one king bucket and with four.
TEST(Network, SearchesWithTheAccumulatorInStep)
{
    for (int variant : { 0, 3 }) {
        for (const char* fen : GAME_STARTS) {
            static engine_t own;
            init_engine(&own, &test_engine().table);
            root_data_t& root = own.root_data;
            clear_transposition_table(&test_engine().table);
            load(&root.root_pos, fen);
            root.options = test_engine().root_data.options;
            root.options.network = &test_network(variant);
            root.node_limit = 20000;
            deepening_search(&root, nullptr);
            EXPECT_NE(root.best_move, NO_MOVE) << fen;
            EXPECT_EQ(root.root_pos.journal, nullptr) << "the root position is never followed";
        }
    }
}

uint32_t get32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (uint8_t)bytes[at + i];
    return v;
}

void set32(std::string* bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = (char)(value >> (8 * i));
}

void fix_checksum(std::string* bytes)
{
    set32(bytes, 28, network_checksum((const uint8_t*)bytes->data() + 32, bytes->size() - 32));
}

// A version 1 file: a clipped ReLU network of one bucket.
std::string version1_bytes(const network_t& net)
{
    std::string bytes;
    save_network(net, &bytes);
    std::string old = bytes.substr(0, NNUE_V1_HEADER_BYTES) + bytes.substr(NNUE_HEADER_BYTES);
    set32(&old, 4, 1);
    fix_checksum(&old);
    return old;
}

// Whether two networks hold the same architecture and weights (the places
// beyond the hidden size's are not compared, nor the bytes between the fields).
bool same_network(const network_t& a, const network_t& b)
{
    if (a.activation != b.activation || a.output_buckets != b.output_buckets || a.king_buckets != b.king_buckets
        || a.hidden != b.hidden)
        return false;
    const size_t h = (size_t)a.hidden;
    bool outputs = std::memcmp(a.output_bias, b.output_bias, sizeof(a.output_bias)) == 0;
    for (int bucket = 0; bucket < NNUE_MAX_OUTPUT_BUCKETS; ++bucket)
        outputs = outputs && std::memcmp(a.output_weights[bucket], b.output_weights[bucket], 2 * h * sizeof(int16_t)) == 0;
    return outputs
        && std::memcmp(a.feature_weights, b.feature_weights, feature_weight_count(a.king_buckets, a.hidden) * sizeof(int16_t)) == 0
        && std::memcmp(a.feature_bias, b.feature_bias, h * sizeof(int16_t)) == 0;
}

// Each damage refused with its reason, the network loaded before kept.
// One damaged-file case: the file cut or padded to `size`, then `value`
// written at `offset` (none when negative), the checksum made right or not.
struct damage_t { const char* name; size_t size; size_t offset; long long value; bool checksum_fixed; const char* reason; };

// A copy of bytes with c's damage: a payload byte flipped at offset 5000, an
// int16 weight at an offset in weights_begin .. weights_end, a 32-bit header
// field elsewhere (a checksum of 0 written over one that is 0 becomes 1).
std::string damaged_copy(const std::string& bytes, const damage_t& c, size_t weights_begin, size_t weights_end)
{
    std::string damaged = bytes;
    damaged.resize(c.size, '\0');
    if (c.value >= 0 && c.offset + 4 <= damaged.size()) {
        if (c.offset == 5000) damaged[c.offset] ^= (char)c.value;
        else if (c.offset >= weights_begin && c.offset < weights_end) {
            damaged[c.offset] = (char)(c.value & 0xFF);
            damaged[c.offset + 1] = (char)((c.value >> 8) & 0xFF);
        } else {
            set32(&damaged, c.offset, (uint32_t)c.value);
        }
        if (c.offset == 28 && c.value == 0 && get32(bytes, 28) == 0) set32(&damaged, 28, 1);
    }
    if (c.checksum_fixed) fix_checksum(&damaged);
    return damaged;
}

// The file of net, checked to load into *loaded.
std::string saved_and_loaded(const network_t& net, network_t* loaded)
{
    std::string bytes;
    save_network(net, &bytes);
    std::string why;
    EXPECT_TRUE(load_network(loaded, (const uint8_t*)bytes.data(), bytes.size(), &why)) << why;
    return bytes;
}

void expect_refused(const std::string& damaged, const char* name, const char* reason, const network_t& before)
{
    static network_t kept;
    kept = before;
    std::string why;
    EXPECT_FALSE(load_network(&kept, (const uint8_t*)damaged.data(), damaged.size(), &why)) << name;
    EXPECT_NE(why.find(reason), std::string::npos) << name << ": " << why;
    EXPECT_TRUE(same_network(kept, before)) << name;
}

TEST(NetworkFile, EveryArchitectureLoadsBackAsSaved)
{
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const network_t& net = test_network(variant);
        std::string bytes;
        save_network(net, &bytes);
        const int version = net.king_buckets > 1 ? 3 : 2;   // one king bucket: the version 2 file
        ASSERT_EQ(bytes.size(), network_file_bytes(version, net.output_buckets, net.king_buckets, net.hidden))
            << VARIANTS[variant].name;
        EXPECT_EQ(get32(bytes, 4), (uint32_t)version);
        EXPECT_EQ(get32(bytes, 12), (uint32_t)net.hidden);
        EXPECT_EQ(get32(bytes, 32), (uint32_t)net.activation);
        EXPECT_EQ(get32(bytes, 36), (uint32_t)net.output_buckets);
        if (version == 3) {
            EXPECT_EQ(get32(bytes, 40), (uint32_t)net.king_buckets);
        }
        static network_t loaded;
        std::memset(loaded.output_weights, 0x5A, sizeof(loaded.output_weights));   // what a load must overwrite
        std::memset(loaded.output_bias, 0x5A, sizeof(loaded.output_bias));
        loaded.output_buckets = 5;
        loaded.activation = 1 - net.activation;
        loaded.king_buckets = NNUE_MAX_KING_BUCKETS + 1 - net.king_buckets;
        loaded.hidden = net.hidden == NNUE_DEFAULT_HIDDEN ? NNUE_MAX_HIDDEN : NNUE_DEFAULT_HIDDEN;
        std::string why;
        ASSERT_TRUE(load_network(&loaded, (const uint8_t*)bytes.data(), bytes.size(), &why)) << why;
        EXPECT_TRUE(same_network(loaded, net)) << VARIANTS[variant].name;
    }
}

TEST(NetworkFile, VersionOneFilesStillLoadAsOneBucketOfClippedReLU)
{
    std::string old = version1_bytes(test_network());
    ASSERT_EQ(old.size(), NNUE_V1_FILE_BYTES);
    static network_t loaded;
    loaded = test_network(2);   // another architecture before, to see it replaced
    std::string why;
    ASSERT_TRUE(load_network(&loaded, (const uint8_t*)old.data(), old.size(), &why)) << why;
    EXPECT_TRUE(same_network(loaded, test_network()));
    const struct { const char* name; size_t size; size_t offset; const char* reason; } cases[] = {
        { "header only", NNUE_V1_HEADER_BYTES, 0, "truncated" },
        { "truncated", NNUE_V1_FILE_BYTES - 1, 0, "truncated" },
        { "too long", NNUE_V1_FILE_BYTES + 2, 0, "too long" },
        { "a version 2 header's bytes", NNUE_V1_FILE_BYTES + 8, 0, "too long" },
        { "payload byte", NNUE_V1_FILE_BYTES, 5000, "checksum" },
    };
    for (const auto& c : cases) {
        std::string damaged = old;
        damaged.resize(c.size, '\0');
        if (c.offset) damaged[c.offset] ^= 0x55;
        expect_refused(damaged, c.name, c.reason, loaded);
    }
}

// Version 2 damage on a squared network of 8 buckets: header fields written
// as they stand (checksum not fixed, as a corrupt file has it) or with the
// checksum made right (as a writer with a fault would), payload bytes,
// sizes, and weights just beyond their limits in the last bucket.
TEST(NetworkFile, EveryDamagedVersionTwoFileIsRefusedAndTheNetworkKept)
{
    static network_t loaded;
    const std::string bytes = saved_and_loaded(test_network(2), &loaded);
    std::string why;
    const size_t size = bytes.size();
    const int hidden = test_network(2).hidden;
    const size_t first_layer = (size_t)NNUE_INPUTS * hidden + hidden;
    const size_t last_weights = NNUE_HEADER_BYTES + 2 * (first_layer + 7 * 2 * hidden);
    const size_t last_bias = NNUE_HEADER_BYTES + 2 * (first_layer + 8 * 2 * hidden) + 4 * 7;

    const damage_t cases[] = {
        { "empty", 0, 0, -1, false, "too short" },
        { "part of the header", 36, 0, -1, false, "too short for a version 2 header" },
        { "header only", NNUE_HEADER_BYTES, 0, -1, false, "truncated" },
        { "truncated", size - 1, 0, -1, false, "truncated" },
        { "too long", size + 2, 0, -1, false, "too long" },
        { "magic", size, 0, 0x4E4E5658, false, "bad magic" },
        { "version 4", size, 4, 4, false, "version 4, expected 1, 2 or 3" },
        { "version 3 on a version 2 file", size, 4, 3, true, "king bucket count" },   // reads a weight as the count
        { "version 0", size, 4, 0, false, "version 0" },
        { "hidden size", size, 12, 1, false, "architecture" },
        { "hidden size 384", size, 12, 384, false, "architecture 768x384, expected 768x256, 768x512, 768x768 or 768x1024" },
        { "hidden size 512 in 256's room", size, 12, 512, true, "truncated" },
        { "hidden size 128 in 256's room", size, 12, 128, true, "architecture 768x128" },
        { "inputs", size, 8, 769, false, "architecture 769x256" },
        { "quantisation", size, 16, 1, false, "quantisation" },
        { "activation code 2", size, 32, 2, true, "unknown activation code 2" },
        { "activation code 2^32-1", size, 32, 0xFFFFFFFF, true, "unknown activation code 4294967295" },
        { "activation changed", size, 32, ACTIVATION_CRELU, false, "checksum" },
        { "no buckets", size, 36, 0, true, "output bucket count 0, expected 1 to 8" },
        { "9 buckets", size, 36, 9, true, "output bucket count 9" },
        { "bucket count 2^31", size, 36, 0x80000000, true, "output bucket count 2147483648" },
        { "7 buckets in 8's room", size, 36, 7, true, "too long" },
        { "1 bucket in 8's room", size, 36, 1, true, "too long" },
        { "payload byte", size, 5000, 0x55, false, "checksum" },
        { "checksum", size, 28, 0, false, "checksum" },
        { "last bucket's weight", size, last_weights + 2 * 5, NNUE_MAX_OUTPUT_WEIGHT + 1, true,
          "bucket 7 output weight 5 is beyond +/-128" },
        { "last bucket's last weight", size, last_weights + 2 * (2 * hidden - 1), 0xFFFF - NNUE_MAX_OUTPUT_WEIGHT,
          true, "bucket 7 output weight 511" },
        { "last bucket's bias", size, last_bias, NNUE_MAX_OUTPUT_BIAS + 1, true, "bucket 7 output bias 408001" },
        { "first-layer weight", size, NNUE_HEADER_BYTES + 2 * 100, NNUE_MAX_FEATURE_WEIGHT + 1, true,
          "first-layer weight 100 is beyond" },
    };
    for (const damage_t& c : cases)
        expect_refused(damaged_copy(bytes, c, NNUE_HEADER_BYTES, last_bias), c.name, c.reason, loaded);
    // The limits themselves load.
    std::string edge = bytes;
    set32(&edge, last_bias, (uint32_t)-NNUE_MAX_OUTPUT_BIAS);
    edge[last_weights] = (char)NNUE_MAX_OUTPUT_WEIGHT;
    edge[last_weights + 1] = 0;
    fix_checksum(&edge);
    static network_t at_limits;
    ASSERT_TRUE(load_network(&at_limits, (const uint8_t*)edge.data(), edge.size(), &why)) << why;
    EXPECT_EQ(at_limits.output_bias[7], -NNUE_MAX_OUTPUT_BIAS);
    EXPECT_EQ(at_limits.output_weights[7][0], NNUE_MAX_OUTPUT_WEIGHT);
}

// Version 3 damage on a network of 4 king buckets: the king bucket count,
// the size it implies, the checksum and a weight of the last king bucket.
TEST(NetworkFile, EveryDamagedVersionThreeFileIsRefusedAndTheNetworkKept)
{
    static network_t loaded;
    const std::string bytes = saved_and_loaded(test_network(3), &loaded);
    std::string why;
    const size_t size = bytes.size();
    const size_t last_king_row = NNUE_V3_HEADER_BYTES + 2 * (size_t)(4 * NNUE_INPUTS - 1) * test_network(3).hidden;
    const damage_t cases[] = {
        { "part of the header", 42, 0, -1, false, "too short for a version 3 header" },
        { "no king buckets", size, 40, 0, true, "king bucket count 0, expected 1 or 4" },
        { "2 king buckets", size, 40, 2, true, "king bucket count 2" },
        { "king bucket count 2^32-1", size, 40, 0xFFFFFFFF, true, "king bucket count 4294967295" },
        { "1 king bucket in 4's room", size, 40, 1, true, "too long" },
        { "truncated", size - 2, 0, -1, false, "truncated" },
        { "too long", size + 2, 0, -1, false, "too long" },
        { "checksum", size, 28, (long long)(get32(bytes, 28) ^ 1), false, "checksum" },
        { "last king bucket's weight", size, last_king_row + 2 * 3, NNUE_MAX_FEATURE_WEIGHT + 1, true,
          "first-layer weight " },
        { "payload byte", size, 5000, 0x55, false, "checksum" },
    };
    for (const damage_t& c : cases)
        expect_refused(damaged_copy(bytes, c, NNUE_V3_HEADER_BYTES, SIZE_MAX), c.name, c.reason, loaded);
    // A version 3 file of one king bucket is as good as version 2's.
    std::string plain;
    save_network(test_network(1), &plain);
    std::string three = plain.substr(0, NNUE_HEADER_BYTES) + std::string(4, '\0') + plain.substr(NNUE_HEADER_BYTES);
    set32(&three, 4, 3);
    set32(&three, 40, 1);
    fix_checksum(&three);
    ASSERT_TRUE(load_network(&loaded, (const uint8_t*)three.data(), three.size(), &why)) << why;
    EXPECT_TRUE(same_network(loaded, test_network(1)));
}

TEST(NetworkFile, EmbeddedNetworkIsValid)
{
    static network_t net;
    std::string why;
    EXPECT_TRUE(load_network(&net, embedded_network, embedded_network_size, &why)) << why;
}

} // namespace
