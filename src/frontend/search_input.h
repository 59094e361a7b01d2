// The input that arrives while a search runs, under the rules of the front end
// that started it (the UCI loop, the console or the EPD runner).
//
// During a search the periodic check (the poll hook) never waits: it takes the
// whole lines already waiting and acts at once on "stop" (the search ends),
// "isready" ("readyok" at once) and "ponderhit" (a ponder search goes on under
// the clock). "quit" ends the search too and is kept, like every other line, to
// be run in order once the search is over, so nothing typed during a search is
// lost. Lines keep their order: once a line that starts a search ("go"; in the
// console "search" or "epd") is held back, a later "stop" or "ponderhit" is
// that search's and waits behind it, and the lines held back are the next
// search's first input ("isready" is still answered at once). The end of input
// ends a UCI search (the GUI is gone) and a console search without a limit; a
// console search with a depth limit and an EPD suite run to their end first.
//
// A "go infinite" or "go ponder" search must not print "bestmove" before it is
// told to, whatever limit ended its thinking: the search calls its wait hook
// just before that line, which then waits for "stop", "quit", "ponderhit" or
// the end of input.
//
// Every front end starts its searches with front_end_search_hooks: the
// reports of the output module and this module's input poll and wait, under
// the rules the caller gives for the input.
#pragma once

#include <string>

#include "search/search_data.h"

// How the next search treats the input that arrives while it runs.
struct search_input_rules_t {
    bool uci;                    // the UCI loop started it: "ponderhit" and the wait for "stop" apply
    bool stop_at_end_of_input;   // the end of input ends it
};

search_hooks_t front_end_search_hooks(search_input_rules_t rules);   // the rules hold for the next search
bool quit_requested();                           // "quit" arrived during a search and waits to be run

// Reads one whole line of standard input, however long, without its line end;
// false at the end of input (or on a read error) with nothing read.
bool read_input_line(std::string* line);
