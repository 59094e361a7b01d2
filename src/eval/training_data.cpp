/*
 * Turns a position into a fixed-size record and back. Both directions walk the occupied set from
 * its lowest bit up, so the nth piece code belongs to the nth set bit and squares need no storage
 * of their own. Decoding checks the record as it goes.
 */
#include "eval/training_data.h"

#include <bit>

namespace {

void put16(uint8_t* p, unsigned value)
{
    p[0] = (uint8_t)(value & 0xFF);
    p[1] = (uint8_t)(value >> 8);
}

unsigned get16(const uint8_t* p) { return p[0] | (unsigned)p[1] << 8; }

} // namespace

void set_training_result(training_record_t* record, int result)
{
    record->bytes[26] = (uint8_t)result;
}

training_record_t pack_training_record(const position_t* pos, int white_score, int result, int ply)
{
    training_record_t record{};
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    for (int i = 0; i < 8; ++i) record.bytes[i] = (uint8_t)(occupied >> (8 * i));
    int n = 0;
    for (uint64_t set = occupied; set; set &= set - 1) {
        square_t sq = index64_to_square(std::countr_zero(set));
        // Keeps n / 2 below 16, so the codes stay inside bytes 8 to 23.
        if (n >= MAX_RECORD_PIECES) break;
        uint8_t code = (uint8_t)pos->board[sq]->piece;
        // The OR relies on the record starting zeroed. Piece n = 5 goes to the high nibble of byte
        // 10.
        record.bytes[8 + n / 2] |= (uint8_t)(n & 1 ? code << 4 : code);
        ++n;
    }
    if (white_score > 32767) white_score = 32767;
    if (white_score < -32767) white_score = -32767;
    // The mask keeps the low 16 bits: -2 is stored as 0xFFFE, and the int16_t cast when unpacking
    // makes it -2 again.
    put16(record.bytes + 24, (unsigned)(white_score & 0xFFFF));
    set_training_result(&record, result);
    record.bytes[27] = (uint8_t)pos->side_to_move;
    put16(record.bytes + 28, (unsigned)(ply < 0 ? 0 : ply > 65535 ? 65535 : ply));
    return record;
}

bool unpack_training_record(const training_record_t& record, training_sample_t* sample)
{
    uint64_t occupied = 0;
    for (int i = 0; i < 8; ++i) occupied |= (uint64_t)record.bytes[i] << (8 * i);
    // Must come before the loop, which fills arrays of 32 entries.
    if (std::popcount(occupied) > MAX_RECORD_PIECES) return false;
    int n = 0, kings[2] = { 0, 0 };
    for (uint64_t set = occupied; set; set &= set - 1) {
        uint8_t byte = record.bytes[8 + n / 2];
        int code = n & 1 ? byte >> 4 : byte & 15;
        int type = piece_type(code);
        if (type < PAWN || type > KING) return false;
        if (type == KING) ++kings[piece_color(code)];
        sample->pieces[n] = (uint8_t)code;
        sample->squares[n] = (uint8_t)std::countr_zero(set);
        ++n;
    }
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return false;
    if (record.bytes[26] > RESULT_WHITE_WINS || record.bytes[27] > 1) return false;
    sample->piece_count = n;
    sample->score = (int16_t)get16(record.bytes + 24);
    sample->result = record.bytes[26];
    sample->side_to_move = record.bytes[27];
    sample->ply = (int)get16(record.bytes + 28);
    return true;
}

bool starts_new_game(int last_ply, int last_result, const training_sample_t& sample)
{
    // After ply 80, a record with ply 0 or 80 starts a game; ply 81 with the same result does not.
    return last_ply < 0 || sample.ply <= last_ply || sample.result != last_result;
}
