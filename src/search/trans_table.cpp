#include "search/trans_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "board/assertions.h"
#include "moves/move.h"

namespace {

constexpr int64_t BUCKET_BYTES    = 128;
constexpr int     HASHFULL_SAMPLE = 1000;   // slots looked at from the table's start
constexpr std::align_val_t TABLE_ALIGNMENT{ 64 };   // buckets start on cache lines: a probe reads two lines

// One slot. check = key ^ data ^ bounds; a slot of zeros is empty (key 0).
//   data:   bits  0..31 move, 32..63 score (two's complement)
//   bounds: bits  0..15 depth, 16..23 score type
struct table_slot_t {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
    std::atomic<uint64_t> bounds;
    std::atomic<uint64_t> age;
};
static_assert(sizeof(table_slot_t) == TT_SLOT_BYTES, "a slot is four words");
static_assert(sizeof(table_slot_t) * TT_BUCKET_SIZE == BUCKET_BYTES, "a bucket fills 128 bytes");

// A thread's counts, on a cache line of their own. Only the owning thread
// writes them; readers may see them a little behind.
struct alignas(64) table_counters_t {
    std::atomic<int32_t> misses, hits, filled, alpha, beta, exact, evictions;
};

table_slot_t*     transposition_table = nullptr;
int               num_buckets = 0;
// Atomics read relaxed: searches that run side by side on the one table (the
// data generator's games) each advance the generation.
std::atomic<int>  generation{ 0 };
std::atomic<int>  age_score_table[generation_limit];
table_counters_t  all_counters[MAX_TABLE_USERS];
thread_local table_counters_t* counters = &all_counters[0];

constexpr auto RELAXED = std::memory_order_relaxed;

inline table_slot_t* bucket_of(uint64_t key)
{
    return transposition_table + (key & (uint64_t)(num_buckets - 1)) * TT_BUCKET_SIZE;
}

// A counter written by one thread only: a plain read and write, no locked add.
inline void bump(std::atomic<int32_t>& counter, int by = 1)
{
    counter.store((int32_t)((uint32_t)counter.load(RELAXED) + (uint32_t)by), RELAXED);
}

std::atomic<int32_t>& type_counter(score_type_t type)
{
    switch (type) {
    case SCORE_LOWERBOUND: return counters->beta;
    case SCORE_UPPERBOUND: return counters->alpha;
    default: return counters->exact;
    }
}

inline uint64_t pack_data(move_t move, int score) { return (uint64_t)move | (uint64_t)(uint32_t)score << 32; }
inline uint64_t pack_bounds(uint16_t depth, score_type_t type) { return (uint64_t)depth | (uint64_t)type << 16; }

// The slot's key as its words give it: a torn slot yields a key nobody asks for.
inline uint64_t slot_key(uint64_t check, uint64_t data, uint64_t bounds) { return check ^ data ^ bounds; }

inline score_type_t bound_type(uint64_t bounds) { return (score_type_t)((bounds >> 16) & 0xFF); }
inline int          bound_depth(uint64_t bounds) { return (int)(bounds & 0xFFFF); }

void write_slot(table_slot_t* slot, uint64_t key, uint64_t data, uint64_t bounds)
{
    slot->data.store(data, RELAXED);
    slot->bounds.store(bounds, RELAXED);
    slot->check.store(key ^ data ^ bounds, RELAXED);
    slot->age.store((uint64_t)generation.load(RELAXED), RELAXED);
}

void store(uint64_t key, move_t move, int depth, int score, score_type_t score_type, bool keep_move = false)
{
    // A negative depth cannot live in the unsigned field; it is stored as 0.
    uint16_t stored_depth = (uint16_t)(depth < 0 ? 0 : depth > 0xFFFF ? 0xFFFF : depth);
    uint64_t data = pack_data(move, score);
    uint64_t bounds = pack_bounds(stored_depth, score_type);
    table_slot_t* slot = bucket_of(key);
    table_slot_t* victim = nullptr;
    uint64_t victim_key = 0, victim_bounds = 0;
    int victim_age = 0;
    int best_weight = -0x7FFFFFFF;
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++slot) {
        uint64_t old_bounds = slot->bounds.load(RELAXED);
        uint64_t old_data = slot->data.load(RELAXED);
        uint64_t old_key = slot_key(slot->check.load(RELAXED), old_data, old_bounds);
        int age = (int)slot->age.load(RELAXED) % generation_limit;
        if (old_key == key) {
            if (keep_move && move == NO_MOVE) data = pack_data((move_t)(uint32_t)old_data, score);
            bump(type_counter(score_type));
            bump(type_counter(bound_type(old_bounds)), -1);
            write_slot(slot, key, data, bounds);
            return;
        }
        int weight = age_score_table[age].load(RELAXED) - bound_depth(old_bounds);
        if (weight > best_weight) {
            best_weight = weight;
            victim = slot;
            victim_key = old_key;
            victim_bounds = old_bounds;
            victim_age = age;
        }
    }
    MV_HOT_ASSERT(victim != nullptr);
    // filled counts occupied slots, so it never passes the table's size; a
    // stale entry overwritten leaves it as it was.
    if (!victim_key) bump(counters->filled);
    else if (victim_age == generation.load(RELAXED)) bump(counters->evictions);
    if (victim_key) bump(type_counter(bound_type(victim_bounds)), -1);
    bump(type_counter(score_type));
    write_slot(victim, key, data, bounds);
}

