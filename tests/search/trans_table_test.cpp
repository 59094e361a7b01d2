// The transposition table, in both layouts: sizing, the statistics line,
// probing, replacement by age and depth, in-place updates, storing a line of
// moves, and threads writing one bucket never reading a torn entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "board/record_check.h"
#include "frontend/output.h"
#include "search/search_fixture.h"
#include "search/trans_table.h"

namespace {

constexpr int64_t DEFAULT_BYTES = 32 * 1048576;

// Each test starts from a small, empty table of 8 buckets (wide) or 16
// (compact) in generation 0 and leaves the default table behind, wide, for
// the tests that follow.
class TransTable : public testing::TestWithParam<table_layout_t> {
protected:
    void SetUp() override
    {
        init_transposition_table(&test_engine().table, 1024);
        use_transposition_layout(&test_engine().table, GetParam());
        pos_ = new position_t;
        load(pos_, START_FEN);
    }
    void TearDown() override
    {
        use_transposition_layout(&test_engine().table, TABLE_WIDE);
        init_transposition_table(&test_engine().table, DEFAULT_BYTES);
        delete pos_;
    }
    bool compact() const { return GetParam() == TABLE_COMPACT; }
    int  buckets_per_kib() const { return compact() ? 16 : 8; }
    // Keys that all fall into bucket 3 of the 1024-byte table.
    uint64_t bucket3(uint64_t n) const { return n << (compact() ? 4 : 3) | 3; }
    // The statistics line's start for a table of `buckets` with `filled` slots in use.
    static std::string entries_text(int buckets, int filled)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "info string hash entries %d filled: %d (%.2f%%) ", buckets, filled,
                      100.0 * filled / (buckets * TT_BUCKET_SIZE));
        return text;
    }
    // A record whose key is `key`; only the key is read by probe and store.
    position_t* at(uint64_t key)
    {
        pos_->hash = key;
        return pos_;
    }
    std::string stats() { return printed_by([] { print_transposition_stats(&test_engine().table); }); }

    position_t* pos_ = nullptr;
};

TEST_P(TransTable, SizedToThePowerOfTwoWithinTheBudget)
{
    struct { int64_t bytes; int wide_buckets; } const cases[] = {
        { 1024, 8 }, { 1025, 8 }, { 2047, 8 }, { 2048, 16 }, { 1048576, 8192 }, { DEFAULT_BYTES, 262144 },
    };
    int per_wide_bucket = compact() ? 2 : 1;   // a compact bucket takes half the bytes
    for (const auto& c : cases) {
        init_transposition_table(&test_engine().table, c.bytes);
        EXPECT_EQ(transposition_bucket_count(&test_engine().table), c.wide_buckets * per_wide_bucket) << c.bytes;
        EXPECT_EQ(transposition_table_bytes(&test_engine().table), (int64_t)c.wide_buckets * 128) << c.bytes;
        EXPECT_EQ(transposition_generation(&test_engine().table), 0);
        EXPECT_EQ(transposition_layout(&test_engine().table), GetParam());
    }
    EXPECT_EQ(stats(), entries_text(262144 * per_wide_bucket, 0) + "evictions: 0 hits: 0 (0.00%) misses: 0 "
                       "(0.00%) alpha: 0 beta: 0 exact: 0\n");
    EXPECT_EQ(sizeof(trans_entry_t) * TT_BUCKET_SIZE, 128u);
}

