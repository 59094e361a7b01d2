/*
 * Searches a built-in list of positions to a fixed depth and prints the nodes and time of each,
 * then the totals. The command's arguments are parsed first, then one or two sets of search
 * options are chosen, and each set is run over the whole list as a block. A block borrows the
 * engine's own root data and hash table, so it saves the position and table size beforehand and
 * puts them back at the end.
 */
#include "frontend/bench.h"

#include <cinttypes>
#include <cstdio>

#include "board/text.h"
#include "engine/engine.h"
#include "search/deepening.h"
#include "search/search_settings.h"
#include "search/timer.h"
#include "search/trans_table.h"

namespace {

constexpr int MAX_BENCH_HASH_MIB = 4096;

// The node total is summed over this list, so adding, removing or editing an entry changes it just
// as a change to the search would. The order decides the numbering in the output.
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
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "r2qk2r/ppp2ppp/2n1bn2/2bpp3/4P3/2PP1N2/PP1NBPPP/R1BQK2R w KQkq - 0 7",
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
    "2kr3r/pp1q1ppp/2n1pn2/3p4/3P4/2NBPN2/PPQ2PPP/R4RK1 w - - 4 12",
    "r1bq1rk1/pp3ppp/2nbpn2/3p4/2PP4/1PN1PN2/P4PPP/R1BQKB1R w KQ - 1 8",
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
    "6k1/1p3pp1/p1p4p/4P3/1P3P2/P5P1/6KP/8 b - - 0 32",
    "8/8/1p2k3/p1p5/P1P1K3/1P6/8/8 w - - 0 50",
    "3q2k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - - 0 1",
    "8/P7/8/8/8/8/6k1/4K3 w - - 0 1",
};
constexpr int POSITION_COUNT = (int)(sizeof(BENCH_POSITIONS) / sizeof(BENCH_POSITIONS[0]));

// An optional whole number in [min, max]; false (with a message) when text is
// there and is no such number.
bool read_argument(const char** p, const char* what, int min, int max, int* value)
{
    *p = skip_space(*p);
    // A missing argument is no error: the value keeps the default that the caller stored in it.
    if (!**p) return true;
    int read;
    // A number too large for an int is clamped rather than wrapped, so it still fails the range
    // check.
    if (!compat::read_clamped_int(*p, &read) || read < min || read > max) {
        std::printf("bench: the %s must be a number from %d to %d\n", what, min, max);
        return false;
    }
    *value = read;
    *p = skip_token(*p);
    return true;
}

} // namespace

int bench_position_count()
{
    return POSITION_COUNT;
}

const char* bench_position(int index)
{
    return BENCH_POSITIONS[index];
}

// The defaults go in first, so "bench 10" means depth 10 with the default hash size. On false the
// outputs may already hold part of the input, and the caller should not use them.
bool read_bench_arguments(const char* args, int* depth, int* hash_mib)
{
    *depth = BENCH_DEPTH;
    *hash_mib = BENCH_HASH_MIB;
    const char* p = args;
    if (!read_argument(&p, "depth", 1, MAX_SEARCH_DEPTH, depth)) return false;
    if (!read_argument(&p, "hash size (MiB)", 1, MAX_BENCH_HASH_MIB, hash_mib)) return false;
    // Anything left after the two numbers refuses the whole command instead of being ignored.
    if (*skip_space(p)) {
        std::printf("bench: usage: bench [depth [hash MiB]]\n");
        return false;
    }
    return true;
}

