// The trainer: its float network and the engine's quantised one agree, it
// lowers its loss on a small sample of the engine's own games, and the same
// seed gives the same network whatever the thread count, for each
// activation, bucket count, king bucket count and hidden size; the learning
// rate follows its schedule and --keep best returns the best epoch's net.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "board/record_check.h"
#include "eval/nnue.h"
#include "trainer/trainer.h"

namespace {

const char SAMPLE[] = TEST_DATA_DIR "/training_sample.bin";   // 2048 records of self-play at 5000 nodes

struct architecture_t {
    const char* name;
    int         activation;
    int         buckets;
    float       output_scale;   // output weights times this give scores of a few hundred centipawns
    int         king_buckets;
    int         hidden;
};
const architecture_t ARCHITECTURES[] = {
    { "crelu", ACTIVATION_CRELU, 1, 20.0f, 1, 256 },
    { "crelu, 8 buckets", ACTIVATION_CRELU, 8, 20.0f, 1, 256 },
    { "screlu, 8 buckets", ACTIVATION_SCRELU, 8, 60.0f, 1, 256 },
    { "crelu, 8 buckets, 4 king buckets", ACTIVATION_CRELU, 8, 20.0f, 4, 256 },
    { "crelu, 8 buckets, 4 king buckets, 512 hidden", ACTIVATION_CRELU, 8, 20.0f, 4, 512 },
    { "crelu, 1024 hidden", ACTIVATION_CRELU, 1, 20.0f, 1, 1024 },
};

std::vector<training_record_t> sample_records()
{
    std::vector<training_record_t> records;
    std::string why;
    EXPECT_TRUE(read_training_file(SAMPLE, &records, &why)) << why;
    return records;
}

// On weights that lie on the quantisation grid the engine's integer pass gives
// the float network's score to the centipawn (its last division truncates);
// off the grid the rounding of the weights moves it by a few tens.
// The positions' piece counts (32, 32, 10, 26 and 3) reach four of the 8
// buckets, and their kings three of the 4 king buckets, mirrored or not.
TEST(Trainer, QuantisedForwardPassFollowsTheFloatNetwork)
{
    const char* const fens[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, "8/8/8/4k3/8/8/3K4/7Q b - - 0 1",
                                 "r4rk1/8/8/8/8/8/8/1K1R4 w - - 0 1" };
    for (const architecture_t& arch : ARCHITECTURES)
        for (bool on_grid : { true, false }) {
            float_network_t net;
            init_float_network(&net, 3, arch.buckets, arch.activation, arch.king_buckets, arch.hidden);
            for (float& w : net.output_weights) w *= arch.output_scale;
            for (float& w : net.feature_bias) w = 0.05f;
            for (int b = 0; b < arch.buckets; ++b) net.output_bias[b] = 0.3f - 0.3f * b;
            if (on_grid) {
                for (float& w : net.feature_weights) w = std::round(w * NNUE_QA) / NNUE_QA;
                for (float& w : net.feature_bias) w = std::round(w * NNUE_QA) / NNUE_QA;
                for (float& w : net.output_weights) w = std::round(w * NNUE_QB) / NNUE_QB;
                for (float& w : net.output_bias) w = std::round(w * NNUE_QA * NNUE_QB) / (NNUE_QA * NNUE_QB);
            }
            static network_t quantised;
            quantise_network(net, &quantised);
            ASSERT_EQ(quantised.activation, arch.activation);
            ASSERT_EQ(quantised.output_buckets, arch.buckets);
            ASSERT_EQ(quantised.king_buckets, arch.king_buckets);
            ASSERT_EQ(quantised.hidden, arch.hidden);
            for (const char* fen : fens) {
                position_t pos;
                load(&pos, fen);
                training_record_t record = pack_training_record(&pos, 0, RESULT_DRAW, 0);
                training_sample_t sample;
                ASSERT_TRUE(unpack_training_record(record, &sample));
                float reference = float_network_output(net, sample);
                int engine = network_evaluate_fresh(&quantised, &pos);
                std::string where = std::string(arch.name) + (on_grid ? ", on the grid: " : ", off the grid: ") + fen;
                EXPECT_GT(std::fabs(reference), 20.0f) << where << ": the test needs a score well away from zero";
                if (on_grid) EXPECT_NEAR(engine, reference, 1.01) << where;
                // Off the grid the rounding errors of the hidden neurons add up
                // like a random walk, growing with the square root of their number.
                // Off the grid each hidden neuron's rounding error adds up
                // like a random walk, growing with the square root of their
                // number: a few tens of centipawns whatever the score, plus a
                // share of it from the output weights' rounding.
                else EXPECT_NEAR(engine, reference, (40.0 + 0.05 * std::fabs(reference)) * std::sqrt(arch.hidden / 256.0))
                    << where;
            }
        }
}

// A network of one bucket read back for training into 8 starts every bucket
// from its weights, and one of one king bucket into 4 every king bucket from
// its first layer, files flipped, so that a position whose kings both stand
// on files e-h scores as the original did; one of the same architecture
// comes back as it was.
TEST(Trainer, DequantisedNetworkQuantisesBackToItself)
{
    for (const architecture_t& arch : ARCHITECTURES) {
        float_network_t net;
        init_float_network(&net, 5, arch.buckets, arch.activation, arch.king_buckets, arch.hidden);
        static network_t quantised, again;
        quantise_network(net, &quantised);
        float_network_t back;
        dequantise_network(quantised, arch.buckets, &back, arch.king_buckets);
        quantise_network(back, &again);
        std::string before, after;
        save_network(quantised, &before);
        save_network(again, &after);
        EXPECT_TRUE(before == after) << arch.name;
        if (arch.buckets != 1) continue;
        dequantise_network(quantised, 8, &back);
        quantise_network(back, &again);
        ASSERT_EQ(again.output_buckets, 8);
        for (int b = 0; b < 8; ++b) {
            EXPECT_EQ(0, std::memcmp(again.output_weights[b], quantised.output_weights[0], sizeof(again.output_weights[0])));
            EXPECT_EQ(again.output_bias[b], quantised.output_bias[0]);
        }
        // Widened to twice the neurons: the same scores, the old neurons' weights unchanged.
        dequantise_network(quantised, 1, &back, arch.king_buckets, 2 * arch.hidden <= NNUE_MAX_HIDDEN ? 2 * arch.hidden : 0);
        quantise_network(back, &again);
        for (const char* fen : { START_FEN, KIWIPETE, PERFT_POSITION_4 }) {
            position_t pos;
            load(&pos, fen);
            EXPECT_EQ(network_evaluate_fresh(&again, &pos), network_evaluate_fresh(&quantised, &pos)) << arch.name << " widened: " << fen;
        }
        dequantise_network(quantised, 1, &back, NNUE_MAX_KING_BUCKETS);
        quantise_network(back, &again);
        ASSERT_EQ(again.king_buckets, NNUE_MAX_KING_BUCKETS);
        for (const char* fen : { START_FEN, "6k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b - - 0 1" }) {
            position_t pos;
            load(&pos, fen);
            EXPECT_EQ(network_evaluate_fresh(&again, &pos), network_evaluate_fresh(&quantised, &pos)) << fen;
        }
    }
}

TEST(Trainer, LowersItsLossAndRepeatsForTheSameSeed)
{
    std::vector<training_record_t> records = sample_records();
    ASSERT_EQ(records.size(), 2048u);
    trainer_settings_t settings;
    settings.epochs = 4;
    settings.batch_size = 256;
    settings.learning_rate = 0.01f;
    settings.validation = 0.1f;
    settings.quiet = true;
    for (const architecture_t& arch : ARCHITECTURES) {
        std::string first_bytes, second_bytes;
        std::vector<epoch_report_t> first;
        for (int threads : { 1, 3 }) {
            settings.threads = threads;
            float_network_t net;
            init_float_network(&net, settings.seed, arch.buckets, arch.activation, arch.king_buckets, arch.hidden);
            std::vector<epoch_report_t> reports = train_network(&net, records, settings);
            ASSERT_EQ(reports.size(), 4u);
            static network_t quantised;
            quantise_network(net, &quantised);
            std::string bytes;
            save_network(quantised, &bytes);
            std::string why;
            static network_t loaded;
            EXPECT_TRUE(load_network(&loaded, (const uint8_t*)bytes.data(), bytes.size(), &why)) << arch.name << why;
            if (threads == 1) {
                first = reports;
                first_bytes = bytes;
            } else {
                second_bytes = bytes;
            }
        }
        EXPECT_LT(first.back().train_loss, first.front().train_loss) << arch.name;
        EXPECT_LT(first.back().validation_loss, first.front().validation_loss) << arch.name;
        EXPECT_TRUE(first_bytes == second_bytes) << arch.name << ": the same seed gave another network on 3 threads";
    }
}

// A loss that becomes NaN stops the run in its first epoch, marked; the
// network is then not finite, and quantising it gives zeros rather than an
// undefined conversion.
TEST(Trainer, StopsWhenTheLossIsNoLongerANumber)
{
    std::vector<training_record_t> records = sample_records();
    trainer_settings_t settings;
    settings.epochs = 3;
    settings.batch_size = 512;
    settings.quiet = true;
    float_network_t net;
    init_float_network(&net, settings.seed);
    net.output_bias[0] = std::nanf("");
    std::vector<epoch_report_t> reports = train_network(&net, records, settings);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].diverged);
    EXPECT_FALSE(float_network_is_finite(net));
    for (float& w : net.output_weights) w = std::nanf("");
    static network_t quantised;
    quantise_network(net, &quantised);
    EXPECT_EQ(quantised.output_bias[0], 0);
    for (int16_t w : quantised.output_weights[0]) ASSERT_EQ(w, 0);

    float_network_t fine;
    init_float_network(&fine, settings.seed);
    EXPECT_TRUE(float_network_is_finite(fine));
    reports = train_network(&fine, records, settings);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports.back().diverged);
}

