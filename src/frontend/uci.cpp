#include "frontend/uci.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/assertions.h"
#include "board/text.h"
#include "eval/nnue.h"
#include "frontend/bench.h"
#include "frontend/datagen.h"
#include "frontend/moorvantle.h"
#include "frontend/output.h"
#include "frontend/search_input.h"
#include "frontend/uci_options.h"
#include "moves/move.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/tuning.h"

namespace {

// One run of the loop: the engine its commands go to, where its lines come
// from, and whether the last line's command failed (a datagen or genfens that
// could not do what it was asked, or an option value refused: a run from the
// command line then ends with exit 1).
struct uci_loop_t {
    engine_t* engine;
    bool      from_command_line;   // the lines come from the program's arguments
    bool      line_failed;
    bool      options_given;       // a "setoption" came: the bench measures the options as set
};

// The line's first word is `word` (case ignored): a prefix of the line that
// ends at a blank or at the end.
bool word_is(const char* text, const char* word)
{
    if (!begins_with(text, word)) return false;
    char next = text[std::strlen(word)];
    return next == '\0' || is_space(next);
}

// The text after the line's first word and the blanks that follow it.
const char* after_word(const char* text)
{
    return skip_space(skip_token(skip_space(text)));
}

// An int after a keyword, clamped to the int range; false (nothing consumed)
// when the next token is no number.
bool read_int_token(const char** p, int* value)
{
    if (!compat::read_clamped_int(*p, value)) return false;
    *p = skip_space(skip_token(*p));
    return true;
}

// An unsigned 64-bit count; a negative number is read and ignored.
bool read_count_token(const char** p, uint64_t* value)
{
    const char* start = *p;
    if (*start == '-' || *start == '+') ++start;
    if (*start < '0' || *start > '9') return false;
    bool negative = **p == '-';
    errno = 0;
    unsigned long long wide = std::strtoull(start, nullptr, 10);
    *p = skip_space(skip_token(*p));
    if (negative) return false;
    *value = errno == ERANGE ? UINT64_MAX : (uint64_t)wide;
    return true;
}

// The moves after "searchmoves", up to the first token that is no legal move.
// A move named twice is kept once, so the list never outgrows the legal moves
// and always keeps its terminator.
const char* read_searchmoves(root_data_t* root, const char* p, bool chess960)
{
    int count = 0;
    while (*p && count < MAX_MOVES - 1) {
        move_t move = coord_str_to_move(&root->root_pos, p, chess960);
        if (move == NO_MOVE) break;
        bool named_before = false;
        for (int i = 0; i < count; ++i) named_before |= root->root_moves[i] == move;
        if (!named_before) root->root_moves[count++] = move;
        p = skip_space(skip_token(p));
    }
    root->root_moves[count] = NO_MOVE;
    return p;
}

void print_identification(const engine_t* engine)
{
    std::printf("id name %s %s\n", ENGINE_NAME, ENGINE_VERSION);
    std::printf("id author %s\n", ENGINE_AUTHOR);
    print_uci_options(&engine->option_registry);
    std::printf("uciok\n");
}

void set_start_position(engine_t* engine)
{
    set_position(&engine->root_data.root_pos, START_FEN);
}

// "position startpos|fen FEN [moves M...]". The word "moves" is found first, so
// a FEN of fewer than six fields (the rest take their usual defaults) never
// swallows it. A refused FEN, or neither "startpos" nor "fen", keeps the
// previous position and ignores the line.
void handle_position(engine_t* engine, const char* args)
{
    position_t* pos = &engine->root_data.root_pos;
    const char* p = skip_space(args);
    const char* moves = nullptr;
    for (const char* word = p; *word; word = skip_space(skip_token(word)))
        if (word_is(word, "moves")) {
            moves = word;
            break;
        }
    if (word_is(p, "startpos")) {
        set_start_position(engine);
    } else if (word_is(p, "fen")) {
        const char* fen = after_word(p);
        std::string text(fen, moves ? (size_t)(moves - fen) : std::strlen(fen));
        if (!load_playable_position(pos, text.c_str(), nullptr)) {
            std::printf("info string position refused; keeping the previous position\n");
            return;
        }
    } else {
        std::printf("info string position needs \"startpos\" or \"fen\"; keeping the previous position\n");
        return;
    }
    if (!moves) return;
    for (p = after_word(moves); *p; p = skip_space(skip_token(p))) {
        move_t move = coord_str_to_move(pos, p, engine->options.chess960);
        if (move == NO_MOVE) {
            std::printf("info string could not parse %.*s; the moves after it are ignored\n",
                        (int)(skip_token(p) - p), p);
            print_board(pos, true);
            return;
        }
        undo_record_t undo;   // never used to take the move back
        do_move(pos, move, &undo);
    }
}

void handle_go(uci_loop_t* loop, const char* args)
{
    engine_t* engine = loop->engine;
    root_data_t* root = &engine->root_data;
    go_request_t go{};
    init_search_data(root);

    const char* p = skip_space(args);
    while (*p) {
        const char* word = p;
        p = skip_space(skip_token(p));
        if (word_is(word, "searchmoves")) p = read_searchmoves(root, p, engine->options.chess960);
        else if (word_is(word, "ponder")) go.ponder = true;
        else if (word_is(word, "infinite")) go.infinite = true;
        else if (word_is(word, "wtime")) go.wtime_given = read_int_token(&p, &go.wtime);
        else if (word_is(word, "btime")) go.btime_given = read_int_token(&p, &go.btime);
        else if (word_is(word, "winc")) read_int_token(&p, &go.winc);
        else if (word_is(word, "binc")) read_int_token(&p, &go.binc);
        else if (word_is(word, "movestogo")) read_int_token(&p, &go.movestogo);
        else if (word_is(word, "depth")) read_int_token(&p, &go.depth_limit);
        else if (word_is(word, "nodes")) read_count_token(&p, &go.node_limit);
        else if (word_is(word, "mate")) read_int_token(&p, &go.mate_search);
        else if (word_is(word, "movetime")) go.movetime_given = read_int_token(&p, &go.movetime);
    }
    decide_engine_search(engine, &go);

    if (root->options.info_strings) print_board(&root->root_pos, true);
    // From the command line, the end of input ends only a search that has no
    // limit of its own: there the arguments, not standard input, are the GUI.
    bool limited = root->depth_limit > 0 || root->node_limit > 0 || root->time_target > 0 || root->mate_search > 0;
    search_hooks_t hooks = front_end_search_hooks({ true, !(loop->from_command_line && limited) });
    deepening_search(root, &hooks);
}

// The tuning constants as OpenBench's SPSA input, one line each at its
// current value; a normal build has none to tune and says so.
void handle_spsa()
{
    if (!tunable_count()) {
        std::printf("info string no tunable constants: this build is not a tuning build (MOORVANTLE_TUNE)\n");
        return;
    }
    for (int i = 0; i < tunable_count(); ++i) {
        const tunable_t* t = tunable_at(i);
        std::printf("%s, int, %d, %d, %d, %g, %g\n", t->name, *t->value, t->min, t->max, t->c_end, t->r_end);
    }
}

void handle_setoption(uci_loop_t* loop, const char* args)
{
    const char* p = skip_space(args);
    if (!word_is(p, "name")) return;
    loop->options_given = true;
    std::string text(after_word(p));
    if (!set_uci_option(text.data(), loop->engine)) loop->line_failed = true;
}

// One command line; false when it was "quit".
bool handle_line(uci_loop_t* loop, const std::string& line)
{
    // Commands are known by their first letters, as in the console; the
    // arguments start after the command's first word.
    engine_t* engine = loop->engine;
    const char* text = skip_space(line.c_str());
    loop->line_failed = false;
    if (begins_with(text, "isready")) std::printf("readyok\n");
    else if (begins_with(text, "quit")) return false;
    else if (begins_with(text, "position")) handle_position(engine, after_word(text));
    else if (begins_with(text, "go")) handle_go(loop, after_word(text));
    else if (begins_with(text, "setoption")) handle_setoption(loop, after_word(text));
    else if (begins_with(text, "ucinewgame")) forget_searches(engine);
    else if (begins_with(text, "datagen"))
        loop->line_failed = !handle_datagen_command(engine, after_word(text), true, loop->from_command_line);
    else if (word_is(text, "eval"))
        print_evaluation(&engine->root_data.root_pos, engine->options.network, engine->network_name.c_str());
    else if (word_is(text, "genfens")) loop->line_failed = !handle_genfens_command(engine, after_word(text));
    else if (word_is(text, "spsa")) handle_spsa();
    else if (begins_with(text, "bench")) handle_bench(engine, after_word(text), loop->options_given);
    else if (begins_with(text, "uci")) print_identification(engine);
    return true;
}

} // namespace

