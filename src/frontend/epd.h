// The EPD best-move test runner of the console: searches each position of a
// file for a fixed time and compares the best move with the line's "bm"
// operation, printing one result line per test and a summary.
//
// A line is a FEN position followed by operations; of these only "bm" (the
// first move of its list, in algebraic notation) and "id" (the quoted name)
// are read. Lines are read in pieces of at most 4095 characters, each piece a
// test of its own, and every piece counts as a test, a line without a usable
// best move (or without a playable position) as a parse error.
#pragma once

#include "board/position.h"
#include "engine/engine.h"

void handle_epd(engine_t* engine, position_t* pos, char* args);   // the console's "epd"
// Each test searches on the engine given, with its options.
void epd_testsuite(engine_t* engine, const char* filename, int time_per_test);
