// Start-up: the build constants shown by the banner and the UCI identification,
// the one-time initialisation of every global table, and the search record
// that the console, the UCI loop and the EPD runner fill and hand the search.
#pragma once

#include "search/search_data.h"

extern const char ENGINE_NAME[];
extern const char ENGINE_VERSION[];
extern const char ENGINE_AUTHOR[];
extern const char ENGINE_TOOLCHAIN[];

void init_moorvantle();
void print_banner();

extern root_data_t root_data;   // the front ends' search: position, options, limits and results