// The data streams from files a chunk at a time: over several chunks and two
// files (the second ending in a cut-off record) the network is byte for byte
// the one trained from the same records in memory, on any thread count, and
// the held-out records are the same share.
TEST(Trainer, StreamingFromFilesGivesTheNetworkOfTrainingInMemory)
{
    std::vector<training_record_t> records = sample_records();
    std::string first = testing::TempDir() + "stream-a.bin", second = testing::TempDir() + "stream-b.bin";
    for (const std::string& path : { first, second }) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        size_t from = path == first ? 0 : 700, to = path == first ? 700 : records.size();
        std::fwrite(records.data() + from, TRAINING_RECORD_BYTES, to - from, file);
        if (path == second) std::fwrite(records.data(), 1, 9, file);
        std::fclose(file);
    }
    trainer_settings_t settings;
    settings.epochs = 2;
    settings.batch_size = 128;
    settings.learning_rate = 0.01f;
    settings.validation = 0.1f;
    settings.chunk_records = 500;   // five chunks, one across the two files
    settings.quiet = true;
    auto trained = [&](const record_source_t& source, int threads) {
        settings.threads = threads;
        record_survey_t survey;
        survey_records(source, settings, &survey);
        EXPECT_EQ(survey.read, records.size());
        EXPECT_EQ(survey.validation.size(), records.size() / 10);
        EXPECT_EQ(survey.chunk_training.size(), 5u);
        float_network_t net;
        init_float_network(&net, settings.seed);
        EXPECT_EQ(train_network(&net, source, survey, settings).size(), 2u);
        static network_t quantised;
        quantise_network(net, &quantised);
        std::string bytes;
        save_network(quantised, &bytes);
        return bytes;
    };
    record_source_t files;
    std::string why;
    ASSERT_TRUE(open_record_files({ first.c_str(), second.c_str() }, &files, &why)) << why;
    EXPECT_EQ(files.total, records.size());
    std::string from_memory = trained(records_in_memory(records), 1);
    EXPECT_TRUE(trained(files, 1) == from_memory);
    EXPECT_TRUE(trained(files, 3) == from_memory);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

