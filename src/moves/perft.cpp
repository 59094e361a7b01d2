/*
 * Counts the leaves of the legal move tree to a fixed depth and compares such counts with the
 * expected ones of a suite file. full_search does the recursive counting; divide calls it for each
 * root move to print that move's share, perft wraps either of them in a timer and table
 * statistics, and perft_testsuite runs it over many positions. They share one transposition table
 * whose score field holds counts, so perft and perft_testsuite switch it to the wide layout and
 * empty it before and after counting. A direct caller of full_search or divide must prepare the
 * table the same way.
 */
#include "moves/perft.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/assertions.h"
#include "board/text.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/timer.h"
#include "search/trans_table.h"

namespace {

// The buffer has to hold a whole suite line: fgets takes at most 4095 characters of it and adds
// the NUL.
constexpr int SUITE_LINE_SIZE = 4096;
constexpr int MAX_SUITE_DEPTH = 64;   // a deeper count from a file would never finish and would exhaust the stack

// Stores a subtree's count as an exact score under the position and its remaining depth.
// 2147483647 is the largest count kept, since one more would not fit the int; a larger subtree is
// walked again when met again, helped by whatever smaller counts below it are stored.
void cache_count(transposition_table_t* table, const position_t* pos, int depth, uint64_t count)
{
    MV_HOT_ASSERT(transposition_layout(table) == TABLE_WIDE);   // the compact layout's scores cannot hold counts
    if (count <= (uint64_t)INT32_MAX) put_transposition(table, pos, NO_MOVE, depth, (int)count, SCORE_EXACT);
}

} // namespace

// Returns the leaves exactly `depth` plies below pos and leaves pos as it was. From the starting
// position depth 1 gives 20, and depth 2 adds up 20 replies to each of the 20 moves, 400.
uint64_t full_search(transposition_table_t* table, position_t* pos, int depth, uint64_t* transpositions)
{
    if (depth <= 0) return 1;
    trans_entry_t entry;
    // The depths must be equal. A game search can use a deeper entry, but here another depth means
    // the count of another tree.
    if (get_transposition(table, pos, &entry) && entry.depth == depth) {
        ++*transpositions;
        return (uint64_t)(uint32_t)entry.score;
    }
    if (depth == 1) {
        int count = count_legal_moves(pos);
        cache_count(table, pos, 1, (uint64_t)count);
        return (uint64_t)count;
    }
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    // Without a legal move the loop does not run and the total stays 0, so a line that ends early
    // in mate or stalemate adds no leaves.
    uint64_t total = 0;
    // One record serves all the siblings, because each move is taken back before the next is made.
    undo_record_t undo;
    // Each child's table entry is fetched while the child before it is counted.
    if (moves[0]) prefetch_transposition_key(table, key_after_move(pos, moves[0]));
    for (move_t* move = moves; *move; ++move) {
        if (move[1]) prefetch_transposition_key(table, key_after_move(pos, move[1]));
        do_move(pos, *move, &undo);
        total += full_search(table, pos, depth - 1, transpositions);
        undo_move(pos, *move, &undo);
    }
    cache_count(table, pos, depth, total);
    return total;
}

// Splits the count by root move. The root itself is not looked up, so each legal move gets its own
// line; at depth 1 each child is a leaf and prints 1.
uint64_t divide(transposition_table_t* table, position_t* pos, int depth, uint64_t* transpositions)
{
    // This entry cannot answer a count: full_search returns at depth 0 before it probes, and
    // deeper counts need an equal depth.
    put_transposition(table, pos, NO_MOVE, 0, 0, SCORE_EXACT);
    move_t moves[MAX_MOVES];
    int count = generate_legal_moves(pos, moves);
    uint64_t total = 0;
    undo_record_t undo;
    char text[MOVE_TEXT_SIZE];
    for (move_t* move = moves; *move; ++move) {
        // The counter runs on across the root moves, so the difference is this move's share: 12
        // before and 15 after prints 3.
        uint64_t before = *transpositions;
        do_move(pos, *move, &undo);
        uint64_t nodes = full_search(table, pos, depth - 1, transpositions);
        undo_move(pos, *move, &undo);
        move_to_coord_str(*move, text);
        std::printf("%s: %8" PRIu64 " %8" PRIu64 "\n", text, nodes, *transpositions - before);
        total += nodes;
    }
    // No newline here: perft ends the line with the elapsed time.
    std::printf("%d moves, %" PRIu64 " nodes, %" PRIu64 " transpositions", count, total, *transpositions);
    return total;
}

