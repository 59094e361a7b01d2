// Training records: what the data generator writes decodes back to the same
// position, score, result and ply; malformed records are refused.
#include <gtest/gtest.h>

#include "board/record_check.h"
#include "eval/training_data.h"

namespace {

// Packs positions into records and unpacks them again, then overwrites single bytes of a good
// record and expects the unpacker to return false. The decoded pieces are compared with the board
// itself, in rising square order. Scores and plies beyond their range come back at the limit:
// 40000 reads as 32767, -40000 as -32767 and ply 70000 as 65535.
TEST(TrainingData, RecordsReadBackAsWritten)
{
    struct case_t { const char* fen; int score; int result; int ply; int expected_score; };
    const case_t cases[] = {
        { START_FEN, 35, RESULT_DRAW, 8, 35 },
        { KIWIPETE, -1234, RESULT_BLACK_WINS, 300, -1234 },
        { "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 40000, RESULT_WHITE_WINS, 70000, 32767 },
        { "8/8/8/4k3/8/8/3K4/8 w - - 0 1", -40000, RESULT_DRAW, 0, -32767 },
    };
    for (const case_t& c : cases) {
        position_t pos;
        load(&pos, c.fen);
        training_record_t record = pack_training_record(&pos, c.score, c.result, c.ply);
        training_sample_t sample;
        ASSERT_TRUE(unpack_training_record(record, &sample)) << c.fen;
        EXPECT_EQ(sample.score, c.expected_score);
        EXPECT_EQ(sample.result, c.result);
        EXPECT_EQ(sample.side_to_move, pos.side_to_move);
        EXPECT_EQ(sample.ply, c.ply > 65535 ? 65535 : c.ply);
        int pieces = 0;
        // The 128 indexes include some off the board, which valid_board_index drops; `pieces`
        // counts the occupied squares passed, so it is also the index of the matching sample
        // entry.
        for (square_t sq = 0; sq < 128; ++sq) {
            if (!valid_board_index(sq) || !pos.board[sq]) continue;
            // Ends the test before the sample's arrays are read beyond the decoded count.
            ASSERT_LT(pieces, sample.piece_count);
            EXPECT_EQ(index64_to_square(sample.squares[pieces]), sq) << c.fen;
            EXPECT_EQ(sample.pieces[pieces], pos.board[sq]->piece) << c.fen;
            ++pieces;
        }
        // Catches the opposite case, sample entries left over after the last occupied square.
        EXPECT_EQ(pieces, sample.piece_count);
    }
}

TEST(TrainingData, MalformedRecordsAreRefused)
{
    position_t pos;
    load(&pos, START_FEN);
    const training_record_t good = pack_training_record(&pos, 0, RESULT_DRAW, 0);
    struct case_t { const char* name; int byte; uint8_t value; };
    const case_t cases[] = {
        { "no piece code", 8, 0x00 },          // a1's rook becomes an empty code
        { "a third king", 10, 0x66 },          // e1 and f1 both white kings
        { "result", 26, 3 },
        { "side to move", 27, 2 },
        { "33 pieces", 2, 0xFF },              // the third rank filled
    };
    for (const case_t& c : cases) {
        // A fresh copy for each case keeps one changed byte as the sole cause of the refusal.
        training_record_t bad = good;
        bad.bytes[c.byte] = c.value;
        training_sample_t sample;
        EXPECT_FALSE(unpack_training_record(bad, &sample)) << c.name;
    }
}

} // namespace
