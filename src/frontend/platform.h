// The one platform-specific module of the engine: standard input as the
// operating system offers it, files written whole (below), and jobs run in a
// process of their own. Everything above reads input only through these
// calls (never through the C library's buffered streams), so that what the
// readiness test sees is exactly what the program has not read yet.
//
// stdin_has_input never blocks. read_stdin blocks only while nothing at all is
// waiting; when stdin_has_input has just said yes it returns at once with what
// is there (one or more bytes, or 0 at the end of input). A port to another
// system replaces only this module.
//
// Three implementations: POSIX (a zero-timeout poll of the descriptor),
// Windows (PeekNamedPipe for a pipe; for a console, a pending key-down Return,
// since the console hands out nothing before a line is complete) and
// WebAssembly (a ring in the engine's memory that the JavaScript host fills,
// see platform_host.js). On Windows standard output is also put into binary
// mode at start-up, so that lines end in a bare newline there as everywhere
// else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/text.h"   // path_kind_t

enum stdin_kind_t { STDIN_CONSOLE, STDIN_PIPE };

stdin_kind_t stdin_kind();                          // a terminal, or a pipe or file
bool         stdin_has_input();                     // zero-timeout test; true also at end of input or on error
int          read_stdin(char* buffer, int capacity); // bytes read (>= 1); 0 at end of input or on error

// A job run where its crash cannot end the engine: in a child process
// (POSIX), waited for. The child writes no output; what it changes stays
// there. ISOLATED_PASSED: the job returned true; ISOLATED_FAILED: it returned
// false, or the child ended by a signal (a crash); ISOLATED_UNAVAILABLE:
// nothing ran, this system has no such process (Windows, WebAssembly).
enum isolated_result_t { ISOLATED_PASSED, ISOLATED_FAILED, ISOLATED_UNAVAILABLE };
isolated_result_t run_isolated(bool (*job)(void* arg), void* arg);

// Ctrl-C during a long job (data generation): while watched, an interrupt only
// raises a flag that the job polls, so it can end cleanly and keep what it
// wrote; once the watch ends, Ctrl-C ends the program again.
void watch_interrupts();
void stop_watching_interrupts();
bool interrupt_requested();

// Files that the tools write whole (the data tool's rewrites, the trainer's
// network). The bytes go to a temporary file of this run's own, created
// exclusively beside the target as TARGET.part-PID-N (so that two runs never
// share one and no existing file, or link, is ever opened for writing), are
// flushed to the disk (fsync, FlushFileBuffers) and only then renamed over
// the target. A kill or a full disk therefore leaves the target as it was,
// plus at worst a temporary of the dead run, which stale_temporaries finds.
//
// Identities compare files, not names: two names (a link, another spelling)
// of one file have the same identity.
struct file_identity_t {
    unsigned long long device = 0, file = 0;
};
bool operator==(const file_identity_t& a, const file_identity_t& b);

// What path names, links followed; with its identity when it exists.
path_kind_t path_identity(const char* path, file_identity_t* identity);

struct output_file_t {
    std::string          target, temporary;
    long long            handle = -1;        // the system's descriptor or handle; -1 when none is open
    std::vector<uint8_t> buffer;             // bytes not yet handed to the system
    int                  error = 0;          // errno (or the system's code) of the first failure; 0 when none
    file_identity_t      identity;           // of the temporary
};

constexpr size_t OUTPUT_FILE_BUFFER_BYTES = 1 << 20;

// Creates the temporary of target; false, with why (and the system's code in
// out->error), when the target's folder cannot be written.
bool open_output_file(output_file_t* out, const std::string& target, std::string* why,
                      size_t buffer_bytes = OUTPUT_FILE_BUFFER_BYTES);
void write_output_file(output_file_t* out, const void* bytes, size_t size);   // failures are kept for the commit
// Flushes, syncs and closes the temporary (unless close_output_file did) and
// renames it to the target; false (with why) on any failure, the temporary
// then removed and the target untouched.
bool commit_output_file(output_file_t* out, std::string* why);
// Flushes and closes the temporary without renaming it (a scratch file to be
// read back); false, with why, when its bytes could not all be written.
bool close_output_file(output_file_t* out, std::string* why);
void discard_output_file(output_file_t* out);   // closes and removes the temporary, if any

// Temporaries beside target left by runs that are no longer running (killed
// or out of power), by name.
std::vector<std::string> stale_temporaries(const std::string& target);
