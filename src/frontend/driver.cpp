// The program's entry point: unbuffered standard streams, start-up, then the
// console loop; or, with arguments, those arguments run as UCI command lines
// (`moorvantle bench`, `moorvantle "setoption name Threads value 2" bench quit`)
// and then the end of the program.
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
        init_moorvantle();
        return uci_run_command_line(argc, argv);
    }
    init_moorvantle();
    static position_t console_position;
    set_position(&console_position, START_FEN);
    print_banner();
    console_main(&console_position);
    return 0;
}
