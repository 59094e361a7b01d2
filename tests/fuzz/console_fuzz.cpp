// Fuzz target: whole console command lines.
//
// The input is split into lines, each handed to the console as the console
// loop would (a line too long for the console is refused there, so it is
// skipped here). The console position starts from the start position for
// every input and carries over from line to line, so moves and "setboard"
// lead the later commands into new positions. After every line the console
// position must still be a consistent record.
//
// Lines are made safe to run in-process first, keeping the command word as
// typed: "quit" and "uci" (which end the process or never return) are
// skipped; the file commands "perftsuite" and "epd" get their argument moved
// under a folder that does not exist, so their argument handling runs but no
// file is opened; "search" depths outside 1..3 become 2, perft and divide
// depths above 2 become 2 and "bench" runs at depth 1, so that every input
// runs quickly. A fixed number of searches (and benches) per input keeps the
// slowest inputs bounded too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/text.h"
#include "frontend/console.h"
#include "fuzz_support.h"

namespace {

constexpr int MAX_SEARCH_DEPTH_RUN = 3;
constexpr int MAX_PERFT_DEPTH_RUN  = 2;
constexpr int MAX_SEARCHES         = 4;
constexpr const char* MISSING_FOLDER = "/nonexistent-moorvantle-fuzz/";

// The console's command words in its order of matching (first match wins).
const char* const commands[] = {
    "perftsuite", "setboard", "showfen", "divide", "search", "moves", "perft",
    "print", "eval", "undo", "quit", "uci", "see", "epd", "bench", "datagen",
};

// The command word the console will match the line to, or nullptr for a move.
const char* command_of(const char* line)
{
    line = skip_space(line);
    for (const char* command : commands)
        if (begins_with(line, command)) return command;
    return nullptr;
}

// The line made safe to run, or false when it must be skipped.
bool make_safe(const std::string& line, std::string* safe, int* searches)
{
    *safe = line;
    const char* command = command_of(line.c_str());
    if (!command) return true;
    size_t args = (size_t)(skip_space(line.c_str()) - line.c_str()) + std::strlen(command);
    std::string word = line.substr(0, args);
    const char* rest = line.c_str() + args;

    // datagen plays whole games and writes files: the end-to-end tests drive it.
    if (!std::strcmp(command, "quit") || !std::strcmp(command, "uci") || !std::strcmp(command, "datagen")) return false;
    if (!std::strcmp(command, "perftsuite") || !std::strcmp(command, "epd")) {
        *safe = word + " " + MISSING_FOLDER + skip_space(rest);
        return true;
    }
    if (!std::strcmp(command, "bench")) {
        if (++*searches > MAX_SEARCHES) return false;
        *safe = word + fuzz::quick_bench_arguments(rest);
        return true;
    }
    int depth = 0;
    bool has_depth = compat::read_clamped_int(rest, &depth);
    if (!std::strcmp(command, "search")) {
        if (++*searches > MAX_SEARCHES) return false;
        if (!has_depth || depth < 1 || depth > MAX_SEARCH_DEPTH_RUN) *safe = word + " 2";
        return true;
    }
    if (!std::strcmp(command, "perft") || !std::strcmp(command, "divide")) {
        if (has_depth && depth > MAX_PERFT_DEPTH_RUN) *safe = word + " 2";
        return true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static position_t console_position;
    fuzz::reset_engine_state();
    set_position(&console_position, START_FEN);
    std::string text = fuzz::input_text(data, size);
    int searches = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        std::string safe;
        if (line.size() >= (size_t)CONSOLE_LINE_SIZE || !make_safe(line, &safe, &searches)) continue;
        // A buffer of exactly the line's size, so that a read past its end is caught.
        std::unique_ptr<char[]> buffer(new char[safe.size() + 1]);
        std::memcpy(buffer.get(), safe.c_str(), safe.size() + 1);
        handle_console(&test_engine(), &console_position, buffer.get());
        fuzz::check_consistent(&console_position, ("after the line " + safe).c_str());
    }
    return 0;
}
