/*
 * Reads files of fixed-size training records and turns them into a damage check, running figures,
 * or new files that are merged, shuffled or split. One buffered reader hands out whole records; a
 * wrapper over it decodes them, counts those that fail and passes the rest to a rewrite's
 * callback. The rewrites share the output steps: refuse a name that is also an input, write to a
 * temporary name, then close and rename. Write errors are remembered in the output's state and
 * surface only at the close, so a rewrite has succeeded only once its last close returns true.
 */
#include "trainer/training_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "board/hash.h"

namespace {

// 262144 bytes, which is 8192 records of 32 bytes.
constexpr size_t READ_BUFFER_BYTES = 1 << 18;   // a multiple of the record size

// Score bands, White's view, in centipawns: the highest score of each band but the last.
constexpr int SCORE_BAND_TOPS[DATA_SCORE_BUCKETS - 1] = { -1001, -501, -201, -51, 50, 200, 500, 1000 };
const char* const SCORE_BAND_NAMES[DATA_SCORE_BUCKETS] = {
    "below -1000", "-1000..-501", "-500..-201", "-200..-51", "-50..50", "51..200", "201..500", "501..1000", "above 1000",
};

// Compares the files themselves, not the spelling of the paths, so a link or a relative path to an
// input is caught. An output that does not exist yet gives an error here, which counts as not the
// same file.
bool same_file(const char* a, const char* b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool refuse_output_among_inputs(const std::vector<const char*>& inputs, const char* out, std::string* why)
{
    for (const char* in : inputs) {
        if (std::strcmp(in, out) == 0 || same_file(in, out)) {
            *why = std::string("the output ") + out + " is also an input: choose another name";
            return true;
        }
    }
    return false;
}

// A file being written: records go to NAME.part, renamed to NAME when all went well.
struct output_file_t {
    std::string name, part;
    std::FILE*  file = nullptr;
    bool        failed = false;
};

// On failure file stays null, and the callers rely on that to know there is nothing to close.
bool open_output(output_file_t* out, const std::string& name, std::string* why)
{
    out->name = name;
    out->part = name + ".part";
    out->file = std::fopen(out->part.c_str(), "wb");
    if (!out->file) *why = "cannot write " + out->part + ": " + std::strerror(errno);
    return out->file != nullptr;
}

// After the first failed write the later ones are skipped; the flag makes close_output remove the
// file instead of renaming it.
void write_record(output_file_t* out, const training_record_t& record)
{
    if (!out->failed && std::fwrite(record.bytes, TRAINING_RECORD_BYTES, 1, out->file) != 1) out->failed = true;
}

// Closes and renames; on any failure removes the half-written file.
bool close_output(output_file_t* out, std::string* why)
{
    if (!out->file) return false;
    bool ok = !out->failed;
    // Buffered bytes may reach the disk only now, so a full disk can show up first in fclose; its
    // result counts as much as that of the writes.
    if (std::fclose(out->file) != 0) ok = false;
    out->file = nullptr;
    if (!ok) *why = "cannot write " + out->part + ": " + std::strerror(errno);
    std::error_code error;
    if (ok) {
        std::filesystem::rename(out->part, out->name, error);
        if (error) {
            ok = false;
            *why = "cannot rename " + out->part + " to " + out->name + ": " + error.message();
        }
    }
    if (!ok) std::filesystem::remove(out->part, error);
    return ok;
}

// The well-formed records of all the inputs, in order, to visit(record,
// sample); counts what was read and what did not decode. False (with why)
// when an input cannot be read, or when visit returns false.
template <class Visit>
bool for_each_well_formed(const std::vector<const char*>& inputs, rewrite_report_t* report, Visit visit,
                          std::string* why)
{
    bool ok = true;
    for (const char* in : inputs) {
        bool read = for_each_training_record(
            in,
            [&](const training_record_t& record, uint64_t) {
                training_sample_t sample;
                ++report->read;
                // The reader cannot be stopped from inside, so after visit has returned false the
                // rest of this file is still read and counted, but not decoded or visited. The
                // next input is not opened.
                if (!ok) return;
                if (!unpack_training_record(record, &sample)) ++report->malformed;
                else ok = visit(record, sample);
            },
            nullptr, why);
        if (!read || !ok) return false;
    }
    return true;
}

} // namespace

bool for_each_training_record(const char* path, const std::function<void(const training_record_t&, uint64_t)>& visit,
                              uint64_t* partial_bytes, std::string* why)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        *why = std::string(path) + (std::filesystem::exists(path, error) ? " is not a regular file" : " does not exist");
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    static_assert(READ_BUFFER_BYTES % TRAINING_RECORD_BYTES == 0);
    std::vector<uint8_t> buffer(READ_BUFFER_BYTES);
    uint64_t index = 0;
    // Stays below one record between rounds, so there is always room to read into. A file of 100
    // bytes gives three records and leaves 4 bytes held; the next read returns 0, the loop ends,
    // and those 4 are the partial bytes.
    size_t held = 0;   // bytes in the buffer not yet handed out
    for (;;) {
        size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, file);
        held += got;
        size_t whole = held / TRAINING_RECORD_BYTES;
        for (size_t i = 0; i < whole; ++i) {
            training_record_t record;
            std::memcpy(record.bytes, buffer.data() + i * TRAINING_RECORD_BYTES, TRAINING_RECORD_BYTES);
            visit(record, index++);
        }
        size_t rest = held - whole * TRAINING_RECORD_BYTES;
        // When no whole record was held, source and destination are the same bytes, which memmove
        // allows and memcpy does not.
        std::memmove(buffer.data(), buffer.data() + whole * TRAINING_RECORD_BYTES, rest);
        held = rest;
        if (got == 0) break;
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // It must be asked before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *why = std::string("cannot read ") + path + " after record " + std::to_string(index);
        return false;
    }
    if (partial_bytes) *partial_bytes = held;
    return true;
}

