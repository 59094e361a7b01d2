// Unit tests share the engine's start-up: tables, hash table and options. A
// search polls its input; in the tests that input never holds anything, so
// only the limits a test sets end a search, whatever the runner's standard
// input is.
#include <gtest/gtest.h>

#include "frontend/input.h"
#include "frontend/moorvantle.h"
#include "test_engine.h"

namespace {
bool no_input() { return false; }
int  nothing_read(char*, int) { return 0; }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    init_moorvantle(&test_engine());
    init_line_reader(standard_input(), { no_input, nothing_read });
    return RUN_ALL_TESTS();
}
