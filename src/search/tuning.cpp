/*
 * Keeps one process-wide table of tunable integers and of callbacks that rebuild values worked out
 * from them. Registration appends to it, lookups scan it in order of registration, and a change is
 * written through the entry's stored pointer before each callback runs, so the callbacks see the
 * new value.
 */
#include "search/tuning.h"

#include <cctype>

#include "board/assertions.h"

namespace {

// Function-local, so that registrations from other modules' static
// initialisers find the table built whatever their order.
struct tuning_table_t {
    tunable_t entries[MAX_TUNABLES];
    int       count = 0;
    void    (*refills[8])() = {};
    int       refill_count = 0;
};

tuning_table_t& table()
{
    static tuning_table_t t;
    return t;
}

bool same_name(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    // Equal only if both strings ended together: "Hash" against "Hash2" compares the terminator
    // with '2' and fails, so a prefix does not match.
    return *a == *b;
}

} // namespace

bool register_tunable(const char* name, int* value, int default_value, int min, int max, double c_end, double r_end)
{
    tuning_table_t& t = table();
    MV_ASSERT(t.count < MAX_TUNABLES);
    MV_ASSERT(min <= default_value && default_value <= max);
    t.entries[t.count++] = tunable_t{ name, value, default_value, min, max, c_end, r_end };
    return true;
}

bool follow_tuning(void (*refill)())
{
    tuning_table_t& t = table();
    MV_ASSERT(t.refill_count < 8);
    t.refills[t.refill_count++] = refill;
    return true;
}

int tunable_count()
{
    return table().count;
}

const tunable_t* tunable_at(int index)
{
    MV_ASSERT(index >= 0 && index < table().count);
    return &table().entries[index];
}

const tunable_t* find_tunable(const char* name)
{
    tuning_table_t& t = table();
    for (int i = 0; i < t.count; ++i)
        if (same_name(t.entries[i].name, name)) return &t.entries[i];
    return nullptr;
}

bool set_tunable(const char* name, int value)
{
    const tunable_t* entry = find_tunable(name);
    // Both bounds are allowed: with min 10 and max 20, 20 passes and 21 returns false with no
    // callback run.
    if (!entry || value < entry->min || value > entry->max) return false;
    *entry->value = value;
    tuning_table_t& t = table();
    for (int i = 0; i < t.refill_count; ++i) t.refills[i]();
    return true;
}
