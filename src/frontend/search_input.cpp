#include "frontend/search_input.h"

#include <cstdio>

#include "board/text.h"
#include "frontend/input.h"
#include "frontend/output.h"

namespace {

search_input_rules_t rules = { false, true };
bool                 quit_pending = false;   // "quit" arrived during a search and waits in the input
bool                 search_held = false;    // a line that starts a search was held back during this one

// The search ends and may answer: a "go infinite" or "go ponder" no longer
// waits for anything.
void release_search(root_data_t* root)
{
    root->stop.store(true);
    root->stop_requested = true;
    root->ponder = false;
    root->infinite = false;
}

// The line runs a search that reads the input, in the front end the search
// was started from: "go" in the UCI loop; in the console "search" and "epd"
// (no command before them in the console's table takes such a line).
bool starts_search(const char* text)
{
    return rules.uci ? begins_with(text, "go") : begins_with(text, "search") || begins_with(text, "epd");
}

// What a line that arrives during a search, or while a finished search waits to
// be released, does: true when the wait is over. Lines are taken in order:
// once a line that starts a search is held back, a "stop" or "ponderhit" after
// it belongs to that search and waits behind it. "isready" is answered at once
// whatever waits, since it changes nothing, and "quit" always ends the search.
bool react_to_search_line(root_data_t* root, const std::string& line)
{
    const char* text = skip_space(line.c_str());
    if (begins_with(text, "isready")) {
        std::printf("readyok\n");
        return false;
    }
    if (begins_with(text, "quit")) {
        release_search(root);
        quit_pending = true;
        defer_line(standard_input(), line);
        return true;
    }
    if (!search_held && begins_with(text, "stop")) {
        release_search(root);
        return true;
    }
    if (!search_held && begins_with(text, "ponderhit")) {
        if (!rules.uci || !root->ponder) return false;
        // The opponent played the expected move: from now on the clock counts.
        root->ponder = false;
        root->time_start = elapsed_time(&root->timer);
        root->time_target = root->ponderhit_time_target;
        root->time_soft = root->ponderhit_time_soft;
        return true;
    }
    if (starts_search(text)) search_held = true;
    defer_line(standard_input(), line);   // run once the search is over
    return false;
}

void search_check_input(root_data_t* root)
{
    line_reader_t* input = standard_input();
    std::string line;
    while (poll_line(input, &line)) react_to_search_line(root, line);
    if (input_ended(input) && rules.stop_at_end_of_input) release_search(root);
}

// However the thinking ended (a limit, or a stop the search set itself), a
// "go infinite" or "go ponder" answers only once released. The lines that
// were deferred before the search began come first, then new ones; lines
// deferred during the search stay deferred.
void search_wait_until_released(root_data_t* root)
{
    bool waits = rules.uci && (root->infinite || root->ponder);
    if (!waits || quit_pending) return;
    line_reader_t* input = standard_input();
    std::string line;
    while (wait_line(input, &line))
        if (react_to_search_line(root, line)) return;
}

} // namespace

bool read_input_line(std::string* line)
{
    return read_line(standard_input(), line);
}

bool quit_requested()
{
    return quit_pending;
}

search_hooks_t front_end_search_hooks(search_input_rules_t search_rules)
{
    rules = search_rules;
    search_held = false;
    begin_search_lines(standard_input());
    search_hooks_t hooks = search_report_hooks();
    hooks.poll_input = search_check_input;
    hooks.wait_until_released = search_wait_until_released;
    return hooks;
}
