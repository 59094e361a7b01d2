// The engine the unit tests and fuzz targets search with, as `main` makes the
// program's: one for the whole run, started by the runner (init_moorvantle)
// before the first test.
#pragma once

#include "engine/engine.h"

inline engine_t& test_engine()
{
    static engine_t engine;
    return engine;
}
