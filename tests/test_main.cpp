// Unit tests share the engine's start-up: tables, hash table and options.
#include <gtest/gtest.h>

#include "frontend/moorvantle.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    init_moorvantle();
    return RUN_ALL_TESTS();
}
