// The UCI protocol loop: between searches it reads whole command lines of any
// length and dispatches them by their first word, ignoring leading blanks and
// case; what arrives during a search is frontend/search_input.h's business.
#pragma once

#include <string>

#include "board/position.h"

void handle_uci(position_t* pos, char* args);   // never returns
[[noreturn]] void uci_main();
bool uci_handle_line(const std::string& line);  // one command line; false when it was "quit"
// Whether the last line's command failed: a datagen or genfens that could not
// do what it was asked, or an option value refused (EvalFile). The command
// line's run then ends with exit 1.
bool uci_line_failed();
bool is_uci_command(const char* word);          // a UCI loop command's name (case ignored)
// The program's arguments as UCI command lines, run in order: each argument
// that is or starts with a command word begins a line, and the arguments
// after it (the bench's depth, a setoption's words) belong to it. Returns the
// exit status: 0 when all ran (or "quit" ended them), 2 for a bench with bad
// arguments, -1 when the first argument is no command (nothing was run).
int  uci_run_command_line(int argc, char** argv);
