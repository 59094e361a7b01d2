// Perft, divide and the perft suite: counting the leaves of the legal move tree,
// the proof that generation and make/unmake are right.
//
// Subtree counts are cached in the transposition table (the count lives in the
// entry's score, keyed by position and remaining depth), so a position reached
// again by another move order is counted once; each cache hit adds to the
// count's `transpositions`, which perft and divide print. The last ply is
// counted from the legal list without being made. Counts of 2^31 or more do
// not fit an entry's score and are not cached;
// printed totals are always exact 64-bit counts.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/trans_table.h"

// Each counts with the table it is given (in its wide layout), which perft
// and the suite leave empty; full_search and divide add their cache hits to
// *transpositions.
uint64_t full_search(transposition_table_t* table, position_t* pos, int depth, uint64_t* transpositions);
uint64_t divide(transposition_table_t* table, position_t* pos, int depth, uint64_t* transpositions);
uint64_t perft(transposition_table_t* table, position_t* pos, int depth, bool use_divide);
void     perft_testsuite(transposition_table_t* table, const char* filename);