void clear_counters()
{
    for (table_counters_t& c : all_counters)
        for (std::atomic<int32_t>* counter : { &c.misses, &c.hits, &c.filled, &c.alpha, &c.beta, &c.exact, &c.evictions })
            counter->store(0, RELAXED);
}

} // namespace

bool init_transposition_table(int64_t max_bytes)
{
    MV_ASSERT(max_bytes >= 1024);
    int64_t size = 1024;
    while (size * 2 <= max_bytes) size *= 2;
    // Keep the bucket count within an int, whatever the budget.
    while (size / BUCKET_BYTES > 0x40000000) size /= 2;

    // The new table's memory is only reserved here and its slots are made
    // after the old table is gone, so that the two are never in use at once:
    // the process's peak memory is the larger table, not the sum of both.
    void* memory = nullptr;
    for (;;) {
        memory = ::operator new((size_t)size, TABLE_ALIGNMENT, std::nothrow);
        if (memory || transposition_table || size <= 1024) break;
        size /= 2;   // no table at all yet: take the largest that can be had
    }
    if (!memory && transposition_table) return false;
    MV_ASSERT(memory != nullptr);
    bool got_request = size * 2 > max_bytes || size == 1024;

    if (transposition_table) ::operator delete(static_cast<void*>(transposition_table), TABLE_ALIGNMENT);   // slots are trivially destructible
    size_t slots = (size_t)(size / (int64_t)sizeof(table_slot_t));
    transposition_table = static_cast<table_slot_t*>(memory);
    for (size_t i = 0; i < slots; ++i) new (&transposition_table[i]) table_slot_t;
    num_buckets = (int)(size / BUCKET_BYTES);
    clear_transposition_table();
    set_transposition_age(0);
    return got_request;
}

void clear_transposition_table()
{
    // No search runs: the words are written one by one, as plain zeros.
    size_t slots = (size_t)num_buckets * TT_BUCKET_SIZE;
    for (size_t i = 0; i < slots; ++i) {
        table_slot_t& slot = transposition_table[i];
        slot.check.store(0, RELAXED);
        slot.data.store(0, RELAXED);
        slot.bounds.store(0, RELAXED);
        slot.age.store(0, RELAXED);
    }
    clear_counters();
}

