// Lines of input, read without ever waiting inside a line.
//
// A line reader takes bytes from its source (standard input through the
// platform module, or a test's own) into a buffer and hands out whole lines
// without their line end. NUL bytes are dropped as they arrive, so a NUL never
// ends or joins a line; a carriage return before the newline is dropped too. At
// the end of input a last line without its newline still counts.
//
// Between searches the command loops call read_line, which waits for a whole
// line. During a search the periodic check calls poll_line, which takes only
// the bytes already waiting and keeps an incomplete line for later. A line the
// search does not act on is deferred: read_line hands out deferred lines first,
// in the order they arrived, so no command typed during a search is lost.
//
// Lines deferred by one search may belong to the next: "go", "stop" arriving
// in one write during a search defer the "go", and the "stop" is the new
// search's. So begin_search_lines, called as a search starts, makes the lines
// still deferred its first input: poll_line and wait_line hand them out
// before anything new, and a line deferred again keeps its place among them.
// The deferred queue is always in arrival order: its first `seen` lines are
// the ones the running search has looked at and put back, the rest arrived
// before it began and wait for it.
#pragma once

#include <deque>
#include <string>

struct line_source_t {
    bool (*has_input)();                       // never blocks; true also at end of input
    int  (*read)(char* buffer, int capacity);  // at least one byte, or 0 at end of input
};

struct line_reader_t {
    line_source_t           source;
    std::string             pending;    // bytes read and not yet handed out
    std::deque<std::string> deferred;   // lines held back for after a search, in arrival order
    size_t                  seen;       // deferred lines the running search has looked at (the first ones)
    bool                    ended;      // the source reported the end of input
};

line_reader_t* standard_input();                              // the program's reader of standard input
void           init_line_reader(line_reader_t* reader, line_source_t source);
bool           read_line(line_reader_t* reader, std::string* line);   // waits; false at end of input
void           begin_search_lines(line_reader_t* reader);   // a search starts: the deferred lines come first in its reads
bool           wait_line(line_reader_t* reader, std::string* line);   // during a search: waits; false at end of input
bool           poll_line(line_reader_t* reader, std::string* line);   // during a search: never waits; false when no
                                                                      // whole line is there
void           defer_line(line_reader_t* reader, const std::string& line);   // back in its place, after those seen
bool           input_ended(const line_reader_t* reader);    // the source ended and all it gave is handed out
                                                            // (deferred lines may still wait)