TEST_P(TransTable, ProbeFindsWhatWasStoredAndCounts)
{
    EXPECT_EQ(probe_table(at(bucket3(1))), nullptr);
    put_transposition(&test_engine().table, at(bucket3(1)), 0x1234, 5, -77, SCORE_LOWERBOUND);
    const trans_entry_t* entry = probe_table(at(bucket3(1)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, bucket3(1));
    EXPECT_EQ(entry->move, 0x1234u);
    EXPECT_EQ(entry->depth, 5);
    EXPECT_EQ(entry->score, -77);
    EXPECT_EQ(entry->score_type, SCORE_LOWERBOUND);
    EXPECT_EQ(probe_table(at(bucket3(2))), nullptr);
    EXPECT_EQ(probe_table(at(0)), nullptr);   // an empty slot's key matches nothing
    EXPECT_EQ(stats(), entries_text(buckets_per_kib(), 1) + "evictions: 0 hits: 1 (25.00%) misses: 3 "
                       "(75.00%) alpha: 0 beta: 1 exact: 0\n");
}

TEST_P(TransTable, UpdatesInPlaceEvenWithASmallerDepth)
{
    put_transposition(&test_engine().table, at(bucket3(1)), 1, 9, 10, SCORE_UPPERBOUND);
    put_transposition(&test_engine().table, at(bucket3(1)), 2, 3, 20, SCORE_EXACT);
    const trans_entry_t* entry = probe_table(at(bucket3(1)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->move, 2u);
    EXPECT_EQ(entry->depth, 3);
    EXPECT_EQ(entry->score, 20);
    EXPECT_EQ(entry->score_type, SCORE_EXACT);
    // One count moved from alpha to exact; filled counts the slot once.
    const hash_stats_t& s = transposition_stats(&test_engine().table);
    EXPECT_EQ(s.alpha, 0);
    EXPECT_EQ(s.exact, 1);
    EXPECT_EQ(s.filled, 1);
    EXPECT_EQ(s.evictions, 0);
}

// A fail-low has no move to store: without keep_move it erases the entry's
// move (the classic table's rule), with it the best move found before stays.
TEST_P(TransTable, AStoreWithoutAMoveKeepsTheOldMoveOnlyWhenAsked)
{
    put_transposition(&test_engine().table, at(bucket3(1)), 0x1234, 6, 10, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(1)), NO_MOVE, 7, -5, SCORE_UPPERBOUND, true);
    const trans_entry_t* kept = probe_table(at(bucket3(1)));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->move, 0x1234u);
    EXPECT_EQ(kept->depth, 7);
    EXPECT_EQ(kept->score, -5);
    EXPECT_EQ(kept->score_type, SCORE_UPPERBOUND);
    put_transposition(&test_engine().table, at(bucket3(1)), 0x4321, 8, 3, SCORE_EXACT, true);   // a new move still replaces it
    EXPECT_EQ(probe_table(at(bucket3(1)))->move, 0x4321u);
    put_transposition(&test_engine().table, at(bucket3(1)), NO_MOVE, 8, 3, SCORE_UPPERBOUND);
    EXPECT_EQ(probe_table(at(bucket3(1)))->move, NO_MOVE);
}

TEST_P(TransTable, FullBucketLosesItsShallowestEntryFirstOneOnTies)
{
    const int depths[4] = { 6, 2, 9, 2 };
    for (int i = 0; i < 4; ++i) put_transposition(&test_engine().table, at(bucket3(i + 1)), 0, depths[i], i, SCORE_EXACT);
    for (int i = 0; i < 4; ++i) ASSERT_NE(probe_table(at(bucket3(i + 1))), nullptr);
    put_transposition(&test_engine().table, at(bucket3(10)), 0, 4, 0, SCORE_EXACT);
    EXPECT_EQ(probe_table(at(bucket3(2))), nullptr);   // the first of the two shallowest
    EXPECT_NE(probe_table(at(bucket3(4))), nullptr);
    EXPECT_NE(probe_table(at(bucket3(10))), nullptr);
    put_transposition(&test_engine().table, at(bucket3(11)), 0, 1, 0, SCORE_EXACT);
    EXPECT_EQ(probe_table(at(bucket3(4))), nullptr);
    EXPECT_EQ(transposition_stats(&test_engine().table).evictions, 2);
    EXPECT_EQ(transposition_stats(&test_engine().table).filled, 4);
    // Other buckets are untouched.
    put_transposition(&test_engine().table, at(5), 0, 1, 0, SCORE_EXACT);
    EXPECT_NE(probe_table(at(bucket3(1))), nullptr);
}

