// The program's entry point: unbuffered standard streams, the engine and its
// start-up, then the console loop with that engine; or, with arguments, those
// arguments run as UCI command lines (`moorvantle bench`,
// `moorvantle "setoption name Threads value 2" bench quit`) and then the end
// of the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/position.h"
#include "frontend/bench.h"
#include "frontend/console.h"
#include "frontend/moorvantle.h"
#include "frontend/uci.h"
#include "board/text.h"

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    // The one engine of the run, handed to whichever front end reads the
    // input; it lives until the program ends, even when a command ends it
    // with exit(), so that its helper threads are closed in order.
    static engine_t engine;
    if (argc > 1) {
        // Arguments are command lines for the UCI loop, run in order, after
        // which the program ends: `moorvantle bench 8 16`,
        // `moorvantle "setoption name Threads value 2" bench quit`.
        std::string first(argv[1]);
        first.resize(skip_token(first.c_str()) - first.c_str());
        if (!is_uci_command(first.c_str())) {
            std::fprintf(stderr, "usage: %s [COMMAND [ARGUMENT ...] ...]\n"
                                 "  each COMMAND (bench, setoption, position, go, ...) runs as a UCI command line\n",
                         argv[0]);
            return 2;
        }
        init_moorvantle(&engine);
        return uci_run_command_line(&engine, argc, argv);
    }
    init_moorvantle(&engine);
    static position_t console_position;
    set_position(&console_position, START_FEN);
    print_banner();
    console_main(&engine, &console_position);
    return 0;
}
