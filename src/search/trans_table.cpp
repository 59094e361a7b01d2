#include "search/trans_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "board/assertions.h"
#include "moves/move.h"

namespace {

constexpr int64_t WIDE_BUCKET_BYTES    = 128;
constexpr int64_t COMPACT_BUCKET_BYTES = 64;
constexpr int     HASHFULL_SAMPLE = 1000;   // slots looked at from the table's start
constexpr std::align_val_t TABLE_ALIGNMENT{ 64 };   // buckets start on cache lines

// A wide slot. check = key ^ data ^ bounds; a slot of zeros is empty (key 0).
//   data:   bits  0..31 move, 32..63 score (two's complement)
//   bounds: bits  0..15 depth, 16..23 score type
struct wide_slot_t {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
    std::atomic<uint64_t> bounds;
    std::atomic<uint64_t> age;
};
static_assert(sizeof(wide_slot_t) == TT_SLOT_BYTES, "a wide slot is four words");
static_assert(sizeof(wide_slot_t) * TT_BUCKET_SIZE == WIDE_BUCKET_BYTES, "a wide bucket fills 128 bytes");

// A compact slot. check = key ^ data; a slot of zeros is empty (key 0).
//   data: bits  0..31 move, 32..49 score (two's complement), 50..57 depth,
//         58..59 score type, 60..62 age
struct compact_slot_t {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
};
static_assert(sizeof(compact_slot_t) * TT_BUCKET_SIZE == COMPACT_BUCKET_BYTES, "a compact bucket fills a cache line");

constexpr int COMPACT_SCORE_SHIFT = 32, COMPACT_SCORE_BITS = 18;
constexpr int COMPACT_DEPTH_SHIFT = 50, COMPACT_DEPTH_MAX = 255;
constexpr int COMPACT_TYPE_SHIFT  = 58;
constexpr int COMPACT_AGE_SHIFT   = 60;
constexpr uint64_t COMPACT_AGE_MASK = (uint64_t)7 << COMPACT_AGE_SHIFT;
static_assert(generation_limit == 8, "a compact slot's age takes three bits");
static_assert(sizeof(std::atomic<uint64_t>) == 8, "slots are runs of plain words");

// The counters block of the calling thread (its search thread index) in
// every table it uses.
thread_local int counter_index = 0;

constexpr auto RELAXED = std::memory_order_relaxed;

inline uint64_t bucket_index(const transposition_table_t* t, uint64_t key) { return key & (uint64_t)(t->buckets - 1); }
inline table_counters_t& counters(transposition_table_t* t) { return t->counters[counter_index]; }

// A counter written by one thread only: a plain read and write, no locked add.
inline void bump(std::atomic<int32_t>& counter, int by = 1)
{
    counter.store((int32_t)((uint32_t)counter.load(RELAXED) + (uint32_t)by), RELAXED);
}

std::atomic<int32_t>& type_counter(transposition_table_t* t, score_type_t type)
{
    switch (type) {
    case SCORE_LOWERBOUND: return counters(t).beta;
    case SCORE_UPPERBOUND: return counters(t).alpha;
    default: return counters(t).exact;
    }
}

// The counts of a store: into an empty slot, over another key's entry
// (victim_key, of victim_type and victim_age), or over the same key's.
inline void count_store(transposition_table_t* t, score_type_t type, uint64_t victim_key, score_type_t victim_type,
                        int victim_age)
{
    // filled counts occupied slots, so it never passes the table's size; a
    // stale entry overwritten leaves it as it was.
    if (!victim_key) bump(counters(t).filled);
    else if (victim_age == t->generation.load(RELAXED)) bump(counters(t).evictions);
    if (victim_key) bump(type_counter(t, victim_type), -1);
    bump(type_counter(t, type));
}

// A negative depth cannot live in an unsigned field; it is stored as 0.
inline int stored_depth(int depth, int most) { return depth < 0 ? 0 : depth > most ? most : depth; }

// The two layouts, each as the same set of functions over its slot type, so
// that one store, one probe and one sample below serve both. A layout gives:
//   slot_t, BUCKET_BYTES          its slot and the bytes of a bucket
//   view_t read(slot)             the slot's words read once each, its key
//                                 taken back out of the XOR (view.key)
//   move, score, depth, type(view) and age(slot, view)   the entry's fields
//   write(t, slot, key, move, depth, score, type)        a whole entry, of
//                                 the current generation
//   refresh(t, slot, view)        a probe's hit made current
// The memory holds 64-bit atomic words, made once; a slot of either layout
// is a run of them, so a table of zeros is empty in both and a change of
// layout needs no new objects.

// --- The wide layout ---

struct wide_layout_t {
    using slot_t = wide_slot_t;
    static constexpr int64_t BUCKET_BYTES = WIDE_BUCKET_BYTES;

