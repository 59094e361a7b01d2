// The UCI protocol loop, and the poll of standard input made from inside a
// running search.
//
// Between searches the UCI loop reads whole command lines of any length and
// dispatches them. During a search nobody else reads standard input, so the
// search calls uci_check_input from its periodic stop check: without blocking
// it looks whether input is waiting and, if so, reads one whole line. "stop"
// and "quit" (and the end of input) abort the search, "isready" is answered at
// once, "ponderhit" is recognised and changes nothing, anything else is
// swallowed. A "quit" seen this way is remembered so the UCI loop can end the
// program once the search has printed its "bestmove".
//
// A "go infinite" search must not print "bestmove" before it is told to stop:
// deepening calls uci_wait_for_stop_if_infinite just before that line, and
// while a UCI infinite search is running this blocks until "stop", "quit" or
// the end of input arrives.
#pragma once

#include <string>

#include "board/position.h"
#include "search/search_data.h"

void handle_uci(position_t* pos, char* args);   // never returns
[[noreturn]] void uci_main();
void uci_check_input(root_data_t* root);
void uci_wait_for_stop_if_infinite(root_data_t* root);

// Reads one whole line of standard input, however long, without its line end;
// false at the end of input (or on a read error) with nothing read.
bool read_input_line(std::string* line);
