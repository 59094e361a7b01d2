#include "frontend/input.h"

#include <algorithm>
#include <cstddef>

#include "frontend/platform.h"

namespace {

constexpr int READ_CHUNK = 4096;

// Reads once from the source into the buffer, dropping NUL bytes.
void fill(line_reader_t* reader)
{
    char chunk[READ_CHUNK];
    int got = reader->source.read(chunk, READ_CHUNK);
    if (got <= 0) {
        reader->ended = true;
        return;
    }
    char* end = std::remove(chunk, chunk + got, '\0');
    reader->pending.append(chunk, (size_t)(end - chunk));
}

// Moves the first whole line of the buffer into *line; at the end of input the
// rest of the buffer is a line too.
bool take_line(line_reader_t* reader, std::string* line)
{
    size_t newline = reader->pending.find('\n');
    if (newline == std::string::npos) {
        if (!reader->ended || reader->pending.empty()) return false;
        newline = reader->pending.size();
    }
    line->assign(reader->pending, 0, newline);
    reader->pending.erase(0, newline + 1);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// The next deferred line the running search has not looked at yet, taken out
// of the queue (defer_line puts it back in the same place).
bool take_unseen(line_reader_t* reader, std::string* line)
{
    if (reader->seen >= reader->deferred.size()) return false;
    auto at = reader->deferred.begin() + (std::ptrdiff_t)reader->seen;
    *line = std::move(*at);
    reader->deferred.erase(at);
    return true;
}

} // namespace

line_reader_t* standard_input()
{
    static line_reader_t reader = { { stdin_has_input, read_stdin }, {}, {}, 0, false };
    return &reader;
}

void init_line_reader(line_reader_t* reader, line_source_t source)
{
    reader->source = source;
    reader->pending.clear();
    reader->deferred.clear();
    reader->seen = 0;
    reader->ended = false;
}

bool read_line(line_reader_t* reader, std::string* line)
{
    if (!reader->deferred.empty()) {
        *line = std::move(reader->deferred.front());
        reader->deferred.pop_front();
        if (reader->seen) --reader->seen;
        return true;
    }
    while (!take_line(reader, line)) {
        if (reader->ended) return false;
        fill(reader);
    }
    return true;
}

void begin_search_lines(line_reader_t* reader)
{
    reader->seen = 0;
}

bool wait_line(line_reader_t* reader, std::string* line)
{
    if (take_unseen(reader, line)) return true;
    while (!take_line(reader, line)) {
        if (reader->ended) return false;
        fill(reader);
    }
    return true;
}

bool poll_line(line_reader_t* reader, std::string* line)
{
    if (take_unseen(reader, line)) return true;
    while (!take_line(reader, line)) {
        if (reader->ended || !reader->source.has_input()) return false;
        fill(reader);
    }
    return true;
}

void defer_line(line_reader_t* reader, const std::string& line)
{
    reader->deferred.insert(reader->deferred.begin() + (std::ptrdiff_t)reader->seen, line);
    ++reader->seen;
}

bool input_ended(const line_reader_t* reader)
{
    return reader->ended && reader->pending.empty();
}