uint64_t perft(transposition_table_t* table, position_t* pos, int depth, bool use_divide)
{
    uint64_t transpositions = 0;
    // The layout stays wide on return; deepening_search sets the one it needs when it begins.
    use_transposition_layout(table, TABLE_WIDE);   // counts need its 32-bit scores
    clear_transposition_table(table);
    stopwatch_t timer;
    init_timer(&timer);
    start_timer(&timer);
    uint64_t total;
    if (use_divide) {
        total = divide(table, pos, depth, &transpositions);
    } else {
        total = full_search(table, pos, depth, &transpositions);
        std::printf("%" PRIu64 " nodes, %" PRIu64 " transpositions", total, transpositions);
    }
    stop_timer(&timer);
    std::printf(", elapsed time %d ms\n", elapsed_time(&timer));
    char stats[TT_STATS_TEXT_SIZE];
    format_transposition_stats(table, stats);
    std::fputs(stats, stdout);
    // The table now holds leaf counts where a search expects scores; a search
    // after this count must not read them, so the counts go once reported.
    clear_transposition_table(table);
    return total;
}

// Reads one test a line, a position followed by entries such as ";D1 20 ;D2 400", and passes a
// line only when each of its entries was counted and matched.
void perft_testsuite(transposition_table_t* table, const char* filename)
{
    stopwatch_t timer;
    init_timer(&timer);
    FILE* file = open_text_file(filename);
    if (!file) {
        std::printf("Couldn't open perft test file %s: %s\n", filename, std::strerror(errno));
        return;
    }
    // Entries a search stored would be taken for counts: start from an empty table.
    use_transposition_layout(table, TABLE_WIDE);
    clear_transposition_table(table);
    char line[SUITE_LINE_SIZE];
    int tests = 0, passed = 0;
    position_t pos;   // the suite's own position; the console's is untouched
    while (std::fgets(line, sizeof(line), file)) {
        ++tests;
        char* entries = std::strchr(line, ';');
        if (!entries) {
            line[std::strcspn(line, "\r\n")] = '\0';
            std::printf("Test %d: %s\n\tskipped: no depth entries\n", tests, line);
            continue;
        }
        *entries++ = '\0';
        std::printf("Test %d: %s\n", tests, line);
        if (!load_playable_position(&pos, line, nullptr)) {
            std::printf("\tskipped: the position was refused\n");
            // The line is already in `tests`, so a skipped one lowers the passed ratio.
            continue;
        }
        bool failed = false;
        // Each step goes just past the next semicolon. With "D1 20 ;D2 400" sscanf reads 1 and 20
        // and ignores the rest, then entry points at "D2 400", and then no semicolon is left and
        // the loop ends.
        for (char* entry = entries; entry; entry = std::strchr(entry, ';') ? std::strchr(entry, ';') + 1 : nullptr) {
            int depth;
            uint64_t expected;
            if (std::sscanf(entry, "D%d %" SCNu64, &depth, &expected) != 2) {
                std::printf("\tskipped entry: %.*s\n", (int)std::strcspn(entry, ";\r\n"), entry);
                failed = true;
                continue;
            }
            if (depth > MAX_SUITE_DEPTH) {
                std::printf("\tskipped entry: depth %d is above %d\n", depth, MAX_SUITE_DEPTH);
                failed = true;
                continue;
            }
            if (depth < 1) {
                std::printf("\tskipped entry: depth %d is below 1\n", depth);
                failed = true;
                continue;
            }
            start_timer(&timer);
            uint64_t transpositions = 0;   // not reported by the suite
            // The table is kept between entries and positions: a count depends only on position
            // and depth, so earlier ones can be reused.
            uint64_t count = full_search(table, &pos, depth, &transpositions);
            int millis = stop_timer(&timer);
            std::printf("\tDepth %d: %15" PRIu64, depth, count);
            if (count == expected) {
                std::printf(" -- SUCCESS");
            } else {
                std::printf(" expected %15" PRIu64 " -- FAIL", expected);
                failed = true;
            }
            std::printf(" / %.2fs\n", millis * 0.001);
        }
        if (!failed) ++passed;
    }
    std::fclose(file);
    clear_transposition_table(table);   // leaf counts are no scores for a later search
    std::printf("Tests completed. %d/%d tests passed in %.2fs.\n", passed, tests, elapsed_time(&timer) * 0.001);
}
