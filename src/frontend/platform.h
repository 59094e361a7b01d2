// The one platform-specific module of the engine: standard input as the
// operating system offers it, and jobs run in a process of their own. Everything above reads input only through these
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
