// The table of tuning constants: registration, changes in range only, and
// the refills that tables worked out from the constants register.
#include <gtest/gtest.h>

#include "search/tuning.h"

namespace {

int refills = 0;

TEST(Tuning, SetChangesOnlyKnownNamesInRangeAndRunsTheRefills)
{
    static int value = 7;
    static bool registered = register_tunable("TEST_TUNABLE_DEPTH", &value, 7, 2, 12, 1, 0.002)
                             && follow_tuning([] { ++refills; });
    ASSERT_TRUE(registered);
    const tunable_t* entry = find_tunable("test_tunable_depth");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, &value);
    EXPECT_EQ(entry->default_value, 7);
    EXPECT_EQ(find_tunable("TEST_TUNABLE"), nullptr);          // a prefix is not the name
    EXPECT_EQ(find_tunable("TEST_TUNABLE_DEPTHS"), nullptr);
    EXPECT_EQ(tunable_at(tunable_count() - 1), entry);

    struct { const char* name; int set; bool accepted; int after; } cases[] = {
        { "TEST_TUNABLE_DEPTH", 12, true, 12 },  { "TEST_TUNABLE_DEPTH", 2, true, 2 },
        { "TEST_TUNABLE_DEPTH", 13, false, 2 },  { "TEST_TUNABLE_DEPTH", 1, false, 2 },
        { "Test_Tunable_Depth", 9, true, 9 },    { "NO_SUCH_CONSTANT", 5, false, 9 },
    };
    for (const auto& c : cases) {
        int before = refills;
        EXPECT_EQ(set_tunable(c.name, c.set), c.accepted) << c.name << " " << c.set;
        EXPECT_EQ(value, c.after) << c.name << " " << c.set;
        EXPECT_EQ(refills, before + (c.accepted ? 1 : 0)) << c.name << " " << c.set;
    }
    EXPECT_EQ(TUNING_BUILD, tunable_count() > 1);   // a normal build has only this test's constant
}

} // namespace
