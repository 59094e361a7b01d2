// Training-data files as a whole, for the data tool (moorvantle-data): the
// check that finds a truncated or corrupt file and says where, the figures of
// a data set, and the rewrites (merge with duplicates dropped, shuffle, split).
//
// Files are records back to back (eval/training_data.h). Everything streams
// through a fixed buffer, so files larger than memory are fine; the shuffle
// holds at most its --memory of records (32 bytes each) and shuffles more
// than that in chunks, through chunk files beside the output.
//
// Games are told apart by starts_new_game (eval/training_data.h): exact for
// the generator's files, an estimate for joined ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "eval/training_data.h"
#include "frontend/platform.h"

constexpr int DATA_SCORE_BUCKETS = 9;    // White-view score bands, see data_score_bucket
constexpr int DATA_PHASES        = 25;   // 0 (pawns and kings) .. 24 (all pieces on)

// What a check of one file found.
struct file_check_t {
    uint64_t records         = 0;   // whole records
    uint64_t malformed       = 0;   // whole records that do not decode
    uint64_t first_malformed = 0;   // index of the first of them (valid when malformed > 0)
    uint64_t partial_bytes   = 0;   // bytes of a cut-off record at the end
};

struct data_stats_t {
    uint64_t positions = 0;
    uint64_t malformed = 0;
    uint64_t games     = 0;
    uint64_t results[3]{};                        // RESULT_BLACK_WINS, RESULT_DRAW, RESULT_WHITE_WINS
    uint64_t score_buckets[DATA_SCORE_BUCKETS]{};
    uint64_t phases[DATA_PHASES]{};
    double   absolute_score_sum = 0;
    int      last_ply    = -1;                    // of the record before, to find where games start
    int      last_result = -1;
};

// One pass over a file: calls visit(record, index) for every whole record and
// sets *partial_bytes to the bytes of a cut-off record at the end; false (with
// why) when the file is not a regular file or cannot be read.
bool for_each_training_record(const char* path, const std::function<void(const training_record_t&, uint64_t)>& visit,
                              uint64_t* partial_bytes, std::string* why);

bool        check_training_file(const char* path, file_check_t* check, std::string* why);
void        add_to_stats(data_stats_t* stats, const training_record_t& record);
int         data_score_bucket(int white_score);
const char* data_score_bucket_name(int bucket);
int         record_phase(const training_sample_t& sample);
uint64_t    record_position_key(const training_record_t& record);   // board and side to move, hashed

// Rewrites: whole, well-formed records only, to out, which must be a
// regular file or absent and none of the inputs (by identity, whatever its
// name). Each output is written through a temporary of the run's own and
// renamed once complete and on the disk (frontend/platform.h), so that a
// failed, killed or concurrent run never leaves a half or mixed file.
constexpr uint64_t DEFAULT_SHUFFLE_MEMORY = 1024ull << 20;   // bytes of records the shuffle holds at once
constexpr uint64_t MAX_SHUFFLE_CHUNKS     = 1000;            // chunk files open at once

struct rewrite_report_t {
    uint64_t read = 0, written = 0, malformed = 0, duplicates = 0;
    std::vector<uint64_t>    part_counts;   // split: records in each part
    std::vector<std::string> stale;         // temporaries of the outputs left by runs that were killed
};
bool merge_training_files(const std::vector<const char*>& inputs, const char* out, bool drop_duplicates,
                          rewrite_report_t* report, std::string* why);
// With all the records in memory_bytes, one shuffle of them all (the same
// order for a seed on every platform); with more, in chunks.
bool shuffle_training_files(const std::vector<const char*>& inputs, const char* out, uint64_t seed,
                            uint64_t memory_bytes, rewrite_report_t* report, std::string* why);
// Splits into `parts` files out-1.bin .. out-N.bin of about equal size, each
// ending at the end of a game, so no game is in two parts.
bool split_training_files(const std::vector<const char*>& inputs, const char* out, int parts,
                          rewrite_report_t* report, std::string* why);