bool check_training_file(const char* path, file_check_t* check, std::string* why)
{
    *check = file_check_t{};
    return for_each_training_record(
        path,
        [&](const training_record_t& record, uint64_t index) {
            training_sample_t sample;
            ++check->records;
            if (unpack_training_record(record, &sample)) return;
            // The count before the increment is 0 only for the first bad record, so later ones
            // leave its index alone.
            if (check->malformed++ == 0) check->first_malformed = index;
        },
        &check->partial_bytes, why);
}

// The tops are inclusive: 50 is not above the top 50 and stays in band 4, while 51 moves on to
// band 5. Scores above 1000 pass all eight tops and land in band 8.
int data_score_bucket(int white_score)
{
    int bucket = 0;
    while (bucket < DATA_SCORE_BUCKETS - 1 && white_score > SCORE_BAND_TOPS[bucket]) ++bucket;
    return bucket;
}

const char* data_score_bucket_name(int bucket) { return SCORE_BAND_NAMES[bucket]; }

// The full starting set gives 8 minor pieces + 4 rooks * 2 + 2 queens * 4 = 24. Promotions can
// push the sum higher, so it is capped to stay a valid index into phases.
int record_phase(const training_sample_t& sample)
{
    int phase = 0;
    for (int i = 0; i < sample.piece_count; ++i) {
        switch (piece_type(sample.pieces[i])) {
        case KNIGHT:
        case BISHOP: phase += 1; break;
        case ROOK: phase += 2; break;
        case QUEEN: phase += 4; break;
        default: break;
        }
    }
    return std::min(phase, DATA_PHASES - 1);
}

bool starts_new_game(int last_ply, int last_result, const training_sample_t& sample)
{
    // A negative last_ply means no record came before. An equal ply also starts a game, since
    // plies must strictly rise within one.
    return last_ply < 0 || sample.ply <= last_ply || sample.result != last_result;
}

void add_to_stats(data_stats_t* stats, const training_record_t& record)
{
    training_sample_t sample;
    // A record that does not decode leaves last_ply and last_result as they were, so the game
    // count compares neighbouring well-formed records.
    if (!unpack_training_record(record, &sample)) {
        ++stats->malformed;
        return;
    }
    ++stats->positions;
    if (starts_new_game(stats->last_ply, stats->last_result, sample)) ++stats->games;
    stats->last_ply = sample.ply;
    stats->last_result = sample.result;
    ++stats->results[sample.result];
    ++stats->score_buckets[data_score_bucket(sample.score)];
    ++stats->phases[record_phase(sample)];
    stats->absolute_score_sum += sample.score < 0 ? -sample.score : sample.score;
}

uint64_t record_position_key(const training_record_t& record)
{
    // The board (bytes 0-23) and the side to move (byte 27); score, result and ply are not the position.
    uint64_t key = 0x6D6F6F7276616E74ULL;
    // Each 8-byte word is mixed into the key of the words before it, so the same bytes in another
    // order give another key.
    for (int i = 0; i < 24; i += 8) {
        uint64_t word;
        std::memcpy(&word, record.bytes + i, 8);
        uint64_t state = key ^ word;
        key = splitmix64(state);
    }
    uint64_t state = key ^ record.bytes[27];
    return splitmix64(state);
}

