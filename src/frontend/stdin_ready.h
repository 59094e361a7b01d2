// The one platform-specific piece of the engine: asking, without blocking,
// whether standard input holds data the program has not read yet. Everything
// else reads input through the C library. A port to another system replaces
// only this module.
#pragma once

enum stdin_kind_t { STDIN_CONSOLE, STDIN_PIPE };

stdin_kind_t stdin_kind();            // a terminal, or a pipe or file
bool         stdin_has_input();       // zero-timeout readiness test; true also at end of input or on error
