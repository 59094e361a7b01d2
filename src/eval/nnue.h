// The network evaluation: a small efficiently updatable network beside the
// material evaluation, chosen by the "Use NNUE" option. Its shape (inputs,
// king and output buckets, hidden size, activations, quantisation) is
// eval/network_shape.h; this module reads and writes it, keeps the
// accumulators and computes the output.
//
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
//
// A move that changes a view's king bucket or mirror side cannot be updated
// from its parent: that view is summed again under its new king view. So
// that this costs a few rows rather than all of them, each stack keeps an
// accumulator cache: for each view and each king view (bucket and mirror
// side), the sums of the last board that view was refreshed on and that
// board's pieces. A refresh starts from the cached sums and adds and
// subtracts only the rows of the pieces that differ, then keeps the result
// as the new cached board. The board of the ply where the king moved is
// found from the position by taking back the journal's later plies, so that
// every ply on the way is computed and kept. The cache belongs to its stack
// (one per search thread) and starts empty (the bias, no pieces) whenever a
// network is attached, so a new network or option never meets old sums.

// The hot loops (row updates and the output) come in two versions, AVX2 and
// portable, chosen at run time from the CPU's features when a network is
// attached, so one binary runs on every x86-64 machine.
//
// File format (all numbers little-endian). Version 2, which save_network
// writes for a network of one king bucket:
//   bytes 0-3    magic "MVNN"
//   4-7          format version (2)
//   8-11         inputs (768)       12-15  hidden size HIDDEN (one of NNUE_HIDDEN_SIZES)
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
// Version 1 has no bytes 32-39: a clipped ReLU network of one bucket, its
// weights from byte 32 on, the checksum over them. Every version records
// the hidden size, so a file of any supported size loads beside the others
// (the embedded networks included); another size is refused.
// A file whose size, magic, version, architecture, activation, bucket counts
// or checksum does not match, or whose weights are out of range
// (eval/network_shape.h), is refused with a reason, and the network in use
// stays. Only regular files are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"
#include "eval/network_shape.h"

constexpr int NNUE_FILE_VERSION = 2;        // what save_network writes for one king bucket; version 1 still reads
constexpr int NNUE_KING_FILE_VERSION = 3;   // what it writes for king buckets
constexpr int NNUE_HEADER_BYTES = 40;
constexpr int NNUE_V1_HEADER_BYTES = 32;
constexpr int NNUE_V3_HEADER_BYTES = 44;

// The size of a file of the given version, bucket counts and hidden size.
constexpr size_t network_file_bytes(int version, int buckets, int king_buckets = 1, int hidden = NNUE_DEFAULT_HIDDEN)
{
    return (version == 1 ? NNUE_V1_HEADER_BYTES : version == 2 ? NNUE_HEADER_BYTES : NNUE_V3_HEADER_BYTES)
         + 2 * (feature_weight_count(king_buckets, hidden) + hidden + output_weight_count(buckets, hidden))
         + 4 * (size_t)buckets;
}
constexpr size_t NNUE_V1_FILE_BYTES  = network_file_bytes(1, 1);
constexpr size_t NNUE_MAX_FILE_BYTES = network_file_bytes(3, NNUE_MAX_OUTPUT_BUCKETS, NNUE_MAX_KING_BUCKETS, NNUE_MAX_HIDDEN);

// The weights of a network of `hidden` neurons, packed by that size: the
// first layer's row of input i under king bucket k at (k * 768 + i) * hidden,
// the biases and each bucket's output weights in their first hidden (2 *
// hidden) places. The arrays have room for the largest size.
struct network_t {
    alignas(64) int16_t feature_weights[NNUE_MAX_KING_BUCKETS * NNUE_INPUTS * NNUE_MAX_HIDDEN];   // king_buckets' used
    alignas(64) int16_t feature_bias[NNUE_MAX_HIDDEN];
    alignas(64) int16_t output_weights[NNUE_MAX_OUTPUT_BUCKETS][2 * NNUE_MAX_HIDDEN];   // buckets past output_buckets are 0
    int32_t             output_bias[NNUE_MAX_OUTPUT_BUCKETS];
    int32_t             output_buckets = 1;                  // 1 .. NNUE_MAX_OUTPUT_BUCKETS
    int32_t             activation     = ACTIVATION_CRELU;   // a network_activation_t
    int32_t             king_buckets   = 1;                  // 1 or NNUE_MAX_KING_BUCKETS
    int32_t             hidden         = NNUE_DEFAULT_HIDDEN;   // one of NNUE_HIDDEN_SIZES
};

