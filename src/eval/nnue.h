// The network evaluation: a small efficiently updatable network beside the
// material evaluation, chosen by the "Use NNUE" option.
//
// Architecture (768 -> HIDDEN) x 2 -> 1. The 768 inputs are one per piece kind
// (own or enemy colour, six types) and square, seen from one side: from
// Black's side the board is mirrored rank for rank and the colours swapped, so
// both sides use the same weights. Each side's view keeps an accumulator, the
// first layer's sums over its active inputs; the output takes the side to
// move's accumulator then the other's, each through the network's activation,
// times the output weights of the position's bucket. Weights are int16, the
// first layer scaled by QA, the output by QB; sums are int32 or wider.
//
// Two activations, recorded in the file:
//   clipped ReLU (crelu): c = clamp(a, 0, QA);
//       score = (sum(c * w) + bias) * SCALE / (QA * QB)
//   squared clipped ReLU (screlu): the same c, squared;
//       score = (sum(c * c * w) / QA + bias) * SCALE / (QA * QB)
// (centipawns, from the side to move's point of view, divisions truncating).
// The square is taken as c * (c * w): with |w| <= NNUE_MAX_OUTPUT_WEIGHT the
// inner product fits int16 (255 * 128 = 32640), each pair of the outer one
// int32, and the sums are widened to int64 every few registers, so no sum
// overflows whatever the hidden size.
//
// Output buckets by material: the output layer has B sets of weights and a
// bias each (B = 1 .. NNUE_MAX_OUTPUT_BUCKETS, recorded in the file); a
// position uses set
//     bucket = (pieces - 2) * B / 32, at most B - 1,
// pieces counting both kings, so with B = 8: 2-5 pieces bucket 0, 6-9 bucket
// 1, ..., 30-32 bucket 7. With B = 1 every position uses the one set.

// The accumulators follow the pieces lazily, through the position's placement
// journal (board/position.h): a search thread keeps a stack of accumulator
// pairs, one for each ply of its journal. Making a move only notes which
// pieces it added and removed; when a position is evaluated, its pair is
// computed from the nearest computed one below it, ply by ply, each from its
// parent with that ply's rows added and subtracted in one pass. A move made
// and taken back, or searched no further than its table entry, costs no
// network work. A position whose pieces are all placed again (a new root) is
// refreshed from scratch by attach_network. The sums wrap as int16 in any
// order, so the lazy pairs equal the eager ones and a refresh exactly.

// The hot loops (row updates and the output) come in two versions, AVX2 and
// portable, chosen at run time from the CPU's features when a network is
// attached, so one binary runs on every x86-64 machine.
//
// King buckets (optional, recorded in the file): a network of K = 4 king
// buckets sees each view's board mirrored left-right when that view's king
// stands on files e-h (seen from the view), so that its king is always on
// files a-d, and keeps a first layer for each of four places of that king:
//     bucket 0: rank 1, files a-b    bucket 1: rank 1, files c-d
//     bucket 2: rank 2               bucket 3: ranks 3-8
// (ranks and files seen from the view). An input is then
//     bucket * 768 + the 768-input of the (mirrored) square.
// The back rank is split because that is where the king spends the
// opening and middlegame (castled or not); everything beyond rank 2 is one
// bucket, so that every bucket sees plenty of a small data set. K = 1 is the
// plain layout: one first layer, no mirroring. A move that changes a view's
// king bucket or mirror side refreshes that view from scratch instead of
// updating it from its parent.
//
// File format (all numbers little-endian). Version 2, which save_network
// writes for a network of one king bucket:
//   bytes 0-3    magic "MVNN"
//   4-7          format version (2)
//   8-11         inputs (768)       12-15  hidden size (NNUE_HIDDEN, 256 by default)
//   16-19        QA                 20-23  QB              24-27  SCALE
//   28-31        FNV-1a 32-bit checksum of every byte from 32 to the end
//   32-35        activation: 0 clipped ReLU, 1 squared clipped ReLU
//   36-39        output buckets B (1 .. 8)
//   40-          first-layer weights int16[768][HIDDEN] (input-major),
//                first-layer biases int16[HIDDEN],
//                output weights int16[B][2 * HIDDEN] (by bucket; in each, the
//                side to move's half first),
//                output biases int32[B]
// Version 3, which save_network writes for a network of king buckets: as
// version 2, and
//   40-43        king buckets K (1 or 4)
//   44-          first-layer weights int16[K][768][HIDDEN], then as version 2
// Version 1 has no bytes 32-39: a clipped ReLU network of
// one bucket, its weights from byte 32 on, the checksum over them.
// A file whose size, magic, version, architecture, activation, bucket counts
// or checksum does not match, or whose weights are out of range (below), is
// refused with a reason, and the network in use stays. Only regular files
// are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"

