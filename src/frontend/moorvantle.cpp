/*
 * Holds the engine's identification texts and brings a new engine to a usable state before any
 * front end runs.
 */
#include "frontend/moorvantle.h"

#include <cstdio>

#include "board/tables.h"
#include "frontend/uci_options.h"
#include "engine/engine.h"
#include "search/trans_table.h"

const char ENGINE_NAME[]      = "Moorvantle";
const char ENGINE_VERSION[]   = "0.1";
const char ENGINE_AUTHOR[]    = "the Moorvantle developers";

// The compiler that built this binary, named as its users know it.
#define MV_TEXT(x) #x
// The extra step lets the argument expand first: MV_TEXT(__clang_major__) alone would give the
// macro's name instead of its number.
#define MV_NUMBER_TEXT(x) MV_TEXT(x)
#if defined(__clang__)
// The order of the tests matters: clang also defines __GNUC__, as does MinGW's g++, and 64-bit
// MinGW defines __MINGW32__ as well.
const char ENGINE_TOOLCHAIN[] = "clang++ " MV_NUMBER_TEXT(__clang_major__) "." MV_NUMBER_TEXT(__clang_minor__) "."
                                MV_NUMBER_TEXT(__clang_patchlevel__);
#elif defined(__MINGW64__)
const char ENGINE_TOOLCHAIN[] = "MinGW-w64 " __MINGW64_VERSION_STR " g++ " __VERSION__ ", 64-bit Windows";
#elif defined(__MINGW32__)
const char ENGINE_TOOLCHAIN[] = "MinGW-w64 " __MINGW64_VERSION_STR " g++ " __VERSION__ ", 32-bit Windows";
#elif defined(__GNUC__)
const char ENGINE_TOOLCHAIN[] = "g++ " __VERSION__;
#else
const char ENGINE_TOOLCHAIN[] = "an unknown C++ compiler";
#endif

namespace {
constexpr int64_t STARTUP_HASH_BYTES = 0x4000000;   // 64 MiB, replaced at once by the "Hash" default
}

void init_moorvantle(engine_t* engine)
{
    std::string why;
    init_engine(engine);
    // A network that fails to load is reported and start-up goes on.
    if (!load_engine_network(engine, nullptr, &why)) std::printf("info string the embedded network is unusable: %s\n", why.c_str());
    if (!load_engine_level_network(engine, &why))
        std::printf("info string the levels' embedded network is unusable: %s\n", why.c_str());
    init_attack_data();
    init_eval();
    init_transposition_table(&engine->table, STARTUP_HASH_BYTES);
    init_uci_options(engine);
    // The search reads its options from the root data, so the copy waits until init_uci_options
    // has run.
    engine->root_data.options = engine->options;
}

void print_banner()
{
    std::printf("%s %s, by %s\n", ENGINE_NAME, ENGINE_VERSION, ENGINE_AUTHOR);
    std::printf("Compiled %s %s, using:\n", __DATE__, __TIME__);
    std::printf("%s\n", ENGINE_TOOLCHAIN);
    // The banner ends with the first prompt, hence no newline.
    std::printf("\nmoorvantle > ");
}
