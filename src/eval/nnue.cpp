#include "eval/nnue.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "board/assertions.h"
#include "board/text.h"

#if defined(__x86_64__) || defined(__i386__)
#define MV_X86 1
#include <immintrin.h>
#endif

namespace {

// Four characters with no terminating zero, so it is compared and written with an explicit length
// of 4.
constexpr char NNUE_MAGIC[4] = { 'M', 'V', 'N', 'N' };

// The squared activation's sums are widened to int64 every this many
// neurons: 128 terms of at most 255 * 255 * 128 stay below 2^31.
constexpr int SQUARED_BLOCK_NEURONS = 128;
// 128 * 255 * 255 * 128 is 1,065,369,600, about half of INT32_MAX. The cast comes first so that
// the product itself is computed in 64 bits.
static_assert((int64_t)SQUARED_BLOCK_NEURONS * NNUE_QA * NNUE_QA * NNUE_MAX_OUTPUT_WEIGHT < INT32_MAX,
              "a block of squared terms fits int32");

// Portable loops over H hidden values: plain C++ the compiler vectorises for
// the baseline CPU.
template <int H>
struct portable_ops {
    static constexpr int HIDDEN = H;
    // dst = src + the plus rows - the minus rows (NP and NM of them).
    template <int NP, int NM>
    static void update(int16_t* dst, const int16_t* src, const int16_t* const* plus, const int16_t* const* minus)
    {
        for (int i = 0; i < H; ++i) {
            int v = src[i];
            for (int k = 0; k < NP; ++k) v += plus[k][i];
            for (int k = 0; k < NM; ++k) v -= minus[k][i];
            dst[i] = (int16_t)v;
        }
    }
    // dst = bias + the count rows.
    static void sum_rows(int16_t* dst, const int16_t* bias, const int16_t* const* rows, int count)
    {
        for (int i = 0; i < H; ++i) {
            int v = bias[i];
            for (int k = 0; k < count; ++k) v += rows[k][i];
            dst[i] = (int16_t)v;
        }
    }
    // entry = out = entry + the plus rows - the minus rows (np and nm of them).
    static void apply_rows(int16_t* entry, int16_t* out, const int16_t* const* plus, int np,
                           const int16_t* const* minus, int nm)
    {
        for (int i = 0; i < H; ++i) {
            int v = entry[i];
            for (int k = 0; k < np; ++k) v += plus[k][i];
            for (int k = 0; k < nm; ++k) v -= minus[k][i];
            entry[i] = out[i] = (int16_t)v;
        }
    }
    static int32_t dot(const int16_t* values, const int16_t* weights)
    {
        int32_t sum = 0;
        for (int i = 0; i < H; ++i) {
            int v = values[i] < 0 ? 0 : values[i] > NNUE_QA ? NNUE_QA : values[i];
            sum += v * weights[i];
        }
        return sum;
    }
    // sum(c * c * w), c the clipped value: each term fits int32 (255 * 255 *
    // 128), and so does the sum of SQUARED_BLOCK_NEURONS of them, added in
    // int32 (which vectorises) and then into the int64 total.
    static int64_t dot_squared(const int16_t* values, const int16_t* weights)
    {
        int64_t sum = 0;
        for (int block = 0; block < H; block += SQUARED_BLOCK_NEURONS) {
            int32_t part = 0;
            for (int i = block; i < block + SQUARED_BLOCK_NEURONS && i < H; ++i) {
                int v = values[i] < 0 ? 0 : values[i] > NNUE_QA ? NNUE_QA : values[i];
                part += v * (v * weights[i]);
            }
            sum += part;
        }
        return sum;
    }
};

#ifdef MV_X86
constexpr int AVX2_LANES = 16;   // int16 values in a 256-bit register

template <int H>
struct avx2_ops {
    static constexpr int HIDDEN = H;
    static_assert(H % (2 * AVX2_LANES) == 0, "the hidden layer fills whole pairs of AVX2 registers");
    template <int NP, int NM>
    __attribute__((target("avx2"))) static void update(int16_t* dst, const int16_t* src, const int16_t* const* plus,
                                                       const int16_t* const* minus)
    {
        for (int i = 0; i < H; i += AVX2_LANES) {
            __m256i v = _mm256_loadu_si256((const __m256i*)(src + i));
            for (int k = 0; k < NP; ++k) v = _mm256_add_epi16(v, _mm256_loadu_si256((const __m256i*)(plus[k] + i)));
            for (int k = 0; k < NM; ++k) v = _mm256_sub_epi16(v, _mm256_loadu_si256((const __m256i*)(minus[k] + i)));
            _mm256_storeu_si256((__m256i*)(dst + i), v);
        }
    }
    // Up to eight registers of sums at a time, so that each row is read in
    // long runs and the sums are loaded and stored once per run.
    static constexpr int TILE = H % (8 * AVX2_LANES) == 0   ? 8
                              : H % (4 * AVX2_LANES) == 0 ? 4
                              : H % (2 * AVX2_LANES) == 0 ? 2
                                                          : 1;
    __attribute__((target("avx2"))) static void apply_rows(int16_t* entry, int16_t* out, const int16_t* const* plus,
                                                           int np, const int16_t* const* minus, int nm)
    {
        for (int i = 0; i < H; i += TILE * AVX2_LANES) {
            __m256i v[TILE];
            for (int r = 0; r < TILE; ++r) v[r] = _mm256_loadu_si256((const __m256i*)(entry + i + r * AVX2_LANES));
            for (int k = 0; k < np; ++k)
                for (int r = 0; r < TILE; ++r)
                    v[r] = _mm256_add_epi16(v[r], _mm256_loadu_si256((const __m256i*)(plus[k] + i + r * AVX2_LANES)));
            for (int k = 0; k < nm; ++k)
                for (int r = 0; r < TILE; ++r)
                    v[r] = _mm256_sub_epi16(v[r], _mm256_loadu_si256((const __m256i*)(minus[k] + i + r * AVX2_LANES)));
            for (int r = 0; r < TILE; ++r) {
                _mm256_storeu_si256((__m256i*)(entry + i + r * AVX2_LANES), v[r]);
                _mm256_storeu_si256((__m256i*)(out + i + r * AVX2_LANES), v[r]);
            }
        }
    }
    __attribute__((target("avx2"))) static int32_t dot(const int16_t* values, const int16_t* weights)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i top = _mm256_set1_epi16(NNUE_QA);
        __m256i sum = _mm256_setzero_si256();
        for (int i = 0; i < H; i += AVX2_LANES) {
            __m256i v = _mm256_loadu_si256((const __m256i*)(values + i));
            v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
            __m256i w = _mm256_loadu_si256((const __m256i*)(weights + i));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, w));
        }
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
        return _mm_cvtsi128_si32(half);
    }
    // sum(c * c * w) as c * (c * w): the inner product in int16 (within range
    // by the output weight limit), pairs of the outer one added in int32
    // lanes, widened to int64 every SQUARED_BLOCK_NEURONS (each lane then
    // holds at most 8 * 2 * 255 * 32640, far from overflowing).
    static_assert(SQUARED_BLOCK_NEURONS % AVX2_LANES == 0);
    __attribute__((target("avx2"))) static int64_t dot_squared(const int16_t* values, const int16_t* weights)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i top = _mm256_set1_epi16(NNUE_QA);
        __m256i wide = _mm256_setzero_si256();
        for (int block = 0; block < H; block += SQUARED_BLOCK_NEURONS) {
            __m256i sum = _mm256_setzero_si256();
            for (int i = block; i < block + SQUARED_BLOCK_NEURONS && i < H; i += AVX2_LANES) {
                __m256i v = _mm256_loadu_si256((const __m256i*)(values + i));
                v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
                __m256i w = _mm256_loadu_si256((const __m256i*)(weights + i));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, _mm256_mullo_epi16(v, w)));
            }
            wide = _mm256_add_epi64(wide, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(sum)));
            wide = _mm256_add_epi64(wide, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sum, 1)));
        }
        __m128i half = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        alignas(16) int64_t lanes[2];   // stored rather than moved out: a 32-bit x86 build has no 64-bit move
        _mm_store_si128((__m128i*)lanes, half);
        return lanes[0] + lanes[1];
    }
};
#endif

