#include "trainer/trainer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "board/hash.h"
#include "board/assertions.h"
#include "board/text.h"

#if defined(__x86_64__) || defined(__i386__)
#define MV_X86 1
#endif

namespace {

// The parameters of a network of n hidden neurons in one flat array: the
// first-layer biases, a slot for every possible output bucket's bias and
// weights (those past the network's buckets stay 0), then the first-layer
// weights of every king bucket, so that only the end depends on the bucket
// counts. (Each parameter's Adam step is its own, so the order does not
// change what a run trains.)
struct layout_t {
    size_t feature_bias, output_bias, output_weights, feature_weights;
};
// Each layer starts on a 64-byte line (BLOCK floats from the array's start),
// so that the threads' slices of a row (below) share no cache line.
constexpr size_t BLOCK = 16;
constexpr layout_t layout_of(int n)
{
    static_assert(NNUE_MAX_OUTPUT_BUCKETS <= BLOCK);
    return { 0, (size_t)n, (size_t)n + BLOCK, (size_t)n + BLOCK + output_weight_count(NNUE_MAX_OUTPUT_BUCKETS, n) };
}
constexpr size_t parameter_count(int king_buckets, int n)
{
    return layout_of(n).feature_weights + feature_weight_count(king_buckets, n);
}
constexpr double PI              = 3.14159265358979323846;

// A uniform number in [-1, 1) from a counter-based generator.
float uniform(uint64_t seed, uint64_t index)
{
    // The shift keeps the top 53 bits, as many as a double holds exactly; divided by 2^52 they
    // span 0 to 2, and the subtraction centres them on 0. The value depends on seed and index
    // alone, so weights can be drawn in any order.
    return (float)((double)(mix64(seed ^ mix64(index)) >> 11) / (double)(1ULL << 52)) - 1.0f;
}

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// A record made ready for the network. Only the first count entries of white and black are filled.
// The target is seen from the side to move, as is the network's output.
struct sample_inputs_t {
    int   count;
    int   bucket;                     // the output bucket
    int   white[MAX_RECORD_PIECES];   // inputs from White's view
    int   black[MAX_RECORD_PIECES];
    bool  black_to_move;
    float target;
};

// The inputs under each view's king, as the engine's network_input gives them.
void read_inputs(const training_sample_t& sample, float lambda, int buckets, int king_buckets, sample_inputs_t* in)
{
    in->count = sample.piece_count;
    in->bucket = output_bucket(sample.piece_count, buckets);
    // The kings are found in a pass of their own, because every input index depends on where its
    // view's king stands and the pieces may be listed in any order.
    square_t kings[2] = { INVALID_SQUARE, INVALID_SQUARE };
    for (int k = 0; k < sample.piece_count; ++k)
        if (piece_type(sample.pieces[k]) == KING) kings[piece_color(sample.pieces[k])] = index64_to_square(sample.squares[k]);
    MV_ASSERT(kings[WHITE] != INVALID_SQUARE && kings[BLACK] != INVALID_SQUARE);   // a decoded record has both
    const king_view_t white = king_view(WHITE, kings[WHITE], king_buckets);
    const king_view_t black = king_view(BLACK, kings[BLACK], king_buckets);
    for (int k = 0; k < sample.piece_count; ++k) {
        square_t sq = index64_to_square(sample.squares[k]);
        in->white[k] = network_input(white, WHITE, sample.pieces[k], sq);
        in->black[k] = network_input(black, BLACK, sample.pieces[k], sq);
    }
    in->black_to_move = sample.side_to_move == BLACK;
    // The record's score and result are White's; both are turned round when Black is to move. A
    // score of 100 becomes -100, and a result of 2 becomes 1.0 and then 0.0.
    float score = (float)(in->black_to_move ? -sample.score : sample.score);
    float result = sample.result * 0.5f;
    if (in->black_to_move) result = 1.0f - result;
    // The score passes through the same sigmoid as the network's output, so that it can be mixed
    // with the result on a scale of 0 to 1. With lambda 1 only the score counts, with lambda 0
    // only the result.
    in->target = lambda * sigmoid(score / SCORE_SCALE) + (1.0f - lambda) * result;
}

// The hidden sums of both views. The per-sample functions are always
// inlined so that each CPU path below compiles them with its own instructions.
// N, the hidden size, is a template argument of each, so that every
// supported size has loops of known length.
template <int N>
[[gnu::always_inline]] inline void hidden_sums(const float* p, const sample_inputs_t& in, float* white, float* black)
{
    constexpr layout_t L = layout_of(N);
    std::memcpy(white, p + L.feature_bias, N * sizeof(float));
    std::memcpy(black, p + L.feature_bias, N * sizeof(float));
    for (int k = 0; k < in.count; ++k) {
        const float* rw = p + L.feature_weights + (size_t)in.white[k] * N;
        const float* rb = p + L.feature_weights + (size_t)in.black[k] * N;
        for (int i = 0; i < N; ++i) white[i] += rw[i];
        for (int i = 0; i < N; ++i) black[i] += rb[i];
    }
}

// The activation of a hidden sum: clipped to 0 .. 1, squared for SCReLU.
template <bool SQUARED>
[[gnu::always_inline]] inline float activate(float x)
{
    float c = std::min(std::max(x, 0.0f), 1.0f);
    // SQUARED is a template argument so that the choice is settled at compile time and the inner
    // loops carry no test for it.
    return SQUARED ? c * c : c;
}

template <bool SQUARED, int N>
[[gnu::always_inline]] inline float output_of(const float* p, const float* us, const float* them, int bucket)
{
    constexpr layout_t L = layout_of(N);
    // Eight running sums added in a fixed order: the loop vectorises and the
    // result does not depend on how the compiler schedules it.
    constexpr int LANES = 8;
    static_assert(N % LANES == 0);
    float lanes[LANES] = {};
    const float* w = p + L.output_weights + (size_t)bucket * 2 * N;
    for (int i = 0; i < N; i += LANES)
        for (int l = 0; l < LANES; ++l)
            lanes[l] += activate<SQUARED>(us[i + l]) * w[i + l] + activate<SQUARED>(them[i + l]) * w[N + i + l];
    return p[L.output_bias + bucket]
         + (((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])));
}

