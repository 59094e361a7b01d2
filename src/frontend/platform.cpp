#include "frontend/platform.h"

#include <cerrno>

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
    if (ready < 0) return errno != EINTR;   // let the reader meet the error
    return ready > 0 && (request.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

int read_stdin(char* buffer, int capacity)
{
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, (size_t)capacity);
        if (got >= 0) return (int)got;
        if (errno != EINTR) return 0;
    }
}