TEST_P(TransTable, OlderGenerationsGoFirstAndFilledCountsOccupiedSlots)
{
    put_transposition(&test_engine().table, at(bucket3(1)), 0, 1, 0, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(2)), 0, 50, 0, SCORE_EXACT);   // deep, but from the previous search
    increment_transposition_age(&test_engine().table);
    EXPECT_EQ(transposition_generation(&test_engine().table), 1);
    put_transposition(&test_engine().table, at(bucket3(3)), 0, 1, 0, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(4)), 0, 1, 0, SCORE_EXACT);
    // A probe refreshes bucket3(1): it is no longer stale.
    ASSERT_NE(probe_table(at(bucket3(1))), nullptr);
    EXPECT_EQ(probe_table(at(bucket3(1)))->age, 1);
    put_transposition(&test_engine().table, at(bucket3(5)), 0, 30, 0, SCORE_EXACT);
    EXPECT_EQ(probe_table(at(bucket3(2))), nullptr);
    EXPECT_NE(probe_table(at(bucket3(1))), nullptr);
    // The stale entry's slot was already counted: four slots, four entries.
    EXPECT_EQ(transposition_stats(&test_engine().table).filled, 4);
    EXPECT_EQ(transposition_stats(&test_engine().table).evictions, 0);
    EXPECT_EQ(transposition_stats(&test_engine().table).exact, 4);
}

TEST_P(TransTable, AgesWrapAfterEightSearches)
{
    put_transposition(&test_engine().table, at(bucket3(1)), 0, 1, 0, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(2)), 0, 2, 0, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(3)), 0, 3, 0, SCORE_EXACT);
    put_transposition(&test_engine().table, at(bucket3(4)), 0, 4, 0, SCORE_EXACT);
    for (int i = 0; i < 8; ++i) increment_transposition_age(&test_engine().table);
    EXPECT_EQ(transposition_generation(&test_engine().table), 0);
    // Eight searches later the entries weigh as current ones: the shallowest goes, as an eviction.
    put_transposition(&test_engine().table, at(bucket3(5)), 0, 9, 0, SCORE_EXACT);
    EXPECT_EQ(probe_table(at(bucket3(1))), nullptr);
    EXPECT_EQ(transposition_stats(&test_engine().table).evictions, 1);
    set_transposition_age(&test_engine().table, 7);
    EXPECT_EQ(transposition_generation(&test_engine().table), 7);
    increment_transposition_age(&test_engine().table);
    EXPECT_EQ(transposition_generation(&test_engine().table), 0);
}

// However many stores a long game makes, the statistics never show more
// entries than slots, and the kinds add up to the entries.
TEST_P(TransTable, FilledNeverPassesTheTableSize)
{
    for (int search = 0; search < 12; ++search) {
        for (uint64_t n = 1; n <= 100; ++n)
            put_transposition(&test_engine().table, at(n * 977 + (uint64_t)search * 100003), 0, (int)(n % 7), 0,
                              (score_type_t)(n % 3));
        increment_transposition_age(&test_engine().table);
    }
    int slots = buckets_per_kib() * TT_BUCKET_SIZE;
    const hash_stats_t& s = transposition_stats(&test_engine().table);
    EXPECT_EQ(s.filled, slots);
    EXPECT_EQ(s.alpha + s.beta + s.exact, slots);
    EXPECT_EQ(stats().rfind(entries_text(buckets_per_kib(), slots), 0), 0u) << stats();
}

