// The program's entry point: unbuffered standard streams, start-up, the
// console position and the console loop.
#include <cstdio>

#include "board/position.h"
#include "frontend/console.h"
#include "frontend/moorvantle.h"

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    init_moorvantle();
    static position_t console_position;
    set_position(&console_position, START_FEN);
    print_banner();
    console_main(&console_position);
    return 0;
}