    struct view_t {
        uint64_t key, data, bounds;
    };

    // The slot's key as its words give it: a torn slot yields a key nobody asks for.
    static view_t read(const slot_t* slot)
    {
        uint64_t data = slot->data.load(RELAXED);
        uint64_t bounds = slot->bounds.load(RELAXED);
        return view_t{ slot->check.load(RELAXED) ^ data ^ bounds, data, bounds };
    }

    static move_t       move(const view_t& v)  { return (move_t)(v.data & 0xFFFFFFFFu); }
    static int          score(const view_t& v) { return (int32_t)(uint32_t)(v.data >> 32); }
    static int          depth(const view_t& v) { return (int)(v.bounds & 0xFFFF); }
    static score_type_t type(const view_t& v)  { return (score_type_t)((v.bounds >> 16) & 0xFF); }
    // The age is a word of its own, outside the key check: it only guides replacement.
    static int          age(const slot_t* slot, const view_t&) { return (int)slot->age.load(RELAXED) % generation_limit; }

    static void write(const transposition_table_t* t, slot_t* slot, uint64_t key, move_t move, int depth, int score,
                      score_type_t type)
    {
        uint64_t data = (uint64_t)move | (uint64_t)(uint32_t)score << 32;
        uint64_t bounds = (uint64_t)stored_depth(depth, 0xFFFF) | (uint64_t)type << 16;
        slot->data.store(data, RELAXED);
        slot->bounds.store(bounds, RELAXED);
        slot->check.store(key ^ data ^ bounds, RELAXED);
        slot->age.store((uint64_t)t->generation.load(RELAXED), RELAXED);
    }

    static void refresh(const transposition_table_t* t, slot_t* slot, const view_t&)
    {
        slot->age.store((uint64_t)t->generation.load(RELAXED), RELAXED);
    }
};

// --- The compact layout ---

struct compact_layout_t {
    using slot_t = compact_slot_t;
    static constexpr int64_t BUCKET_BYTES = COMPACT_BUCKET_BYTES;

    struct view_t {
        uint64_t key, data;
    };

    static view_t read(const slot_t* slot)
    {
        uint64_t data = slot->data.load(RELAXED);
        return view_t{ slot->check.load(RELAXED) ^ data, data };
    }

    static move_t move(const view_t& v) { return (move_t)(v.data & 0xFFFFFFFFu); }
    static int    score(const view_t& v)
    {
        // The 18-bit field's sign bit spread over the int.
        return (int)((int64_t)(v.data << (64 - COMPACT_SCORE_SHIFT - COMPACT_SCORE_BITS)) >> (64 - COMPACT_SCORE_BITS));
    }
    static int          depth(const view_t& v) { return (int)((v.data >> COMPACT_DEPTH_SHIFT) & 0xFF); }
    static score_type_t type(const view_t& v)  { return (score_type_t)((v.data >> COMPACT_TYPE_SHIFT) & 3); }
    static int          age(const slot_t*, const view_t& v) { return (int)((v.data >> COMPACT_AGE_SHIFT) & 7); }

    static void write_data(slot_t* slot, uint64_t key, uint64_t data)
    {
        slot->data.store(data, RELAXED);
        slot->check.store(key ^ data, RELAXED);
    }

