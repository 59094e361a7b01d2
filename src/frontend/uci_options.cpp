#include "frontend/uci_options.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/assertions.h"
#include "board/text.h"
#include "search/engine.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/tuning.h"

namespace {

uci_option_t uci_options[MAX_UCI_OPTIONS];
int          uci_option_count = 0;
bool         value_refused = false;   // the handler running refused its value and kept the old one

const char* const option_type_names[] = { "check", "spin", "combo", "button", "string" };

// The words a value text gives after "value" (the whole text when it does
// not start with "value"), trailing blanks dropped: for messages and for
// matching whole words.
std::string given_words(const char* text)
{
    text = skip_space(text);
    if (!std::strncmp(text, "value", 5) && (!text[5] || is_space(text[5]))) text = skip_space(text + 5);
    std::string words(text);
    while (!words.empty() && is_space(words.back())) words.pop_back();
    return words;
}

// Whether a value text is "value WORD" (the word in any case) and nothing else.
bool value_is(const char* text, const char* word)
{
    text = skip_space(text);
    if (std::strncmp(text, "value", 5) || !is_space(text[5])) return false;
    std::string words = given_words(text);
    return words.size() == std::strlen(word) && begins_with(words.c_str(), word);
}

// Says that a value was not taken as given, and what is used instead.
void report_value_used(const uci_option_t* option, const char* text, const char* wanted, const std::string& used)
{
    std::printf("info string %s: '%s' is %s; %s is used\n", option->name, given_words(text).c_str(), wanted,
                used.c_str());
}

// A spin's value text as a number in its range: "value N" and nothing
// after N. False when it is not; *value then holds what a failed scan reads
// (0), or the number brought into the int range.
bool spin_value(const uci_option_t* option, const char* text, int* value)
{
    long long wide = 0;
    int length = 0;
    *value = 0;
    if (std::sscanf(text, "value %lld%n", &wide, &length) != 1) return false;
    *value = wide < -0x7FFFFFFFLL ? -0x7FFFFFFF : wide > 0x7FFFFFFFLL ? 0x7FFFFFFF : (int)wide;
    return !*skip_space(text + length) && wide >= option->min && wide <= option->max;
}

std::string range_words(const uci_option_t* option)
{
    return "not a number from " + std::to_string(option->min) + " to " + std::to_string(option->max);
}

int default_number(const uci_option_t* option)
{
    int value = 0;
    std::sscanf(option->default_value, "%d", &value);
    return value;
}

// The value of a "value N" text, or the option's default when the text does
// not scan or the number is out of range. A failed scan reads as 0 (used
// when 0 is in range). Any value not taken as given is reported.
int option_value(const uci_option_t* option, const char* text)
{
    int value;
    if (spin_value(option, text, &value)) return value;
    bool in_range = value >= option->min && value <= option->max;
    if (!in_range) value = default_number(option);
    report_value_used(option, text, range_words(option).c_str(),
                      std::to_string(value) + (in_range ? "" : " (the default)"));
    return value;
}

// The value of a "value N" text brought into the option's range; the
// default when the text does not scan. Reported when not taken as given.
int clamped_value(const uci_option_t* option, const char* text)
{
    long long wide = 0;
    int value;
    if (spin_value(option, text, &value)) return value;
    if (std::sscanf(text, "value %lld", &wide) != 1) {
        value = default_number(option);
        report_value_used(option, text, range_words(option).c_str(), std::to_string(value) + " (the default)");
        return value;
    }
    value = wide < option->min ? option->min : wide > option->max ? option->max : (int)wide;
    report_value_used(option, text, range_words(option).c_str(), std::to_string(value));
    return value;
}

void copy_text(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src);
}

// The value of a check option's "value true" or "value false" (either word in
// any case, alone); anything else gives the default, and says so.
bool check_value(const uci_option_t* option, const char* text)
{
    if (value_is(text, "true")) return true;
    if (value_is(text, "false")) return false;
    bool on = begins_with(option->default_value, "true");
    report_value_used(option, text, "neither true nor false", std::string(on ? "true" : "false") + " (the default)");
    return on;
}

// The handlers of options that only set a field of the search options: a
// spin value (the default when out of range), one brought into range, a check.
template <int search_options_t::*FIELD>
void spin_field(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.*FIELD = option_value(option, value);
}

template <int search_options_t::*FIELD>
void clamped_field(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.*FIELD = clamped_value(option, value);
}

template <bool search_options_t::*FIELD>
void check_field(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.*FIELD = check_value(option, value);
}

uci_option_t* register_option(int type, const char* name, const char* default_value, int min, int max,
                              option_handler_t handler)
{
    MV_ASSERT(uci_option_count < 128);
    uci_option_t* option = &uci_options[uci_option_count++];
    option->type = type;
    copy_text(option->name, sizeof(option->name), name);
    copy_text(option->default_value, sizeof(option->default_value), default_value);
    copy_text(option->value, sizeof(option->value), default_value);
    option->vars[0] = '\0';
    option->min = min;
    option->max = max;
    option->handler = handler;
    return option;
}