namespace {

// One block: the positions searched with the given options, then the
// summary. The table has the bench's size while it runs, and afterwards its
// old size again, empty; the position searched before is searched next again.
void bench_block(engine_t* engine, const search_options_t& options, int depth, int hash_mib)
{
    transposition_table_t* table = engine->root_data.table;
    int64_t kept_bytes = transposition_table_bytes(table);
    // The cast comes before the multiplication because 4096 MiB is 2^32 bytes, which does not fit
    // in an int. When the allocation fails the block still runs, with the size the table then has.
    if (!init_transposition_table(table, (int64_t)hash_mib * 1048576))
        std::printf("bench: could not allocate %d MiB for the hash table, using %d MiB\n", hash_mib,
                    (int)(transposition_table_bytes(table) / 1048576));
    position_t kept_position;
    // The loop below loads each bench position into root_pos, so the current one has to be copied
    // out first.
    copy_position(&kept_position, &engine->root_data.root_pos);

    uint64_t total_nodes = 0;
    stopwatch_t total;
    init_timer(&total);
    for (int i = 0; i < POSITION_COUNT; ++i) {
        root_data_t* root = &engine->root_data;
        // Drops what the previous search left behind; otherwise a position's node count would
        // depend on the ones searched before it.
        forget_searches(engine);
        // A position that does not load is skipped and adds neither nodes nor time.
        if (!load_playable_position(&root->root_pos, BENCH_POSITIONS[i], nullptr)) continue;
        go_request_t go{};
        go.depth_limit = depth;
        // Called once the position is in root, with the block's options rather than the engine's.
        // The request sets nothing but a depth limit.
        decide_search_settings(root, &options, engine->network, engine->level_networks, &go);
        stopwatch_t one;
        init_timer(&one);
        start_timer(&one);
        // The total runs only around the searches, so loading positions and printing results stay
        // out of the nodes per second.
        start_timer(&total);
        deepening_search(&engine->root_data, nullptr);   // no reports, no input: the count depends on nothing outside
        stop_timer(&total);
        int millis = stop_timer(&one);
        total_nodes += engine->root_data.nodes_searched;
        std::printf("Position %2d/%d: nodes %10" PRIu64 " time %6d ms  %s\n", i + 1, POSITION_COUNT,
                    engine->root_data.nodes_searched, millis, BENCH_POSITIONS[i]);
    }

    // Emptying the table here matters when its size did not change, since the resize below is then
    // skipped.
    forget_searches(engine);
    // The block may have run with options other than the engine's own, so those are put back for
    // the next search.
    engine->root_data.options = engine->options;
    copy_position(&engine->root_data.root_pos, &kept_position);
    if (transposition_table_bytes(table) != kept_bytes) init_transposition_table(table, kept_bytes);

    int millis = elapsed_time(&total);
    std::printf("\n===========================\n");
    std::printf("Depth           : %d\n", depth);
    std::printf("Hash (MiB)      : %d\n", hash_mib);
    std::printf("Total time (ms) : %d\n", millis);
    std::printf("Nodes searched  : %" PRIu64 "\n", total_nodes);
    // Multiplying first keeps the precision: 500000 nodes in 250 ms give 2000000 per second. A
    // total of 0 ms counts as 1 to avoid dividing by zero.
    std::printf("Nodes/second    : %" PRIu64 "\n", total_nodes * 1000 / (uint64_t)(millis > 0 ? millis : 1));
}

} // namespace

void run_bench(engine_t* engine, int depth, int hash_mib, bool options_given)
{
    if (options_given) {
        bench_block(engine, engine->options, depth, hash_mib);
        return;
    }
    // Works on a copy, so the engine's own options stay as they were. The null network selects the
    // material evaluation.
    search_options_t classic = engine->options;
    classic.search_kind = SEARCH_CLASSIC;
    classic.network = nullptr;
    std::printf("Settings: Search Classic, Use NNUE false\n");
    bench_block(engine, classic, depth, hash_mib);
    // Tests the network the engine has loaded, not the one in its options. Without it the classic
    // block's figures are the last ones printed.
    if (!engine->network) {
        std::printf("\nbench: no network loaded, so the block of Search Enhanced with Use NNUE is left out\n");
        return;
    }
    search_options_t strongest = engine->options;
    strongest.search_kind = SEARCH_ENHANCED;
    // Uses the loaded network even when the current options have it switched off.
    strongest.network = engine->network;
    std::printf("\nSettings: Search Enhanced, Use NNUE true, EvalFile %s\n", engine->network_name.c_str());
    bench_block(engine, strongest, depth, hash_mib);
}

void handle_bench(engine_t* engine, const char* args, bool options_given)
{
    int depth, hash_mib;
    // After a bad argument nothing is searched; the parser has already printed the reason.
    if (read_bench_arguments(args, &depth, &hash_mib)) run_bench(engine, depth, hash_mib, options_given);
}
