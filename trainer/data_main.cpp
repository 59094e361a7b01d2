// moorvantle-data: looks after the data generator's training files.
//
//   moorvantle-data check FILE...                 whole records, partial tail, first malformed record
//   moorvantle-data stats FILE...                 positions, games, results, scores, phases
//   moorvantle-data merge [--dedup] --out OUT FILE...
//   moorvantle-data shuffle [--seed N] [--memory MIB] --out OUT FILE...
//   moorvantle-data split --parts N --out PREFIX FILE...   PREFIX-1.bin .. PREFIX-N.bin
//
// Outputs are replaced only once written whole (trainer/training_files.h);
// temporaries left beside them by runs that were killed are named by check
// and by the next rewrite, for removal. The shuffle holds at most --memory
// MiB of records (1024 by default) and shuffles more data in chunks.
//
// Exit status: 0 when all went well (check: every file whole and well formed),
// 1 when a file is damaged or cannot be read or written, 2 for a usage error.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trainer/training_files.h"

namespace {

constexpr long long MAX_MEMORY_MIB = 1ll << 30;   // a pebibyte: beyond any machine
constexpr uint64_t GAME_ORDER_MIN_RECORDS = 100;  // below it a few short games may well average under two records

int usage()
{
    std::fprintf(stderr,
                 "usage: moorvantle-data check FILE...\n"
                 "       moorvantle-data stats FILE...\n"
                 "       moorvantle-data merge [--dedup] --out OUT FILE...\n"
                 "       moorvantle-data shuffle [--seed N] [--memory MIB] --out OUT FILE...\n"
                 "       moorvantle-data split --parts N --out PREFIX FILE...\n");
    return 2;
}

// A percentage. An empty whole gives 0 instead of dividing by zero, so stats on files without
// records still prints its tables.
double share(uint64_t part, uint64_t whole) { return whole ? 100.0 * (double)part / (double)whole : 0.0; }

// Temporaries of killed runs, one line each, for the user to remove.
void print_stale(std::FILE* to, const std::vector<std::string>& stale)
{
    for (const std::string& name : stale)
        std::fprintf(to, "stale temporary %s, left by a run that was killed: remove it\n", name.c_str());
}

// A cut-off record at the end of a file, in the words of check.
std::string cut_off_words(uint64_t partial_bytes, uint64_t records)
{
    return "truncated: " + std::to_string(partial_bytes) + " bytes of a cut-off record at byte "
         + std::to_string(records * TRAINING_RECORD_BYTES);
}

int run_check(const std::vector<const char*>& files)
{
    int status = 0;
    for (const char* path : files) {
        file_check_t check;
        std::string why;
        if (!check_training_file(path, &check, &why)) {
            std::printf("%s: %s\n", path, why.c_str());
            status = 1;
            continue;
        }
        bool whole = check.malformed == 0 && check.partial_bytes == 0;
        std::printf("%s: %" PRIu64 " records", path, check.records);
        if (check.malformed)
            std::printf(", %" PRIu64 " malformed, the first is record %" PRIu64 " at byte %" PRIu64, check.malformed,
                        check.first_malformed, check.first_malformed * TRAINING_RECORD_BYTES);
        if (check.partial_bytes) std::printf(", %s", cut_off_words(check.partial_bytes, check.records).c_str());
        std::printf("%s\n", whole ? ", ok" : "");
        if (!whole) status = 1;
        print_stale(stdout, stale_temporaries(path));
    }
    return status;
}

int run_stats(const std::vector<const char*>& files)
{
    data_stats_t stats;
    std::vector<std::string> cut_off;   // the files that end in a partial record, with its words
    for (const char* path : files) {
        std::string why;
        uint64_t partial = 0, records = 0;
        stats.last_ply = -1;   // a file starts a game
        if (!for_each_training_record(
                path,
                [&](const training_record_t& record, uint64_t) {
                    add_to_stats(&stats, record);
                    ++records;
                },
                &partial, &why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        if (partial) cut_off.push_back(std::string(path) + ": " + cut_off_words(partial, records));
    }
    uint64_t n = stats.positions;
    std::printf("positions %" PRIu64 "\n", n);
    // Games are found where the plies start again, which only means something
    // in the order the games were written: a shuffled file starts a "game" at
    // about every other record, where no real game has fewer than two.
    if (n >= GAME_ORDER_MIN_RECORDS && stats.games * 2 > n)
        std::printf("games     not counted (the records are not in game order, as after a shuffle)\n");
    else
        std::printf("games     %" PRIu64 " (%.1f positions a game)\n", stats.games,
                    stats.games ? (double)n / (double)stats.games : 0.0);
    if (stats.malformed) std::printf("malformed %" PRIu64 " (skipped)\n", stats.malformed);
    for (const std::string& line : cut_off) std::printf("%s (skipped)\n", line.c_str());
    std::printf("results   white wins %.1f%%, draws %.1f%%, black wins %.1f%%\n",
                share(stats.results[RESULT_WHITE_WINS], n), share(stats.results[RESULT_DRAW], n),
                share(stats.results[RESULT_BLACK_WINS], n));
    std::printf("mean |score| %.0f cp\n", n ? stats.absolute_score_sum / (double)n : 0.0);
    std::printf("score (White's view, cp)\n");
    for (int b = 0; b < DATA_SCORE_BUCKETS; ++b)
        std::printf("  %-12s %12" PRIu64 "  %5.1f%%\n", data_score_bucket_name(b), stats.score_buckets[b],
                    share(stats.score_buckets[b], n));
    std::printf("phase (24 all pieces, 0 pawns and kings)\n");
    for (int low = 20; low >= 0; low -= 4) {
        int high = low == 20 ? DATA_PHASES - 1 : low + 3;
        uint64_t count = 0;
        for (int p = low; p <= high; ++p) count += stats.phases[p];
        std::printf("  %2d..%-2d %12" PRIu64 "  %5.1f%%\n", low, high, count, share(count, n));
    }
    return 0;
}

// The drop counts appear only when they are not zero.
void print_rewrite(const char* what, const rewrite_report_t& r, const char* out)
{
    std::printf("%s: read %" PRIu64 ", wrote %" PRIu64 " to %s", what, r.read, r.written, out);
    if (r.malformed) std::printf(", dropped %" PRIu64 " malformed", r.malformed);
    if (r.duplicates) std::printf(", dropped %" PRIu64 " duplicates", r.duplicates);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    std::string command = argv[1];
    const char* out = nullptr;
    bool dedup = false;
    uint64_t seed = 1;
    long parts = 0;
    uint64_t memory = DEFAULT_SHUFFLE_MEMORY;
    std::vector<const char*> files;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--out" && has_value) out = argv[++i];
        else if (a == "--dedup") dedup = true;
        else if (a == "--seed" && has_value) {
            char* end = nullptr;
            errno = 0;
            seed = std::strtoull(argv[++i], &end, 10);
            if (errno || !*argv[i] || *end || argv[i][0] == '-') {
                std::fprintf(stderr, "--seed wants a whole number from 0 to 18446744073709551615, not %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--memory" && has_value) {
            char* end = nullptr;
            long long mib = std::strtoll(argv[++i], &end, 10);
            if (!*argv[i] || *end || mib < 1 || mib > MAX_MEMORY_MIB) {
                std::fprintf(stderr, "--memory wants a number of MiB from 1 to %lld, not %s\n", MAX_MEMORY_MIB, argv[i]);
                return 2;
            }
            memory = (uint64_t)mib << 20;
        } else if (a == "--parts" && has_value) {
            char* end = nullptr;
            parts = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || parts < 1 || parts > 1000) {
                std::fprintf(stderr, "--parts wants a number from 1 to 1000, not %s\n", argv[i]);
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) return usage();
        else files.push_back(argv[i]);
    }
    if (files.empty()) return usage();
    if (command == "check") return run_check(files);
    if (command == "stats") return run_stats(files);
    if (!out) return usage();
    rewrite_report_t report;
    std::string why;
    bool ok = false;
    if (command == "merge") ok = merge_training_files(files, out, dedup, &report, &why);
    else if (command == "shuffle") ok = shuffle_training_files(files, out, seed, memory, &report, &why);
    else if (command == "split" && parts > 0) ok = split_training_files(files, out, (int)parts, &report, &why);
    else return usage();
    print_stale(stderr, report.stale);
    if (!ok) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    print_rewrite(command.c_str(), report, out);
    for (size_t k = 0; k < report.part_counts.size(); ++k)
        std::printf("  %s-%" PRIu64 ".bin %" PRIu64 " records\n", out, (uint64_t)(k + 1), report.part_counts[k]);
    return 0;
}
