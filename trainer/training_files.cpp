#include "trainer/training_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_set>

#include "board/hash.h"
#include "board/text.h"

namespace {

// 262144 bytes, which is 8192 records of 32 bytes.
constexpr size_t READ_BUFFER_BYTES = 1 << 18;   // a multiple of the record size

// Score bands, White's view, in centipawns: the highest score of each band but the last.
constexpr int SCORE_BAND_TOPS[DATA_SCORE_BUCKETS - 1] = { -1001, -501, -201, -51, 50, 200, 500, 1000 };
const char* const SCORE_BAND_NAMES[DATA_SCORE_BUCKETS] = {
    "below -1000", "-1000..-501", "-500..-201", "-200..-51", "-50..50", "51..200", "201..500", "501..1000", "above 1000",
};

// An input is read only when it is a regular file (a pipe or a device would
// block or never end).
bool is_regular_input(const char* path, std::string* why)
{
    path_kind_t kind = path_kind(path);
    if (kind == PATH_REGULAR) return true;
    *why = std::string(path) + (kind == PATH_ABSENT ? " does not exist" : " is not a regular file");
    return false;
}

// Refuses an output that is not a regular file (a device, a pipe, a folder)
// or that is one of the inputs under any name.
bool refuse_output(const std::vector<const char*>& inputs, const std::string& out, std::string* why)
{
    file_identity_t target;
    path_kind_t kind = path_identity(out.c_str(), &target);
    if (kind != PATH_ABSENT && kind != PATH_REGULAR) {
        *why = "the output " + out + " " + path_kind_words(kind) + ": only a regular file is replaced";
        return true;
    }
    if (kind == PATH_ABSENT) return false;
    for (const char* in : inputs) {
        file_identity_t input;
        if (path_identity(in, &input) != PATH_ABSENT && input == target) {
            *why = "the output " + out + " is also an input (" + in + "): choose another name";
            return true;
        }
    }
    return false;
}

// Opens the output's temporary and makes sure that no input is it.
bool open_output(const std::vector<const char*>& inputs, output_file_t* out, const std::string& name,
                 std::string* why, size_t buffer_bytes = OUTPUT_FILE_BUFFER_BYTES)
{
    if (!open_output_file(out, name, why, buffer_bytes)) return false;
    for (const char* in : inputs) {
        file_identity_t input;
        if (path_identity(in, &input) != PATH_ABSENT && input == out->identity) {
            *why = std::string("the input ") + in + " is the output's temporary file " + out->temporary;
            discard_output_file(out);
            return false;
        }
    }
    return true;
}

void write_record(output_file_t* out, const training_record_t& record)
{
    write_output_file(out, record.bytes, TRAINING_RECORD_BYTES);
}

void note_stale(rewrite_report_t* report, const std::string& out)
{
    for (std::string& name : stale_temporaries(out)) report->stale.push_back(std::move(name));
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
    if (!is_regular_input(path, why)) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    static_assert(READ_BUFFER_BYTES % TRAINING_RECORD_BYTES == 0);
    std::vector<uint8_t> buffer(READ_BUFFER_BYTES);
    uint64_t index = 0;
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
        std::memmove(buffer.data(), buffer.data() + whole * TRAINING_RECORD_BYTES, rest);
        held = rest;
        if (got == 0) break;
    }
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
    note_stale(report, out);
    output_file_t file;
    if (refuse_output(inputs, out, why) || !open_output(inputs, &file, out, why)) return false;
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
        discard_output_file(&file);
        return false;
    }
    return commit_output_file(&file, why);
}

namespace {

// Whole records of the inputs, all told, by their sizes.
uint64_t records_in(const std::vector<const char*>& inputs)
{
    uint64_t total = 0;
    for (const char* in : inputs) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(in, error);
        if (!error) total += size / TRAINING_RECORD_BYTES;
    }
    return total;
}

// Room for count records, found without an exception (a failed allocation
// would end the program under the sanitizers); null when there is none.
std::unique_ptr<training_record_t[]> room_for(uint64_t count)
{
    if (count > SIZE_MAX / sizeof(training_record_t)) return nullptr;
    return std::unique_ptr<training_record_t[]>(new (std::nothrow) training_record_t[(size_t)(count ? count : 1)]);
}

std::string mebibytes(uint64_t records) { return std::to_string((records * TRAINING_RECORD_BYTES + 1048575) / 1048576); }

// Fisher-Yates with the engine's own generator, so every platform shuffles alike.
void shuffle_records(training_record_t* records, uint64_t count, uint64_t* state)
{
    for (uint64_t i = count; i > 1; --i) std::swap(records[i - 1], records[splitmix64(*state) % i]);
}

} // namespace

