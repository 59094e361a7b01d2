// Start-up: the build constants shown by the banner and the UCI identification,
// and the one-time initialisation of the constant tables and of the engine
// that `main` makes and hands to the console, the UCI loop and the EPD runner.
#pragma once

#include "engine/engine.h"

extern const char ENGINE_NAME[];
extern const char ENGINE_VERSION[];
extern const char ENGINE_AUTHOR[];
extern const char ENGINE_TOOLCHAIN[];

// The tables, then the engine: its networks, its table and its options at
// their defaults.
void init_moorvantle(engine_t* engine);
void print_banner();