// Each schedule's rate at its turning points: the cosine from the start rate
// to a hundredth of it, the steps every decay_epochs, the constant, and a
// warm-up rising linearly to where the schedule is.
TEST(Trainer, LearningRateFollowsItsSchedule)
{
    struct case_t { int schedule, warmup, decay_epochs; float decay; size_t step; int epoch; float rate; };
    const case_t cases[] = {
        { SCHEDULE_COSINE, 0, 1, 0.3f, 0, 1, 0.01f },
        { SCHEDULE_COSINE, 0, 1, 0.3f, 50, 2, 0.01f * (0.01f + 0.99f * 0.5f) },
        { SCHEDULE_COSINE, 0, 1, 0.3f, 100, 3, 0.0001f },
        { SCHEDULE_STEP, 0, 1, 0.3f, 0, 1, 0.01f },
        { SCHEDULE_STEP, 0, 1, 0.3f, 40, 2, 0.003f },
        { SCHEDULE_STEP, 0, 2, 0.5f, 40, 2, 0.01f },
        { SCHEDULE_STEP, 0, 2, 0.5f, 99, 5, 0.0025f },
        { SCHEDULE_CONSTANT, 0, 1, 0.3f, 99, 5, 0.01f },
        { SCHEDULE_CONSTANT, 10, 1, 0.3f, 0, 1, 0.001f },
        { SCHEDULE_CONSTANT, 10, 1, 0.3f, 4, 1, 0.005f },
        { SCHEDULE_CONSTANT, 10, 1, 0.3f, 10, 1, 0.01f },
        { SCHEDULE_STEP, 50, 1, 0.3f, 24, 2, 0.003f * 0.5f },
    };
    for (const case_t& c : cases) {
        trainer_settings_t s;
        s.learning_rate = 0.01f;
        s.schedule = c.schedule;
        s.warmup_steps = c.warmup;
        s.decay_epochs = c.decay_epochs;
        s.decay_factor = c.decay;
        EXPECT_NEAR(scheduled_rate(s, c.step, 100, c.epoch), c.rate, 1e-6f)
            << "schedule " << c.schedule << " warm-up " << c.warmup << " step " << c.step;
    }
}

