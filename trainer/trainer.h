// The network trainer: fits the engine's network (its shape in
// eval/network_shape.h, its file in eval/nnue.h) to the training records the
// data generator writes (eval/training_data.h).
//
// A float copy of the network is trained and then quantised to the engine's
// int16 format. Each record gives the search's score and the game's result,
// both seen from the side to move; the target blends them,
//     target = lambda * sigmoid(score / 400) + (1 - lambda) * result,
// (result 1 win, 0.5 draw, 0 loss), the prediction is sigmoid(output) with the
// output in units of 400 centipawns (NNUE_SCALE), and the loss is the squared
// difference. Adam with bias correction; the learning rate follows a cosine
// from its start value to a hundredth of it over the run unless the settings
// choose another schedule or a warm-up (scheduled_rate).
//
// The data streams: it is read TRAINER_CHUNK_RECORDS records at a time, so
// only a chunk, the held-out records and the network are in memory. Every
// epoch visits the chunks in its own seeded order and each chunk's records in
// their own seeded order (the trainer's generator, not the library's, so every
// platform shuffles alike); for a thorough mix shuffle the data once with
// `moorvantle-data shuffle` first. The held-out records are every
// 1/validation-th record, evenly through the data.
//
// Repeatable and shared out without shared writes: a batch's gradient is
// computed by slices of the hidden layer (a fixed set of 32 neurons each, in
// every row of the first layer, the biases and the output weights), each
// slice's sums taken over the samples in their order and each sample's output
// added from the slices in their order. The thread count only decides which
// thread computes which slices, so the same data, settings and seed give the
// same network on any number of threads, from memory or from files; no two
// threads write to one cache line of the gradient, and a thread's part of a
// row lies together. Where the CPU has AVX2 and FMA the passes use them,
// which rounds slightly differently from the baseline path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/nnue.h"
#include "eval/training_data.h"

constexpr int   GRADIENT_SLOTS     = 8;   // fixed parts of a batch for decoding and of the parameters for Adam
constexpr float WEIGHT_CLIP        = 1.98f;   // |first-layer weights and biases, output weights|: keeps the int16 sums in range
constexpr float ADAM_BETA1         = 0.9f;
constexpr float ADAM_BETA2         = 0.999f;
constexpr float ADAM_EPSILON       = 1e-8f;
constexpr float SCORE_SCALE        = 400.0f;  // centipawns per unit of the output (NNUE_SCALE)
constexpr float FINAL_RATE_SHARE   = 0.01f;   // the cosine ends at this share of the start rate
constexpr int   TRAINER_CHUNK_RECORDS = 1 << 20;   // 32 MiB of records in memory at a time

// The settings a run accepts, checked before anything is read: a batch is
// at most MAX_BATCH records (its decoded samples are held at once), a
// learning rate above 0 and at most MAX_LEARNING_RATE.
constexpr int   MAX_EPOCHS         = 100000;
constexpr int   MAX_BATCH          = 1 << 20;
constexpr int   MAX_TRAINER_THREADS = 256;
constexpr float MAX_LEARNING_RATE  = 1.0f;

// How the learning rate moves over a run (trainer_settings_t's schedule):
// a cosine from the start rate to FINAL_RATE_SHARE of it over every step,
// steps down by decay_factor every decay_epochs epochs, or constant. A
// warm-up, when set, rises linearly over the first warmup_steps batches to
// where the schedule then is.
enum rate_schedule_t { SCHEDULE_COSINE = 0, SCHEDULE_STEP = 1, SCHEDULE_CONSTANT = 2 };

struct trainer_settings_t {
    int      epochs         = 10;
    int      batch_size     = 16384;
    int      threads        = 1;
    float    learning_rate  = 0.001f;
    float    lambda         = 0.75f;   // share of the search score in the target
    float    validation     = 0.02f;   // share of the records kept out for validation
    uint64_t seed           = 1;
    int      chunk_records  = TRAINER_CHUNK_RECORDS;   // records read and shuffled at a time
    bool     quiet          = false;   // no progress lines
    int      schedule       = SCHEDULE_COSINE;   // a rate_schedule_t
    int      warmup_steps   = 0;       // batches of linear warm-up (0: none)
    int      decay_epochs   = 1;       // SCHEDULE_STEP: epochs between two steps down
    float    decay_factor   = 0.3f;    // SCHEDULE_STEP: the rate's factor at each step down
    bool     keep_best      = false;   // the network of the epoch of least validation loss, not the last one
};