TEST_P(TransTable, HashfullCountsThisGenerationsEntriesInASample)
{
    init_transposition_table(&test_engine().table, 1048576);   // 32768 or 65536 slots: the first 1000 are sampled
    EXPECT_EQ(transposition_permille_full(&test_engine().table), 0);
    for (uint64_t key = 1; key <= 125; ++key) put_transposition(&test_engine().table, at(key), 0, 1, 0, SCORE_EXACT);   // buckets 1..125
    put_transposition(&test_engine().table, at(5000), 0, 1, 0, SCORE_EXACT);   // beyond the sample
    EXPECT_EQ(transposition_permille_full(&test_engine().table), 125);
    increment_transposition_age(&test_engine().table);
    EXPECT_EQ(transposition_permille_full(&test_engine().table), 0);           // last search's entries are not counted
    init_transposition_table(&test_engine().table, 1024);                        // a table smaller than the sample
    for (uint64_t key = 1; key <= 4; ++key) put_transposition(&test_engine().table, at(key), 0, 1, 0, SCORE_EXACT);
    EXPECT_EQ(transposition_permille_full(&test_engine().table), 4 * 1000 / (buckets_per_kib() * TT_BUCKET_SIZE));
}

TEST_P(TransTable, ClearEmptiesEntriesAndCountersButKeepsTheAge)
{
    put_transposition(&test_engine().table, at(bucket3(1)), 0, 1, 0, SCORE_EXACT);
    increment_transposition_age(&test_engine().table);
    clear_transposition_table(&test_engine().table);
    EXPECT_EQ(transposition_generation(&test_engine().table), 1);
    EXPECT_EQ(stats(), entries_text(buckets_per_kib(), 0) + "evictions: 0 hits: 0 (0.00%) misses: 0 "
                       "(0.00%) alpha: 0 beta: 0 exact: 0\n");
    EXPECT_EQ(probe_table(at(bucket3(1))), nullptr);
}

TEST_P(TransTable, StoringALineLeavesThePositionAndOneEntryPerMove)
{
    init_transposition_table(&test_engine().table, 1048576);
    position_t before;
    copy_position(&before, pos_);
    move_t empty[] = { NO_MOVE };
    put_transposition_line(&test_engine().table, pos_, empty, 3, 50);
    EXPECT_EQ(transposition_stats(&test_engine().table).filled, 0);

    const char* texts[] = { "e2e4", "e7e5", "g1f3", "b8c6" };
    move_t line[5] = {};
    std::vector<uint64_t> keys;
    undo_record_t undo[4];
    for (int i = 0; i < 4; ++i) {
        keys.push_back(pos_->hash);
        line[i] = find_move(pos_, texts[i]);
        do_move(pos_, line[i], &undo[i]);
    }
    for (int i = 3; i >= 0; --i) undo_move(pos_, line[i], &undo[i]);

    put_transposition_line(&test_engine().table, pos_, line, 2, 50);
    expect_same_record(pos_, &before, true);
    EXPECT_EQ(transposition_stats(&test_engine().table).filled, 4);
    EXPECT_EQ(transposition_stats(&test_engine().table).exact, 4);
    position_t probe;
    copy_position(&probe, pos_);
    for (int i = 0; i < 4; ++i) {
        probe.hash = keys[i];
        const trans_entry_t* entry = probe_table(&probe);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->move, line[i]);
        EXPECT_EQ(entry->score_type, SCORE_EXACT);
        // Each score from its own side to move's view; depth falls by one a ply, never below 0.
        EXPECT_EQ(entry->score, i % 2 ? -50 : 50) << i;
        EXPECT_EQ(entry->depth, i < 2 ? 2 - i : 0) << i;
    }
}