    static void write(const transposition_table_t* t, slot_t* slot, uint64_t key, move_t move, int depth, int score,
                      score_type_t type)
    {
        uint64_t data = (uint64_t)move
                      | ((uint64_t)(uint32_t)score & ((1u << COMPACT_SCORE_BITS) - 1)) << COMPACT_SCORE_SHIFT
                      | (uint64_t)stored_depth(depth, COMPACT_DEPTH_MAX) << COMPACT_DEPTH_SHIFT
                      | (uint64_t)type << COMPACT_TYPE_SHIFT
                      | (uint64_t)t->generation.load(RELAXED) << COMPACT_AGE_SHIFT;
        write_data(slot, key, data);
    }

    // Rewritten only when its age differs, so that most probes write nothing.
    static void refresh(const transposition_table_t* t, slot_t* slot, const view_t& v)
    {
        int now = t->generation.load(RELAXED);
        if (age(slot, v) != now)
            write_data(slot, v.key, (v.data & ~COMPACT_AGE_MASK) | (uint64_t)now << COMPACT_AGE_SHIFT);
    }
};

// The memory seen as the layout's slots, and the bucket of a key.
template <class L>
typename L::slot_t* slots_of(const transposition_table_t* t)
{
    return reinterpret_cast<typename L::slot_t*>(t->words);
}

template <class L>
typename L::slot_t* bucket_of(const transposition_table_t* t, uint64_t key)
{
    return slots_of<L>(t) + bucket_index(t, key) * TT_BUCKET_SIZE;
}

// A store: over the same key's entry in place, else over the victim of the
// replacement rule.
template <class L>
void store_in(transposition_table_t* t, uint64_t key, move_t move, int depth, int score, score_type_t score_type,
              bool keep_move)
{
    typename L::slot_t* slot = bucket_of<L>(t, key);
    typename L::slot_t* victim = nullptr;
    typename L::view_t victim_view{};
    int victim_age = 0;
    int best_weight = -0x7FFFFFFF;
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++slot) {
        typename L::view_t old = L::read(slot);
        if (old.key == key) {
            if (keep_move && move == NO_MOVE) move = L::move(old);
            bump(type_counter(t, score_type));
            bump(type_counter(t, L::type(old)), -1);
            L::write(t, slot, key, move, depth, score, score_type);
            return;
        }
        int age = L::age(slot, old);
        int weight = t->age_score[age].load(RELAXED) - L::depth(old);
        if (weight > best_weight) {
            best_weight = weight;
            victim = slot;
            victim_view = old;
            victim_age = age;
        }
    }
    MV_HOT_ASSERT(victim != nullptr);
    count_store(t, score_type, victim_view.key, L::type(victim_view), victim_age);
    L::write(t, victim, key, move, depth, score, score_type);
}

template <class L>
bool probe_in(transposition_table_t* t, uint64_t key, trans_entry_t* entry)
{
    typename L::slot_t* slot = bucket_of<L>(t, key);
    for (int i = 0; i < TT_BUCKET_SIZE; ++i, ++slot) {
        typename L::view_t found = L::read(slot);
        if (found.key && found.key == key) {
            L::refresh(t, slot, found);
            bump(counters(t).hits);
            entry->key = found.key;
            entry->move = L::move(found);
            entry->score = L::score(found);
            entry->depth = (uint16_t)L::depth(found);
            entry->age = (uint8_t)t->generation.load(RELAXED);
            entry->score_type = L::type(found);
            return true;
        }
    }
    bump(counters(t).misses);
    return false;
}

// The slots among the first `sample` that hold an entry of the current generation.
template <class L>
int current_in_sample(const transposition_table_t* t, int sample)
{
    const typename L::slot_t* slot = slots_of<L>(t);
    int now = t->generation.load(RELAXED);
    int current = 0;
    for (int i = 0; i < sample; ++i, ++slot) {
        typename L::view_t view = L::read(slot);
        current += view.key && L::age(slot, view) == now;
    }
    return current;
}

template <class L>
void prefetch_bucket(const transposition_table_t* t, uint64_t key)
{
#if defined(__GNUC__)
    const char* bucket = reinterpret_cast<const char*>(bucket_of<L>(t, key));
    for (int64_t line = 0; line < L::BUCKET_BYTES; line += 64) __builtin_prefetch(bucket + line);
#else
    (void)t;
    (void)key;
#endif
}

