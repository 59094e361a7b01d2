/*
 * Scans C strings in place and classifies paths before they are opened. The scanners allocate
 * nothing: they return pointers into the caller's text, so a result lives only as long as that
 * text, and they stop at its terminating zero. File opening goes through the path classifier
 * first, so that a directory is refused before the C library sees it.
 */
#include "board/text.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <climits>
#include <cstdlib>
#include <cstring>

bool is_space(char c)
{
    // Spelled out instead of calling std::isspace, so the answer ignores the locale and a negative
    // char is harmless.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The terminating zero is not a blank, so the loop needs no end test of its own.
const char* skip_space(const char* p)
{
    while (is_space(*p)) ++p;
    return p;
}

char* skip_space(char* p)
{
    while (is_space(*p)) ++p;
    return p;
}

const char* skip_token(const char* p)
{
    while (*p && !is_space(*p)) ++p;
    return p;
}

bool begins_with(const char* text, const char* word)
{
    // A text shorter than the word fails at its terminating zero, which matches no character of
    // the word, so nothing beyond it is read.
    for (; *word; ++text, ++word)
        if (std::tolower((unsigned char)*text) != std::tolower((unsigned char)*word)) return false;
    return true;
}

std::FILE* open_text_file(const char* name)
{
    if (path_kind(name) == PATH_DIRECTORY) {
        // No library call has failed here, so errno is set by hand for callers that report it.
        errno = EISDIR;
        return nullptr;
    }
    return std::fopen(name, "r");
}

path_kind_t path_kind(const char* path, std::string* absent_why)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    // False also when the status could not be determined, so PATH_ABSENT covers such errors;
    // absent_why then carries the system's message.
    if (!std::filesystem::exists(status)) {
        if (absent_why) *absent_why = error && status.type() != std::filesystem::file_type::not_found ? error.message()
                                                                                                    : "no such file";
        return PATH_ABSENT;
    }
    if (std::filesystem::is_regular_file(status)) return PATH_REGULAR;
    return std::filesystem::is_directory(status) ? PATH_DIRECTORY : PATH_OTHER;
}

const char* path_kind_words(path_kind_t kind)
{
    switch (kind) {
    case PATH_ABSENT: return "does not exist";
    case PATH_REGULAR: return "is a regular file";
    case PATH_DIRECTORY: return "is a directory";
    default: return "is not a regular file (a device, pipe or socket)";
    }
}

namespace compat {

const char* strcasestr(const char* haystack, const char* needle)
{
    if (!*needle) return haystack;
    // Safe only after the empty-needle test above, since needle + 1 would otherwise pass the
    // terminator.
    size_t rest = std::strlen(needle + 1);
    for (const char* p = haystack; (p = std::strchr(p, *needle)); ++p) {
        size_t i = 0;
        while (i < rest && p[1 + i]
               && std::tolower((unsigned char)p[1 + i]) == std::tolower((unsigned char)needle[1 + i]))
            ++i;
        if (i == rest) return p;
    }
    return nullptr;
}

char* strcasestr(char* haystack, const char* needle)
{
    // The cast to const selects the other overload; without it this function would call itself
    // forever.
    return const_cast<char*>(strcasestr(static_cast<const char*>(haystack), needle));
}

char* strsep(char** stringp, const char* delim)
{
    char* start = *stringp;
    if (!start) return nullptr;
    // Stops at the first delimiter or at the end, so neighbouring delimiters give empty tokens:
    // "a,,b" split at "," yields "a", "", "b", then nullptr.
    char* end = start + std::strcspn(start, delim);
    if (*end) {
        *end = '\0';
        *stringp = end + 1;
    } else {
        *stringp = nullptr;
    }
    return start;
}

bool read_clamped_int(const char* text, int* value)
{
    char* end;
    // strtoll saturates at the long long limits, so even a number too long for that type is still
    // clamped correctly below: 99999999999 becomes INT_MAX.
    long long wide = std::strtoll(text, &end, 10);
    if (end == text) return false;
    *value = wide < INT_MIN ? INT_MIN : wide > INT_MAX ? INT_MAX : (int)wide;
    return true;
}

} // namespace compat