void set_transposition_age(int age)
{
    MV_ASSERT(age >= 0 && age < generation_limit);
    generation.store(age, RELAXED);
    for (int i = 0; i < generation_limit; ++i)
        age_score_table[i].store(((age - i + generation_limit) % generation_limit) * 128, RELAXED);
}

void increment_transposition_age()
{
    set_transposition_age((generation.load(RELAXED) + 1) % generation_limit);
}

bool get_transposition(const position_t* pos, trans_entry_t* entry)
{
    table_slot_t* slot = bucket_of(pos->hash);
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++slot) {
        uint64_t data = slot->data.load(RELAXED);
        uint64_t bounds = slot->bounds.load(RELAXED);
        uint64_t key = slot_key(slot->check.load(RELAXED), data, bounds);
        if (key && key == pos->hash) {
            slot->age.store((uint64_t)generation.load(RELAXED), RELAXED);
            bump(counters->hits);
            entry->key = key;
            entry->move = (move_t)(data & 0xFFFFFFFFu);
            entry->score = (int32_t)(uint32_t)(data >> 32);
            entry->depth = (uint16_t)bound_depth(bounds);
            entry->age = (uint8_t)generation.load(RELAXED);
            entry->score_type = bound_type(bounds);
            return true;
        }
    }
    bump(counters->misses);
    return false;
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

void put_transposition(const position_t* pos, move_t move, int depth, int score, score_type_t score_type,
                       bool keep_move)
{
    store(pos->hash, move, depth, score, score_type, keep_move);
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

int transposition_permille_full()
{
    int sample = num_buckets * TT_BUCKET_SIZE < HASHFULL_SAMPLE ? num_buckets * TT_BUCKET_SIZE : HASHFULL_SAMPLE;
    int current = 0;
    for (int i = 0; i < sample; ++i) {
        const table_slot_t& slot = transposition_table[i];
        uint64_t key = slot_key(slot.check.load(RELAXED), slot.data.load(RELAXED), slot.bounds.load(RELAXED));
        current += key && (int)slot.age.load(RELAXED) == generation.load(RELAXED);
    }
    return current * 1000 / sample;
}

namespace {

double percent(int32_t part, int32_t whole)
{
    if (whole == 0) return 0.0;
    return (double)((float)part / (float)whole) * 100.0;
}

} // namespace

void format_transposition_stats(char* text)
{
    hash_stats_t s = transposition_stats();
    int slots = num_buckets * TT_BUCKET_SIZE;
    std::snprintf(text, TT_STATS_TEXT_SIZE,
                  "info string hash entries %d filled: %d (%.2f%%) evictions: %d hits: %d (%.2f%%) misses: %d (%.2f%%)"
                  " alpha: %d beta: %d exact: %d\n",
                  num_buckets, s.filled, percent(s.filled, slots), s.evictions, s.hits, percent(s.hits, s.hits + s.misses),
                  s.misses, percent(s.misses, s.misses + s.hits), s.alpha, s.beta, s.exact);
}

void use_transposition_counters(int thread_index)
{
    MV_ASSERT(thread_index >= 0 && thread_index < MAX_TABLE_USERS);
    counters = &all_counters[thread_index];
}

hash_stats_t transposition_stats()
{
    uint32_t sums[7] = {};
    for (const table_counters_t& c : all_counters) {
        const std::atomic<int32_t>* fields[7] = { &c.misses, &c.hits, &c.filled, &c.alpha, &c.beta, &c.exact, &c.evictions };
        for (int k = 0; k < 7; ++k) sums[k] += (uint32_t)fields[k]->load(RELAXED);
    }
    return hash_stats_t{ (int32_t)sums[0], (int32_t)sums[1], (int32_t)sums[2], (int32_t)sums[3],
                         (int32_t)sums[4], (int32_t)sums[5], (int32_t)sums[6] };
}

int     transposition_bucket_count() { return num_buckets; }
int64_t transposition_table_bytes()  { return (int64_t)num_buckets * BUCKET_BYTES; }
int     transposition_generation()   { return generation.load(RELAXED); }
