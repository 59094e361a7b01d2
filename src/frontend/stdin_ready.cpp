/*
 * Polls standard input afresh on each call and keeps no state between calls.
 */
#include "frontend/stdin_ready.h"

#include <poll.h>
#include <unistd.h>

stdin_kind_t stdin_kind()
{
    return isatty(STDIN_FILENO) ? STDIN_CONSOLE : STDIN_PIPE;
}

bool stdin_has_input()
{
    struct pollfd request = { STDIN_FILENO, POLLIN, 0 };
    int ready = poll(&request, 1, 0);
    if (ready < 0) return true;   // let the reader meet the error
    // A closed pipe can report POLLHUP without POLLIN, and the reader must still meet the end.
    return ready > 0 && (request.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}
