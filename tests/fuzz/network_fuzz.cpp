// Fuzz target: the network file loader and the training-record reader.
//
// Input: one byte that chooses what the rest is, then the rest.
//   mode 0: a network file as it stands. The loader refuses it with a reason
//           or accepts it; whatever it does, it reads nothing beyond the data.
//   mode 1: the weights of a network file (the rest of the input after two
//           bytes that choose the activation, the bucket count, the king
//           bucket count and the hidden size, repeated over the whole payload) under a right
//           version 2 header (version 3 with king buckets) and
//           checksum, so that the loader's checks of the weights are
//           reached. It accepts
//           exactly the files whose weights lie within the documented
//           ranges, refusing the others as out of range; and with an
//           accepted network, on a few positions and after every legal move
//           from them: no accumulator sum leaves int16 (each equals the sum
//           computed in int32), the score lies within NNUE_SCORE_LIMIT, and
//           the updated accumulator of the chosen SIMD path scores as a
//           portable refresh from scratch does.
//   mode 2: training records, 32 bytes each. A record the reader accepts
//           has one king a side, at most 32 pieces of valid codes on squares
//           in rising order, a result and side to move in range, inputs
//           within the network's; and a board built from it and packed again
//           gives the same record (its bytes that the reader reads).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "eval/nnue.h"
#include "eval/training_data.h"
#include "fuzz_support.h"

namespace {

using fuzz::fen_of;

constexpr const char* NETWORK_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
};

uint32_t get32(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i)); }

// Whether every weight of a payload (after the activation and bucket
// fields) of `buckets` buckets and `kings` king buckets lies within the
// loader's ranges.
bool weights_in_range(const uint8_t* weights, int buckets, int kings, int hidden)
{
    const size_t first = (size_t)kings * NNUE_INPUTS * hidden + hidden;
    for (size_t i = 0; i < first + (size_t)buckets * 2 * hidden; ++i) {
        int w = (int16_t)(weights[2 * i] | weights[2 * i + 1] << 8);
        int limit = i < first ? NNUE_MAX_FEATURE_WEIGHT : NNUE_MAX_OUTPUT_WEIGHT;
        if (w > limit || w < -limit) return false;
    }
    for (int b = 0; b < buckets; ++b) {
        int32_t bias = (int32_t)get32(weights + 2 * (first + (size_t)buckets * 2 * hidden) + 4 * b);
        if (bias > NNUE_MAX_OUTPUT_BIAS || bias < -NNUE_MAX_OUTPUT_BIAS) return false;
    }
    return true;
}

// The accumulator of one view summed in int32, under its king's view.
void wide_sums(const network_t* net, const position_t* pos, color_t view, int32_t* sums)
{
    const king_view_t kv = king_view(view, king_square(pos, view), net->king_buckets);
    for (int i = 0; i < net->hidden; ++i) sums[i] = net->feature_bias[i];
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type)
            for (int k = 0; k < pos->piece_count[color][type]; ++k) {
                const piece_entry_t& entry = pos->pieces[color][type][k];
                const int16_t* row = net->feature_weights + (size_t)network_input(kv, view, entry.piece, entry.location) * net->hidden;
                for (int i = 0; i < net->hidden; ++i) sums[i] += row[i];
            }
}

void check_scores(const network_t* net, position_t* pos, accumulator_t* acc, const std::string& where)
{
    int fresh = network_evaluate_fresh(net, pos);
    FUZZ_CHECK(fresh >= -NNUE_SCORE_LIMIT && fresh <= NNUE_SCORE_LIMIT,
               where + ": score " + std::to_string(fresh) + " beyond the limit");
    int updated = network_evaluate(pos);
    FUZZ_CHECK(updated == fresh, where + ": updated accumulator scores " + std::to_string(updated) + ", a refresh "
                                     + std::to_string(fresh));
    static int32_t sums[NNUE_MAX_HIDDEN];
    const int16_t* pair = current_accumulator(acc, pos);
    for (color_t view = WHITE; view <= BLACK; ++view) {
        wide_sums(net, pos, view, sums);
        for (int i = 0; i < net->hidden; ++i)
            FUZZ_CHECK(sums[i] == pair[view * net->hidden + i], where + ": accumulator sum " + std::to_string(sums[i])
                                                            + " does not fit int16");
    }
}

void check_network(const network_t* net)
{
    static position_t pos;
    static accumulator_t acc;
    for (const char* fen : NETWORK_POSITIONS) {
        set_position(&pos, fen);
        attach_network(&acc, net, &pos, best_simd_path());
        check_scores(net, &pos, &acc, fen_of(&pos));
        move_t moves[MAX_MOVES];
        generate_legal_moves(&pos, moves);
        for (move_t* m = moves; *m; ++m) {
            undo_record_t undo;
            do_move(&pos, *m, &undo);
            check_scores(net, &pos, &acc, fen_of(&pos) + " after " + fuzz::coord(*m));
            undo_move(&pos, *m, &undo);
        }
        detach_network(&pos);
    }
}

void fuzz_raw_file(const uint8_t* data, size_t size)
{
    static network_t net;
    std::string why;
    if (load_network(&net, data, size, &why)) check_network(&net);
    else FUZZ_CHECK(!why.empty(), "a refusal without a reason");
}

