/*
 * Runs best-move tests from a text file: the command handler splits its arguments into a file name
 * and a time, and the runner then takes the file line by line. Each line is loaded as a position
 * into the engine's root data, cut into tokens for its expected move and name, and searched there
 * with the engine's options. The position has to be loaded before the tokens are read, because
 * tokenizing overwrites the line.
 */
#include "frontend/epd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/text.h"
#include "frontend/output.h"
#include "frontend/search_input.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/search_data.h"

namespace {

constexpr int EPD_LINE_SIZE       = 4096;
constexpr int FILE_NAME_SIZE      = 256;       // 255 characters and the end
constexpr int TEST_NAME_SIZE      = 256;
constexpr int DEFAULT_SECONDS     = 5;
constexpr int MAX_SECONDS         = 2000000;   // keeps seconds x 1000 inside an int
constexpr const char* TOKEN_SEPARATORS = "; \t";

// The next non-empty token, or nullptr at the end of the line.
char* next_token(char** rest)
{
    // strsep puts a NUL over the separator it finds and moves *rest past it, leaving *rest null
    // after the last token. Neighbouring separators, as in "; ", give empty tokens, which are
    // skipped.
    while (char* token = compat::strsep(rest, TOKEN_SEPARATORS))
        if (*token) return token;
    return nullptr;
}

// A best move in algebraic notation; the token may end with the line's newline.
move_t read_best_move(position_t* pos, const char* token)
{
    char text[EPD_LINE_SIZE];
    std::snprintf(text, sizeof(text), "%s", token);
    // A "bm" that ends its line without a semicolon leaves the newline on the move, so "Nf3\n" is
    // cut to "Nf3" before it is parsed.
    size_t n = std::strlen(text);
    while (n && is_space(text[n - 1])) text[--n] = '\0';
    return n ? san_str_to_move(pos, text) : NO_MOVE;
}

// The text between the next two double quotes of `rest`; false when there are not two.
bool read_name(const char* rest, char* name)
{
    // The "id" token may have been the last on the line, which leaves no rest to look in.
    if (!rest) return false;
    const char* open = std::strchr(rest, '"');
    if (!open) return false;
    const char* close = std::strchr(open + 1, '"');
    if (!close) return false;
    // For "A 1" in quotes the closing quote is 4 characters after the opening one, so the length
    // is 3. Longer names are cut to 255 characters to leave room for the end.
    int length = (int)(close - open - 1);
    if (length >= TEST_NAME_SIZE) length = TEST_NAME_SIZE - 1;
    std::memcpy(name, open + 1, (size_t)length);
    name[length] = '\0';
    return true;
}

} // namespace

void handle_epd(engine_t* engine, position_t*, char* args)
{
    const char* p = args;
    p = skip_space(p);
    const char* end = skip_token(p);
    size_t length = (size_t)(end - p);
    if (length == 0) {
        std::printf("epd needs a file name and optionally the seconds per test\n");
        return;
    }
    if (length >= FILE_NAME_SIZE) {
        std::printf("epd file name longer than %d characters\n", FILE_NAME_SIZE - 1);
        return;
    }
    char filename[FILE_NAME_SIZE];
    std::memcpy(filename, p, length);
    filename[length] = '\0';

    int seconds = DEFAULT_SECONDS;
    // Without a readable number the default of 5 stands; 0 becomes 1, and 3000000 becomes 2000000,
    // whose 2000000000 milliseconds still fit a 32-bit int.
    if (compat::read_clamped_int(end, &seconds)) seconds = seconds < 1 ? 1 : seconds > MAX_SECONDS ? MAX_SECONDS : seconds;
    epd_testsuite(engine, filename, seconds * 1000);
}

void epd_testsuite(engine_t* engine, const char* filename, int time_per_test)
{
    root_data_t* root = &engine->root_data;
    stopwatch_t run_timer;
    init_timer(&run_timer);
    FILE* file = open_text_file(filename);
    if (!file) {
        std::printf("Couldn't open epd test file %s: %s\n", filename, std::strerror(errno));
        return;
    }
    int tests = 0;
    int passed = 0;
    char line[EPD_LINE_SIZE];
    while (!quit_requested() && std::fgets(line, sizeof(line), file)) {
        init_search_data(root);
        position_t* pos = &root->root_pos;
        // Must come before the token loop, which cuts the line at its first space.
        bool playable = load_playable_position(pos, line, nullptr);
        if (playable) print_board(pos, false);

        move_t best_move = NO_MOVE;
        char name[TEST_NAME_SIZE];
        bool named = false;
        char* rest = line;
        // The walk starts at the line's beginning, so the FEN fields pass through as tokens too
        // and are ignored unless they contain "bm" or "id".
        while (char* token = next_token(&rest)) {
            if (compat::strcasestr(token, "bm")) {
                char* move_token = next_token(&rest);
                if (move_token && playable) best_move = read_best_move(pos, move_token);
            } else if (compat::strcasestr(token, "id")) {
                // The name is read from the part not yet cut, so its spaces survive; a later "id"
                // without two quotes keeps the name found earlier.
                named = read_name(rest, name) || named;
            }
        }

        ++tests;
        std::printf("%d: %s\t", tests, named ? name : "");   // an empty name when the line has none
        // The line has already been counted, so a parse error lowers the pass rate.
        if (!best_move) {
            std::printf("parse error: couldn't read best move\n");
            continue;
        }
        start_timer(&run_timer);
        go_request_t go{};
        go.movetime = time_per_test;
        go.movetime_given = true;
        decide_engine_search(engine, &go);
        search_hooks_t hooks = front_end_search_hooks({ false, false });   // every test has its time limit,
        deepening_search(root, &hooks);                                    // so a script's end waits
        int took = stop_timer(&run_timer);
        if (root->best_move == best_move) {
            std::printf("OK");
            ++passed;
        } else {
            std::printf("--");
        }
        std::printf(" / %.2fs\n", took * 0.001);
    }
    std::fclose(file);
    std::printf("Tests completed. %d/%d tests passed in %.2fs.\n", passed, tests,
                elapsed_time(&run_timer) * 0.001);
}
