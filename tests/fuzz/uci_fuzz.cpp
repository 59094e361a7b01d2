// Fuzz target: UCI command lines, read as the UCI loop reads them.
//
// The input after its first byte is what a GUI sends. It reaches the engine
// through the line reader of standard input, over a source of this target's
// own that serves the input a few bytes at a time, so half lines, NUL bytes,
// line ends and lines that arrive while a search runs take the real paths: the
// search's poll reads them, acts on "stop", "isready" and "quit" and keeps the
// rest for after the search. The first byte sets how many bytes one read
// gives (1 to 16) and how often the source says input is waiting, so some
// searches see nothing until they end and others are stopped early. The loop
// is the UCI loop's: each line goes to uci_handle_line until "quit" or the
// end of the input. Nothing depends on the clock except where a line asks
// for a time limit.
//
// Lines are made safe to run first: "go" gets a depth of 1 to 3 appended, so
// it always ends (the last depth named counts), "bench" runs at depth 1, and
// the numbers of "setoption" lines are capped (and "setoption name Search
// value Enhanced" runs the rest of the input with the enhanced search) so that the hash table stays
// small and a search has at most that many threads (each input starts with
// one, the default, so that it runs alone as it ran among others). After every
// line the position record must be consistent, and after a "go" the best move
// must be a legal move of the root (one of "searchmoves" when they were given)
// and its score within the mate range, or no move at a root without one.
// "datagen" and "genfens" lines are skipped.
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "board/assertions.h"
#include "board/text.h"
#include "frontend/search_input.h"
#include "frontend/uci.h"
#include "fuzz_support.h"
#include "search/search.h"
#include "search/search_data.h"
#include "search/threads.h"

namespace {

constexpr int MAX_SETOPTION_NUMBER = 64;   // MiB for "Hash": small tables clear quickly
constexpr int MAX_LINES            = 64;   // lines run per input, so that no input runs long

struct fuzz_source_state_t {
    const uint8_t* data;
    size_t         size;
    size_t         offset;
    int            chunk;          // bytes one read hands out at most
    int            waiting_every;  // has_input says yes on every n-th call
    int            calls;
};

fuzz_source_state_t source_state;

bool fuzz_has_input()
{
    return ++source_state.calls % source_state.waiting_every == 0 || source_state.offset == source_state.size;
}

int fuzz_read(char* buffer, int capacity)
{
    size_t left = source_state.size - source_state.offset;
    size_t n = (size_t)(capacity < source_state.chunk ? capacity : source_state.chunk);
    if (n > left) n = left;
    std::memcpy(buffer, source_state.data + source_state.offset, n);
    source_state.offset += n;
    return (int)n;
}

// Every run of digits in a "setoption" line becomes at most the cap.
std::string cap_numbers(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size();) {
        if (!std::isdigit((unsigned char)line[i])) {
            out += line[i++];
            continue;
        }
        size_t end = i;
        long long value = 0;
        while (end < line.size() && std::isdigit((unsigned char)line[end])) {
            if (value <= MAX_SETOPTION_NUMBER) value = value * 10 + (line[end] - '0');
            ++end;
        }
        out += value > MAX_SETOPTION_NUMBER ? std::to_string(MAX_SETOPTION_NUMBER) : line.substr(i, end - i);
        i = end;
    }
    return out;
}

// The legal move best is one of the root moves the search was given.
void check_search_result(const std::string& line)
{
    position_t* pos = &test_engine().root_data.root_pos;
    std::string context = fuzz::fen_of(pos) + " after \"" + line + "\": bestmove " + fuzz::coord(test_engine().root_data.best_move)
                        + " score " + std::to_string(test_engine().root_data.best_score);
    move_t legal[MAX_MOVES];
    if (generate_legal_moves(pos, legal) == 0) {
        FUZZ_CHECK(test_engine().root_data.best_move == NO_MOVE, context);
        return;
    }
    FUZZ_CHECK(fuzz::contains(legal, test_engine().root_data.best_move), context + ": not a legal move");
    FUZZ_CHECK(fuzz::contains(test_engine().root_data.root_moves, test_engine().root_data.best_move), context + ": not one of the root moves");
    FUZZ_CHECK(test_engine().root_data.best_score >= -MATE_VALUE && test_engine().root_data.best_score <= MATE_VALUE,
               context + ": score outside the mate range");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    set_warning_prefix("info string ");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static search_options_t initial_options = test_engine().options;
    if (size < 1) return 0;
    source_state = { data + 1, size - 1, 0, 1 + (data[0] & 15), 1 + (data[0] >> 4), 0 };

    fuzz::reset_engine_state();
    if (transposition_table_bytes(&test_engine().table) != FUZZ_HASH_BYTES) init_transposition_table(&test_engine().table, FUZZ_HASH_BYTES);
    set_search_thread_count(&test_engine().threads, 1);   // a "Threads" line of the input before holds no more
    test_engine().options = test_engine().root_data.options = initial_options;
    set_position(&test_engine().root_data.root_pos, START_FEN);
    init_line_reader(standard_input(), line_source_t{ fuzz_has_input, fuzz_read });

    std::string line;
    for (int lines = 0; lines < MAX_LINES && read_input_line(&line); ++lines) {
        const char* text = skip_space(line.c_str());
        // datagen plays whole games and writes files, genfens searches for as
        // many positions as asked: the end-to-end tests drive both.
        if (begins_with(text, "datagen") || begins_with(text, "genfens")) continue;
        bool go = begins_with(text, "go");
        std::string safe = line;
        if (go) safe += " depth " + std::to_string(1 + line.size() % 3);
        else if (begins_with(text, "setoption")) safe = cap_numbers(line);
        else if (begins_with(text, "bench"))
            safe = std::string(text, skip_token(text)) + " " + fuzz::quick_bench_arguments(skip_space(skip_token(text)));
        bool more = uci_handle_line(&test_engine(), safe);
        fuzz::check_consistent(&test_engine().root_data.root_pos, "after a UCI line");
        if (go) check_search_result(safe);
        if (!more) break;
    }
    return 0;
}