bool merge_training_files(const std::vector<const char*>& inputs, const char* out, bool drop_duplicates,
                          rewrite_report_t* report, std::string* why)
{
    *report = rewrite_report_t{};
    if (refuse_output_among_inputs(inputs, out, why)) return false;
    output_file_t file;
    if (!open_output(&file, out, why)) return false;
    // Grows by one 64-bit key for each distinct position when duplicates are dropped, and stays
    // empty otherwise. The first record of a position is kept, across all the inputs; later ones
    // go even if their score or result differs.
    std::unordered_set<uint64_t> seen;
    bool ok = for_each_well_formed(
        inputs, report,
        [&](const training_record_t& record, const training_sample_t&) {
            if (drop_duplicates && !seen.insert(record_position_key(record)).second) ++report->duplicates;
            else write_record(&file, record), ++report->written;
            return true;
        },
        why);
    if (!ok) {
        // Marks the output failed so that closing removes it. The close's own message goes to a
        // throwaway string, which keeps the first cause in why.
        file.failed = true;
        std::string ignored;
        close_output(&file, &ignored);
        return false;
    }
    return close_output(&file, why);
}

bool shuffle_training_files(const std::vector<const char*>& inputs, const char* out, uint64_t seed,
                            rewrite_report_t* report, std::string* why)
{
    *report = rewrite_report_t{};
    if (refuse_output_among_inputs(inputs, out, why)) return false;
    std::vector<training_record_t> records;
    auto keep = [&](const training_record_t& record, const training_sample_t&) {
        records.push_back(record);
        return true;
    };
    // All inputs are read before the output is opened, so a read failure here leaves nothing to
    // clean up.
    if (!for_each_well_formed(inputs, report, keep, why)) return false;
    // Fisher-Yates with the engine's own generator, so every platform shuffles alike.
    uint64_t state = seed;
    // The swap partner is drawn from 0 to i - 1, so a record may stay in place. With none or one
    // record the loop does not run.
    for (size_t i = records.size(); i > 1; --i) std::swap(records[i - 1], records[splitmix64(state) % i]);
    output_file_t file;
    if (!open_output(&file, out, why)) return false;
    for (const training_record_t& record : records) write_record(&file, record);
    report->written = records.size();
    return close_output(&file, why);
}

bool split_training_files(const std::vector<const char*>& inputs, const char* out, int parts,
                          rewrite_report_t* report, std::string* why)
{
    *report = rewrite_report_t{};
    uint64_t total = 0;
    for (const char* in : inputs) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(in, error)) {
            *why = std::string(in) + (std::filesystem::exists(in, error) ? " is not a regular file" : " does not exist");
            return false;
        }
        // Whole records by file size, without decoding; the division drops a cut-off record at the
        // end.
        total += std::filesystem::file_size(in, error) / TRAINING_RECORD_BYTES;
    }
    std::vector<std::string> names;
    for (int k = 1; k <= parts; ++k) names.push_back(std::string(out) + "-" + std::to_string(k) + ".bin");
    // Every part name is checked before the first is opened, so a clash with an input is found
    // before anything is written.
    for (const std::string& name : names)
        if (refuse_output_among_inputs(inputs, name.c_str(), why)) return false;
    // parts must be at least 1: the first part is opened whatever the data holds.
    report->part_counts.assign((size_t)parts, 0);
    output_file_t file;
    int part = 0;
    if (!open_output(&file, names[0], why)) return false;
    int last_ply = -1, last_result = -1;
    bool ok = for_each_well_formed(
        inputs, report,
        [&](const training_record_t& record, const training_sample_t& sample) {
            // A part full enough ends where the next game begins.
            bool new_game = starts_new_game(last_ply, last_result, sample);
            last_ply = sample.ply;
            last_result = sample.result;
            // The target is cumulative, so one part's overshoot is not passed on to the next. With
            // 1000 records in 4 parts the first target is 250; if the game running there ends
            // after record 265, part one gets 265 and part two closes at the first new game from
            // 500 on. The last part takes all that remains.
            uint64_t target = total * (uint64_t)(part + 1) / (uint64_t)parts;
            if (new_game && part + 1 < parts && report->written >= target) {
                // The old part must be closed and renamed before the same output_file_t is reused
                // for the next. If either step fails, file is null and why is already set.
                if (!close_output(&file, why) || !open_output(&file, names[(size_t)++part], why)) return false;
            }
            write_record(&file, record);
            ++report->written;
            ++report->part_counts[(size_t)part];
            return true;
        },
        why);
    if (!ok) {
        // Null when the failure came from switching parts; otherwise a part is still open and has
        // to be removed. Parts finished earlier keep their final names.
        if (file.file) {
            file.failed = true;
            std::string ignored;
            close_output(&file, &ignored);
        }
        return false;
    }
    if (!close_output(&file, why)) return false;
    // Parts the data did not reach are written empty, so every named part exists.
    while (++part < parts) {
        // Opening and closing with no write between leaves a file of zero length under the final
        // name.
        if (!open_output(&file, names[(size_t)part], why) || !close_output(&file, why)) return false;
    }
    return true;
}