template <typename OPS>
inline const int16_t* weight_row(const network_t* net, int input)
{
    return net->feature_weights + (size_t)input * OPS::HIDDEN;
}

// A ply's pair from its parent's: for each view in the mask, the rows of
// the pieces the move added and removed under that view's king, in one pass
// over the sums.
template <typename OPS>
void update(const network_t* net, int16_t* pair, const int16_t* parent, const placement_record_t* changes,
            const king_view_t* views, int mask)
{
    MV_HOT_ASSERT(net->hidden == OPS::HIDDEN);
    for (color_t view = WHITE; view <= BLACK; ++view) {
        if (!(mask & (1 << view))) continue;
        const king_view_t& kv = views[view];
        const int16_t* plus[JOURNAL_CHANGES];
        const int16_t* minus[JOURNAL_CHANGES];
        for (int k = 0; k < changes->added_count; ++k)
            plus[k] = weight_row<OPS>(net, network_input(kv, view, changes->added[k].piece, changes->added[k].square));
        for (int k = 0; k < changes->removed_count; ++k)
            minus[k] = weight_row<OPS>(net, network_input(kv, view, changes->removed[k].piece, changes->removed[k].square));
        int16_t* dst = pair + view * OPS::HIDDEN;
        const int16_t* src = parent + view * OPS::HIDDEN;
        static_assert(JOURNAL_CHANGES == 2, "the cases below cover up to two of each");
        switch (changes->added_count * 3 + changes->removed_count) {
        case 0: OPS::template update<0, 0>(dst, src, plus, minus); break;
        case 1: OPS::template update<0, 1>(dst, src, plus, minus); break;
        case 2: OPS::template update<0, 2>(dst, src, plus, minus); break;
        case 3: OPS::template update<1, 0>(dst, src, plus, minus); break;
        case 4: OPS::template update<1, 1>(dst, src, plus, minus); break;
        case 5: OPS::template update<1, 2>(dst, src, plus, minus); break;
        case 6: OPS::template update<2, 0>(dst, src, plus, minus); break;
        case 7: OPS::template update<2, 1>(dst, src, plus, minus); break;
        default: OPS::template update<2, 2>(dst, src, plus, minus); break;
        }
    }
}

