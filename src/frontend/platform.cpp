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

// Files written whole. The names and the folder listing are the standard
// library's; creating, syncing, renaming and identifying are the system's.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr int    TEMPORARY_TRIES     = 1000;   // names tried before a folder counts as unwritable
const char*      TEMPORARY_MARK      = ".part-";

unsigned long long this_process();
bool               process_running(unsigned long long id);
long long          create_exclusive(const char* path, int* error);   // -1 on failure
bool               write_all(long long handle, const uint8_t* bytes, size_t size, int* error);
bool               sync_and_close(long long handle, int* error);
void               close_handle(long long handle);
bool               handle_identity(long long handle, file_identity_t* identity);
bool               replace_file(const char* from, const char* to, int* error);
std::string        system_message(int error);

// The folder of target, "." for a bare name.
std::filesystem::path folder_of(const std::string& target)
{
    std::filesystem::path parent = std::filesystem::path(target).parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

bool flush_buffer(output_file_t* out)
{
    if (out->error == 0 && !out->buffer.empty()
        && !write_all(out->handle, out->buffer.data(), out->buffer.size(), &out->error) && out->error == 0)
        out->error = EIO;
    out->buffer.clear();
    return out->error == 0;
}

} // namespace

bool operator==(const file_identity_t& a, const file_identity_t& b)
{
    return a.device == b.device && a.file == b.file;
}

bool open_output_file(output_file_t* out, const std::string& target, std::string* why, size_t buffer_bytes)
{
    *out = output_file_t{};
    out->target = target;
    static std::atomic<unsigned> serial{ 0 };   // one process's temporaries of one target apart
    int error = 0;
    for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
        std::string name = target + TEMPORARY_MARK + std::to_string(this_process()) + "-" + std::to_string(serial++);
        out->handle = create_exclusive(name.c_str(), &error);
        if (out->handle >= 0) {
            out->temporary = name;
            break;
        }
        if (error != EEXIST) break;
    }
    if (out->handle < 0) {
        out->error = error;
        *why = "cannot write " + target + ": " + system_message(error);
        return false;
    }
    handle_identity(out->handle, &out->identity);
    out->buffer.reserve(buffer_bytes > 0 ? buffer_bytes : 1);
    return true;
}

void write_output_file(output_file_t* out, const void* bytes, size_t size)
{
    const uint8_t* p = (const uint8_t*)bytes;
    if (out->handle < 0 || out->error) return;
    if (out->buffer.size() + size > out->buffer.capacity() && !flush_buffer(out)) return;
    if (size >= out->buffer.capacity()) {
        if (!write_all(out->handle, p, size, &out->error) && out->error == 0) out->error = EIO;
        return;
    }
    out->buffer.insert(out->buffer.end(), p, p + size);
}

bool close_output_file(output_file_t* out, std::string* why)
{
    if (out->handle < 0) {
        *why = "cannot write " + out->target + ": it is not open";
        return false;
    }
    flush_buffer(out);
    int error = 0;
    if (!sync_and_close(out->handle, &error) && out->error == 0) out->error = error ? error : EIO;
    out->handle = -1;
    if (out->error) *why = "cannot write " + out->temporary + ": " + system_message(out->error);
    return out->error == 0;
}

bool commit_output_file(output_file_t* out, std::string* why)
{
    bool ok = out->handle < 0 ? out->error == 0 && !out->temporary.empty() : close_output_file(out, why);
    if (!ok && out->handle < 0 && why->empty()) *why = "cannot write " + out->target;
    int error = 0;
    if (ok && !replace_file(out->temporary.c_str(), out->target.c_str(), &error)) {
        *why = "cannot rename " + out->temporary + " to " + out->target + ": " + system_message(error);
        ok = false;
    }
    if (!ok) discard_output_file(out);
    else out->temporary.clear();
    return ok;
}

void discard_output_file(output_file_t* out)
{
    if (out->handle >= 0) close_handle(out->handle);
    out->handle = -1;
    out->buffer.clear();
    std::error_code error;
    if (!out->temporary.empty()) std::filesystem::remove(out->temporary, error);
    out->temporary.clear();
}