// One view's share of the output layer's backward pass: the output weights'
// gradient and the hidden sums' (passed only where the sum lies strictly
// inside (0, 1), where the activation has a slope: 1, or 2x when squared).
// Branch-free and on unaliased arrays, so that the loop vectorises.
template <bool SQUARED, int N>
[[gnu::always_inline]] inline void backward_view(float g, const float* __restrict sums, const float* __restrict w,
                                                 float* __restrict gw, float* __restrict d_sums)
{
    for (int i = 0; i < N; ++i) {
        float x = sums[i];
        float c = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
        // The weights' gradient is added to what earlier samples left, while d_sums is
        // overwritten, since it serves this one sample only and goes on into the first layer.
        gw[i] += g * (SQUARED ? c * c : c);
        d_sums[i] = (x > 0.0f && x < 1.0f) ? (SQUARED ? 2.0f * c * g * w[i] : g * w[i]) : 0.0f;
    }
}

template <bool SQUARED, int N>
[[gnu::always_inline]] inline double sample_loss(const float* p, const sample_inputs_t& in)
{
    alignas(64) float white[N], black[N];
    hidden_sums<N>(p, in, white, black);
    float predicted = in.black_to_move ? sigmoid(output_of<SQUARED, N>(p, black, white, in.bucket))
                                       : sigmoid(output_of<SQUARED, N>(p, white, black, in.bucket));
    float error = predicted - in.target;
    return (double)error * error;
}

double loss_of(const float* p, const sample_inputs_t& in, int activation, int hidden)
{
    return with_hidden_size(hidden, [&](auto n) {
        return activation == ACTIVATION_SCRELU ? sample_loss<true, n>(p, in) : sample_loss<false, n>(p, in);
    });
}

// The batch's learning, sliced by hidden neuron so that threads share no
// gradient: each slice of SLICE neurons (a fixed set for each hidden size,
// whatever the thread count) is one thread's, in every row of the first
// layer, the biases and the output weights. Each part of the batch (PART
// samples) goes through three steps: each slice's hidden sums and share of
// every sample's output; then each sample's output, error and output
// gradient from the slices' shares added in slice order; then each slice's
// gradients, summed over the samples in their order. The sums are thus the
// same on any number of threads, each thread's part of a row lies together,
// and the threads meet three times a part.
constexpr int SLICE = 32;
constexpr int PART  = 4096;

struct batch_part_t {
    const float*           p;
    float*                 grad;      // the whole gradient, added to
    const sample_inputs_t* in;
    int                    count;     // samples of the part
    float*                 sums;      // [count][2][N]: each sample's hidden sums, White's view then Black's
    float*                 shares;    // [N / SLICE][count]: each slice's share of each sample's output
    float*                 g;         // [count]: the loss's gradient at the output
};

// One view's hidden sums of a slice (neurons lo .. lo + SLICE) of a sample.
template <int N>
[[gnu::always_inline]] inline void slice_sums(const float* __restrict p, const int* __restrict inputs, int count,
                                              int lo, float* __restrict sums)
{
    // In registers of eight (the compiler's vectors: AVX2's where the path
    // has it), so that the rows are added with no store between them.
    typedef float float8 __attribute__((vector_size(32), aligned(4), may_alias));   // loaded from any float
    constexpr int REGISTERS = SLICE / 8;
    constexpr layout_t L = layout_of(N);
    const float8* bias = reinterpret_cast<const float8*>(p + L.feature_bias + lo);
    float8 local[REGISTERS];
    for (int r = 0; r < REGISTERS; ++r) local[r] = bias[r];
    for (int k = 0; k < count; ++k) {
        const float8* row = reinterpret_cast<const float8*>(p + L.feature_weights + (size_t)inputs[k] * N + lo);
        for (int r = 0; r < REGISTERS; ++r) local[r] += row[r];
    }
    float8* out = reinterpret_cast<float8*>(sums);
    for (int r = 0; r < REGISTERS; ++r) out[r] = local[r];
}

// Slices [from, to) of every sample, sample by sample.
template <bool SQUARED, int N>
[[gnu::always_inline]] inline void forward_slices(const batch_part_t& b, int from, int to)
{
    constexpr layout_t L = layout_of(N);
    for (int s = 0; s < b.count; ++s) {
        for (int slice = from; slice < to; ++slice) {
            const int lo = slice * SLICE;
            const sample_inputs_t& in = b.in[s];
            float* white = b.sums + (size_t)s * 2 * N + lo;
            float* black = white + N;
            slice_sums<N>(b.p, in.white, in.count, lo, white);
            slice_sums<N>(b.p, in.black, in.count, lo, black);
            const float* us = in.black_to_move ? black : white;
            const float* them = in.black_to_move ? white : black;
            const float* w = b.p + L.output_weights + (size_t)in.bucket * 2 * N + lo;
            float lanes[8] = {};
            for (int i = 0; i < SLICE; i += 8)
                for (int l = 0; l < 8; ++l)
                    lanes[l] += activate<SQUARED>(us[i + l]) * w[i + l] + activate<SQUARED>(them[i + l]) * w[N + i + l];
            b.shares[(size_t)slice * b.count + s]
                = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        }
    }
}