// The score of a pair through the bucket's output weights: the activation
// is a template argument so that each has its own loop.
template <typename OPS, int ACTIVATION>
int output(const network_t* net, const int16_t* us, const int16_t* them, int bucket)
{
    MV_HOT_ASSERT(bucket >= 0 && bucket < net->output_buckets);
    const int16_t* weights = net->output_weights[bucket];
    int64_t sum;
    if constexpr (ACTIVATION == ACTIVATION_SCRELU)
        sum = (OPS::dot_squared(us, weights) + OPS::dot_squared(them, weights + OPS::HIDDEN)) / NNUE_QA;
    else
        sum = (int64_t)OPS::dot(us, weights) + OPS::dot(them, weights + OPS::HIDDEN);
    sum += net->output_bias[bucket];
    int64_t score = sum * NNUE_SCALE / (NNUE_QA * NNUE_QB);
    return (int)(score > NNUE_SCORE_LIMIT ? NNUE_SCORE_LIMIT : score < -NNUE_SCORE_LIMIT ? -NNUE_SCORE_LIMIT : score);
}

// One view's sums from scratch: the bias and the rows of every piece under kv.
template <typename OPS>
void refresh_view(const network_t* net, const position_t* pos, color_t view, const king_view_t& kv, int16_t* values)
{
    const int16_t* rows[64];
    int count = 0;
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type)
            for (int i = 0; i < pos->piece_count[color][type]; ++i) {
                const piece_entry_t& entry = pos->pieces[color][type][i];
                MV_HOT_ASSERT(count < 64);
                rows[count++] = weight_row<OPS>(net, network_input(kv, view, entry.piece, entry.location));
            }
    OPS::sum_rows(values, net->feature_bias, rows, count);
}

// One view's sums of board from its cache entry: the rows of the pieces on
// board and not on the entry's board added, those of the pieces gone
// subtracted, in one pass; the entry then holds board and its sums.
template <typename OPS>
void refresh_cached(const network_t* net, cached_view_t* entry, const piece_boards_t& board, color_t view,
                    const king_view_t& kv, int16_t* values)
{
    const int16_t* plus[64];
    const int16_t* minus[64];
    int np = 0, nm = 0;
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            const piece_t piece = create_piece(color, type);
            uint64_t now = board.squares[color][type - 1], was = entry->board.squares[color][type - 1];
            for (uint64_t bits = now & ~was; bits; bits &= bits - 1) {
                MV_HOT_ASSERT(np < 64);
                plus[np++] = weight_row<OPS>(net, network_input(kv, view, piece, index64_to_square(std::countr_zero(bits))));
            }
            for (uint64_t bits = was & ~now; bits; bits &= bits - 1) {
                MV_HOT_ASSERT(nm < 64);
                minus[nm++] = weight_row<OPS>(net, network_input(kv, view, piece, index64_to_square(std::countr_zero(bits))));
            }
        }
    entry->board = board;
    OPS::apply_rows(entry->values, values, plus, np, minus, nm);
}

