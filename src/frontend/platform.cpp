#include "frontend/platform.h"

#ifdef _WIN32

// Windows: standard input is a console, a pipe (every GUI), a file or a
// character device such as NUL, told apart once on first use.
//
// A pipe is asked how many bytes wait without reading them (PeekNamedPipe). A
// console in its usual line-edited mode hands out nothing before Return is
// pressed, so a line counts as waiting only once a key-down Return event is
// pending: keys of a half-typed line, mouse, focus, menu and window events
// never make a read wait. Anything else (a file, NUL), a broken pipe and a
// failing query count as input, so that the reader meets the end or the
// error. Reads go straight to ReadFile, bypassing the C library and its
// newline translation; standard output is switched to binary mode at start-up
// for the same reason, so that every system prints the same bytes.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

constexpr int CONSOLE_PEEK_EVENTS = 512;   // events looked at per poll; a fuller buffer counts as input

enum input_type_t { INPUT_CONSOLE, INPUT_PIPE, INPUT_OTHER };

struct standard_input_t {
    HANDLE       handle;
    input_type_t type;
};

const standard_input_t& standard_input_handle()
{
    static const standard_input_t input = [] {
        standard_input_t found = { GetStdHandle(STD_INPUT_HANDLE), INPUT_OTHER };
        DWORD mode = 0;
        if (found.handle == nullptr || found.handle == INVALID_HANDLE_VALUE) return found;
        if (GetConsoleMode(found.handle, &mode)) {
            found.type = INPUT_CONSOLE;
            // Window-size and mouse events are of no use to a line reader.
            SetConsoleMode(found.handle, mode & ~(DWORD)(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
        } else if (GetFileType(found.handle) == FILE_TYPE_PIPE) {
            found.type = INPUT_PIPE;
        }
        return found;
    }();
    return input;
}

bool console_line_waiting(HANDLE console)
{
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(console, &count)) return true;
    if (count == 0) return false;
    static INPUT_RECORD events[CONSOLE_PEEK_EVENTS];
    DWORD seen = 0;
    if (!PeekConsoleInputA(console, events, CONSOLE_PEEK_EVENTS, &seen)) return true;
    for (DWORD i = 0; i < seen; i++) {
        const INPUT_RECORD& event = events[i];
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
            (event.Event.KeyEvent.wVirtualKeyCode == VK_RETURN || event.Event.KeyEvent.uChar.AsciiChar == '\r'))
            return true;
    }
    return seen >= (DWORD)CONSOLE_PEEK_EVENTS;
}

// Standard output in binary mode before anything is printed.
const bool binary_output = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
}();

} // namespace

stdin_kind_t stdin_kind()
{
    return standard_input_handle().type == INPUT_CONSOLE ? STDIN_CONSOLE : STDIN_PIPE;
}

bool stdin_has_input()
{
    const standard_input_t& input = standard_input_handle();
    switch (input.type) {
    case INPUT_CONSOLE:
        return console_line_waiting(input.handle);
    case INPUT_PIPE: {
        DWORD available = 0;
        if (!PeekNamedPipe(input.handle, nullptr, 0, nullptr, &available, nullptr)) return true;
        return available > 0;
    }
    default:
        return true;
    }
}

isolated_result_t run_isolated(bool (*)(void*), void*)
{
    return ISOLATED_UNAVAILABLE;
}

int read_stdin(char* buffer, int capacity)
{
    const standard_input_t& input = standard_input_handle();
    DWORD got = 0;
    if (capacity <= 0 || !ReadFile(input.handle, buffer, (DWORD)capacity, &got, nullptr)) return 0;
    return (int)got;
}

#elif defined(__EMSCRIPTEN__)

// WebAssembly: emscripten's poll() always says standard input is readable, so
// the engine takes its input from a ring in its own memory instead, which the
// JavaScript host fills (src/frontend/platform_host.js: from the page's
// messages in a Web Worker, from process.stdin under Node). The host writes
// bytes at `written` and the engine takes them from `read`; both counters only
// grow, wrapping, and the bytes waiting are their difference. Every write and
// the end of input add one to `changes`, the word a waiting reader sleeps on
// (a futex, so the wait costs nothing and wakes at once).
//
// A build without threads runs on the host's own thread, which cannot fill the
// ring while the engine runs: the engine gives the thread back (Asyncify)
// while it waits for input, until the host calls back, and during a search
// every INPUT_YIELD_MS when it looks for input, so that a "stop" gets in.