template <bool SQUARED, int N>
[[gnu::always_inline]] inline void backward_slices(const batch_part_t& b, int from, int to)
{
    constexpr layout_t L = layout_of(N);
    for (int s = 0; s < b.count; ++s) {
        for (int slice = from; slice < to; ++slice) {
            const int lo = slice * SLICE;
            const sample_inputs_t& in = b.in[s];
            const float g = b.g[s];
            const float* white = b.sums + (size_t)s * 2 * N + lo;
            const float* black = white + N;
            const float* w = b.p + L.output_weights + (size_t)in.bucket * 2 * N + lo;
            float* gw = b.grad + L.output_weights + (size_t)in.bucket * 2 * N + lo;
            float d_white[SLICE], d_black[SLICE];
            float* d_us = in.black_to_move ? d_black : d_white;
            float* d_them = in.black_to_move ? d_white : d_black;
            backward_view<SQUARED, SLICE>(g, in.black_to_move ? black : white, w, gw, d_us);
            backward_view<SQUARED, SLICE>(g, in.black_to_move ? white : black, w + N, gw + N, d_them);
            float* gb = b.grad + L.feature_bias + lo;
            for (int i = 0; i < SLICE; ++i) gb[i] += d_white[i] + d_black[i];
            // A view whose slice passes no gradient (every neuron clipped) adds
            // nothing to its rows: they are left alone.
            auto passes = [](const float* d) {
                bool any = false;
                for (int i = 0; i < SLICE; ++i) any |= d[i] != 0.0f;
                return any;
            };
            for (color_t view = WHITE; view <= BLACK; ++view) {
                const float* d = view == WHITE ? d_white : d_black;
                if (!passes(d)) continue;
                const int* inputs = view == WHITE ? in.white : in.black;
                for (int k = 0; k < in.count; ++k) {
                    float* row = b.grad + L.feature_weights + (size_t)inputs[k] * N + lo;
                    for (int i = 0; i < SLICE; ++i) row[i] += d[i];
                }
            }
        }
    }
}

template <bool SQUARED, int N>
void slice_step_portable(const batch_part_t& b, int from, int to, bool forward)
{
    if (forward) forward_slices<SQUARED, N>(b, from, to);
    else backward_slices<SQUARED, N>(b, from, to);
}

#ifdef MV_X86
template <bool SQUARED, int N>
__attribute__((target("avx2,fma"))) void slice_step_avx2(const batch_part_t& b, int from, int to, bool forward)
{
    if (forward) forward_slices<SQUARED, N>(b, from, to);
    else backward_slices<SQUARED, N>(b, from, to);
}
#endif

// The first 64-byte line boundary at or after values (an array with BLOCK floats to spare).
float* line_aligned(float* values)
{
    return values + ((64 - (reinterpret_cast<uintptr_t>(values) & 63)) & 63) / sizeof(float);
}

// Slices [from, to)'s forward (or backward) step on the CPU's best path.
void slice_step(const batch_part_t& b, int from, int to, bool forward, int activation, int hidden)
{
    if (from >= to) return;
    const bool squared = activation == ACTIVATION_SCRELU;
    with_hidden_size(hidden, [&](auto n) {
#ifdef MV_X86
        static const bool avx2 = best_simd_path() == SIMD_AVX2;
        if (avx2) {
            if (squared) slice_step_avx2<true, n>(b, from, to, forward);
            else slice_step_avx2<false, n>(b, from, to, forward);
            return;
        }
#endif
        if (squared) slice_step_portable<true, n>(b, from, to, forward);
        else slice_step_portable<false, n>(b, from, to, forward);
    });
}

// Threads kept for the whole run: run(job) calls job(t) on each of them
// (t = 0 on the caller) and returns once all are done, so a batch's many
// steps start no threads of their own.
struct worker_pool_t {
    explicit worker_pool_t(int count) : size(std::max(1, count))
    {
        for (int t = 1; t < size; ++t) workers.emplace_back([this, t] { serve(t); });
    }
    ~worker_pool_t()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
            ++generation;
        }
        wake.notify_all();
        for (std::thread& worker : workers) worker.join();
    }
    void run(const std::function<void(int)>& work)
    {
        if (size == 1) return work(0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = &work;
            busy = size - 1;
            ++generation;
        }
        wake.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
    }
    const int size;

  private:
    void serve(int t)
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return generation != seen; });
                seen = generation;
                if (closing) return;
                work = job;
            }
            (*work)(t);
            std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0) done.notify_one();
        }
    }
    std::vector<std::thread>          workers;
    std::mutex                        mutex;
    std::condition_variable           wake, done;
    const std::function<void(int)>*   job = nullptr;
    uint64_t                          generation = 0;
    int                               busy = 0;
    bool                              closing = false;
};

