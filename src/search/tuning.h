// The enhanced search's tuning constants, and a tuning build in which they
// can be changed while the engine runs.
//
// Each constant is declared once, at the top of the module that uses it, by
// TUNABLE(NAME, default, min, max, c_end, r_end): its name, its value, the
// range a tuner may move it in, and the last perturbation (c_end) and
// learning rate (r_end) of an SPSA run over it, as OpenBench's SPSA takes
// them. In the normal build the line is a plain `constexpr int`, so the
// search compiles exactly as with a literal. With the CMake option
// MOORVANTLE_TUNE (which defines MOORVANTLE_TUNE), the line is a variable
// recorded in one table; the front end lists each entry as a UCI spin option
// of the same name, "setoption" changes it, and the "spsa" command prints the
// table as OpenBench's SPSA input (NAME, int, value, min, max, c_end, r_end).
//
// Tables worked out from constants at start-up (the reduction table) register
// a refill with follow_tuning, run after every change.
#pragma once

constexpr int MAX_TUNABLES = 96;

struct tunable_t {
    const char* name;
    int*        value;
    int         default_value;
    int         min;
    int         max;
    double      c_end;
    double      r_end;
};

#ifdef MOORVANTLE_TUNE
constexpr bool TUNING_BUILD = true;
#define TUNABLE(name, value, lo, hi, c_end, r_end) \
    int name = value;                             \
    const bool name##_tunable = register_tunable(#name, &name, value, lo, hi, c_end, r_end)
#else
constexpr bool TUNING_BUILD = false;
#define TUNABLE(name, value, lo, hi, c_end, r_end) \
    constexpr int name = value;                   \
    static_assert((lo) <= (value) && (value) <= (hi) && (c_end) > 0 && (r_end) > 0, #name " out of its range")
#endif

bool             register_tunable(const char* name, int* value, int default_value, int min, int max, double c_end,
                                  double r_end);
bool             follow_tuning(void (*refill)());     // refill runs after every set_tunable
int              tunable_count();                     // 0 in the normal build
const tunable_t* tunable_at(int index);
const tunable_t* find_tunable(const char* name);      // by exact name, any case; nullptr if none
bool             set_tunable(const char* name, int value);   // false (nothing changed) if unknown or out of range