template <typename OPS>
void install(accumulator_t* acc, const network_t* net)
{
    MV_ASSERT(net->hidden == OPS::HIDDEN);
    acc->update = update<OPS>;
    acc->refresh = refresh_cached<OPS>;
    acc->output = net->activation == ACTIVATION_SCRELU ? output<OPS, ACTIVATION_SCRELU> : output<OPS, ACTIVATION_CRELU>;
}

// Chooses the activation on each call, for callers that have no accumulator with an installed
// output function.
template <typename OPS>
int fresh_output(const network_t* net, const int16_t* us, const int16_t* them, int bucket)
{
    return net->activation == ACTIVATION_SCRELU ? output<OPS, ACTIVATION_SCRELU>(net, us, them, bucket)
                                                : output<OPS, ACTIVATION_CRELU>(net, us, them, bucket);
}

void put32(std::string* bytes, uint32_t value)
{
    // Writes the lowest byte first whatever the host's byte order: 0x00000300 becomes 00 03 00 00.
    for (int i = 0; i < 4; ++i) bytes->push_back((char)(value >> (8 * i)));
}

uint32_t get32(const uint8_t* p)
{
    // The casts matter: without them a top byte of 128 or more would be shifted into the sign bit
    // of an int.
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put_int16s(std::string* bytes, const int16_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes->push_back((char)(values[i] & 0xFF));
        // Converting to uint16_t first makes the shift bring in zeros for negative values: -2 is
        // 0xFFFE and is written as FE FF.
        bytes->push_back((char)((uint16_t)values[i] >> 8));
    }
}

// Returns the position just past the values read, so that read_network can chain one section after
// another.
const uint8_t* get_int16s(const uint8_t* p, int16_t* values, int count)
{
    for (int i = 0; i < count; ++i, p += 2) values[i] = (int16_t)(p[0] | p[1] << 8);
    return p;
}

} // namespace

simd_path_t best_simd_path()
{
#ifdef MV_X86
    // chosen_path's initialiser calls this function before main starts, so the CPU feature data is
    // set up explicitly before it is queried.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SIMD_AVX2;
#endif
    return SIMD_PORTABLE;
}

simd_path_t usable_simd_path(simd_path_t wanted)
{
    return wanted == SIMD_AVX2 && best_simd_path() == SIMD_AVX2 ? SIMD_AVX2 : SIMD_PORTABLE;
}

namespace {

king_view_t view_of(const network_t* net, const position_t* pos, color_t view)
{
    return king_view(view, king_square(pos, view), net->king_buckets);
}

// The cache entry of a view under kv: by king bucket, then mirror side.
cached_view_t* cache_entry(accumulator_t* acc, color_t view, const king_view_t& kv)
{
    int index = kv.offset / NNUE_INPUTS * 2 + ((kv.flip & 7) != 0 ? 1 : 0);
    MV_HOT_ASSERT(index >= 0 && index < NNUE_KING_VIEWS);
    return &acc->cache[view][index];
}

piece_boards_t boards_of(const position_t* pos)
{
    piece_boards_t boards;
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type)
            boards.squares[color][type - 1] = pos->occupied[color] & pos->occupied_by_type[type];
    return boards;
}

// The board before a ply from the board after it, and the other way round.
// A ply removes its pieces before it adds its own, so a piece taken away
// and put back on the same square in one ply (a castling king that stays)
// is on both boards.
void take_back_ply(piece_boards_t* boards, const placement_record_t& ply)
{
    for (int k = 0; k < ply.added_count; ++k)
        boards->squares[piece_color(ply.added[k].piece)][piece_type(ply.added[k].piece) - 1] &= ~square_bit(ply.added[k].square);
    for (int k = 0; k < ply.removed_count; ++k)
        boards->squares[piece_color(ply.removed[k].piece)][piece_type(ply.removed[k].piece) - 1] |= square_bit(ply.removed[k].square);
}

void replay_ply(piece_boards_t* boards, const placement_record_t& ply)
{
    for (int k = 0; k < ply.removed_count; ++k)
        boards->squares[piece_color(ply.removed[k].piece)][piece_type(ply.removed[k].piece) - 1] &= ~square_bit(ply.removed[k].square);
    for (int k = 0; k < ply.added_count; ++k)
        boards->squares[piece_color(ply.added[k].piece)][piece_type(ply.added[k].piece) - 1] |= square_bit(ply.added[k].square);
}