// Adds the gradient of in[0 .. count) into grad (of the network's layout);
// returns the sum of the samples' losses, the same on any number of threads.
double learn_batch(worker_pool_t& pool, const float* p, float* grad, const sample_inputs_t* in, int count,
                   int activation, int hidden, std::vector<float>* scratch)
{
    const int slices = hidden / SLICE;
    const size_t sums_size = (size_t)PART * 2 * hidden, shares_size = (size_t)PART * slices;
    scratch->resize(sums_size + shares_size + 2 * (size_t)PART + BLOCK);
    float* base = line_aligned(scratch->data());
    const layout_t L = layout_of(hidden);
    double loss = 0;
    for (int first = 0; first < count; first += PART) {
        const int part = std::min(PART, count - first);
        batch_part_t b{ p, grad, in + first, part, base, base + sums_size, base + sums_size + shares_size };
        float* errors = b.g + part;
        // Each thread its own run of slices: its part of every row lies together.
        auto from = [&](int t) { return t * slices / pool.size; };
        pool.run([&](int t) { slice_step(b, from(t), from(t + 1), true, activation, hidden); });
        // Each sample's output from the slices' shares, added in slice order.
        pool.run([&](int t) {
            const int share = (b.count + pool.size - 1) / pool.size;
            for (int s = t * share; s < std::min(b.count, (t + 1) * share); ++s) {
                float out = 0;
                for (int k = 0; k < slices; ++k) out += b.shares[(size_t)k * b.count + s];
                float predicted = sigmoid(p[L.output_bias + b.in[s].bucket] + out);
                float error = predicted - b.in[s].target;
                b.g[s] = 2.0f * error * predicted * (1.0f - predicted);
                errors[s] = error * error;
            }
        });
        for (int s = 0; s < b.count; ++s) {
            grad[L.output_bias + b.in[s].bucket] += b.g[s];
            loss += errors[s];
        }
        pool.run([&](int t) { slice_step(b, from(t), from(t + 1), false, activation, hidden); });
    }
    return loss;
}

// Runs job(slot) for every slot on `threads` threads; slot s on thread s % threads.
template <typename JOB>
void for_each_slot(int threads, int slots, JOB job)
{
    if (threads <= 1) {
        for (int s = 0; s < slots; ++s) job(s);
        return;
    }
    std::vector<std::thread> pool;
    // t is captured by copy because the loop changes it while the threads start; the other
    // captures are references, which hold because the pool is joined before returning.
    for (int t = 0; t < threads && t < slots; ++t)
        pool.emplace_back([&, t] {
            for (int s = t; s < slots; s += threads) job(s);
        });
    for (std::thread& thread : pool) thread.join();
}

void to_flat(const float_network_t& net, std::vector<float>* p)
{
    const layout_t L = layout_of(net.hidden);
    p->assign(parameter_count(net.king_buckets, net.hidden), 0.0f);
    std::copy(net.feature_weights.begin(), net.feature_weights.end(), p->begin() + (ptrdiff_t)L.feature_weights);
    std::copy(net.feature_bias.begin(), net.feature_bias.end(), p->begin() + (ptrdiff_t)L.feature_bias);
    std::copy(net.output_bias.begin(), net.output_bias.end(), p->begin() + (ptrdiff_t)L.output_bias);
    std::copy(net.output_weights.begin(), net.output_weights.end(), p->begin() + (ptrdiff_t)L.output_weights);
}

void from_flat(const std::vector<float>& p, float_network_t* net)
{
    const layout_t L = layout_of(net->hidden);
    auto at = [&](size_t offset) { return p.begin() + (ptrdiff_t)offset; };
    std::copy(at(L.feature_weights), p.end(), net->feature_weights.begin());
    std::copy(at(L.feature_bias), at(L.output_bias), net->feature_bias.begin());
    std::copy(at(L.output_bias), at(L.output_bias + net->output_buckets), net->output_bias.begin());
    std::copy(at(L.output_weights), at(L.output_weights + net->output_weights.size()), net->output_weights.begin());
}

// Decodes records[order[i]] for i in [first, last), skipping malformed ones.
int decode_range(const std::vector<training_record_t>& records, const std::vector<uint32_t>& order, size_t first,
                 size_t last, float lambda, int buckets, int king_buckets, sample_inputs_t* out)
{
    int n = 0;
    for (size_t i = first; i < last; ++i) {
        training_sample_t sample;
        if (!unpack_training_record(records[order[i]], &sample)) continue;
        read_inputs(sample, lambda, buckets, king_buckets, &out[n++]);
    }
    return n;
}

double validation_loss(const float_network_t& net, const std::vector<float>& p,
                       const std::vector<training_record_t>& records, const std::vector<uint32_t>& order, size_t first,
                       size_t last, const trainer_settings_t& s)
{
    if (last <= first) return 0;
    double sums[GRADIENT_SLOTS] = {};
    size_t counts[GRADIENT_SLOTS] = {};
    size_t share = (last - first + GRADIENT_SLOTS - 1) / GRADIENT_SLOTS;
    for_each_slot(s.threads, GRADIENT_SLOTS, [&](int slot) {
        size_t lo = first + slot * share, hi = std::min(last, lo + share);
        sample_inputs_t in;
        for (size_t i = lo; i < hi; ++i) {
            training_sample_t sample;
            if (!unpack_training_record(records[order[i]], &sample)) continue;
            read_inputs(sample, s.lambda, net.output_buckets, net.king_buckets, &in);
            sums[slot] += loss_of(p.data(), in, net.activation, net.hidden);
            ++counts[slot];
        }
    });
    double total = 0;
    size_t count = 0;
    for (int slot = 0; slot < GRADIENT_SLOTS; ++slot) total += sums[slot], count += counts[slot];
    return count ? total / count : 0;
}

} // namespace