enum simd_path_t { SIMD_PORTABLE = 0, SIMD_AVX2 = 1 };

// Both views' sums of one position: White's view's hidden values, then
// Black's (by the side whose view it is), packed by the network's hidden
// size; a buffer of NNUE_PAIR_VALUES holds any network's.
constexpr int NNUE_PAIR_VALUES = 2 * NNUE_MAX_HIDDEN;

// The pieces of a board by colour and type (index type - 1), bit square_to_index64.
struct piece_boards_t {
    uint64_t squares[2][6];
};

// One view's sums under one king view, and the board they were summed over.
struct cached_view_t {
    alignas(64) int16_t values[NNUE_MAX_HIDDEN];   // the network's hidden size used
    piece_boards_t      board;
};
constexpr int NNUE_KING_VIEWS = 2 * NNUE_MAX_KING_BUCKETS;   // each bucket on either mirror side

// One search thread's accumulator stack, the journal of the position it follows.
// The pairs follow one another at the attached network's pair size, so
// that a narrow network's stack is as compact as if it were the only size.
struct accumulator_t : placement_journal_t {
    // The pair of ply d at d * 2 * hidden, by the journal's ply, computed
    // where taken; the one past the last ply is for a position beyond it.
    alignas(64) int16_t sums[(JOURNAL_PLIES + 1) * NNUE_PAIR_VALUES];
    king_view_t         views[JOURNAL_PLIES][2];            // by ply and view where computed (K = 1: the root's only)
    cached_view_t       cache[2][NNUE_KING_VIEWS];          // by view and king view: the last refresh there
    const network_t*    net;
    int (*output)(const network_t* net, const int16_t* us, const int16_t* them, int bucket);   // the chosen path's
    // The chosen path's: the views in the mask (bit 1 << view) of pair from
    // parent's, under that ply's king views.
    void (*update)(const network_t* net, int16_t* pair, const int16_t* parent, const placement_record_t* changes,
                   const king_view_t* views, int mask);
    // The chosen path's: one view's sums of board under kv into values, from
    // the cached view entry (kv's) by the pieces that differ; entry becomes board's.
    void (*refresh)(const network_t* net, cached_view_t* entry, const piece_boards_t& board, color_t view,
                    const king_view_t& kv, int16_t* values);
};

simd_path_t best_simd_path();                    // AVX2 when the CPU has it
simd_path_t usable_simd_path(simd_path_t wanted);   // wanted where the CPU has it, else the portable loops
// Empties acc's cache, refreshes acc from pos's pieces and makes it pos's
// journal; its updates and output run on the loops of path, compiled for
// net's hidden size
// (usable_simd_path's: AVX2 only where the CPU has it). Both paths give the
// same scores. Called for every search, so a network or option changed
// between searches finds the cache empty.
void        attach_network(accumulator_t* acc, const network_t* net, position_t* pos, simd_path_t path);
void        detach_network(position_t* pos);
int         network_evaluate(const position_t* pos);                   // pos has an attached accumulator
int         network_evaluate_fresh(const network_t* net, const position_t* pos);   // from scratch, any position
void        refresh_accumulator(accumulator_t* acc, const position_t* pos);   // acc's root becomes pos (through the cache)
void        refresh_pair(const network_t* net, const position_t* pos, int16_t* pair);   // from scratch, 2 * hidden values
int         network_output_bucket(const network_t* net, const position_t* pos);
const char* activation_name(int activation);     // "crelu", "screlu"; "unknown" for another code
// The pair of the position acc follows (2 * hidden values, White's view
// first), computed from the plies below it if needed.
const int16_t* current_accumulator(accumulator_t* acc, const position_t* pos);

// Reading and writing the file format. load_network leaves net alone and
// writes a reason into why when the data is refused; save_network writes
// the current version.
bool        load_network(network_t* net, const uint8_t* data, size_t size, std::string* why);
bool        load_network_file(network_t* net, const char* path, std::string* why);
void        save_network(const network_t& net, std::string* bytes);
// Copies the part of from that its shape uses (the rest of to is left as it
// was), so that a network slot's pages beyond a narrow network stay untouched.
void        copy_network(network_t* to, const network_t& from);
uint32_t    network_checksum(const uint8_t* data, size_t size);

// The networks built into the binary: the default one, and the two the
// limited strengths play with, the lower rows' and the upper rows' (their
// levels were measured with them).
extern const unsigned char embedded_network[];
extern const size_t        embedded_network_size;
extern const unsigned char embedded_level_network[];
extern const size_t        embedded_level_network_size;
extern const unsigned char embedded_upper_level_network[];
extern const size_t        embedded_upper_level_network_size;
