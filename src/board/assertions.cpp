/*
 * Reports broken invariants and input warnings on separate paths: a failed assertion ends the
 * process, while a warning is printed or captured and control returns.
 */
#include "board/assertions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* module_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void assertion_failed(const char* condition, const char* file, unsigned line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%u: assertion failed: %s\n", module_name(file), line, condition);
    std::abort();
}

namespace {
const char* warning_prefix = "";
char*       captured = nullptr;
unsigned    captured_size = 0;
}

void capture_warnings(char* buffer, unsigned size)
{
    // Size 0 also ends a capture, so snprintf always has room for the terminator.
    captured = size ? buffer : nullptr;
    captured_size = size;
}

void set_warning_prefix(const char* prefix)
{
    // Only the pointer is kept, so the string must outlive later warnings.
    warning_prefix = prefix;
}

void print_warning(const char* file, unsigned line, const char* message)
{
    if (captured) {
        std::snprintf(captured, captured_size, "%s", message);
        return;
    }
    std::printf("%s%s:%u: warning: %s `%s'\n", warning_prefix, module_name(file), line, message, "false");
}