std::vector<std::string> stale_temporaries(const std::string& target)
{
    std::vector<std::string> stale;
    std::string base = std::filesystem::path(target).filename().string();
    std::string prefix = base + TEMPORARY_MARK;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_of(target), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // TARGET.part-PID-N: stale when process PID is gone.
        const char* digits = name.c_str() + prefix.size();
        char* end_of_id = nullptr;
        unsigned long long id = std::strtoull(digits, &end_of_id, 10);
        if (end_of_id == digits || *end_of_id != '-') continue;
        if (id == this_process() || process_running(id)) continue;   // this run's own, or a live run's
        stale.push_back(target + name.substr(base.size()));   // spelt as the target is
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

#ifdef _WIN32

namespace {

constexpr int REPLACE_RETRIES  = 100;   // of REPLACE_RETRY_MS each: two seconds in all
constexpr int REPLACE_RETRY_MS = 20;

unsigned long long this_process() { return GetCurrentProcessId(); }

bool process_running(unsigned long long id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)id);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;   // one of another user's
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

long long create_exclusive(const char* path, int* error)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = errno_of(GetLastError());
        return -1;
    }
    return (long long)(intptr_t)file;
}

bool write_all(long long handle, const uint8_t* bytes, size_t size, int* error)
{
    while (size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : (DWORD)size, wrote = 0;
        if (!WriteFile((HANDLE)(intptr_t)handle, bytes, chunk, &wrote, nullptr) || wrote == 0) {
            *error = errno_of(GetLastError());
            return false;
        }
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

bool sync_and_close(long long handle, int* error)
{
    bool ok = FlushFileBuffers((HANDLE)(intptr_t)handle) != 0;
    if (!ok) *error = errno_of(GetLastError());
    if (!CloseHandle((HANDLE)(intptr_t)handle) && ok) {
        *error = errno_of(GetLastError());
        ok = false;
    }
    return ok;
}

void close_handle(long long handle) { CloseHandle((HANDLE)(intptr_t)handle); }

bool handle_identity(long long handle, file_identity_t* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle((HANDLE)(intptr_t)handle, &info)) return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->file = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

// A target another process has open for a moment (to look at its identity,
// a virus scanner) cannot be replaced until it is closed: such a refusal is
// tried again for a while before it counts.
bool replace_file(const char* from, const char* to, int* error)
{
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD code = GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt >= REPLACE_RETRIES) {
            *error = errno_of(code);
            return false;
        }
        Sleep(REPLACE_RETRY_MS);
    }
}

std::string system_message(int error) { return std::strerror(error); }

} // namespace

path_kind_t path_identity(const char* path, file_identity_t* identity)
{
    path_kind_t kind = path_kind(path);
    *identity = file_identity_t{};
    if (kind == PATH_ABSENT) return kind;
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        handle_identity((long long)(intptr_t)file, identity);
        CloseHandle(file);
    }
    return kind;
}

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned long long this_process() { return (unsigned long long)getpid(); }

bool process_running(unsigned long long id)
{
    if (id == 0 || id > (unsigned long long)INT32_MAX) return false;
    return kill((pid_t)id, 0) == 0 || errno != ESRCH;   // EPERM: another user's, running
}

long long create_exclusive(const char* path, int* error)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) *error = errno;
    return fd;
}

bool write_all(long long handle, const uint8_t* bytes, size_t size, int* error)
{
    while (size > 0) {
        ssize_t wrote = write((int)handle, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            *error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += wrote;
        size -= (size_t)wrote;
    }
    return true;
}

bool sync_and_close(long long handle, int* error)
{
    bool ok = fsync((int)handle) == 0;
    if (!ok) *error = errno;
    if (close((int)handle) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    return ok;
}

void close_handle(long long handle) { close((int)handle); }

bool handle_identity(long long handle, file_identity_t* identity)
{
    struct stat info;
    if (fstat((int)handle, &info) != 0) return false;
    identity->device = (unsigned long long)info.st_dev;
    identity->file = (unsigned long long)info.st_ino;
    return true;
}

// The rename, then the folder synced so that the new name itself survives a crash.
bool replace_file(const char* from, const char* to, int* error)
{
    if (rename(from, to) != 0) {
        *error = errno;
        return false;
    }
    std::string folder = folder_of(to).string();
    int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

std::string system_message(int error) { return std::strerror(error); }

} // namespace

path_kind_t path_identity(const char* path, file_identity_t* identity)
{
    path_kind_t kind = path_kind(path);
    struct stat info;
    *identity = file_identity_t{};
    if (kind != PATH_ABSENT && stat(path, &info) == 0) {
        identity->device = (unsigned long long)info.st_dev;
        identity->file = (unsigned long long)info.st_ino;
    }
    return kind;
}

#endif