// The pair of ply d on acc's stack (d = JOURNAL_PLIES: the one beyond the journal).
inline int16_t* pair_at(accumulator_t* acc, int d)
{
    return acc->sums + (size_t)d * 2 * acc->net->hidden;
}

// Both views of pos into pair through acc's cache.
void refresh_through_cache(accumulator_t* acc, const position_t* pos, int16_t* pair)
{
    const piece_boards_t boards = boards_of(pos);
    for (color_t view = WHITE; view <= BLACK; ++view) {
        king_view_t kv = view_of(acc->net, pos, view);
        acc->refresh(acc->net, cache_entry(acc, view, kv), boards, view, kv, pair + view * acc->net->hidden);
    }
}

} // namespace

void refresh_pair(const network_t* net, const position_t* pos, int16_t* pair)
{
    with_hidden_size(net->hidden, [&](auto hidden) {
        for (color_t view = WHITE; view <= BLACK; ++view)
            refresh_view<portable_ops<hidden>>(net, pos, view, view_of(net, pos, view), pair + view * hidden);
    });
}

void refresh_accumulator(accumulator_t* acc, const position_t* pos)
{
    refresh_through_cache(acc, pos, pair_at(acc, 0));
    for (color_t view = WHITE; view <= BLACK; ++view) acc->views[0][view] = view_of(acc->net, pos, view);
    acc->depth = 0;
    acc->plies[0].added_count = 0;
    acc->plies[0].removed_count = 0;
    acc->plies[0].taken = true;
}

void attach_network(accumulator_t* acc, const network_t* net, position_t* pos, simd_path_t path)
{
    MV_ASSERT(path == usable_simd_path(path));
    acc->net = net;
    with_hidden_size(net->hidden, [&](auto hidden) {
#ifdef MV_X86
        if (path == SIMD_AVX2) install<avx2_ops<hidden>>(acc, net);
        else install<portable_ops<hidden>>(acc, net);
#else
        (void)path;
        install<portable_ops<hidden>>(acc, net);
#endif
    });
    for (color_t view = WHITE; view <= BLACK; ++view)
        for (cached_view_t& entry : acc->cache[view]) {
            std::memcpy(entry.values, net->feature_bias, sizeof(int16_t) * (size_t)net->hidden);
            entry.board = piece_boards_t{};
        }
    refresh_accumulator(acc, pos);
    pos->journal = acc;
}

// Merely unlinks the accumulator, which is neither freed nor changed. network_evaluate needs a new
// attach_network before it can be used on this position again.
void detach_network(position_t* pos) { pos->journal = nullptr; }

int network_output_bucket(const network_t* net, const position_t* pos)
{
    if (net->output_buckets == 1) return 0;
    return output_bucket(count_squares(pos->occupied[WHITE] | pos->occupied[BLACK]), net->output_buckets);
}

const char* activation_name(int activation)
{
    return activation == ACTIVATION_CRELU ? "crelu" : activation == ACTIVATION_SCRELU ? "screlu" : "unknown";
}

// Ply by ply from the nearest computed pair. Each ply's king views follow
// the kings the journal added; a view whose king bucket or mirror side
// changes at a ply is summed for that ply's board through the cache instead
// of updated from its parent, so that every ply on the way is computed.
// That board is pos's with the later plies taken back, found only when a
// view needs it.
const int16_t* current_accumulator(accumulator_t* acc, const position_t* pos)
{
    MV_HOT_ASSERT(acc->depth >= 0);
    if (acc->depth >= JOURNAL_PLIES) {
        int16_t* beyond = pair_at(acc, JOURNAL_PLIES);
        refresh_through_cache(acc, pos, beyond);
        return beyond;
    }
    int computed = acc->depth;
    while (!acc->plies[computed].taken) --computed;   // the root's ply is always taken
    if (computed == acc->depth) return pair_at(acc, computed);
    const network_t* net = acc->net;
    const bool kings = net->king_buckets > 1;
    piece_boards_t boards;
    int boards_ply = -1;   // the ply boards shows, once a view needed it
    for (int d = computed + 1; d <= acc->depth; ++d) {
        placement_record_t* ply = &acc->plies[d];
        const king_view_t* views = acc->views[0];   // one king bucket: every ply's views are the root's
        int moved = 0;   // bit 1 << view: its king view changed at this ply
        if (kings) {
            acc->views[d][WHITE] = acc->views[d - 1][WHITE];
            acc->views[d][BLACK] = acc->views[d - 1][BLACK];
            for (int k = 0; k < ply->added_count; ++k)
                if (piece_type(ply->added[k].piece) == KING) {
                    color_t side = piece_color(ply->added[k].piece);
                    king_view_t kv = king_view(side, ply->added[k].square, net->king_buckets);
                    if (!(kv == acc->views[d][side])) moved |= 1 << side;
                    acc->views[d][side] = kv;
                }
            views = acc->views[d];
        }
        if (moved != 3) acc->update(net, pair_at(acc, d), pair_at(acc, d - 1), ply, views, 3 & ~moved);
        if (moved) {
            if (boards_ply < 0) {
                boards = boards_of(pos);
                for (int e = acc->depth; e > d; --e) take_back_ply(&boards, acc->plies[e]);
            } else {
                for (int e = boards_ply + 1; e <= d; ++e) replay_ply(&boards, acc->plies[e]);
            }
            boards_ply = d;
            for (color_t view = WHITE; view <= BLACK; ++view)
                if (moved & (1 << view))
                    acc->refresh(net, cache_entry(acc, view, views[view]), boards, view, views[view],
                                 pair_at(acc, d) + view * net->hidden);
        }
        ply->taken = true;
    }
    return pair_at(acc, acc->depth);
}