float scheduled_rate(const trainer_settings_t& s, size_t step, size_t steps_total, int epoch)
{
    double rate = s.learning_rate;
    if (s.schedule == SCHEDULE_COSINE) {
        double progress = steps_total ? (double)step / (double)steps_total : 0;
        rate *= FINAL_RATE_SHARE + (1 - FINAL_RATE_SHARE) * 0.5 * (1 + std::cos(PI * progress));
    } else if (s.schedule == SCHEDULE_STEP) {
        rate *= std::pow((double)s.decay_factor, (double)((epoch - 1) / std::max(1, s.decay_epochs)));
    }
    if (s.warmup_steps > 0 && step < (size_t)s.warmup_steps) rate *= (double)(step + 1) / (double)s.warmup_steps;
    return (float)rate;
}

void init_float_network(float_network_t* net, uint64_t seed, int output_buckets, int activation, int king_buckets,
                        int hidden)
{
    MV_ASSERT(valid_network_shape({ output_buckets, activation, king_buckets, hidden }));
    const int N = hidden;
    net->output_buckets = output_buckets;
    net->activation = activation;
    net->king_buckets = king_buckets;
    net->hidden = hidden;
    net->feature_weights.resize(feature_weight_count(king_buckets, N));
    net->feature_bias.assign(N, 0.0f);
    net->output_weights.resize(output_weight_count(output_buckets, N));
    net->output_bias.assign(output_buckets, 0.0f);
    const float first = 0.1f, second = 1.0f / std::sqrt((float)(2 * N));
    for (size_t i = 0; i < net->feature_weights.size(); ++i) net->feature_weights[i] = first * uniform(seed, i);
    for (size_t i = 0; i < net->output_weights.size(); ++i)
        net->output_weights[i] = second * uniform(seed + 1, i);
}

void dequantise_network(const network_t& q, int output_buckets, float_network_t* net, int king_buckets, int hidden)
{
    if (hidden == 0) hidden = q.hidden;
    MV_ASSERT(output_buckets == q.output_buckets || q.output_buckets == 1);
    MV_ASSERT(king_buckets == q.king_buckets || q.king_buckets == 1);
    MV_ASSERT(hidden >= q.hidden);
    // The new neurons of a wider network keep init_float_network's random
    // first layer (seed 0) and get output weights of 0, so that the network
    // scores as q does until training gives them a part.
    init_float_network(net, 0, output_buckets, q.activation, king_buckets, hidden);
    const int N = hidden, Q = q.hidden;
    for (int b = 0; b < king_buckets; ++b)
        for (int input = 0; input < NNUE_INPUTS; ++input) {
            // Every king bucket of a network of one starts as the one layer,
            // its files flipped: a view mirrored (king on files e-h, as at
            // the start and after castling short) then sums exactly the rows
            // the one layer did.
            const size_t from = king_buckets == q.king_buckets ? (size_t)b * NNUE_INPUTS + input : (size_t)(input ^ 7);
            for (int i = 0; i < Q; ++i)
                net->feature_weights[((size_t)b * NNUE_INPUTS + input) * N + i] = q.feature_weights[from * Q + i] / (float)NNUE_QA;
        }
    for (int i = 0; i < Q; ++i) net->feature_bias[i] = q.feature_bias[i] / (float)NNUE_QA;
    for (int b = 0; b < output_buckets; ++b) {
        int from = q.output_buckets == 1 ? 0 : b;
        float* out = net->output_weights.data() + (size_t)b * 2 * N;
        std::fill(out, out + 2 * N, 0.0f);
        for (int i = 0; i < Q; ++i) {
            out[i] = q.output_weights[from][i] / (float)NNUE_QB;           // the side to move's half
            out[N + i] = q.output_weights[from][Q + i] / (float)NNUE_QB;   // the other side's
        }
        net->output_bias[b] = q.output_bias[from] / (float)(NNUE_QA * NNUE_QB);
    }
}

float float_network_output(const float_network_t& net, const training_sample_t& sample)
{
    std::vector<float> p;
    to_flat(net, &p);
    sample_inputs_t in;
    read_inputs(sample, 1.0f, net.output_buckets, net.king_buckets, &in);
    return with_hidden_size(net.hidden, [&](auto n) {
        alignas(64) float white[n], black[n];
        hidden_sums<n>(p.data(), in, white, black);
        const float* us = in.black_to_move ? black : white;
        const float* them = in.black_to_move ? white : black;
        float out = net.activation == ACTIVATION_SCRELU ? output_of<true, n>(p.data(), us, them, in.bucket)
                                                        : output_of<false, n>(p.data(), us, them, in.bucket);
        return out * SCORE_SCALE;
    });
}

void quantise_network(const float_network_t& net, network_t* q)
{
    // NaN (which a caller should have refused) becomes 0 rather than an
    // undefined conversion.
    auto to_int16 = [](float value) {
        float r = std::round(value);
        return (int16_t)(r != r ? 0 : r > 32767 ? 32767 : r < -32767 ? -32767 : r);
    };
    auto to_int32 = [](double value) {
        double r = std::round(value);
        return (int32_t)(r != r ? 0 : r > INT32_MAX ? INT32_MAX : r < -INT32_MAX ? -INT32_MAX : r);
    };
    const int N = net.hidden;
    for (size_t i = 0; i < net.feature_weights.size(); ++i) q->feature_weights[i] = to_int16(net.feature_weights[i] * NNUE_QA);
    for (int i = 0; i < N; ++i) q->feature_bias[i] = to_int16(net.feature_bias[i] * NNUE_QA);
    std::memset(q->output_weights, 0, sizeof(q->output_weights));
    std::memset(q->output_bias, 0, sizeof(q->output_bias));
    for (int b = 0; b < net.output_buckets; ++b) {
        for (int i = 0; i < 2 * N; ++i) q->output_weights[b][i] = to_int16(net.output_weights[(size_t)b * 2 * N + i] * NNUE_QB);
        q->output_bias[b] = to_int32((double)net.output_bias[b] * NNUE_QA * NNUE_QB);
    }
    std::memset(q->feature_weights + net.feature_weights.size(), 0,
                sizeof(q->feature_weights) - sizeof(int16_t) * net.feature_weights.size());
    q->output_buckets = net.output_buckets;
    q->activation = net.activation;
    q->king_buckets = net.king_buckets;
    q->hidden = net.hidden;
}

