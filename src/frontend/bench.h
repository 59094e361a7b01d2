// The bench: a fixed list of positions from every phase of the game, each
// searched to a fixed depth from an empty table, as engine-testing frameworks
// run it. Its total node count is the engine's signature: any change to the
// search changes it, and the same binary gives the same count on every run,
// since each search starts from the same state and neither reads input nor
// depends on the clock. CI compares it with the value recorded in the
// repository (tests/data/bench_signature).
//
// Output: one line per position with its nodes and time, then a summary whose
// last two lines are "Nodes searched  : N" and "Nodes/second    : N". Run from
// the console ("bench"), in UCI mode ("bench") or as `moorvantle bench`, each
// with optional depth and hash size (MiB). The table is left empty and of the
// size it had before.
//
// With no option set before it, "bench" runs two such blocks, each after a
// line "Settings: ...": the classic search with the material evaluation (the
// recorded signature), then the strongest settings, the enhanced search with
// the network in use, whose figures come last, since testing frameworks read
// the last pair: their signature then follows the network and the enhanced
// search, and their speed is that of the settings they play with. After
// "setoption", it measures the settings as set, in one block.
#pragma once

#include "engine/engine.h"

constexpr int BENCH_DEPTH = 8;
constexpr int BENCH_HASH_MIB = 16;

int         bench_position_count();
const char* bench_position(int index);   // FEN, 0 <= index < bench_position_count()

// "[depth [hash]]": out-of-range or unreadable values give a message and false.
bool read_bench_arguments(const char* args, int* depth, int* hash_mib);
// The engine searched with is the one given: with options_given one block of
// its options as set, else the two blocks. Its position comes back as it was,
// its table empty.
void run_bench(engine_t* engine, int depth, int hash_mib, bool options_given);
void handle_bench(engine_t* engine, const char* args, bool options_given);   // the console's and UCI's "bench"
