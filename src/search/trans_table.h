// The transposition table: one global hash table keyed by the position's
// Zobrist key, shared by the search, the reports and perft.
//
// Layout: buckets of TT_BUCKET_SIZE 32-byte entries (128 bytes a bucket); the
// bucket of a key is its low bits, as the bucket count is a power of two. A
// probe compares at most four keys.
//
// Replacement: a store for a key already in the bucket updates that entry in
// place. Otherwise the victim is the entry with the greatest weight
// age_score_table[age] - depth, the earlier one on ties: entries of earlier
// searches go first (each generation back weighs 128 more), and within one
// generation shallow entries go before deep ones. The generation advances once
// per search and wraps after eight; a probe that finds an entry makes it current.
//
// Statistics: filled is the number of occupied slots, printed as a share of
// all slots (TT_BUCKET_SIZE a bucket; "hash entries" counts buckets); alpha,
// beta and exact count the occupied slots by bound kind. The UCI "hashfull"
// figure is the permille of the first thousand slots holding entries of the
// current generation, a sample as good as the whole for a hashed table.
//
// Sizing: the table takes the largest power of two of bytes within the budget.
// Budgets are 64-bit; when memory cannot be had the old table stays in use.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int TT_BUCKET_SIZE   = 4;
constexpr int generation_limit = 8;

enum score_type_t : int { SCORE_EXACT = 0, SCORE_LOWERBOUND = 1, SCORE_UPPERBOUND = 2 };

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

// Mate scores in the search count plies from the root; the table keeps them
// counted from the position that stores them, so that an entry read at another
// ply gives the right distance to the mate.
constexpr int TABLE_MATE_BOUND = 32511;   // scores beyond it, of either sign, are mates

inline int score_to_table(int score, int ply)
{
    return score > TABLE_MATE_BOUND ? score + ply : score < -TABLE_MATE_BOUND ? score - ply : score;
}

inline int score_from_table(int score, int ply)
{
    return score > TABLE_MATE_BOUND ? score - ply : score < -TABLE_MATE_BOUND ? score + ply : score;
}

bool           init_transposition_table(int64_t max_bytes);   // false: memory refused, previous table kept
void           clear_transposition_table();
void           set_transposition_age(int age);
void           increment_transposition_age();
trans_entry_t* get_transposition(const position_t* pos);       // nullptr on a miss
void           put_transposition(const position_t* pos, move_t move, int depth, int score, score_type_t score_type);
void           prefetch_transposition(const position_t* pos);   // a hint: pos will be probed soon
void           prefetch_transposition_key(uint64_t key);        // the same for a position known by its key
void           put_transposition_line(position_t* pos, const move_t* line, int depth, int score);   // pos is the root
void           print_transposition_stats();
int            transposition_permille_full();   // of a sample of slots: those holding this search's entries

int                 transposition_bucket_count();
int64_t             transposition_table_bytes();
const hash_stats_t& transposition_stats();
int                 transposition_generation();
