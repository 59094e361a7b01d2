// Assertions and input warnings shared by every module.
//
// Two kinds of internal assertion exist. MV_ASSERT guards invariants off the hot
// paths and is checked in every build. MV_HOT_ASSERT guards invariants inside
// make/unmake, generation and search; it is compiled out of the optimised build
// and checked when MOORVANTLE_DEBUG is defined (the Debug configuration).
// Both report the exact condition text, the module and the line, then abort.
//
// MV_WARN prints a recoverable input warning on standard output in the form
//   module.cpp:LINE: warning: MESSAGE `false'
// (after a prefix the front end may set, so that a UCI client reads warnings
// as "info string" lines) and the caller carries on with a neutral result.
#pragma once

[[noreturn]] void assertion_failed(const char* condition, const char* file, unsigned line);
void              print_warning(const char* file, unsigned line, const char* message);
void              set_warning_prefix(const char* prefix);   // printed before every warning ("info string " under UCI)
const char*       module_name(const char* path);   // the file name without its folders
// While a capture is set, a warning is not printed: its message goes into
// the buffer (the latest one, cut to size) for a caller that reports many
// inputs at once in a summary. nullptr prints warnings again.
void              capture_warnings(char* buffer, unsigned size);

#define MV_ASSERT(cond) \
    ((cond) ? (void)0 : assertion_failed(#cond, __FILE__, __LINE__))

#ifdef MOORVANTLE_DEBUG
#define MV_HOT_ASSERT(cond) MV_ASSERT(cond)
#else
#define MV_HOT_ASSERT(cond) ((void)0)
#endif

#define MV_WARN(message) print_warning(__FILE__, __LINE__, message)
