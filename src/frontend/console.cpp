#include "frontend/console.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/assertions.h"
#include "board/text.h"
#include "eval/eval.h"
#include "eval/nnue.h"
#include "eval/static_exchange_eval.h"
#include "frontend/bench.h"
#include "frontend/datagen.h"
#include "frontend/epd.h"
#include "frontend/output.h"
#include "frontend/search_input.h"
#include "frontend/uci.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "moves/perft.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/search_data.h"

namespace {

constexpr int MAX_PERFT_DEPTH = 64;   // deeper counts could never finish and would exhaust the stack

const char* const command_prefixes[] = {
    "perftsuite", "setboard", "showfen", "divide", "search", "moves", "perft",
    "print", "eval", "undo", "quit", "uci", "see", "epd", "bench", "datagen", nullptr,
};
const int command_prefix_lengths[] = { 10, 8, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 5, 7, 0 };
const command_handler_t handlers[] = {
    handle_perftsuite, handle_setboard, handle_showfen, handle_divide, handle_search, handle_moves,
    handle_perft, handle_print, handle_eval, handle_undo, handle_quit, handle_uci, handle_see, handle_epd,
    handle_bench, handle_datagen, nullptr,
};

// Reads a decimal int like "%d" after optional white space, clamped to the int
// range; false when no number follows.
bool read_int_argument(const char* args, int* value)
{
    return compat::read_clamped_int(args, value);
}

bool read_perft_depth(const char* command, const char* args, int* depth)
{
    if (read_int_argument(args, depth) && *depth <= MAX_PERFT_DEPTH) {
        if (*depth < 0) *depth = 0;   // every depth below 1 counts the same; 0 keeps the arithmetic safe
        return true;
    }
    std::printf("%s needs a depth of at most %d\n", command, MAX_PERFT_DEPTH);
    return false;
}

} // namespace

void handle_console(engine_t* engine, position_t* pos, char* line)
{
    line = skip_space(line);
    for (int i = 0; command_prefixes[i]; ++i) {
        if (begins_with(line, command_prefixes[i])) {
            handlers[i](engine, pos, line + command_prefix_lengths[i]);
            return;
        }
    }
    move_t move = coord_str_to_move(pos, line);
    if (move == NO_MOVE) {
        std::printf("unrecognized command\n");
        return;
    }
    undo_record_t undo;
    do_move(pos, move, &undo);
}

void console_main(engine_t* engine, position_t* pos)
{
    std::string line;
    while (read_input_line(&line)) {
        // A command that does not fit the console's line is refused whole, so
        // that no part of it is ever taken for a command of its own.
        if (line.size() >= (size_t)CONSOLE_LINE_SIZE)
            std::printf("line too long: a console command has at most %d characters\n", CONSOLE_LINE_SIZE - 1);
        else
            handle_console(engine, pos, line.data());
        std::printf("moorvantle > ");
    }
}

void handle_setboard(engine_t*, position_t* pos, char* args)
{
    load_playable_position(pos, skip_space(args), nullptr);
}

void handle_showfen(engine_t*, position_t* pos, char*)
{
    char fen[FEN_BUFFER_SIZE];
    position_to_fen_str(pos, fen);
    std::printf("%s\n", fen);
}

void handle_print(engine_t*, position_t* pos, char*)
{
    print_board(pos, false);
    move_t moves[MAX_MOVES];
    generate_quiescence_moves(pos, moves, true);
    char san[MOVE_TEXT_SIZE];
    for (move_t* move = moves; *move; ++move) {
        if (!is_move_legal(pos, *move)) continue;
        move_to_san_str(pos, *move, san);
        std::printf("%s ", san);
    }
    std::printf("\n");
}

void handle_quit(engine_t*, position_t*, char*)
{
    std::exit(0);
}

void handle_undo(engine_t*, position_t*, char*)
{
    std::printf("not implemented\n");
}

void handle_moves(engine_t*, position_t* pos, char*)
{
    move_t moves[MAX_MOVES];
    int count = generate_pseudo_moves(pos, moves);
    std::printf("%d pseduo-legal moves:\n", count);
    print_coord_move_list(moves);
    count = generate_legal_moves(pos, moves);
    std::printf("%d legal moves:\n", count);
    print_coord_move_list(moves);
}

void handle_perft(engine_t* engine, position_t* pos, char* args)
{
    int depth;
    if (read_perft_depth("perft", args, &depth)) perft(&engine->table, pos, depth, false);
}

void handle_divide(engine_t* engine, position_t* pos, char* args)
{
    int depth;
    if (read_perft_depth("divide", args, &depth)) perft(&engine->table, pos, depth, true);
}

void handle_perftsuite(engine_t* engine, position_t*, char* args)
{
    perft_testsuite(&engine->table, skip_space(args));
}

void handle_eval(engine_t* engine, position_t* pos, char*)
{
    print_evaluation(pos, engine->options.network, engine->network_name.c_str());
}

void handle_see(engine_t*, position_t* pos, char* args)
{
    move_t move = coord_str_to_move(pos, skip_space(args));
    std::printf("see: %d\n", static_exchange_eval(pos, move));
}

void handle_search(engine_t* engine, position_t* pos, char* args)
{
    int depth = 0;   // no number: the full 64 iterations, until "stop"
    read_int_argument(args, &depth);
    if (depth < 0 || depth > MAX_SEARCH_DEPTH) depth = 0;
    root_data_t* root = &engine->root_data;
    copy_position(&root->root_pos, pos);
    init_search_data(root);
    go_request_t go{};
    go.infinite = true;
    go.depth_limit = depth;
    decide_engine_search(engine, &go);
    // Input read from a file ends at once: a search with a depth still runs to
    // it; one without any limit has nobody left to stop it.
    search_hooks_t hooks = front_end_search_hooks({ false, depth == 0 });
    deepening_search(root, &hooks);
}

void handle_bench(engine_t* engine, position_t*, char* args)
{
    handle_bench(engine, args, false);   // the console sets no options: the two blocks
}

void handle_datagen(engine_t* engine, position_t*, char* args)
{
    handle_datagen_command(engine, args, false, false);
}
