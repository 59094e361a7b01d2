// Start-up: the build constants shown by the banner and the UCI identification,
// and the one-time initialisation of every global table.
#pragma once

extern const char ENGINE_NAME[];
extern const char ENGINE_VERSION[];
extern const char ENGINE_AUTHOR[];
extern const char ENGINE_TOOLCHAIN[];

void init_moorvantle();
void print_banner();