// With keep_best the network returned is the one of the epoch of least
// validation loss: a constant rate too high for the later epochs (the first
// of a few that makes the last epoch worse than an earlier one) and the
// network returned is the one a run stopped after that best epoch gives.
TEST(Trainer, KeepsTheEpochOfLeastValidationLoss)
{
    std::vector<training_record_t> records = sample_records();
    trainer_settings_t settings;
    settings.epochs = 5;
    settings.batch_size = 256;
    settings.validation = 0.1f;
    settings.quiet = true;
    settings.schedule = SCHEDULE_CONSTANT;
    for (float rate : { 0.1f, 0.05f, 0.2f, 0.15f, 0.3f }) {
        settings.learning_rate = rate;
        settings.keep_best = true;
        settings.epochs = 5;
        float_network_t net, last;
        init_float_network(&net, settings.seed);
        last = net;
        std::vector<epoch_report_t> reports = train_network(&net, records, settings);
        ASSERT_EQ(reports.size(), 5u);
        int best = 0;
        for (int e = 0; e < 5; ++e)
            if (reports[e].validation_loss < reports[best].validation_loss) best = e;
        if (best == 4) continue;   // every epoch better than the one before: try another rate
        EXPECT_TRUE(reports[best].kept);
        for (int e = best + 1; e < 5; ++e) EXPECT_FALSE(reports[e].kept);
        settings.keep_best = false;
        settings.epochs = best + 1;
        std::vector<epoch_report_t> again = train_network(&last, records, settings);
        ASSERT_EQ(again.size(), (size_t)best + 1);
        EXPECT_EQ(again.back().validation_loss, reports[best].validation_loss);
        EXPECT_TRUE(net.feature_weights == last.feature_weights && net.output_weights == last.output_weights);
        return;
    }
    FAIL() << "no rate made a later epoch worse than an earlier one: the test needs one";
}

// A rate far too high drives weights and biases to the clip: the first-layer
// biases are clipped like the weights, so the network written is one the
// engine loads (a bias beyond 2.0 once made the run end without one).
TEST(Trainer, ClipsTheFirstLayerBiasesLikeTheWeights)
{
    std::vector<training_record_t> records = sample_records();
    trainer_settings_t settings;
    settings.epochs = 5;
    settings.batch_size = 256;
    settings.learning_rate = 1.0f;   // the most a run may ask
    settings.schedule = SCHEDULE_CONSTANT;
    settings.quiet = true;
    float_network_t net;
    init_float_network(&net, settings.seed);
    std::vector<epoch_report_t> reports = train_network(&net, records, settings);
    ASSERT_FALSE(reports.empty());
    ASSERT_FALSE(reports.back().diverged);
    float largest = 0;
    for (float w : net.feature_bias) largest = std::max(largest, std::fabs(w));
    EXPECT_LE(largest, WEIGHT_CLIP);
    static network_t quantised, loaded;
    quantise_network(net, &quantised);
    std::string bytes, why;
    save_network(quantised, &bytes);
    EXPECT_TRUE(load_network(&loaded, (const uint8_t*)bytes.data(), bytes.size(), &why)) << why;
}

TEST(Trainer, ReadsWholeRecordsOnly)
{
    std::vector<training_record_t> records;
    std::string why;
    EXPECT_FALSE(read_training_file("/nonexistent/data.bin", &records, &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos);
    std::string path = testing::TempDir() + "partial.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::vector<training_record_t> sample = sample_records();
    std::fwrite(sample.data(), TRAINING_RECORD_BYTES, 3, file);
    std::fwrite(sample.data(), 1, 17, file);   // a writer killed in the middle of a record
    std::fclose(file);
    ASSERT_TRUE(read_training_file(path.c_str(), &records, &why));
    EXPECT_EQ(records.size(), 3u);
    std::remove(path.c_str());
    // A record that does not decode is taken out; the others keep their order.
    records[1].bytes[26] = 7;   // no such result
    std::vector<training_record_t> kept = { records[0], records[2] };
    EXPECT_EQ(drop_malformed_records(&records), 1u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::memcmp(records.data(), kept.data(), 2 * sizeof(training_record_t)), 0);
}

} // namespace