// The scores a search stores, mates and the window's bounds included, come
// back as stored in either layout, and so do deep and negative depths (as the
// layout can hold them).
TEST_P(TransTable, ScoresAndDepthsAtTheirLimitsComeBack)
{
    struct { int score; int depth; int depth_read; } const cases[] = {
        { 32768, 1, 1 }, { -32768, 2, 2 }, { 32767, 3, 3 }, { -32767, 64, 64 }, { 0, 0, 0 }, { -1, -3, 0 },
        { 1, 255, 255 }, { 12345, 300, 300 },
    };
    for (const auto& c : cases) {
        put_transposition(&test_engine().table, at(bucket3(1)), 0x5a5a, c.depth, c.score, SCORE_LOWERBOUND);
        const trans_entry_t* entry = probe_table(at(bucket3(1)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->score, c.score);
        EXPECT_EQ(entry->depth, compact() && c.depth_read > 255 ? 255 : c.depth_read) << c.depth;
        EXPECT_EQ(entry->move, 0x5a5au);
    }
}

// Threads storing different keys into one bucket as fast as they can, while
// others probe it: every entry a probe finds holds what was stored with its
// key, never the words of two stores mixed.
TEST_P(TransTable, ThreadsWritingOneBucketNeverReadATornEntry)
{
    constexpr int WRITERS = 3, READERS = 2, KEYS = 12, ROUNDS = 200000;
    auto move_of = [](uint64_t key) { return (move_t)(key * 2654435761u & 0x3FFFFFFF); };
    auto score_of = [](uint64_t key) { return (int)(key % 60000) - 30000; };
    auto depth_of = [](uint64_t key) { return (int)(key % 200); };
    auto type_of = [](uint64_t key) { return (score_type_t)(key % 3); };
    std::atomic<int> hits{ 0 }, torn{ 0 }, writers_left{ WRITERS };
    std::vector<std::thread> threads;
    for (int t = 0; t < WRITERS + READERS; ++t)
        threads.emplace_back([&, t] {
            use_transposition_counters(1 + t);
            position_t* pos = new position_t;
            copy_position(pos, pos_);
            // Readers read on until every writer is done, so that reads and
            // writes overlap however the threads are scheduled.
            for (int round = 0; round < ROUNDS || (t >= WRITERS && writers_left.load() > 0); ++round) {
                uint64_t key = bucket3((uint64_t)((round * 7 + t) % KEYS + 1) * 0x9E3779B97F4A7C15ull);
                pos->hash = key;
                if (t < WRITERS) {
                    put_transposition(&test_engine().table, pos, move_of(key), depth_of(key), score_of(key), type_of(key), round % 2);
                } else if (trans_entry_t entry; get_transposition(&test_engine().table, pos, &entry)) {
                    ++hits;
                    if (entry.move != move_of(key) || entry.score != score_of(key) || entry.depth != depth_of(key)
                        || entry.score_type != type_of(key))
                        ++torn;
                }
            }
            if (t < WRITERS) --writers_left;
            delete pos;
            use_transposition_counters(0);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// A change of layout leaves no entry of the other one readable.
TEST(TransTableLayout, AChangeOfLayoutEmptiesTheTable)
{
    init_transposition_table(&test_engine().table, 1024);
    position_t pos;
    load(&pos, START_FEN);
    for (table_layout_t first : { TABLE_WIDE, TABLE_COMPACT }) {
        table_layout_t other = first == TABLE_WIDE ? TABLE_COMPACT : TABLE_WIDE;
        use_transposition_layout(&test_engine().table, first);
        put_transposition(&test_engine().table, &pos, 0x1234, 5, 77, SCORE_EXACT);
        ASSERT_NE(probe_table(&pos), nullptr);
        use_transposition_layout(&test_engine().table, first);   // the same layout: the entry stays
        ASSERT_NE(probe_table(&pos), nullptr);
        use_transposition_layout(&test_engine().table, other);
        EXPECT_EQ(transposition_layout(&test_engine().table), other);
        EXPECT_EQ(probe_table(&pos), nullptr);
        EXPECT_EQ(transposition_stats(&test_engine().table).filled, 0);
        use_transposition_layout(&test_engine().table, first);
        EXPECT_EQ(probe_table(&pos), nullptr);
    }
    use_transposition_layout(&test_engine().table, TABLE_WIDE);
    init_transposition_table(&test_engine().table, DEFAULT_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TransTable, testing::Values(TABLE_WIDE, TABLE_COMPACT),
                         [](const testing::TestParamInfo<table_layout_t>& layout) {
                             return std::string(layout.param == TABLE_COMPACT ? "Compact" : "Wide");
                         });

} // namespace