namespace {

// Whether record `index` of the data is held out: every 1/validation-th
// record, evenly through the data, so that a share v of n records holds out
// exactly floor(n v) of them whatever the chunks.
bool held_out_record(uint64_t index, double validation)
{
    // A record is held out when the running total index * validation passes a whole number. With a
    // share of 0.25, index 2 goes from 0.5 to 0.75 and stays, while index 3 goes from 0.75 to 1
    // and is held out, as are 7 and 11. The index must be the record's place in the whole data, so
    // that survey and training agree.
    return validation > 0 && (uint64_t)((double)(index + 1) * validation) > (uint64_t)((double)index * validation);
}

// The records of chunk c, whole, from memory or from the files.
void read_chunk(const record_source_t& source, uint64_t c, uint64_t chunk_records,
                std::vector<training_record_t>* chunk)
{
    // The last chunk may be shorter. c must be a chunk that exists: past the end the unsigned
    // subtraction would wrap round to a huge count.
    uint64_t first = c * chunk_records, count = std::min(chunk_records, source.total - first);
    chunk->resize((size_t)count);
    if (source.memory) {
        std::copy(source.memory->begin() + (ptrdiff_t)first, source.memory->begin() + (ptrdiff_t)(first + count),
                  chunk->begin());
        return;
    }
    uint64_t done = 0, base = 0;
    // base is the place in the whole data of file f's first record. With files of 10 and 6 records
    // and chunks of 4, chunk 2 starts at record 8: it takes two records from the first file, then
    // at is 10 and the other two come from the start of the second.
    for (size_t f = 0; f < source.paths.size() && done < count; base += source.counts[f], ++f) {
        uint64_t at = first + done;
        if (at >= base + source.counts[f]) continue;
        uint64_t take = std::min(count - done, base + source.counts[f] - at);
        std::ifstream file(source.paths[f], std::ios::binary);
        file.seekg((std::streamoff)((at - base) * TRAINING_RECORD_BYTES));
        // The bytes are read straight into the vector's elements, which relies on a record being
        // exactly TRAINING_RECORD_BYTES long.
        file.read((char*)(chunk->data() + done), (std::streamsize)(take * TRAINING_RECORD_BYTES));
        // A short read stops the run, as the counts were taken when the files were opened and the
        // chunk would otherwise keep blank records at its end.
        if (!file || file.gcount() != (std::streamsize)(take * TRAINING_RECORD_BYTES))
            throw std::runtime_error("cannot read " + source.paths[f] + " (changed or removed while training?)");
        done += take;
    }
}

// A seeded shuffle with the trainer's own generator (every platform alike).
template <class T>
void shuffle_seeded(std::vector<T>* items, uint64_t seed)
{
    uint64_t state = mix64(seed);
    for (size_t i = items->size(); i > 1; --i) {
        state = mix64(state);
        std::swap((*items)[i - 1], (*items)[state % i]);
    }
}

} // namespace

namespace {

// Opens a record file for reading: a regular file only, as a FIFO or a device
// would block or never end; null (with why) when it cannot be had.
std::FILE* open_record_file(const char* path, uintmax_t* size, std::string* why)
{
    std::string absent;
    path_kind_t kind = path_kind(path, &absent);
    if (kind == PATH_ABSENT) {
        *why = std::string("cannot open ") + path + ": " + absent;
        return nullptr;
    }
    if (kind != PATH_REGULAR) {
        *why = std::string(path) + (kind == PATH_DIRECTORY ? " is a directory" : " is not a regular file")
             + ", not a record file";
        return nullptr;
    }
    std::error_code error;
    *size = std::filesystem::file_size(path, error);
    std::FILE* file = error ? nullptr : std::fopen(path, "rb");
    if (!file) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return file;
}

} // namespace

// Keeps a pointer and no copy, so the vector must outlive the source and keep its records while
// the source is in use.
record_source_t records_in_memory(const std::vector<training_record_t>& records)
{
    record_source_t source;
    source.memory = &records;
    source.total = records.size();
    return source;
}

bool open_record_files(const std::vector<const char*>& paths, record_source_t* source, std::string* why)
{
    *source = record_source_t{};
    for (const char* path : paths) {
        uintmax_t size = 0;
        std::FILE* file = open_record_file(path, &size, why);
        if (!file) return false;
        std::fclose(file);
        source->paths.push_back(path);
        source->counts.push_back(size / TRAINING_RECORD_BYTES);
        source->partial_bytes.push_back(size % TRAINING_RECORD_BYTES);
        source->total += size / TRAINING_RECORD_BYTES;
    }
    return true;
}