// Registers an option and applies its default.
void register_and_apply(int type, const char* name, const char* default_value, int min, int max,
                        option_handler_t handler, engine_t* engine)
{
    uci_option_t* option = register_option(type, name, default_value, min, max, handler);
    if (type == OPTION_BUTTON) return;
    char text[64];
    std::snprintf(text, sizeof(text), "value %s", default_value);
    handler(option, text, engine);
}

} // namespace

void add_uci_option(const char* name, const char* default_value, int min, int max, option_handler_t handler)
{
    register_option(OPTION_SPIN, name, default_value, min, max, handler);
}

void print_uci_options()
{
    for (int i = 0; i < uci_option_count; ++i) {
        const uci_option_t* option = &uci_options[i];
        std::printf("option name %s type %s", option->name, option_type_names[option->type]);
        if (option->type != OPTION_BUTTON) {
            std::printf(" default %s", option->default_value);
            if (option->type == OPTION_SPIN) std::printf(" min %d max %d", option->min, option->max);
            // A combo's choices are NUL-separated texts in vars, ended by an empty one.
            if (option->type == OPTION_COMBO)
                for (const char* var = option->vars; *var; var += std::strlen(var) + 1)
                    std::printf(" var %s", var);
        }
        std::printf("\n");
    }
}

// The option whose name the text begins with; the longest such name, so that
// a name that begins another (LMP_DEPTH, LMP_DEPTH_...) is not taken for it.
// False when its value was not taken as given.
bool set_uci_option(char* text, engine_t* engine)
{
    text = skip_space(text);
    value_refused = false;
    uci_option_t* found = nullptr;
    size_t found_length = 0;
    for (int i = 0; i < uci_option_count; ++i) {
        uci_option_t* option = &uci_options[i];
        size_t length = std::strlen(option->name);
        if (begins_with(text, option->name) && (!found || length > found_length)) {
            found = option;
            found_length = length;
        }
    }
    if (!found) return true;
    found->handler(found, skip_space(text + found_length), engine);
    return !value_refused;
}

void handle_hash(uci_option_t* option, char* value, engine_t* engine)
{
    int64_t mebibytes = option_value(option, value);
    if (!init_transposition_table(&engine->table, mebibytes * 1048576))
        std::printf("info string could not allocate %d MiB for the hash table, keeping %d MiB\n",
                    (int)mebibytes, (int)(transposition_table_bytes(&engine->table) / 1048576));
}

// The threads are made (or ended) here, so that no search waits for them.
void handle_threads(uci_option_t* option, char* value, engine_t* engine)
{
    set_search_thread_count(&engine->threads, option_value(option, value));
}

// Everything searches learnt is forgotten: the table and the enhanced
// search's histories.
void handle_clear_hash(uci_option_t*, char*, engine_t* engine)
{
    clear_transposition_table(&engine->table);
    set_transposition_age(&engine->table, 0);
    forget_search_memory(&engine->root_data);
}

// The engine ponders whenever the GUI sends "go ponder"; the option only tells
// GUIs that it can, and they keep its value themselves.
void handle_ponder(uci_option_t*, char*, engine_t*)
{
}

// 0 seeds the generator from the clock, so that every run plays other games;
// any other value repeats the same choices from the same start. A value out
// of range or no number leaves the generator as it is, and says so: brought
// to the nearest end, -1 would become 0 and the games would stop repeating.
void handle_random_seed(uci_option_t* option, char* value, engine_t* engine)
{
    int seed;
    if (!spin_value(option, value, &seed)) {
        report_value_used(option, value, range_words(option).c_str(), "the seed in force");
        return;
    }
    engine->root_data.strength_random = seed ? (uint64_t)seed
                                              : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
}

// "value Classic" or "value Enhanced" (either word in any case, alone);
// anything else gives the default, the classic search, and says so.
void handle_search(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.search_kind = SEARCH_CLASSIC;
    if (value_is(value, "enhanced")) engine->options.search_kind = SEARCH_ENHANCED;
    else if (!value_is(value, "classic")) report_value_used(option, value, "neither Classic nor Enhanced", "Classic (the default)");
    copy_text(option->value, sizeof(option->value), engine->options.search_kind == SEARCH_ENHANCED ? "Enhanced" : "Classic");
}

// The network is loaded only when it passes every check; otherwise the one in
// use stays, and the option keeps naming it.
void handle_eval_file(uci_option_t* option, char* value, engine_t* engine)
{
    const char* path = skip_space(value);
    if (!std::strncmp(path, "value", 5)) path = skip_space(path + 5);
    std::string text(path);
    while (!text.empty() && is_space(text.back())) text.pop_back();
    std::string why;
    if (load_engine_network(engine, text.c_str(), &why)) {
        copy_text(option->value, sizeof(option->value), engine->network_name.c_str());
        std::printf("info string EvalFile: network %s loaded\n", engine->network_name.c_str());
    } else {
        std::printf("info string EvalFile: %s refused: %s; the network in use stays (%s)\n", text.c_str(), why.c_str(),
                    engine->network_name.c_str());
        value_refused = true;
    }
}

