#include "search/trans_table.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "board/assertions.h"
#include "moves/move.h"

namespace {

constexpr int64_t BUCKET_BYTES    = 128;
constexpr int     HASHFULL_SAMPLE = 1000;   // slots looked at from the table's start
static_assert(sizeof(trans_entry_t) * TT_BUCKET_SIZE == BUCKET_BYTES, "a bucket fills 128 bytes");

trans_entry_t* transposition_table = nullptr;
int            num_buckets = 0;
int            generation = 0;
int            age_score_table[generation_limit];
hash_stats_t   hash_stats;

inline trans_entry_t* bucket_of(uint64_t key)
{
    return transposition_table + (key & (uint64_t)(num_buckets - 1)) * TT_BUCKET_SIZE;
}

inline void bump(int32_t& counter, int by = 1)
{
    counter = (int32_t)((uint32_t)counter + (uint32_t)by);
}

int32_t& type_counter(score_type_t type)
{
    switch (type) {
    case SCORE_LOWERBOUND: return hash_stats.beta;
    case SCORE_UPPERBOUND: return hash_stats.alpha;
    default: return hash_stats.exact;
    }
}

void store(uint64_t key, move_t move, int depth, int score, score_type_t score_type)
{
    // A negative depth cannot live in the unsigned field; it is stored as 0.
    uint16_t stored_depth = (uint16_t)(depth < 0 ? 0 : depth > 0xFFFF ? 0xFFFF : depth);
    trans_entry_t* entry = bucket_of(key);
    trans_entry_t* best_entry = nullptr;
    int best_weight = -0x7FFFFFFF;
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++entry) {
        if (entry->key == key) {
            entry->age = (uint8_t)generation;
            entry->move = move;
            entry->depth = stored_depth;
            entry->score = score;
            bump(type_counter(score_type));
            bump(type_counter(entry->score_type), -1);
            entry->score_type = score_type;
            return;
        }
        int weight = age_score_table[entry->age] - entry->depth;
        if (weight > best_weight) {
            best_weight = weight;
            best_entry = entry;
        }
    }
    MV_HOT_ASSERT(best_entry != NULL);
    // filled counts occupied slots, so it never passes the table's size; a
    // stale entry overwritten leaves it as it was.
    if (!best_entry->key) bump(hash_stats.filled);
    else if (best_entry->age == generation) bump(hash_stats.evictions);
    if (best_entry->key) bump(type_counter(best_entry->score_type), -1);
    bump(type_counter(score_type));
    best_entry->key = key;
    best_entry->move = move;
    best_entry->depth = stored_depth;
    best_entry->score = score;
    best_entry->age = (uint8_t)generation;
    best_entry->score_type = score_type;
}

double percent(int32_t part, int32_t whole)
{
    if (whole == 0) return 0.0;
    return (double)((float)part / (float)whole) * 100.0;
}

} // namespace

bool init_transposition_table(int64_t max_bytes)
{
    MV_ASSERT(max_bytes >= 1024);
    int64_t size = 1024;
    while (size * 2 <= max_bytes) size *= 2;
    // Keep the bucket count within an int, whatever the budget.
    while (size / BUCKET_BYTES > 0x40000000) size /= 2;

    trans_entry_t* table = nullptr;
    for (;;) {
        table = new (std::nothrow) trans_entry_t[(size_t)(size / (int64_t)sizeof(trans_entry_t))];
        if (table || transposition_table || size <= 1024) break;
        size /= 2;   // no table at all yet: take the largest that can be had
    }
    if (!table && transposition_table) return false;
    MV_ASSERT(table != nullptr);
    bool got_request = size * 2 > max_bytes || size == 1024;

    delete[] transposition_table;
    transposition_table = table;
    num_buckets = (int)(size / BUCKET_BYTES);
    clear_transposition_table();
    set_transposition_age(0);
    return got_request;
}

void clear_transposition_table()
{
    std::memset(static_cast<void*>(transposition_table), 0,
                (size_t)num_buckets * TT_BUCKET_SIZE * sizeof(trans_entry_t));
    hash_stats = hash_stats_t{};
}

void set_transposition_age(int age)
{
    MV_ASSERT(age >= 0 && age < generation_limit);
    generation = age;
    for (int i = 0; i < generation_limit; ++i)
        age_score_table[i] = ((age - i + generation_limit) % generation_limit) * 128;
}

void increment_transposition_age()
{
    set_transposition_age((generation + 1) % generation_limit);
}

trans_entry_t* get_transposition(const position_t* pos)
{
    trans_entry_t* entry = bucket_of(pos->hash);
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++entry) {
        if (entry->key && entry->key == pos->hash) {
            entry->age = (uint8_t)generation;
            bump(hash_stats.hits);
            return entry;
        }
    }
    bump(hash_stats.misses);
    return nullptr;
}

// Starts loading the position's bucket into the cache, so that the probe made
// a little later does not wait for memory.
void prefetch_transposition(const position_t* pos)
{
    prefetch_transposition_key(pos->hash);
}

void prefetch_transposition_key(uint64_t key)
{
#if defined(__GNUC__)
    __builtin_prefetch(bucket_of(key));
#else
    (void)key;
#endif
}

void put_transposition(const position_t* pos, move_t move, int depth, int score, score_type_t score_type)
{
    store(pos->hash, move, depth, score, score_type);
}

namespace {

void put_line_from(position_t* pos, const move_t* line, int depth, int score, int ply)
{
    if (!line[0]) return;
    // Each position's score is stored from its own side to move's point of view.
    store(pos->hash, line[0], depth, score_to_table(score, ply), SCORE_EXACT);
    undo_record_t undo;
    do_move(pos, line[0], &undo);
    put_line_from(pos, line + 1, depth - 1, -score, ply + 1);
    undo_move(pos, line[0], &undo);
}

} // namespace

void put_transposition_line(position_t* pos, const move_t* line, int depth, int score)
{
    put_line_from(pos, line, depth, score, 0);
}

void print_transposition_stats()
{
    const hash_stats_t& s = hash_stats;
    std::printf("info string hash entries %d", num_buckets);
    std::printf(" filled: %d (%.2f%%)", s.filled, percent(s.filled, num_buckets * TT_BUCKET_SIZE));
    std::printf(" evictions: %d", s.evictions);
    std::printf(" hits: %d (%.2f%%)", s.hits, percent(s.hits, s.hits + s.misses));
    std::printf(" misses: %d (%.2f%%)", s.misses, percent(s.misses, s.misses + s.hits));
    std::printf(" alpha: %d beta: %d exact: %d\n", s.alpha, s.beta, s.exact);
}

int transposition_permille_full()
{
    int sample = num_buckets * TT_BUCKET_SIZE < HASHFULL_SAMPLE ? num_buckets * TT_BUCKET_SIZE : HASHFULL_SAMPLE;
    int current = 0;
    for (int i = 0; i < sample; ++i)
        current += transposition_table[i].key && transposition_table[i].age == generation;
    return current * 1000 / sample;
}

int                 transposition_bucket_count() { return num_buckets; }
int64_t             transposition_table_bytes()  { return (int64_t)num_buckets * BUCKET_BYTES; }
const hash_stats_t& transposition_stats()        { return hash_stats; }
int                 transposition_generation()   { return generation; }
