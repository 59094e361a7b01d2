// Start-up: the build constants shown by the banner and the UCI identification,
// the one-time initialisation of every global table, and the search record
// that the console, the UCI loop and the EPD runner fill and hand the search.
#pragma once

#include <string>

#include "eval/nnue.h"
#include "search/search_data.h"

extern const char ENGINE_NAME[];
extern const char ENGINE_VERSION[];
extern const char ENGINE_AUTHOR[];
extern const char ENGINE_TOOLCHAIN[];

void init_moorvantle();
void print_banner();

extern root_data_t root_data;

// The network that "Use NNUE" selects: the embedded one until "EvalFile" loads
// another; network_name says which.
network_t*  engine_network();
const char* network_name();
bool        load_engine_network(const char* path, std::string* why);   // nullptr or "" or "embedded": the built-in net   // the front ends' search: position, options, limits and results
