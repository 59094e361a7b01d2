// The EPD best-move test runner: searches each position of a file for a fixed
// time and compares the best move with the line's "bm" operation.
#pragma once

#include "board/position.h"

void handle_epd(position_t* pos, char* args);
void epd_testsuite(const char* filename, int time_per_test);
