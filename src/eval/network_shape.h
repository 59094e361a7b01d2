// The network's shape, declared once: its inputs and their king buckets,
// the hidden size, the output buckets, the activations and the quantisation.
// The engine's reader and writer and the forward pass (eval/nnue.h) and the
// trainer (trainer/trainer.h) all follow this header, so that a new layer or
// a new shape is made here first and every user sees it.
//
// Architecture (768 -> HIDDEN) x 2 -> 1, HIDDEN one of NNUE_HIDDEN_SIZES and
// recorded in the file, so that networks of different widths load side by
// side in one binary. The 768 inputs are one per piece kind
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
// king bucket or mirror side refreshes that view instead of updating it from
// its parent (from the accumulator cache of eval/nnue.h, by the pieces that
// differ from the last board refreshed under that king view).
#pragma once

#include <cstddef>
#include <type_traits>

#include "board/assertions.h"
#include "board/position.h"

constexpr int NNUE_INPUTS       = 768;
constexpr int NNUE_QA           = 255;
constexpr int NNUE_QB           = 64;
constexpr int NNUE_SCALE        = 400;
constexpr int NNUE_MAX_OUTPUT_BUCKETS = 8;
constexpr int NNUE_MAX_KING_BUCKETS = 4;    // a network has 1 or this many

// The hidden sizes a network may have: the forward pass and the accumulator
// updates are compiled for each (eval/nnue.cpp), and the accumulators have
// room for the largest. A new size is added here and in with_hidden_size.
constexpr int NNUE_HIDDEN_SIZES[] = { 256, 512, 768, 1024 };
constexpr int NNUE_DEFAULT_HIDDEN = 256;    // a network's until its file says otherwise
constexpr int NNUE_MAX_HIDDEN     = 1024;

constexpr bool supported_hidden_size(int hidden)
{
    for (int size : NNUE_HIDDEN_SIZES)
        if (hidden == size) return true;
    return false;
}
static_assert(supported_hidden_size(NNUE_DEFAULT_HIDDEN) && supported_hidden_size(NNUE_MAX_HIDDEN));

// f(std::integral_constant<int, hidden>{}): the caller's code compiled for
// each supported size, the one of `hidden` called (a supported size).
template <typename F>
decltype(auto) with_hidden_size(int hidden, F&& f)
{
    switch (hidden) {
    case 512: return f(std::integral_constant<int, 512>{});
    case 768: return f(std::integral_constant<int, 768>{});
    case 1024: return f(std::integral_constant<int, 1024>{});
    default: MV_ASSERT(hidden == 256); return f(std::integral_constant<int, 256>{});
    }
}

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

// The choices a network makes within the shape, each recorded in its file.
struct network_shape_t {
    int output_buckets = 1;                  // 1 .. NNUE_MAX_OUTPUT_BUCKETS
    int activation     = ACTIVATION_CRELU;   // a network_activation_t
    int king_buckets   = 1;                  // 1 or NNUE_MAX_KING_BUCKETS
    int hidden         = NNUE_DEFAULT_HIDDEN;   // one of NNUE_HIDDEN_SIZES
};

constexpr bool valid_network_shape(const network_shape_t& shape)
{
    return shape.output_buckets >= 1 && shape.output_buckets <= NNUE_MAX_OUTPUT_BUCKETS && shape.activation >= 0
        && shape.activation < NNUE_ACTIVATIONS && (shape.king_buckets == 1 || shape.king_buckets == NNUE_MAX_KING_BUCKETS)
        && supported_hidden_size(shape.hidden);
}

// The weights of each layer: the first layer's [king bucket][input][hidden],
// the output layer's [bucket][2 * hidden] (the side to move's half first).
constexpr size_t feature_weight_count(int king_buckets, int hidden) { return (size_t)king_buckets * NNUE_INPUTS * hidden; }
constexpr size_t output_weight_count(int output_buckets, int hidden) { return (size_t)output_buckets * 2 * hidden; }

// The output bucket of a position of `pieces` pieces (kings included) in a
// network of `buckets` buckets.
constexpr int output_bucket(int pieces, int buckets)
{
    int bucket = (pieces - 2) * buckets / 32;
    return bucket < 0 ? 0 : bucket >= buckets ? buckets - 1 : bucket;
}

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