// One pass over all the data, holding one chunk at a time plus the validation records, which stay
// in memory. chunk_records must be above 0, as it divides the total.
void survey_records(const record_source_t& source, const trainer_settings_t& s, record_survey_t* survey)
{
    *survey = record_survey_t{};
    uint64_t chunk_records = (uint64_t)s.chunk_records;
    uint64_t chunks = (source.total + chunk_records - 1) / chunk_records;
    std::vector<training_record_t> chunk;
    training_sample_t sample;
    for (uint64_t c = 0; c < chunks; ++c) {
        read_chunk(source, c, chunk_records, &chunk);
        uint64_t training = 0;
        for (size_t j = 0; j < chunk.size(); ++j) {
            ++survey->read;
            if (!unpack_training_record(chunk[j], &sample)) {
                ++survey->malformed;
                continue;
            }
            // Malformed records keep their place in the numbering though they are counted apart,
            // so the choice of held-out records does not shift around them.
            if (held_out_record(c * chunk_records + j, s.validation)) survey->validation.push_back(chunk[j]);
            else ++training;
        }
        // Pushed for every chunk, even when the count is 0, because train_network finds a chunk's
        // count by its number.
        survey->chunk_training.push_back(training);
        survey->training += training;
    }
}

std::vector<epoch_report_t> train_network(float_network_t* net, const std::vector<training_record_t>& records,
                                          const trainer_settings_t& s)
{
    record_source_t source = records_in_memory(records);
    record_survey_t survey;
    survey_records(source, s, &survey);
    return train_network(net, source, survey, s);
}

std::vector<epoch_report_t> train_network(float_network_t* net, const record_source_t& source,
                                          const record_survey_t& survey, const trainer_settings_t& s)
{
    std::vector<epoch_report_t> reports;
    uint64_t chunk_records = (uint64_t)s.chunk_records;
    size_t chunks = survey.chunk_training.size();
    size_t batches = 0;
    for (uint64_t n : survey.chunk_training) batches += (size_t)((n + s.batch_size - 1) / (uint64_t)s.batch_size);
    if (batches == 0) return reports;

    const size_t PARAMETERS = parameter_count(net->king_buckets, net->hidden);
    const size_t OUTPUT_BIAS = layout_of(net->hidden).output_bias, OUTPUT_WEIGHTS = layout_of(net->hidden).output_weights;
    std::vector<float> p, m(PARAMETERS, 0.0f), v(PARAMETERS, 0.0f);
    to_flat(*net, &p);
    std::vector<float> grad_room(PARAMETERS + BLOCK, 0.0f), scratch;
    float* grad = line_aligned(grad_room.data());
    worker_pool_t pool(std::min(s.threads, NNUE_MAX_HIDDEN / SLICE));   // more threads than slices would idle
    std::vector<sample_inputs_t> inputs(std::min((uint64_t)s.batch_size, survey.training) + GRADIENT_SLOTS);
    std::vector<uint32_t> validation_order(survey.validation.size());
    for (size_t i = 0; i < validation_order.size(); ++i) validation_order[i] = (uint32_t)i;
    std::vector<training_record_t> chunk;
    std::vector<uint32_t> order;
    std::vector<uint64_t> chunk_order(chunks);
    size_t steps_total = batches * (size_t)s.epochs, step = 0;
    auto start = std::chrono::steady_clock::now();
    double trained = 0;
    std::vector<float> best;   // keep_best: the parameters of the epoch of least validation loss
    double best_loss = 0;
    int best_epoch = 0;

    for (int epoch = 1; epoch <= s.epochs; ++epoch) {
        double loss_sum = 0;
        size_t loss_count = 0;
        float rate = s.learning_rate;
        // Each epoch visits the chunks in an order of its own, and each
        // chunk's training records in an order of their own.
        for (size_t c = 0; c < chunks; ++c) chunk_order[c] = c;
        shuffle_seeded(&chunk_order, s.seed ^ mix64((uint64_t)epoch));
        for (size_t k = 0; k < chunks && std::isfinite(loss_sum); ++k) {
            uint64_t c = chunk_order[k];
            if (survey.chunk_training[c] == 0) continue;
            read_chunk(source, c, chunk_records, &chunk);
            order.clear();
            training_sample_t sample;
            for (size_t j = 0; j < chunk.size(); ++j)
                if (!held_out_record(c * chunk_records + j, s.validation) && unpack_training_record(chunk[j], &sample))
                    order.push_back((uint32_t)j);
            shuffle_seeded(&order, s.seed ^ mix64(((uint64_t)epoch << 32) ^ (c + 1)));
            size_t train_count = order.size();
            size_t chunk_batches = (train_count + s.batch_size - 1) / (size_t)s.batch_size;
            for (size_t b = 0; b < chunk_batches; ++b, ++step) {
                size_t first = b * (size_t)s.batch_size, last = std::min(train_count, first + s.batch_size);
                // Each slot decodes and learns from its own fixed part of the batch.
                int decoded[GRADIENT_SLOTS] = {};
                size_t share = (last - first + GRADIENT_SLOTS - 1) / GRADIENT_SLOTS;
                pool.run([&](int t) {
                    for (int slot = t; slot < GRADIENT_SLOTS; slot += pool.size) {
                        size_t lo = std::min(last, first + slot * share), hi = std::min(last, lo + share);
                        decoded[slot] = decode_range(chunk, order, lo, hi, s.lambda, net->output_buckets,
                                                     net->king_buckets, inputs.data() + slot * share);
                    }
                });
                // The order holds only records that decode, so the slots' samples lie end to end.
                int n = 0;
                for (int slot = 0; slot < GRADIENT_SLOTS; ++slot) n += decoded[slot];
                MV_ASSERT((size_t)n == last - first);
                loss_sum += learn_batch(pool, p.data(), grad, inputs.data(), n, net->activation, net->hidden,
                                        &scratch);
                if (!std::isfinite(loss_sum)) break;
                if (n == 0) continue;
                loss_count += (size_t)n;
                // The schedule's rate; Adam with bias correction.
                rate = scheduled_rate(s, step, steps_total, epoch);
                float correction1 = 1.0f - std::pow(ADAM_BETA1, (float)(step + 1));
                float correction2 = 1.0f - std::pow(ADAM_BETA2, (float)(step + 1));
                float scale = 1.0f / (float)n;
                size_t range = (PARAMETERS + GRADIENT_SLOTS - 1) / GRADIENT_SLOTS;
                pool.run([&](int t) {
                    for (int part = t; part < GRADIENT_SLOTS; part += pool.size) {
                        size_t lo = part * range, hi = std::min(PARAMETERS, lo + range);
                        for (size_t j = lo; j < hi; ++j) {
                            float g = grad[j] * scale;
                            grad[j] = 0;
                            m[j] = ADAM_BETA1 * m[j] + (1 - ADAM_BETA1) * g;
                            v[j] = ADAM_BETA2 * v[j] + (1 - ADAM_BETA2) * g * g;
                            float update = rate * (m[j] / correction1) / (std::sqrt(v[j] / correction2) + ADAM_EPSILON);
                            float value = p[j] - update;
                            if (j < OUTPUT_BIAS || j >= OUTPUT_WEIGHTS)   // all but the output biases
                                value = std::clamp(value, -WEIGHT_CLIP, WEIGHT_CLIP);
                            p[j] = value;
                        }
                    }
                });
                trained += n;
            }
        }
        epoch_report_t r;
        r.epoch = epoch;
        r.diverged = !std::isfinite(loss_sum)
                  || !std::all_of(p.begin(), p.end(), [](float value) { return std::isfinite(value); });
        r.train_loss = loss_count ? loss_sum / loss_count : r.diverged ? loss_sum : 0;
        r.validation_loss = r.diverged ? r.train_loss
                                       : validation_loss(*net, p, survey.validation, validation_order, 0,
                                                         survey.validation.size(), s);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.samples_per_second = r.seconds > 0 ? trained / r.seconds : 0;
        r.seconds_left = r.seconds / epoch * (s.epochs - epoch);
        r.learning_rate = rate;
        r.kept = false;
        if (s.keep_best && !r.diverged && (best_epoch == 0 || r.validation_loss < best_loss)) {
            best = p;
            best_loss = r.validation_loss;
            best_epoch = epoch;
            r.kept = true;
        }
        reports.push_back(r);
        if (!s.quiet)
            std::printf("epoch %d/%d train loss %.6f validation loss %.6f lr %.6f samples/s %.0f time %.0f s left %.0f s\n",
                        epoch, s.epochs, r.train_loss, r.validation_loss, r.learning_rate, r.samples_per_second,
                        r.seconds, r.seconds_left);
        if (r.diverged) break;
    }
    if (s.keep_best && best_epoch > 0 && !(reports.back().diverged)) {
        if (!s.quiet && best_epoch != reports.back().epoch)
            std::printf("kept epoch %d (validation loss %.6f)\n", best_epoch, best_loss);
        p.swap(best);
    }
    from_flat(p, net);
    return reports;
}

