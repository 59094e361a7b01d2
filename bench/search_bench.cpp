// Search benchmark: a fixed set of positions from every phase of the game,
// each searched to a fixed depth from an empty hash table, as the console's
// "search" would. It prints each position's node count, the total and the
// speed. The total is the engine's signature: a change that alters the search
// in any way alters it, and the same binary prints the same total every run.
//
// Usage: search_bench [quick] [depth N] [verbose]
//   quick    the first few positions at a small depth (for a fast check)
//   depth N  search every position to N plies instead of the default
//   verbose  let the engine's own reports through
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "frontend/moorvantle.h"
#include "search/deepening.h"
#include "search/search_data.h"
#include "search/trans_table.h"

namespace {

constexpr int DEFAULT_DEPTH   = 9;
constexpr int QUICK_DEPTH     = 5;
constexpr int QUICK_POSITIONS = 4;

const char* const BENCH_POSITIONS[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
    "rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP3PPP/R1BQKB1R w KQ - 1 6",
    "rnbqkbnr/ppp2ppp/4p3/3pP3/3P4/8/PPP2PPP/RNBQKBNR b KQkq - 0 3",
    "rnbqkbnr/pp2pppp/2p5/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
    "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    // Middle games, quiet and sharp.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 8",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 11",
    "r1b2rk1/pp1nqppp/2p1pn2/3p4/2PP4/2NBPN2/PPQ2PPP/R3K2R w KQ - 0 10",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1P2PN2/PBPNBPPP/R2Q1RK1 w - - 0 10",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
    "3r2k1/pp3ppp/2p5/8/3q4/1P3Q2/P4PPP/3R2K1 w - - 0 25",
    "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 1 7",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1",
    "4k3/8/8/3PK3/8/8/r7/7R b - - 0 1",
    "8/5pk1/6p1/8/8/6P1/5PK1/8 w - - 0 1",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - 0 1",
    "8/8/4k3/8/8/2r5/8/3QK3 w - - 0 1",
    "8/3k4/8/2bp4/3P4/2N1K3/8/8 w - - 0 1",
    "8/5pk1/6p1/8/R7/6P1/r4PK1/8 w - - 0 1",
    "8/8/8/4k3/8/8/2BB4/4K3 w - - 0 1",
    "8/1p6/8/8/8/8/6P1/k6K w - - 0 1",
    "8/8/4kn2/8/8/3NK3/5P2/8 w - - 0 1",
    "8/6k1/6p1/8/8/6P1/1q3PK1/3Q4 w - - 0 1",
};
constexpr int POSITION_COUNT = (int)(sizeof(BENCH_POSITIONS) / sizeof(BENCH_POSITIONS[0]));

// Sends standard output to /dev/null while the engine searches, and back.
struct output_silencer_t {
    int saved = -1;
    void begin()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (saved < 0 || null < 0) return;
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    void end()
    {
        std::fflush(stdout);
        if (saved < 0) return;
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }
};

// The search polls standard input and stops at its end or on "stop"; the
// benchmark hands it an idle pipe instead, so nothing it is run from can cut
// a search short.
bool idle_standard_input()
{
    int ends[2];
    if (pipe(ends) != 0) return false;
    if (dup2(ends[0], STDIN_FILENO) < 0) return false;
    close(ends[0]);   // the write end stays open, unused, for the whole run
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int depth = DEFAULT_DEPTH;
    int positions = POSITION_COUNT;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "quick")) {
            depth = QUICK_DEPTH;
            positions = QUICK_POSITIONS;
        } else if (!std::strcmp(argv[i], "depth") && i + 1 < argc) {
            depth = std::atoi(argv[++i]);
            if (depth < 1 || depth > MAX_SEARCH_DEPTH) {
                std::fprintf(stderr, "depth must be 1 to %d\n", MAX_SEARCH_DEPTH);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "verbose")) {
            verbose = true;
        } else {
            std::fprintf(stderr, "usage: %s [quick] [depth N] [verbose]\n", argv[0]);
            return 2;
        }
    }

    if (!idle_standard_input()) {
        std::fprintf(stderr, "cannot detach standard input\n");
        return 1;
    }
    init_moorvantle();
    uint64_t total_nodes = 0;
    int64_t total_micros = 0;
    output_silencer_t silencer;
    for (int i = 0; i < positions; ++i) {
        if (!load_playable_position(&root_data.root_pos, BENCH_POSITIONS[i], nullptr)) {
            std::fprintf(stderr, "bench position %d does not load: %s\n", i + 1, BENCH_POSITIONS[i]);
            return 1;
        }
        init_search_data(&root_data);
        clear_transposition_table();
        set_transposition_age(generation_limit - 1);   // every search then runs in generation 0
        root_data.infinite = true;
        root_data.depth_limit = depth;

        if (!verbose) silencer.begin();
        auto start = std::chrono::steady_clock::now();
        deepening_search(&root_data);
        auto stop = std::chrono::steady_clock::now();
        if (!verbose) silencer.end();

        int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count();
        total_micros += micros;
        total_nodes += root_data.nodes_searched;
        std::printf("position %2d: nodes %12" PRIu64 "  time %9.1f ms  %s\n", i + 1, root_data.nodes_searched,
                    micros / 1000.0, BENCH_POSITIONS[i]);
    }
    double seconds = total_micros / 1e6;
    std::printf("===========================\n");
    std::printf("Positions      : %d\n", positions);
    std::printf("Depth          : %d\n", depth);
    std::printf("Total time (ms): %" PRId64 "\n", total_micros / 1000);
    std::printf("Nodes searched : %" PRIu64 "\n", total_nodes);
    std::printf("Nodes/second   : %" PRIu64 "\n", seconds > 0 ? (uint64_t)(total_nodes / seconds) : 0);
    return 0;
}
