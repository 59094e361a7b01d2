#include "frontend/uci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "frontend/stdin_ready.h"

namespace {

constexpr size_t READ_CHUNK = 4096;

bool quit_seen = false;            // "quit" or end of input met during a search
bool infinite_search_running = false;   // a UCI "go infinite" search is under way

bool begins_with(const std::string& line, const char* word)
{
    size_t n = std::strlen(word);
    return line.size() >= n && strncasecmp(line.c_str(), word, n) == 0;
}

// What a line read during a search does: true when it asks the search to end.
bool react_to_search_line(root_data_t* root, const std::string& line, bool at_end)
{
    if (at_end || begins_with(line, "quit")) {
        quit_seen = true;
        root->engine_status = ENGINE_ABORTED;
        return true;
    }
    if (begins_with(line, "stop")) {
        root->engine_status = ENGINE_ABORTED;
        return true;
    }
    if (begins_with(line, "isready")) {
        std::printf("readyok\n");
        return false;
    }
    if (begins_with(line, "ponderhit")) return false;   // recognised; nothing to change
    return false;                                       // swallowed
}

} // namespace

bool read_input_line(std::string* line)
{
    line->clear();
    char chunk[READ_CHUNK];
    while (std::fgets(chunk, sizeof(chunk), stdin)) {
        size_t n = std::strlen(chunk);
        if (n && chunk[n - 1] == '\n') {
            line->append(chunk, n - 1);
            return true;
        }
        line->append(chunk, n);
    }
    // End of input: a last line without its newline still counts.
    return !line->empty();
}

bool uci_quit_requested() { return quit_seen; }

void uci_check_input(root_data_t* root)
{
    if (!stdin_has_input()) return;
    std::string line;
    bool got = read_input_line(&line);
    react_to_search_line(root, line, !got);
}

void uci_wait_for_stop_if_infinite(root_data_t* root)
{
    if (!infinite_search_running) return;
    infinite_search_running = false;
    if (root->engine_status == ENGINE_ABORTED) return;
    std::string line;
    for (;;) {
        bool got = read_input_line(&line);
        if (react_to_search_line(root, line, !got)) return;
    }
}

// TODO: the protocol loop arrives with the UCI front end.
void handle_uci(position_t*, char*) { uci_main(); }
void uci_main() { std::exit(0); }
