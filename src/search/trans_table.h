// The transposition table: a hash table keyed by the position's Zobrist key,
// shared by the search (every thread of it), the reports and perft. The
// engine owns one (engine/engine.h); the engines data generation makes for
// its games search with the one of the engine they were made from.
//
// Layouts: the table's memory holds buckets of TT_BUCKET_SIZE slots in one of
// two layouts; the bucket of a key is its low bits, as the bucket count is a
// power of two, and a probe compares at most four keys.
// - Wide (the classic search and perft): 32-byte slots, 128 bytes a bucket (two
//   cache lines); 16-bit depths, 32-bit scores (perft keeps counts in them).
// - Compact (the enhanced search): 16-byte slots, 64 bytes a bucket, one cache
//   line a probe; 8-bit depths (deeper ones are stored as 255) and 18-bit
//   scores, which hold every score a search stores, bounds and mates included.
// The memory is the same, so a compact table has twice the buckets. A search
// names its layout before it starts (use_transposition_layout); a change of
// layout empties the table.
//
// Several threads read and write the table at once without locks. A wide slot
// is four 64-bit words, each read and written whole (relaxed atomics): the
// data (move and score; depth and bound), the key XORed with both data words,
// and the age. A compact slot is two: the data (move, score, depth, bound and
// age in one word) and the key XORed with it. A probe takes the key back out
// of the XOR, so an entry torn by two writers (the words of two stores mixed)
// fails the key test and reads as a miss; no torn move or score is ever used.
// A probe returns a copy of the entry. A wide slot's age is not part of the
// check: it only guides replacement.
//
// Replacement (both layouts): a store for a key already in the bucket updates that entry in
// place (with `keep_move`, a store without a move keeps the entry's old one, so
// that a later fail-low never erases a best move found before). Otherwise the victim is the entry with the greatest weight
// age_score_table[age] - depth, the earlier one on ties: entries of earlier
// searches go first (each generation back weighs 128 more), and within one
// generation shallow entries go before deep ones. The generation advances once
// per search and wraps after eight; a probe that finds an entry makes it
// current (a compact slot is rewritten for it only when its age differs).
//
// Statistics: each thread counts its own probes and stores, and the figures
// printed are the sums over the threads that used the table. filled is the number of occupied slots, printed as a share of
// all slots (TT_BUCKET_SIZE a bucket; "hash entries" counts buckets); alpha,
// beta and exact count the occupied slots by bound kind. The UCI "hashfull"
// figure is the permille of the first thousand slots holding entries of the
// current generation, a sample as good as the whole for a hashed table.
//
// Sizing: the table takes the largest power of two of bytes within the budget.
// Budgets are 64-bit; when memory cannot be had the old table stays in use.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/eval.h"

constexpr int TT_BUCKET_SIZE   = 4;
constexpr int generation_limit = 8;

enum score_type_t : int { SCORE_EXACT = 0, SCORE_LOWERBOUND = 1, SCORE_UPPERBOUND = 2 };

// An entry as a probe hands it out (a copy of the slot, decoded).
struct trans_entry_t {
    uint64_t     key;         // 0 marks an empty slot
    move_t       move;
    uint16_t     depth;
    int32_t      score;
    uint8_t      age;
    score_type_t score_type;
};

struct hash_stats_t {
    int32_t misses, hits, filled, alpha, beta, exact, evictions;
};

// Mate scores (and endgame-table wins) in the search count plies from the
// root; the table keeps them counted from the position that stores them, so
// that an entry read at another ply gives the right distance to the mate.

inline int score_to_table(int score, int ply)
{
    return score > TABLE_WIN_BOUND ? score + ply : score < -TABLE_WIN_BOUND ? score - ply : score;
}

inline int score_from_table(int score, int ply)
{
    return score > TABLE_WIN_BOUND ? score - ply : score < -TABLE_WIN_BOUND ? score + ply : score;
}

constexpr int TT_SLOT_BYTES = 32;

enum table_layout_t : int { TABLE_WIDE = 0, TABLE_COMPACT = 1 };

// A thread's counts, on a cache line of their own. Only the owning thread
// writes them; readers may see them a little behind.
constexpr int MAX_TABLE_USERS = 257;
struct alignas(64) table_counters_t {
    std::atomic<int32_t> misses, hits, filled, alpha, beta, exact, evictions;
};

// One table: its memory (none until init_transposition_table sizes it), its
// layout and generation, and each thread's counters. Atomics read relaxed:
// searches that run side by side on one table (the data generator's games)
// each advance the generation.
struct transposition_table_t {
    void*                  memory = nullptr;
    std::atomic<uint64_t>* words = nullptr;   // the memory's words
    int64_t                bytes = 0;
    table_layout_t         layout = TABLE_WIDE;
    int                    buckets = 0;       // of the layout in use
    std::atomic<int>       generation{ 0 };
    std::atomic<int>       age_score[generation_limit];
    table_counters_t       counters[MAX_TABLE_USERS];

    ~transposition_table_t();
};

bool    init_transposition_table(transposition_table_t* table, int64_t max_bytes);   // false: memory refused,
                                                                                      // previous table kept
void    use_transposition_layout(transposition_table_t* table, table_layout_t layout);   // only while no search runs;
                                                                                          // a change empties it
table_layout_t transposition_layout(const transposition_table_t* table);
void    clear_transposition_table(transposition_table_t* table);   // only while no search runs
void    set_transposition_age(transposition_table_t* table, int age);
void    increment_transposition_age(transposition_table_t* table);
bool    get_transposition(transposition_table_t* table, const position_t* pos, trans_entry_t* entry);   // false on a
                                                                                                   // miss; a copy
void    put_transposition(transposition_table_t* table, const position_t* pos, move_t move, int depth, int score,
                          score_type_t score_type, bool keep_move = false);   // keep_move: NO_MOVE keeps a same-key
                                                                               // entry's move
void    prefetch_transposition(const transposition_table_t* table, const position_t* pos);   // a hint: pos will be
                                                                                              // probed soon
void    prefetch_transposition_key(const transposition_table_t* table, uint64_t key);   // the same, by the key
void    put_transposition_line(transposition_table_t* table, position_t* pos, const move_t* line, int depth,
                               int score);   // pos is the root
int     transposition_permille_full(const transposition_table_t* table);   // of a sample of slots: this search's
// The statistics as one line of text, "info string hash entries ..." with its
// line end, for whoever prints it; text needs TT_STATS_TEXT_SIZE characters.
constexpr int TT_STATS_TEXT_SIZE = 256;
void    format_transposition_stats(const transposition_table_t* table, char* text);
// Each thread counts into its own statistics block of every table, so that
// searching threads never write the same counters; a thread other than the
// one that started the program takes the block of its search thread index
// (1 to MAX_TABLE_USERS - 1) before it uses a table.
void    use_transposition_counters(int thread_index);

int          transposition_bucket_count(const transposition_table_t* table);
int64_t      transposition_table_bytes(const transposition_table_t* table);
hash_stats_t transposition_stats(const transposition_table_t* table);   // summed over the threads
int          transposition_generation(const transposition_table_t* table);