// Worth asking before quantise_network, which turns NaN into 0 and infinities into the largest
// integers, after which the damage no longer shows.
bool float_network_is_finite(const float_network_t& net)
{
    auto finite = [](const std::vector<float>& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    return finite(net.feature_weights) && finite(net.feature_bias) && finite(net.output_weights)
        && finite(net.output_bias);
}

// Appends to records, so several files can be gathered by repeated calls. On failure the reason is
// in why and the file is closed.
bool read_training_file(const char* path, std::vector<training_record_t>* records, std::string* why)
{
    uintmax_t size = 0;
    std::FILE* file = open_record_file(path, &size, why);
    if (!file) return false;
    // All the records are held at once: room for them is looked for before
    // reading, so that data larger than memory is refused at once. The look
    // is an allocation that may fail quietly (a failed ordinary one would be
    // an exception, which sanitizers make an abort).
    uintmax_t count = size / TRAINING_RECORD_BYTES;
    uintmax_t total = records->size() + count;
    try {
        // Thrown here to share the one handler below, which closes the file and writes the
        // message.
        if (total > records->max_size() || total > SIZE_MAX / sizeof(training_record_t)) throw std::bad_alloc();
        std::unique_ptr<training_record_t[]> room(new (std::nothrow) training_record_t[(size_t)total]);
        if (!room) throw std::bad_alloc();
        // The trial block is given back before the real reservation, or both would have to fit in
        // memory at once.
        room.reset();
        records->reserve((size_t)total);
        training_record_t record;
        // Stops at the first read that does not fill a record, so a partial record at the end is
        // dropped.
        while (std::fread(record.bytes, 1, TRAINING_RECORD_BYTES, file) == (size_t)TRAINING_RECORD_BYTES)
            records->push_back(record);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        *why = std::string("not enough memory for the ") + std::to_string(count) + " records of " + path + " ("
             + std::to_string(size / 1048576) + " MiB)";
        return false;
    }
    std::fclose(file);
    return true;
}

// Keeps the remaining records in their order and returns how many were removed. Decoding serves
// only as the test; the sample is overwritten each time and not used.
size_t drop_malformed_records(std::vector<training_record_t>* records)
{
    size_t before = records->size();
    training_sample_t sample;
    std::erase_if(*records, [&](const training_record_t& record) { return !unpack_training_record(record, &sample); });
    return before - records->size();
}