void fuzz_weights(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    static uint8_t file[NNUE_MAX_FILE_BYTES];
    static network_t net;
    const int activation = data[0] % NNUE_ACTIVATIONS, buckets = 1 + data[1] % NNUE_MAX_OUTPUT_BUCKETS;
    const int kings = data[1] / NNUE_MAX_OUTPUT_BUCKETS % 2 ? NNUE_MAX_KING_BUCKETS : 1;
    const int hidden = NNUE_HIDDEN_SIZES[data[1] / (2 * NNUE_MAX_OUTPUT_BUCKETS) % std::size(NNUE_HIDDEN_SIZES)];
    const int version = kings > 1 ? 3 : 2;
    const size_t header_size = kings > 1 ? NNUE_V3_HEADER_BYTES : NNUE_HEADER_BYTES;
    data += 2, size -= 2;
    const size_t file_size = network_file_bytes(version, buckets, kings, hidden);
    std::memcpy(file, "MVNN", 4);
    const uint32_t header[] = { (uint32_t)version, NNUE_INPUTS, (uint32_t)hidden, NNUE_QA, NNUE_QB, NNUE_SCALE };
    for (int i = 0; i < 6; ++i) put32(file + 4 + 4 * i, header[i]);
    put32(file + 32, (uint32_t)activation);
    put32(file + 36, (uint32_t)buckets);
    if (kings > 1) put32(file + 40, (uint32_t)kings);
    uint8_t* weights = file + header_size;
    const size_t weights_size = file_size - header_size;
    for (size_t i = 0; i < weights_size; ++i) weights[i] = size ? data[i % size] : 0;
    put32(file + 28, network_checksum(file + 32, file_size - 32));
    std::string why;
    bool accepted = load_network(&net, file, file_size, &why);
    bool in_range = weights_in_range(weights, buckets, kings, hidden);
    FUZZ_CHECK(accepted == in_range, std::string(accepted ? "accepted" : "refused") + " a network whose weights are "
                                         + (in_range ? "in range" : "out of range") + ": " + why);
    if (!accepted) FUZZ_CHECK(why.rfind("weights out of range", 0) == 0, "refused for another reason: " + why);
    else check_network(&net);
}

std::string describe(const training_record_t& record)
{
    std::string text = "record";
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : record.bytes) text += std::string(" ") + digits[b >> 4] + digits[b & 15];
    return text;
}

void fuzz_records(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + TRAINING_RECORD_BYTES <= size; at += TRAINING_RECORD_BYTES) {
        training_record_t record;
        std::memcpy(record.bytes, data + at, TRAINING_RECORD_BYTES);
        training_sample_t sample;
        if (!unpack_training_record(record, &sample)) continue;
        std::string where = describe(record);
        FUZZ_CHECK(sample.piece_count >= 2 && sample.piece_count <= MAX_RECORD_PIECES, where + ": piece count");
        int kings[2] = { 0, 0 };
        char board[64];
        std::memset(board, 0, sizeof(board));
        for (int k = 0; k < sample.piece_count; ++k) {
            int code = sample.pieces[k], type = piece_type(code);
            FUZZ_CHECK(type >= PAWN && type <= KING && (code & ~15) == 0, where + ": piece code");
            FUZZ_CHECK(sample.squares[k] < 64 && (k == 0 || sample.squares[k] > sample.squares[k - 1]), where + ": squares");
            if (type == KING) ++kings[piece_color(code)];
            for (color_t view = WHITE; view <= BLACK; ++view) {
                int input = network_input(view, (piece_t)code, index64_to_square(sample.squares[k]));
                FUZZ_CHECK(input >= 0 && input < NNUE_INPUTS, where + ": network input");
            }
            board[sample.squares[k]] = "?PNBRQK?"[type];
            if (piece_color(code) == BLACK) board[sample.squares[k]] = (char)(board[sample.squares[k]] + 32);
        }
        FUZZ_CHECK(kings[WHITE] == 1 && kings[BLACK] == 1, where + ": kings");
        FUZZ_CHECK(sample.result >= 0 && sample.result <= 2 && sample.side_to_move <= 1, where + ": result or side");
        // The board again as a FEN, packed again.
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                char c = board[rank * 8 + file];
                if (!c) { ++empty; continue; }
                if (empty) fen += (char)('0' + empty), empty = 0;
                fen += c;
            }
            if (empty) fen += (char)('0' + empty);
            if (rank) fen += '/';
        }
        fen += sample.side_to_move == WHITE ? " w - - 0 1" : " b - - 0 1";
        static position_t pos;
        bool ok = false;
        set_position_checked(&pos, fen.c_str(), &ok);
        if (!ok) continue;   // a board the FEN reader will not hold (more pieces of a kind than its lists)
        training_record_t again = pack_training_record(&pos, sample.score, sample.result, sample.ply);
        // The writer keeps scores within -32767 .. 32767: -32768, which
        // reads, packs as -32767.
        training_record_t expected = record;
        if (sample.score == -32768) expected.bytes[24] = 0x01;
        int piece_bytes = (sample.piece_count + 1) / 2;
        bool same = std::memcmp(again.bytes, expected.bytes, 8) == 0
                 && std::memcmp(again.bytes + 8, expected.bytes + 8, sample.piece_count / 2) == 0
                 && (sample.piece_count % 2 == 0
                     || (again.bytes[8 + piece_bytes - 1] & 15) == (expected.bytes[8 + piece_bytes - 1] & 15))
                 && std::memcmp(again.bytes + 24, expected.bytes + 24, 6) == 0;
        FUZZ_CHECK(same, where + ": packed again as " + describe(again) + " from " + fen);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: fuzz_raw_file(data + 1, size - 1); break;
    case 1: fuzz_weights(data + 1, size - 1); break;
    default: fuzz_records(data + 1, size - 1); break;
    }
    return 0;
}
