// Start-up: the build constants shown by the banner and the UCI identification,
// the one-time initialisation of every global table, and the engine that the
// console, the UCI loop and the EPD runner fill and hand the search.
#pragma once

#include "engine/engine.h"

extern const char ENGINE_NAME[];
extern const char ENGINE_VERSION[];
extern const char ENGINE_AUTHOR[];
extern const char ENGINE_TOOLCHAIN[];

void init_moorvantle();
void print_banner();

// The engine the console, the UCI loop and the EPD runner play with.
extern engine_t engine;