#include <atomic>
#include <cmath>
#include <cstdint>

#include <emscripten.h>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

namespace {

constexpr uint32_t INPUT_RING_BYTES = 1u << 16;   // a power of two; the host waits while the ring is full

struct input_ring_t {
    std::atomic<uint32_t> written;   // bytes the host has written, all told
    std::atomic<uint32_t> read;      // bytes the engine has taken
    std::atomic<uint32_t> changes;   // one more at every write and at the end
    std::atomic<uint32_t> ended;     // the host's input is over
    char                  data[INPUT_RING_BYTES];
};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "the host reads the counters as 32-bit words");

input_ring_t input_ring;

#ifndef __EMSCRIPTEN_PTHREADS__
constexpr double INPUT_YIELD_MS = 20;   // how often a search lets input in

// Gives the thread back to the host until its next write or the end of input.
EM_ASYNC_JS(void, wait_for_host_input, (), {
    await new Promise(function(resolve) { Module['inputArrived'] = resolve; });
});

double last_yield_ms = 0;
#endif

} // namespace

// The ring's address, for the host; its layout is the host's contract.
extern "C" EMSCRIPTEN_KEEPALIVE input_ring_t* moorvantle_input_ring()
{
    return &input_ring;
}

stdin_kind_t stdin_kind()
{
    return STDIN_PIPE;
}

bool stdin_has_input()
{
#ifndef __EMSCRIPTEN_PTHREADS__
    if (emscripten_get_now() - last_yield_ms >= INPUT_YIELD_MS) {
        emscripten_sleep(0);
        last_yield_ms = emscripten_get_now();
    }
#endif
    return input_ring.written.load() != input_ring.read.load() || input_ring.ended.load();
}

int read_stdin(char* buffer, int capacity)
{
    if (capacity <= 0) return 0;
    for (;;) {
        uint32_t changes = input_ring.changes.load();
        uint32_t read = input_ring.read.load();
        uint32_t waiting = input_ring.written.load() - read;
        if (waiting > 0) {
            uint32_t count = waiting < (uint32_t)capacity ? waiting : (uint32_t)capacity;
            for (uint32_t i = 0; i < count; ++i) buffer[i] = input_ring.data[(read + i) & (INPUT_RING_BYTES - 1)];
            input_ring.read.store(read + count);
            return (int)count;
        }
        if (input_ring.ended.load()) return 0;
#ifdef __EMSCRIPTEN_PTHREADS__
        emscripten_futex_wait(&input_ring.changes, changes, INFINITY);
#else
        (void)changes;
        wait_for_host_input();
#endif
    }
}

isolated_result_t run_isolated(bool (*)(void*), void*)
{
    return ISOLATED_UNAVAILABLE;
}

#else

// POSIX: one zero-timeout poll of the descriptor; a hang-up or an error counts
// as input, so that the reader meets the end.

#include <cerrno>

#include <cstdio>

#include <poll.h>
#include <sys/wait.h>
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

// The child leaves by _exit: no exit handlers and no stdio flush run there,
// so nothing the parent buffered is written twice.
isolated_result_t run_isolated(bool (*job)(void*), void* arg)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) return ISOLATED_UNAVAILABLE;
    if (child == 0) _exit(job(arg) ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return ISOLATED_UNAVAILABLE;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ISOLATED_PASSED : ISOLATED_FAILED;
}

#endif

// Both systems: the C++ library's signal handling, which MinGW provides too.
#include <csignal>

namespace {
volatile std::sig_atomic_t interrupted = 0;
extern "C" void note_interrupt(int) { interrupted = 1; }
}

void watch_interrupts()
{
    interrupted = 0;
    std::signal(SIGINT, note_interrupt);
}

void stop_watching_interrupts() { std::signal(SIGINT, SIG_DFL); }
bool interrupt_requested()      { return interrupted != 0; }