inline void store(transposition_table_t* t, uint64_t key, move_t move, int depth, int score, score_type_t score_type,
                  bool keep_move = false)
{
    if (t->layout == TABLE_COMPACT) store_in<compact_layout_t>(t, key, move, depth, score, score_type, keep_move);
    else store_in<wide_layout_t>(t, key, move, depth, score, score_type, keep_move);
}

// The bucket count of the layout in use.
void count_buckets(transposition_table_t* t)
{
    t->buckets = (int)(t->bytes / (t->layout == TABLE_COMPACT ? compact_layout_t::BUCKET_BYTES : wide_layout_t::BUCKET_BYTES));
}

void clear_counters(transposition_table_t* t)
{
    for (table_counters_t& c : t->counters)
        for (std::atomic<int32_t>* counter : { &c.misses, &c.hits, &c.filled, &c.alpha, &c.beta, &c.exact, &c.evictions })
            counter->store(0, RELAXED);
}

} // namespace

transposition_table_t::~transposition_table_t()
{
    if (memory) ::operator delete(memory, TABLE_ALIGNMENT);   // words are trivially destructible
}

bool init_transposition_table(transposition_table_t* t, int64_t max_bytes)
{
    MV_ASSERT(max_bytes >= 1024);
    int64_t size = 1024;
    while (size * 2 <= max_bytes) size *= 2;
    // Keep the bucket count within an int, whatever the budget and layout.
    while (size / COMPACT_BUCKET_BYTES > 0x40000000) size /= 2;

    // The new table's memory is only reserved here and its slots are made
    // after the old table is gone, so that the two are never in use at once:
    // the process's peak memory is the larger table, not the sum of both.
    void* memory = nullptr;
    for (;;) {
        memory = ::operator new((size_t)size, TABLE_ALIGNMENT, std::nothrow);
        if (memory || t->memory || size <= 1024) break;
        size /= 2;   // no table at all yet: take the largest that can be had
    }
    if (!memory && t->memory) return false;
    MV_ASSERT(memory != nullptr);
    bool got_request = size * 2 > max_bytes || size == 1024;

    if (t->memory) ::operator delete(t->memory, TABLE_ALIGNMENT);
    t->memory = memory;
    t->bytes = size;
    t->words = static_cast<std::atomic<uint64_t>*>(memory);
    for (size_t i = 0; i < (size_t)(size / 8); ++i) new (&t->words[i]) std::atomic<uint64_t>(0);
    count_buckets(t);
    clear_transposition_table(t);
    set_transposition_age(t, 0);
    return got_request;
}

void use_transposition_layout(transposition_table_t* t, table_layout_t wanted)
{
    if (wanted == t->layout) return;
    // An empty table (no store ever filled a slot since the last clear) is
    // empty in the other layout too: only one with entries is cleared.
    bool empty = transposition_stats(t).filled == 0;
    t->layout = wanted;
    count_buckets(t);
    if (!empty) clear_transposition_table(t);
}

table_layout_t transposition_layout(const transposition_table_t* t) { return t->layout; }

void clear_transposition_table(transposition_table_t* t)
{
    // No search runs: the words are written one by one, as plain zeros.
    for (size_t i = 0; i < (size_t)(t->bytes / 8); ++i) t->words[i].store(0, RELAXED);
    clear_counters(t);
}

void set_transposition_age(transposition_table_t* t, int age)
{
    MV_ASSERT(age >= 0 && age < generation_limit);
    t->generation.store(age, RELAXED);
    for (int i = 0; i < generation_limit; ++i)
        t->age_score[i].store(((age - i + generation_limit) % generation_limit) * 128, RELAXED);
}

void increment_transposition_age(transposition_table_t* t)
{
    set_transposition_age(t, (t->generation.load(RELAXED) + 1) % generation_limit);
}