// The learning rate of batch `step` (from 0) of steps_total, in epoch
// `epoch` (from 1), under s's schedule and warm-up.
float scheduled_rate(const trainer_settings_t& s, size_t step, size_t steps_total, int epoch);

struct float_network_t {
    std::vector<float> feature_weights;   // [king_buckets][NNUE_INPUTS][hidden]
    std::vector<float> feature_bias;      // [hidden]
    std::vector<float> output_weights;    // [output_buckets][2 * hidden], in each the side to move's half first
    std::vector<float> output_bias;       // [output_buckets]
    int                output_buckets = 1;
    int                activation     = ACTIVATION_CRELU;
    int                king_buckets   = 1;   // 1 or NNUE_MAX_KING_BUCKETS (eval/nnue.h)
    int                hidden         = NNUE_DEFAULT_HIDDEN;   // one of NNUE_HIDDEN_SIZES
};

struct epoch_report_t {
    int    epoch;
    bool   diverged;   // the loss or a weight became NaN or infinite: the run stopped in this epoch
    double train_loss;
    double validation_loss;
    double samples_per_second;
    double seconds;
    double seconds_left;
    float  learning_rate;
    bool   kept;       // with keep_best: this epoch's network is the best so far (the one returned if none better follows)
};

// Random weights of the given architecture (buckets 1 .. NNUE_MAX_OUTPUT_BUCKETS,
// king buckets 1 or NNUE_MAX_KING_BUCKETS, hidden one of NNUE_HIDDEN_SIZES).
void  init_float_network(float_network_t* net, uint64_t seed, int output_buckets = 1,
                         int activation = ACTIVATION_CRELU, int king_buckets = 1, int hidden = NNUE_DEFAULT_HIDDEN);
// The float network of a quantised one, of its architecture (its hidden size too); with
// output_buckets above the network's one bucket, that bucket's weights in
// every bucket (to fine-tune a network of one bucket into one of several);
// with king_buckets above the network's one, its first layer in every king
// bucket with the files flipped (exactly the old network where a view is
// mirrored, close to it elsewhere; fine-tuning does the rest); with hidden
// above the network's (0: the network's), its neurons first and new ones
// beside them whose output weights are 0 (exactly the old network's scores).
void  dequantise_network(const network_t& quantised, int output_buckets, float_network_t* net, int king_buckets = 1,
                         int hidden = 0);
float float_network_output(const float_network_t& net, const training_sample_t& sample);   // centipawns, side to move's view
void  quantise_network(const float_network_t& net, network_t* quantised);
// Where the records come from: all in memory, or files read a chunk at a
// time, so that data larger than memory trains. Both give the same network.
struct record_source_t {
    const std::vector<training_record_t>* memory = nullptr;
    std::vector<std::string>              paths;
    std::vector<uint64_t>                 counts;          // whole records of each file
    std::vector<uint64_t>                 partial_bytes;   // of a cut-off record at the end of each file (skipped)
    uint64_t                              total = 0;
};

// One pass over the data before training: what decodes, the training
// records of each chunk and the held-out records (kept in memory).
struct record_survey_t {
    uint64_t                       read = 0, malformed = 0, training = 0;
    std::vector<uint64_t>          chunk_training;
    std::vector<training_record_t> validation;
};

record_source_t records_in_memory(const std::vector<training_record_t>& records);   // records must outlive it
// Regular files only; false (with why) when one cannot be opened.
bool open_record_files(const std::vector<const char*>& paths, record_source_t* source, std::string* why);
// Throws std::runtime_error when a file cannot be read (here and in training).
void survey_records(const record_source_t& source, const trainer_settings_t& settings, record_survey_t* survey);
// Trains net on the records; returns the epochs' figures. A run whose loss
// becomes NaN or infinite stops there, its last report marked diverged.
std::vector<epoch_report_t> train_network(float_network_t* net, const record_source_t& source,
                                          const record_survey_t& survey, const trainer_settings_t& settings);
std::vector<epoch_report_t> train_network(float_network_t* net, const std::vector<training_record_t>& records,
                                          const trainer_settings_t& settings);   // in memory, surveyed first
bool  float_network_is_finite(const float_network_t& net);
// Reads every whole record of the file, a regular file only; false (with why)
// when it cannot be read or its records do not fit in memory.
bool  read_training_file(const char* path, std::vector<training_record_t>* records, std::string* why);
// Takes out the records that do not decode; returns how many there were.
size_t drop_malformed_records(std::vector<training_record_t>* records);
