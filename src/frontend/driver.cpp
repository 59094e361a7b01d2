// The program's entry point: unbuffered standard streams, start-up, then the
// console loop; or, as `moorvantle bench [depth [hash MiB]]`, the bench alone.
// No other command-line form is accepted.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/position.h"
#include "frontend/bench.h"
#include "frontend/console.h"
#include "frontend/moorvantle.h"

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    if (argc > 1) {
        std::string args;
        for (int i = 2; i < argc; ++i) args += std::string(" ") + argv[i];
        int depth, hash_mib;
        if (std::strcmp(argv[1], "bench") != 0) {
            std::fprintf(stderr, "usage: %s [bench [depth [hash MiB]]]\n", argv[0]);
            return 2;
        }
        if (!read_bench_arguments(args.c_str(), &depth, &hash_mib)) return 2;
        init_moorvantle();
        run_bench(depth, hash_mib);
        return 0;
    }
    init_moorvantle();
    static position_t console_position;
    set_position(&console_position, START_FEN);
    print_banner();
    console_main(&console_position);
    return 0;
}