int network_evaluate(const position_t* pos)
{
    MV_HOT_ASSERT(pos->journal);
    accumulator_t* acc = static_cast<accumulator_t*>(pos->journal);
    const int16_t* values = current_accumulator(acc, pos);
    const int hidden = acc->net->hidden;
#ifdef MOORVANTLE_DEBUG
    // Debug builds check now and then that the updates kept the sums a
    // refresh would give (every time would make a search crawl).
    thread_local unsigned evaluations = 0;
    if ((evaluations++ & 15) == 0) {
        int16_t fresh[NNUE_PAIR_VALUES];
        refresh_pair(acc->net, pos, fresh);
        MV_ASSERT(std::memcmp(fresh, values, sizeof(int16_t) * 2 * (size_t)hidden) == 0);
    }
#endif
    color_t us = pos->side_to_move;
    return acc->output(acc->net, values + us * hidden, values + (us ^ 1) * hidden, network_output_bucket(acc->net, pos));
}

int network_evaluate_fresh(const network_t* net, const position_t* pos)
{
    int16_t values[NNUE_PAIR_VALUES];
    refresh_pair(net, pos, values);
    color_t us = pos->side_to_move;
    return with_hidden_size(net->hidden, [&](auto hidden) {
        return fresh_output<portable_ops<hidden>>(net, values + us * hidden, values + (us ^ 1) * hidden,
                                                  network_output_bucket(net, pos));
    });
}