// Which loops the network runs on: "auto" (AVX2 where the CPU has it), "avx2"
// (only where it has it; otherwise the portable loops, with a message) or
// "portable". For benchmarks and tests: both give the same scores.
void handle_nnue_simd(uci_option_t* option, char* value, engine_t*)
{
    const char* word = "auto";
    simd_path_t path = best_simd_path();
    if (value_is(value, "portable")) path = SIMD_PORTABLE, word = "portable";
    else if (value_is(value, "avx2")) path = SIMD_AVX2, word = "avx2";
    else if (!value_is(value, "auto")) report_value_used(option, value, "not auto, avx2 or portable", "auto (the default)");
    set_network_simd_path(path);
    if (path == SIMD_AVX2 && network_simd_path() != SIMD_AVX2)
        std::printf("info string NNUE SIMD: this CPU has no AVX2; the portable loops stay\n");
    copy_text(option->value, sizeof(option->value), word);
    // The searchers attach the network again at every search, with the path now chosen.
}

void handle_show_wdl(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.show_wdl = check_value(option, value);
}

void handle_use_nnue(uci_option_t* option, char* value, engine_t* engine)
{
    engine->options.network = check_value(option, value) ? engine->network : nullptr;
}

// A tuning build's constant (search/tuning.h): out-of-range values give its default.
void handle_tunable(uci_option_t* option, char* value, engine_t*)
{
    set_tunable(option->name, option_value(option, value));
}

void init_uci_options(engine_t* engine)
{
    char hash_default[] = "Hash value 32";
    char delay_default[] = "Output Delay value 2000";
    add_uci_option("Hash", "32", 1, 4096, handle_hash);
    set_uci_option(hash_default, engine);
    register_and_apply(OPTION_SPIN, "Threads", "1", 1, MAX_SEARCH_THREADS, handle_threads, engine);
    register_option(OPTION_BUTTON, "Clear Hash", "", 0, 0, handle_clear_hash);
    register_and_apply(OPTION_CHECK, "Ponder", "false", 0, 0, handle_ponder, engine);
    register_and_apply(OPTION_SPIN, "Move Overhead", "10", 0, 5000, spin_field<&search_options_t::move_overhead>,
                       engine);
    register_and_apply(OPTION_SPIN, "MultiPV", "1", 1, MAX_MULTIPV, spin_field<&search_options_t::multipv>, engine);
    add_uci_option("Output Delay", "2000", 0, 1000000, spin_field<&search_options_t::output_delay>);
    set_uci_option(delay_default, engine);
    register_and_apply(OPTION_CHECK, "Info Strings", "true", 0, 0, check_field<&search_options_t::info_strings>,
                       engine);
    uci_option_t* search = register_option(OPTION_COMBO, "Search", "Classic", 0, 0, handle_search);
    std::memcpy(search->vars, "Classic\0Enhanced\0", sizeof("Classic\0Enhanced\0"));
    char search_default[] = "value Classic";
    handle_search(search, search_default, engine);
    register_and_apply(OPTION_CHECK, "UCI_LimitStrength", "false", 0, 0,
                       check_field<&search_options_t::limit_strength>, engine);
    char elo_default[16];
    std::snprintf(elo_default, sizeof(elo_default), "%d", STRENGTH_DEFAULT_ELO);
    register_and_apply(OPTION_SPIN, "UCI_Elo", elo_default, STRENGTH_MIN_ELO, STRENGTH_MAX_ELO,
                       clamped_field<&search_options_t::uci_elo>, engine);
    register_and_apply(OPTION_SPIN, "Skill Level", "20", 0, STRENGTH_MAX_SKILL,
                       clamped_field<&search_options_t::skill_level>, engine);
    register_and_apply(OPTION_SPIN, "Random Seed", "0", 0, 0x7FFFFFFF, handle_random_seed, engine);
    register_and_apply(OPTION_CHECK, "Use NNUE", "false", 0, 0, handle_use_nnue, engine);
    register_option(OPTION_STRING, "EvalFile", "embedded", 0, 0, handle_eval_file);
    register_and_apply(OPTION_CHECK, "UCI_ShowWDL", "false", 0, 0, handle_show_wdl, engine);
    uci_option_t* simd = register_option(OPTION_COMBO, "NNUE SIMD", "auto", 0, 0, handle_nnue_simd);
    std::memcpy(simd->vars, "auto\0avx2\0portable\0", sizeof("auto\0avx2\0portable\0"));
    register_and_apply(OPTION_CHECK, "UCI_Chess960", "false", 0, 0, check_field<&search_options_t::chess960>, engine);
    for (int i = 0; i < tunable_count(); ++i) {
        const tunable_t* tunable = tunable_at(i);
        char text[16];
        std::snprintf(text, sizeof(text), "%d", tunable->default_value);
        register_option(OPTION_SPIN, tunable->name, text, tunable->min, tunable->max, handle_tunable);
    }
    engine->options.iid_pv = true;
    engine->options.iid_pv_reduction = 2;
    engine->options.iid_pv_depth_cutoff = 5;
}
