// The UCI protocol loop: between searches it reads whole command lines of any
// length and dispatches them by their first word, ignoring leading blanks and
// case; what arrives during a search is frontend/search_input.h's business.
#pragma once

#include <string>

#include "board/position.h"
#include "engine/engine.h"

// Every command goes to the engine given: its position is the game's, its
// search record and options are the ones the commands set.
void handle_uci(engine_t* engine, position_t* pos, char* args);   // the console's "uci"; never returns
[[noreturn]] void uci_main(engine_t* engine);
bool uci_handle_line(engine_t* engine, const std::string& line);  // one command line; false when it was "quit"
bool is_uci_command(const char* word);          // a UCI loop command's name (case ignored)
// The program's arguments as UCI command lines, run in order: each argument
// that is or starts with a command word begins a line, and the arguments
// after it (the bench's depth, a setoption's words) belong to it. Returns the
// exit status: 0 when all ran (or "quit" ended them), 2 for a bench with bad
// arguments, 1 when a command failed (a datagen or genfens that could not do
// what it was asked, an option value refused), -1 when the first argument is
// no command (nothing was run).
int  uci_run_command_line(engine_t* engine, int argc, char** argv);