uint32_t network_checksum(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    // Xor first, then multiply, as FNV-1a requires; the unsigned product wraps modulo 2^32. Empty
    // data returns the starting value.
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

namespace {

// The first int16 of count at p whose size exceeds limit, as its index; -1
// when none does.
long first_beyond(const uint8_t* p, size_t count, int limit)
{
    for (size_t i = 0; i < count; ++i, p += 2) {
        int value = (int16_t)(p[0] | p[1] << 8);
        // A value equal to the limit passes: with a limit of 510, both 510 and -510 are accepted
        // and 511 is not.
        if (value > limit || value < -limit) return (long)i;
    }
    return -1;
}

// The checks of load_network on the first `size` bytes of data, for a file of
// file_size bytes in all (only read in full when that is the right size).
bool read_network(network_t* net, const uint8_t* data, size_t size, size_t file_size, std::string* why)
{
    auto refuse = [why](const std::string& reason) {
        *why = reason;
        return false;
    };
    if (file_size < NNUE_V1_HEADER_BYTES)
        return refuse("too short for a network header: " + std::to_string(file_size) + " bytes");
    if (std::memcmp(data, NNUE_MAGIC, 4) != 0) return refuse("not a Moorvantle network (bad magic)");
    uint32_t version = get32(data + 4);
    if (version < 1 || version > 3)
        return refuse("network format version " + std::to_string(version) + ", expected 1, 2 or 3");
    uint32_t inputs = get32(data + 8), hidden = get32(data + 12);
    if (inputs != NNUE_INPUTS || !supported_hidden_size((int)hidden)) {
        std::string expected;
        for (int width_allowed : NNUE_HIDDEN_SIZES)
            expected += (expected.empty() ? "" : width_allowed == NNUE_MAX_HIDDEN ? " or " : ", ") + std::to_string(NNUE_INPUTS)
                      + "x" + std::to_string(width_allowed);
        return refuse("architecture " + std::to_string(inputs) + "x" + std::to_string(hidden) + ", expected " + expected);
    }
    const int width = (int)hidden;
    if (get32(data + 16) != NNUE_QA || get32(data + 20) != NNUE_QB || get32(data + 24) != NNUE_SCALE)
        return refuse("quantisation constants do not match this engine's");
    uint32_t activation = ACTIVATION_CRELU, buckets = 1, kings = 1;
    size_t header = NNUE_V1_HEADER_BYTES;
    if (version >= 2) {
        header = version == 2 ? NNUE_HEADER_BYTES : NNUE_V3_HEADER_BYTES;
        if (file_size < header)
            return refuse("truncated: " + std::to_string(file_size) + " bytes, too short for a version "
                          + std::to_string(version) + " header");
        activation = get32(data + 32);
        buckets = get32(data + 36);
        if (version == 3) kings = get32(data + 40);
        if (activation >= NNUE_ACTIVATIONS)
            return refuse("unknown activation code " + std::to_string(activation)
                          + " (0 clipped ReLU, 1 squared clipped ReLU)");
        if (buckets < 1 || buckets > NNUE_MAX_OUTPUT_BUCKETS)
            return refuse("output bucket count " + std::to_string(buckets) + ", expected 1 to "
                          + std::to_string(NNUE_MAX_OUTPUT_BUCKETS));
        if (kings != 1 && kings != NNUE_MAX_KING_BUCKETS)
            return refuse("king bucket count " + std::to_string(kings) + ", expected 1 or "
                          + std::to_string(NNUE_MAX_KING_BUCKETS));
    }
    const size_t expected = network_file_bytes((int)version, (int)buckets, (int)kings, width);
    if (file_size != expected || size != expected)
        return refuse(std::string(file_size < expected ? "truncated" : "too long") + ": " + std::to_string(file_size)
                      + " bytes, expected " + std::to_string(expected));
    // Over the activation and bucket counts too (versions 2 and 3), not only the weights.
    if (network_checksum(data + NNUE_V1_HEADER_BYTES, size - NNUE_V1_HEADER_BYTES) != get32(data + 28))
        return refuse("checksum mismatch (corrupt file)");
    // Weights no trainer writes: refused before anything is copied.
    const uint8_t* p = data + header;
    const long weights = (long)feature_weight_count((int)kings, width);
    const size_t first_layer = (size_t)weights + width;
    const size_t outputs = output_weight_count((int)buckets, width);
    auto beyond = [&](const std::string& what, long at, long long limit) {
        return refuse("weights out of range: " + what + " " + std::to_string(at) + " is beyond +/-"
                      + std::to_string(limit) + " (not a trained network)");
    };
    if (long at = first_beyond(p, first_layer, NNUE_MAX_FEATURE_WEIGHT); at >= 0)
        return beyond(at < weights ? "first-layer weight" : "first-layer bias", at < weights ? at : at - weights,
                      NNUE_MAX_FEATURE_WEIGHT);
    if (long at = first_beyond(p + 2 * first_layer, outputs, NNUE_MAX_OUTPUT_WEIGHT); at >= 0)
        return beyond(buckets > 1 ? "bucket " + std::to_string(at / (2 * width)) + " output weight"
                                  : std::string("output weight"),
                      at % (2 * width), NNUE_MAX_OUTPUT_WEIGHT);
    const uint8_t* biases = p + 2 * (first_layer + outputs);
    for (uint32_t b = 0; b < buckets; ++b) {
        int32_t bias = (int32_t)get32(biases + 4 * b);
        if (bias > NNUE_MAX_OUTPUT_BIAS || bias < -NNUE_MAX_OUTPUT_BIAS)
            return refuse("weights out of range: " + (buckets > 1 ? "bucket " + std::to_string(b) + " " : std::string())
                          + "output bias " + std::to_string(bias) + " is beyond +/-"
                          + std::to_string(NNUE_MAX_OUTPUT_BIAS) + " (not a trained network)");
    }
    p = get_int16s(p, net->feature_weights, (int)weights);
    std::memset(net->feature_weights + weights, 0, sizeof(net->feature_weights) - sizeof(int16_t) * (size_t)weights);
    p = get_int16s(p, net->feature_bias, width);
    std::memset(net->output_weights, 0, sizeof(net->output_weights));
    std::memset(net->output_bias, 0, sizeof(net->output_bias));
    for (uint32_t b = 0; b < buckets; ++b) p = get_int16s(p, net->output_weights[b], 2 * width);
    for (uint32_t b = 0; b < buckets; ++b, p += 4) net->output_bias[b] = (int32_t)get32(p);
    net->output_buckets = (int32_t)buckets;
    net->activation = (int32_t)activation;
    net->king_buckets = (int32_t)kings;
    net->hidden = width;
    return true;
}

} // namespace

bool load_network(network_t* net, const uint8_t* data, size_t size, std::string* why)
{
    // The data is wholly in memory, so the bytes available and the file's size are the same
    // number.
    return read_network(net, data, size, size, why);
}

// Only a regular file is opened: a FIFO or a device such as /dev/stdin
// would block or swallow the GUI's input. At most one byte more than the
// largest network is read, so a huge file is refused by its size at once.
bool load_network_file(network_t* net, const char* path, std::string* why)
{
    std::string absent;
    path_kind_t kind = path_kind(path, &absent);
    if (kind == PATH_ABSENT) {
        *why = std::string("cannot open ") + path + ": " + absent;
        return false;
    }
    if (kind == PATH_DIRECTORY) {
        *why = std::string(path) + " is a directory, not a network file";
        return false;
    }
    if (kind != PATH_REGULAR) {
        *why = std::string(path) + " is not a regular file (a pipe, device or socket), not read";
        return false;
    }
    std::error_code error;
    uintmax_t file_size = std::filesystem::file_size(path, error);
    std::FILE* file = error ? nullptr : std::fopen(path, "rb");
    if (!file) {
        *why = std::string("cannot open ") + path + ": " + (error ? error.message() : std::string(std::strerror(errno)));
        return false;
    }
    size_t wanted = file_size > NNUE_MAX_FILE_BYTES ? NNUE_MAX_FILE_BYTES + 1 : (size_t)file_size;
    std::vector<uint8_t> data(wanted > NNUE_V3_HEADER_BYTES ? wanted : NNUE_V3_HEADER_BYTES);
    size_t got = std::fread(data.data(), 1, wanted, file);
    std::fclose(file);
    // A file that changed under the reader counts by what was read.
    size_t total = got == wanted ? (size_t)std::min<uintmax_t>(file_size, SIZE_MAX) : got;
    return read_network(net, data.data(), got, total, why);
}

void copy_network(network_t* to, const network_t& from)
{
    std::memcpy(to->feature_weights, from.feature_weights,
                sizeof(int16_t) * feature_weight_count(from.king_buckets, from.hidden));
    std::memcpy(to->feature_bias, from.feature_bias, sizeof(int16_t) * (size_t)from.hidden);
    std::memcpy(to->output_weights, from.output_weights, sizeof(from.output_weights));
    std::memcpy(to->output_bias, from.output_bias, sizeof(from.output_bias));
    to->output_buckets = from.output_buckets;
    to->activation = from.activation;
    to->king_buckets = from.king_buckets;
    to->hidden = from.hidden;
}

void save_network(const network_t& net, std::string* bytes)
{
    MV_ASSERT(valid_network_shape({ net.output_buckets, net.activation, net.king_buckets, net.hidden }));
    std::string payload;
    put32(&payload, (uint32_t)net.activation);
    put32(&payload, (uint32_t)net.output_buckets);
    if (net.king_buckets > 1) put32(&payload, (uint32_t)net.king_buckets);
    put_int16s(&payload, net.feature_weights, (int)feature_weight_count(net.king_buckets, net.hidden));
    put_int16s(&payload, net.feature_bias, net.hidden);
    for (int b = 0; b < net.output_buckets; ++b) put_int16s(&payload, net.output_weights[b], 2 * net.hidden);
    for (int b = 0; b < net.output_buckets; ++b) put32(&payload, (uint32_t)net.output_bias[b]);
    bytes->assign(NNUE_MAGIC, 4);
    put32(bytes, net.king_buckets > 1 ? NNUE_KING_FILE_VERSION : NNUE_FILE_VERSION);
    put32(bytes, NNUE_INPUTS);
    put32(bytes, (uint32_t)net.hidden);
    put32(bytes, NNUE_QA);
    put32(bytes, NNUE_QB);
    put32(bytes, NNUE_SCALE);
    put32(bytes, network_checksum((const uint8_t*)payload.data(), payload.size()));
    *bytes += payload;
}