bool get_transposition(transposition_table_t* t, const position_t* pos, trans_entry_t* entry)
{
    return t->layout == TABLE_COMPACT ? probe_in<compact_layout_t>(t, pos->hash, entry)
                                      : probe_in<wide_layout_t>(t, pos->hash, entry);
}

// Starts loading the position's bucket into the cache, so that the probe made
// a little later does not wait for memory.
void prefetch_transposition(const transposition_table_t* t, const position_t* pos)
{
    prefetch_transposition_key(t, pos->hash);
}

void prefetch_transposition_key(const transposition_table_t* t, uint64_t key)
{
    if (t->layout == TABLE_COMPACT) prefetch_bucket<compact_layout_t>(t, key);
    else prefetch_bucket<wide_layout_t>(t, key);
}

void put_transposition(transposition_table_t* t, const position_t* pos, move_t move, int depth, int score,
                       score_type_t score_type, bool keep_move)
{
    store(t, pos->hash, move, depth, score, score_type, keep_move);
}

namespace {

void put_line_from(transposition_table_t* t, position_t* pos, const move_t* line, int depth, int score, int ply)
{
    if (!line[0]) return;
    // Each position's score is stored from its own side to move's point of view.
    store(t, pos->hash, line[0], depth, score_to_table(score, ply), SCORE_EXACT);
    undo_record_t undo;
    do_move(pos, line[0], &undo);
    put_line_from(t, pos, line + 1, depth - 1, -score, ply + 1);
    undo_move(pos, line[0], &undo);
}

} // namespace

void put_transposition_line(transposition_table_t* t, position_t* pos, const move_t* line, int depth, int score)
{
    put_line_from(t, pos, line, depth, score, 0);
}

int transposition_permille_full(const transposition_table_t* t)
{
    int slots = t->buckets * TT_BUCKET_SIZE;
    int sample = slots < HASHFULL_SAMPLE ? slots : HASHFULL_SAMPLE;
    int current = t->layout == TABLE_COMPACT ? current_in_sample<compact_layout_t>(t, sample)
                                             : current_in_sample<wide_layout_t>(t, sample);
    return current * 1000 / sample;
}

namespace {

double percent(int32_t part, int32_t whole)
{
    if (whole == 0) return 0.0;
    return (double)((float)part / (float)whole) * 100.0;
}

} // namespace

void format_transposition_stats(const transposition_table_t* t, char* text)
{
    hash_stats_t s = transposition_stats(t);
    int slots = t->buckets * TT_BUCKET_SIZE;
    std::snprintf(text, TT_STATS_TEXT_SIZE,
                  "info string hash entries %d filled: %d (%.2f%%) evictions: %d hits: %d (%.2f%%) misses: %d (%.2f%%)"
                  " alpha: %d beta: %d exact: %d\n",
                  t->buckets, s.filled, percent(s.filled, slots), s.evictions, s.hits, percent(s.hits, s.hits + s.misses),
                  s.misses, percent(s.misses, s.misses + s.hits), s.alpha, s.beta, s.exact);
}

void use_transposition_counters(int thread_index)
{
    MV_ASSERT(thread_index >= 0 && thread_index < MAX_TABLE_USERS);
    counter_index = thread_index;
}

hash_stats_t transposition_stats(const transposition_table_t* t)
{
    uint32_t sums[7] = {};
    for (const table_counters_t& c : t->counters) {
        const std::atomic<int32_t>* fields[7] = { &c.misses, &c.hits, &c.filled, &c.alpha, &c.beta, &c.exact, &c.evictions };
        for (int k = 0; k < 7; ++k) sums[k] += (uint32_t)fields[k]->load(RELAXED);
    }
    return hash_stats_t{ (int32_t)sums[0], (int32_t)sums[1], (int32_t)sums[2], (int32_t)sums[3],
                         (int32_t)sums[4], (int32_t)sums[5], (int32_t)sums[6] };
}

int     transposition_bucket_count(const transposition_table_t* t) { return t->buckets; }
int64_t transposition_table_bytes(const transposition_table_t* t)  { return t->bytes; }
int     transposition_generation(const transposition_table_t* t)   { return t->generation.load(RELAXED); }