bool is_uci_command(const char* word)
{
    static const char* const commands[] = {
        "uci", "isready", "setoption", "ucinewgame", "position", "go", "stop", "ponderhit", "quit", "bench",
        "datagen", "eval", "genfens", "spsa", nullptr,
    };
    for (int i = 0; commands[i]; ++i)
        if (word_is(word, commands[i])) return true;
    return false;
}

bool uci_handle_line(engine_t* engine, const std::string& line)
{
    uci_loop_t loop = { engine, false, false, false };
    return handle_line(&loop, line);
}

int uci_run_command_line(engine_t* engine, int argc, char** argv)
{
    // Each argument that starts with a command word begins a line; the
    // arguments after it up to the next command word are its own.
    std::vector<std::string> lines;
    for (int i = 1; i < argc; ++i) {
        std::string first(skip_space(argv[i]));
        first.resize(skip_token(first.c_str()) - first.c_str());
        if (is_uci_command(first.c_str())) lines.push_back(argv[i]);
        else if (!lines.empty()) lines.back() += std::string(" ") + argv[i];
        else return -1;
    }
    uci_loop_t loop = { engine, true, false, false };
    set_warning_prefix("info string ");
    set_start_position(engine);
    for (const std::string& line : lines) {
        const char* text = skip_space(line.c_str());
        if (word_is(text, "bench")) {
            // The bench's own arguments are checked before anything runs, so
            // that a test framework sees a failed bench as a failed command.
            int depth, hash_mib;
            if (!read_bench_arguments(after_word(text), &depth, &hash_mib)) return 2;
            run_bench(engine, depth, hash_mib, loop.options_given);
        }
        else if (!handle_line(&loop, line)) break;
        // A command that failed ends the run, so that a script sees it.
        else if (loop.line_failed) return 1;
    }
    return 0;
}

void handle_uci(engine_t* engine, position_t*, char*)
{
    uci_main(engine);
}

void uci_main(engine_t* engine)
{
    set_warning_prefix("info string ");
    set_start_position(engine);
    std::printf("\n");   // ends the console's prompt line
    print_identification(engine);
    uci_loop_t loop = { engine, false, false, false };
    std::string line;
    while (read_input_line(&line))
        if (!handle_line(&loop, line)) break;
    std::exit(0);   // "quit", or the end of input (the GUI is gone)
}