// The hidden size is chosen at build time (CMake's MOORVANTLE_NNUE_HIDDEN);
// the embedded network and every EvalFile must have the same.
#ifndef MOORVANTLE_NNUE_HIDDEN
#define MOORVANTLE_NNUE_HIDDEN 256
#endif

constexpr int NNUE_INPUTS       = 768;
constexpr int NNUE_HIDDEN       = MOORVANTLE_NNUE_HIDDEN;
constexpr int NNUE_QA           = 255;
constexpr int NNUE_QB           = 64;
constexpr int NNUE_SCALE        = 400;
constexpr int NNUE_FILE_VERSION = 2;        // what save_network writes for one king bucket; version 1 still reads
constexpr int NNUE_KING_FILE_VERSION = 3;   // what it writes for king buckets
constexpr int NNUE_HEADER_BYTES = 40;
constexpr int NNUE_V1_HEADER_BYTES = 32;
constexpr int NNUE_V3_HEADER_BYTES = 44;
constexpr int NNUE_MAX_OUTPUT_BUCKETS = 8;
constexpr int NNUE_MAX_KING_BUCKETS = 4;    // a network has 1 or this many
static_assert(NNUE_HIDDEN >= 16 && NNUE_HIDDEN <= 4096 && NNUE_HIDDEN % 16 == 0,
              "the hidden size is a multiple of 16 (whole AVX2 registers)");

enum network_activation_t { ACTIVATION_CRELU = 0, ACTIVATION_SCRELU = 1 };
constexpr int NNUE_ACTIVATIONS = 2;

// The network's score is kept within NNUE_SCORE_LIMIT centipawns, about the
// most the material evaluation can give (nine queens and every other piece
// against a bare king) and far below the mate and table bound, so that no
// network, however extreme, makes a false mate. A file is refused when a
// weight lies beyond what the trainer writes: first-layer weights and biases
// beyond NNUE_MAX_FEATURE_WEIGHT (which also keeps the int16 accumulator of
// 32 pieces from overflowing), output weights of any bucket beyond
// NNUE_MAX_OUTPUT_WEIGHT (which also keeps the squared activation's c * w
// within int16), or an output bias of any bucket worth more than the score
// limit on its own. The limits are the same for both activations: each
// activation's sum is in units of QA * QB before the bias is added.
constexpr int NNUE_SCORE_LIMIT        = 10000;
constexpr int NNUE_MAX_FEATURE_WEIGHT = 2 * NNUE_QA;
constexpr int NNUE_MAX_OUTPUT_WEIGHT  = 2 * NNUE_QB;
constexpr int NNUE_MAX_OUTPUT_BIAS    = NNUE_SCORE_LIMIT / NNUE_SCALE * NNUE_QA * NNUE_QB;
static_assert(NNUE_MAX_FEATURE_WEIGHT * 33 <= 32767, "an accumulator of 32 rows and a bias fits int16");
static_assert(NNUE_QA * NNUE_MAX_OUTPUT_WEIGHT <= 32767, "the squared activation's c * w fits int16");

// The size of a file of the given version and bucket counts.
constexpr size_t network_file_bytes(int version, int buckets, int king_buckets = 1)
{
    return (version == 1 ? NNUE_V1_HEADER_BYTES : version == 2 ? NNUE_HEADER_BYTES : NNUE_V3_HEADER_BYTES)
         + 2 * ((size_t)king_buckets * NNUE_INPUTS * NNUE_HIDDEN + NNUE_HIDDEN + (size_t)buckets * 2 * NNUE_HIDDEN)
         + 4 * (size_t)buckets;
}
constexpr size_t NNUE_V1_FILE_BYTES  = network_file_bytes(1, 1);
constexpr size_t NNUE_MAX_FILE_BYTES = network_file_bytes(3, NNUE_MAX_OUTPUT_BUCKETS, NNUE_MAX_KING_BUCKETS);

// The output bucket of a position of `pieces` pieces (kings included) in a
// network of `buckets` buckets.
constexpr int output_bucket(int pieces, int buckets)
{
    int bucket = (pieces - 2) * buckets / 32;
    return bucket < 0 ? 0 : bucket >= buckets ? buckets - 1 : bucket;
}

struct network_t {
    alignas(64) int16_t feature_weights[NNUE_MAX_KING_BUCKETS * NNUE_INPUTS * NNUE_HIDDEN];   // king_buckets' used
    alignas(64) int16_t feature_bias[NNUE_HIDDEN];
    alignas(64) int16_t output_weights[NNUE_MAX_OUTPUT_BUCKETS][2 * NNUE_HIDDEN];   // buckets past output_buckets are 0
    int32_t             output_bias[NNUE_MAX_OUTPUT_BUCKETS];
    int32_t             output_buckets = 1;                  // 1 .. NNUE_MAX_OUTPUT_BUCKETS
    int32_t             activation     = ACTIVATION_CRELU;   // a network_activation_t
    int32_t             king_buckets   = 1;                  // 1 or NNUE_MAX_KING_BUCKETS
};

