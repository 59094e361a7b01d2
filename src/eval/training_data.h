// Training records: one searched position of a self-play game, as the data
// generator writes it and the trainer reads it, in 32 bytes.
//
//   bytes  0-7   occupied squares, bit i = square i (a1 = 0, b1 = 1, ... h8 = 63), little-endian
//   bytes  8-23  the pieces on those squares, lowest square first, two to a byte
//                (low nibble first), each as the engine's piece code (colour << 3 | type)
//   bytes 24-25  search score in centipawns from White's point of view, int16 little-endian
//   byte  26     game result from White's point of view: 0 loss, 1 draw, 2 win
//   byte  27     side to move: 0 White, 1 Black
//   bytes 28-29  ply of the game (0 = the starting position), uint16 little-endian
//   bytes 30-31  zero
//
// A file is records back to back with no header, so files join by plain
// concatenation and a writer appends whole records only. A reader counts
// size / 32 records and ignores a partial record at the end (one left by a
// writer that was killed), and refuses a record that does not decode to a
// board of at most 32 pieces with one king a side.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int TRAINING_RECORD_BYTES = 32;
constexpr int MAX_RECORD_PIECES     = 32;

enum : uint8_t { RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2 };

struct training_record_t {
    uint8_t bytes[TRAINING_RECORD_BYTES];
};

// A decoded record: the pieces as (piece code, square 0..63) pairs.
struct training_sample_t {
    int     piece_count;
    uint8_t pieces[MAX_RECORD_PIECES];
    uint8_t squares[MAX_RECORD_PIECES];
    int     score;          // centipawns, White's view
    int     result;         // RESULT_*
    color_t side_to_move;
    int     ply;
};

// pos must hold at most 32 pieces; score from White's point of view, clamped to int16.
training_record_t pack_training_record(const position_t* pos, int white_score, int result, int ply);
void              set_training_result(training_record_t* record, int result);   // RESULT_*, once the game is over
bool              unpack_training_record(const training_record_t& record, training_sample_t* sample);   // false: malformed

// Games in a file: the generator appends each game's records at once, in
// order, so a new game starts where the ply does not rise or the result
// changes (last_ply -1: the first record). The data generator counts the
// games of a file it resumes by this rule, the data tool a file's games.
bool              starts_new_game(int last_ply, int last_result, const training_sample_t& sample);
