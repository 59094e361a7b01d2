#include "frontend/uci.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/text.h"
#include "frontend/moorvantle.h"
#include "frontend/output.h"
#include "frontend/input.h"
#include "frontend/uci_options.h"
#include "moves/move.h"
#include "notation/format.h"
#include "search/deepening.h"

namespace {

bool quit_seen = false;                 // "quit" or end of input met during a search
bool infinite_search_running = false;   // a UCI "go infinite" search is under way

// What a line read during a search does: true when it asks the search to end.
bool react_to_search_line(root_data_t* root, const std::string& line, bool at_end)
{
    if (at_end || begins_with(line.c_str(), "quit")) {
        quit_seen = true;
        root->engine_status = ENGINE_ABORTED;
        return true;
    }
    if (begins_with(line.c_str(), "stop")) {
        root->engine_status = ENGINE_ABORTED;
        return true;
    }
    if (begins_with(line.c_str(), "isready")) {
        std::printf("readyok\n");
        return false;
    }
    if (begins_with(line.c_str(), "ponderhit")) return false;   // recognised; nothing to change
    return false;                                               // swallowed
}

// The text after the first `skip` characters of a line, or its end when shorter.
const char* after(const std::string& line, size_t skip)
{
    return line.c_str() + (line.size() < skip ? line.size() : skip);
}

// A signed decimal like " %d" right after the keyword, clamped to the int
// range; false (value unchanged) when the keyword is absent or no number follows.
bool read_int_after(const char* text, const char* keyword, int* value)
{
    const char* at = compat::strcasestr(text, keyword);
    if (!at) return false;
    return compat::read_clamped_int(at + std::strlen(keyword), value);
}

// An unsigned 64-bit decimal after the keyword; a negative number is refused.
bool read_u64_after(const char* text, const char* keyword, uint64_t* value)
{
    const char* at = compat::strcasestr(text, keyword);
    if (!at) return false;
    const char* start = skip_space(at + std::strlen(keyword));
    if (*start == '-') return false;
    char* end;
    errno = 0;
    unsigned long long wide = std::strtoull(start, &end, 10);
    if (end == start) return false;
    *value = errno == ERANGE ? UINT64_MAX : (uint64_t)wide;
    return true;
}

void set_start_position()
{
    set_position(&root_data.root_pos, START_FEN);
}

void handle_position(const std::string& line)
{
    position_t* pos = &root_data.root_pos;
    const char* p = skip_space(after(line, 9));
    if (begins_with(p, "startpos")) {
        p += 8;
        set_start_position();
    } else if (begins_with(p, "fen")) {
        p = skip_space(p + 3);
        const char* end = p;
        if (!load_playable_position(pos, p, &end)) {
            std::printf("info string position refused; keeping the previous position\n");
            return;
        }
        p = end;
    }
    p = skip_space(p);
    if (!begins_with(p, "moves")) return;
    p = skip_space(p + 5);
    while (*p) {
        move_t move = coord_str_to_move(pos, p);
        if (move == NO_MOVE) {
            std::printf("Warning: could not parse %s\n", p);
            print_board(pos, true);
            return;
        }
        undo_record_t undo;   // never used to take the move back
        do_move(pos, move, &undo);
        p = skip_space(skip_token(p));
    }
}

// The moves named after "searchmoves", up to the first token that is no legal
// move. A move named twice is kept once, so the list never outgrows the legal
// moves and always keeps its terminator.
void read_searchmoves(const char* text)
{
    const char* p = compat::strcasestr(text, "searchmoves");
    if (!p) return;
    p = skip_space(p + 11);
    int count = 0;
    while (*p && count < MAX_MOVES - 1) {
        move_t move = coord_str_to_move(&root_data.root_pos, p);
        if (move == NO_MOVE) break;
        bool named_before = false;
        for (int i = 0; i < count; ++i) named_before |= root_data.root_moves[i] == move;
        if (!named_before) root_data.root_moves[count++] = move;
        p = skip_space(skip_token(p));
    }
    root_data.root_moves[count] = NO_MOVE;
}

void handle_go(const std::string& line)
{
    int wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = 0, movetime = 0;
    init_search_data(&root_data);
    const char* t = after(line, 3);

    read_searchmoves(t);
    if (compat::strcasestr(t, "ponder")) root_data.ponder = true;
    bool wtime_given = read_int_after(t, "wtime", &wtime);
    bool btime_given = read_int_after(t, "btime", &btime);
    read_int_after(t, "winc", &winc);
    read_int_after(t, "binc", &binc);
    read_int_after(t, "movestogo", &movestogo);
    read_int_after(t, "depth", &root_data.depth_limit);
    read_u64_after(t, "nodes", &root_data.node_limit);
    read_int_after(t, "mate", &root_data.mate_search);
    if (read_int_after(t, "movetime", &movetime)) {
        if (movetime < 0) movetime = 1;   // an exhausted budget still answers at once
        root_data.time_target = movetime;
    }
    if (compat::strcasestr(t, "infinite")) root_data.infinite = true;

    if (movetime == 0 && !root_data.infinite) {
        bool white = root_data.root_pos.side_to_move == WHITE;
        int own_time = white ? wtime : btime;
        int own_increment = white ? winc : binc;
        if (white ? wtime_given : btime_given)
            root_data.time_target = time_target_from_clock(own_time, own_increment, movestogo);
        else
            root_data.time_target = own_increment > 0 ? own_increment : 0;   // no clock: no limit but the increment
    }

    print_board(&root_data.root_pos, true);
    quit_seen = false;
    infinite_search_running = root_data.infinite;
    deepening_search(&root_data);
    infinite_search_running = false;
    if (quit_seen) std::exit(0);
}

} // namespace

bool read_input_line(std::string* line)
{
    return read_line(standard_input(), line);
}

void uci_check_input(root_data_t* root)
{
    std::string line;
    if (poll_line(standard_input(), &line)) react_to_search_line(root, line, false);
    else if (input_ended(standard_input())) react_to_search_line(root, line, true);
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

void handle_uci(position_t*, char*)
{
    uci_main();
}

void uci_main()
{
    std::printf("\nid name %s %s\n", ENGINE_NAME, ENGINE_VERSION);
    std::printf("id author %s\n", ENGINE_AUTHOR);
    print_uci_options();
    set_start_position();
    std::printf("uciok\n");

    std::string line;
    for (;;) {
        if (!read_input_line(&line)) std::exit(0);   // end of input acts as "quit"
        line += '\n';                                // the line as read, with its newline
        const char* text = line.c_str();
        if (begins_with(text, "isready")) {
            std::printf("readyok\n");
        } else if (begins_with(text, "quit")) {
            std::exit(0);
        } else if (begins_with(text, "position")) {
            handle_position(line);
        } else if (begins_with(text, "go")) {
            handle_go(line);
        } else if (begins_with(text, "setoption name")) {
            set_uci_option(line.data() + (after(line, 15) - text), &root_data.options);
        }
    }
}