// How one view sees the board under its king: the first input of its king
// bucket, and the square flip (rank flip for Black, file flip when mirrored).
struct king_view_t {
    int32_t offset;
    int32_t flip;
    bool operator==(const king_view_t&) const = default;
};

// The king bucket of a king on a view-relative square index (0 = a1) on files a-d.
constexpr int king_bucket_of(int sq)
{
    return sq < 8 ? ((sq & 7) < 2 ? 0 : 1) : sq < 16 ? 2 : 3;
}

// The view of `view`'s side with its king on `king`, in a network of king_buckets.
inline king_view_t king_view(color_t view, square_t king, int king_buckets)
{
    int flip = view == BLACK ? 56 : 0;
    if (king_buckets == 1) return { 0, flip };
    int sq = square_to_index64(king) ^ flip;
    if ((sq & 7) >= 4) flip ^= 7, sq ^= 7;
    return { king_bucket_of(sq) * NNUE_INPUTS, flip };
}

enum simd_path_t { SIMD_PORTABLE = 0, SIMD_AVX2 = 1 };

using accumulator_pair_t = int16_t[2][NNUE_HIDDEN];   // by the side whose view it is

// One search thread's accumulator stack, the journal of the position it follows.
struct accumulator_t : placement_journal_t {
    alignas(64) accumulator_pair_t values[JOURNAL_PLIES];   // by the journal's ply; computed where taken
    alignas(64) accumulator_pair_t beyond;                  // a position past the journal's last ply
    king_view_t         views[JOURNAL_PLIES][2];            // by ply and view where computed (K = 1: the root's only)
    const network_t*    net;
    int (*output)(const network_t* net, const int16_t* us, const int16_t* them, int bucket);   // the chosen path's
    // The chosen path's: the views in the mask (bit 1 << view) of pair from
    // parent's, under that ply's king views.
    void (*update)(const network_t* net, accumulator_pair_t* pair, const accumulator_pair_t* parent,
                   const placement_record_t* changes, const king_view_t* views, int mask);
    // The chosen path's: one view's sums from pos's pieces under kv.
    void (*refresh)(const network_t* net, const position_t* pos, color_t view, const king_view_t& kv, int16_t* values);
};

// The input of a piece seen from one side, in a network of one king bucket.
inline int network_input(color_t view, piece_t piece, square_t square)
{
    int sq = square_to_index64(square);
    int own = piece_color(piece) == view ? 0 : 1;
    if (view == BLACK) sq ^= 56;
    return own * 384 + (piece_type(piece) - 1) * 64 + sq;
}

// The input of a piece seen from one side under that side's king view.
inline int network_input(const king_view_t& kv, color_t view, piece_t piece, square_t square)
{
    int sq = square_to_index64(square) ^ kv.flip;
    int own = piece_color(piece) == view ? 0 : 1;
    return kv.offset + own * 384 + (piece_type(piece) - 1) * 64 + sq;
}

simd_path_t best_simd_path();                    // AVX2 when the CPU has it
simd_path_t usable_simd_path(simd_path_t wanted);   // wanted where the CPU has it, else the portable loops
// Refreshes acc from pos's pieces and makes it pos's journal; its updates and
// output run on the loops of path (usable_simd_path's: AVX2 only where the
// CPU has it). Both paths give the same scores.
void        attach_network(accumulator_t* acc, const network_t* net, position_t* pos, simd_path_t path);
void        detach_network(position_t* pos);
int         network_evaluate(const position_t* pos);                   // pos has an attached accumulator
int         network_evaluate_fresh(const network_t* net, const position_t* pos);   // from scratch, any position
void        refresh_accumulator(accumulator_t* acc, const position_t* pos);   // acc's root becomes pos
void        refresh_pair(const network_t* net, const position_t* pos, accumulator_pair_t* pair);   // from scratch
int         network_output_bucket(const network_t* net, const position_t* pos);
const char* activation_name(int activation);     // "crelu", "screlu"; "unknown" for another code
// The pair of the position acc follows, computed from the plies below it if needed.
const accumulator_pair_t& current_accumulator(accumulator_t* acc, const position_t* pos);

// Reading and writing the file format. load_network leaves net alone and
// writes a reason into why when the data is refused; save_network writes
// the current version.
bool        load_network(network_t* net, const uint8_t* data, size_t size, std::string* why);
bool        load_network_file(network_t* net, const char* path, std::string* why);
void        save_network(const network_t& net, std::string* bytes);
uint32_t    network_checksum(const uint8_t* data, size_t size);

// The networks built into the binary: the default one, and the one the
// limited strengths play with (their levels were measured with it).
extern const unsigned char embedded_network[];
extern const size_t        embedded_network_size;
extern const unsigned char embedded_level_network[];
extern const size_t        embedded_level_network_size;