bool shuffle_training_files(const std::vector<const char*>& inputs, const char* out, uint64_t seed,
                            uint64_t memory_bytes, rewrite_report_t* report, std::string* why)
{
    *report = rewrite_report_t{};
    note_stale(report, out);
    if (refuse_output(inputs, out, why)) return false;
    for (const char* in : inputs)
        if (!is_regular_input(in, why)) return false;
    uint64_t total = records_in(inputs);
    uint64_t budget = std::max<uint64_t>(memory_bytes / TRAINING_RECORD_BYTES, 1);
    uint64_t state = seed;
    if (total <= budget) {
        // All at once: one shuffle of every record.
        std::unique_ptr<training_record_t[]> records = room_for(total);
        if (!records) {
            *why = "not enough memory to shuffle " + std::to_string(total) + " records (" + mebibytes(total)
                 + " MiB) at once: give --memory fewer MiB to shuffle in chunks";
            return false;
        }
        uint64_t held = 0;
        auto keep = [&](const training_record_t& record, const training_sample_t&) {
            if (held == total) return false;   // an input grew while it was read
            records[held++] = record;
            return true;
        };
        if (!for_each_well_formed(inputs, report, keep, why)) {
            if (why->empty()) *why = "an input grew while it was read";
            return false;
        }
        shuffle_records(records.get(), held, &state);
        output_file_t file;
        if (!open_output(inputs, &file, out, why)) return false;
        for (uint64_t i = 0; i < held; ++i) write_record(&file, records[i]);
        report->written = held;
        return commit_output_file(&file, why);
    }
    // In chunks: every record goes to a chunk file drawn at random (each
    // expected half the memory), then each chunk is shuffled in memory and
    // appended. Random chunks, each shuffled, give every order alike.
    uint64_t chunks = (2 * total + budget - 1) / budget;
    if (chunks > MAX_SHUFFLE_CHUNKS) {
        *why = "shuffling " + mebibytes(total) + " MiB in " + mebibytes(budget) + " MiB of memory takes more than "
             + std::to_string(MAX_SHUFFLE_CHUNKS) + " chunk files: give --memory more MiB";
        return false;
    }
    std::unique_ptr<training_record_t[]> records = room_for(budget);
    if (!records) {
        *why = "not enough memory for --memory " + mebibytes(budget) + " MiB: give it fewer";
        return false;
    }
    std::vector<output_file_t> parts((size_t)chunks);
    std::vector<uint64_t> counts((size_t)chunks, 0);
    auto discard_all = [&] {
        for (output_file_t& part : parts) discard_output_file(&part);
    };
    size_t part_buffer = (size_t)std::clamp<uint64_t>(memory_bytes / 2 / chunks, 4096, OUTPUT_FILE_BUFFER_BYTES);
    for (output_file_t& part : parts)
        if (!open_output(inputs, &part, out, why, part_buffer)) return discard_all(), false;
    bool ok = for_each_well_formed(
        inputs, report,
        [&](const training_record_t& record, const training_sample_t&) {
            uint64_t k = splitmix64(state) % chunks;
            write_record(&parts[(size_t)k], record);
            ++counts[(size_t)k];
            return true;
        },
        why);
    for (output_file_t& part : parts)
        if (ok && !close_output_file(&part, why)) ok = false;
    output_file_t file;
    if (!ok || !open_output(inputs, &file, out, why)) return discard_all(), false;
    for (size_t k = 0; ok && k < parts.size(); ++k) {
        if (counts[k] > budget) {
            // Far beyond its expected size: the draw was that unlucky, or an input grew.
            *why = "a chunk of the shuffle outgrew --memory: try again with more";
            ok = false;
            break;
        }
        uint64_t held = 0;
        ok = for_each_training_record(
            parts[k].temporary.c_str(),
            [&](const training_record_t& record, uint64_t) {
                if (held < counts[k]) records[held++] = record;
            },
            nullptr, why);
        if (ok && held != counts[k]) *why = "cannot read back " + parts[k].temporary, ok = false;
        discard_output_file(&parts[k]);
        if (!ok) break;
        shuffle_records(records.get(), held, &state);
        for (uint64_t i = 0; i < held; ++i) write_record(&file, records[i]);
        report->written += held;
    }
    if (!ok) {
        discard_all();
        discard_output_file(&file);
        return false;
    }
    return commit_output_file(&file, why);
}

bool split_training_files(const std::vector<const char*>& inputs, const char* out, int parts,
                          rewrite_report_t* report, std::string* why)
{
    *report = rewrite_report_t{};
    for (const char* in : inputs)
        if (!is_regular_input(in, why)) return false;
    const uint64_t total = records_in(inputs);
    std::vector<std::string> names;
    for (int k = 1; k <= parts; ++k) names.push_back(std::string(out) + "-" + std::to_string(k) + ".bin");
    for (const std::string& name : names) {
        note_stale(report, name);
        if (refuse_output(inputs, name, why)) return false;
    }
    report->part_counts.assign((size_t)parts, 0);
    // Every part is written and closed first and renamed only when all are
    // whole, so that a failure leaves none of them changed.
    std::vector<output_file_t> files((size_t)parts);
    auto discard_all = [&] {
        for (output_file_t& file : files) discard_output_file(&file);
    };
    int part = 0;
    if (!open_output(inputs, &files[0], names[0], why)) return false;
    int last_ply = -1, last_result = -1;
    bool ok = for_each_well_formed(
        inputs, report,
        [&](const training_record_t& record, const training_sample_t& sample) {
            // A part full enough ends where the next game begins.
            bool new_game = starts_new_game(last_ply, last_result, sample);
            last_ply = sample.ply;
            last_result = sample.result;
            uint64_t target = total * (uint64_t)(part + 1) / (uint64_t)parts;
            if (new_game && part + 1 < parts && report->written >= target) {
                if (!close_output_file(&files[(size_t)part], why)) return false;
                ++part;
                if (!open_output(inputs, &files[(size_t)part], names[(size_t)part], why)) return false;
            }
            write_record(&files[(size_t)part], record);
            ++report->written;
            ++report->part_counts[(size_t)part];
            return true;
        },
        why);
    // Parts the data did not reach are written empty, so every named part exists.
    while (ok && ++part < parts) ok = open_output(inputs, &files[(size_t)part], names[(size_t)part], why);
    for (output_file_t& file : files)
        if (ok && file.handle >= 0 && !close_output_file(&file, why)) ok = false;
    for (output_file_t& file : files)
        if (ok && !commit_output_file(&file, why)) ok = false;
    if (!ok) discard_all();
    return ok;
}
