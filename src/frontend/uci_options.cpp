#include "frontend/uci_options.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/assertions.h"
#include "board/text.h"
#include "engine/engine.h"
#include "frontend/platform.h"
#include "search/tablebases.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/tuning.h"

namespace {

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

// A text as it may be echoed in one output line: control characters (a bare
// carriage return, a tab) shown as escapes, so that nothing the GUI sent can
// end the line early or overwrite what it says.
std::string printable(const std::string& text)
{
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) shown += (char)c;
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02x", c);
            shown += escape;
        }
    }
    return shown;
}

// The option name a "setoption name" text gives: everything before its
// "value" word (in any case), trailing blanks dropped. For the message
// that no option has it.
std::string given_name(const char* text)
{
    const char* end = text;
    for (const char* p = text; *p; p = skip_space(skip_token(p))) {
        const char* word_end = skip_token(p);
        if (word_end - p == 5 && begins_with(p, "value")) break;
        end = word_end;
    }
    return std::string(text, end);
}

// Whether a value text is "value WORD" (the word in any case) and nothing else.
bool value_is(const char* text, const char* word)
{
    text = skip_space(text);
    if (std::strncmp(text, "value", 5) || !is_space(text[5])) return false;
    std::string words = given_words(text);
    return words.size() == std::strlen(word) && begins_with(words.c_str(), word);
}

// Adds a whole line to what a handler answers.
void say(option_answer_t* answer, const std::string& line)
{
    answer->message = answer->message.value_or("") + line + "\n";
}

// Says that a value was not taken as given, and what is used instead.
void report_value_used(option_answer_t* answer, const uci_option_t* option, const char* text, const char* wanted,
                       const std::string& used)
{
    say(answer, std::string("info string ") + option->name + ": '" + printable(given_words(text)) + "' is " + wanted
                    + "; " + used + " is used");
}

// What a spin's value text holds: a number in the option's range, a number
// out of it, a value that is not a whole number ("value abc", "value 5abc"),
// or no value at all (nothing after the name, or no lower-case "value"
// word, or nothing after it).
enum spin_text_t { SPIN_IN_RANGE, SPIN_OUT_OF_RANGE, SPIN_NOT_A_NUMBER, SPIN_NO_VALUE };

// A spin's value text read as "value N" with nothing after N; *wide holds N
// (brought into the long long range) when there is a number, else 0.
spin_text_t read_spin_text(const uci_option_t* option, const char* text, long long* wide)
{
    *wide = 0;
    text = skip_space(text);
    if (std::strncmp(text, "value", 5) || (text[5] && !is_space(text[5]))) return SPIN_NO_VALUE;
    const char* number = skip_space(text + 5);
    if (!*number) return SPIN_NO_VALUE;
    const char* digits = number + (*number == '-' || *number == '+');
    if (!std::isdigit((unsigned char)*digits)) return SPIN_NOT_A_NUMBER;
    char* end = nullptr;
    long long read = std::strtoll(number, &end, 10);   // saturates, with ERANGE, beyond the range
    if (*skip_space(end)) return SPIN_NOT_A_NUMBER;
    *wide = read;
    return read >= option->min && read <= option->max ? SPIN_IN_RANGE : SPIN_OUT_OF_RANGE;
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

// The value of a "value N" text, or the option's default when the number is
// out of range or the value is not a whole number. No value at all reads as
// 0 (used when 0 is in range). Any value not taken as given is reported.
int option_value(const uci_option_t* option, const char* text, option_answer_t* answer)
{
    long long wide;
    spin_text_t kind = read_spin_text(option, text, &wide);
    if (kind == SPIN_IN_RANGE) return (int)wide;
    int value = 0;
    bool in_range = kind == SPIN_NO_VALUE && value >= option->min && value <= option->max;
    if (!in_range) value = default_number(option);
    report_value_used(answer, option, text, range_words(option).c_str(),
                      std::to_string(value) + (in_range ? "" : " (the default)"));
    return value;
}

// The value of a "value N" text brought into the option's range; the
// default when there is no whole number. Reported when not taken as given.
int clamped_value(const uci_option_t* option, const char* text, option_answer_t* answer)
{
    long long wide;
    spin_text_t kind = read_spin_text(option, text, &wide);
    if (kind == SPIN_IN_RANGE) return (int)wide;
    int value;
    if (kind != SPIN_OUT_OF_RANGE) {
        value = default_number(option);
        report_value_used(answer, option, text, range_words(option).c_str(), std::to_string(value) + " (the default)");
        return value;
    }
    value = wide < option->min ? option->min : wide > option->max ? option->max : (int)wide;
    report_value_used(answer, option, text, range_words(option).c_str(), std::to_string(value));
    return value;
}

void copy_text(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src);
}

// The value of a check option's "value true" or "value false" (either word in
// any case, alone); anything else gives the default, and says so.
bool check_value(const uci_option_t* option, const char* text, option_answer_t* answer)
{
    if (value_is(text, "true")) return true;
    if (value_is(text, "false")) return false;
    bool on = begins_with(option->default_value, "true");
    report_value_used(answer, option, text, "neither true nor false", std::string(on ? "true" : "false") + " (the default)");
    return on;
}

// The handlers of options that only set a field of the search options: a
// spin value (the default when out of range), one brought into range, a check.
template <int search_options_t::*FIELD>
option_answer_t spin_field(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    engine->options.*FIELD = option_value(option, value, &answer);
    return answer;
}

template <int search_options_t::*FIELD>
option_answer_t clamped_field(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    engine->options.*FIELD = clamped_value(option, value, &answer);
    return answer;
}

template <bool search_options_t::*FIELD>
option_answer_t check_field(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    engine->options.*FIELD = check_value(option, value, &answer);
    return answer;
}

// Prints what a handler answered.
void print_answer(const option_answer_t& answer)
{
    if (answer.message) std::fputs(answer.message->c_str(), stdout);
}

} // namespace

void add_uci_option(option_registry_t* registry, uci_option_type_t type, const char* name, const char* default_value,
                    int min, int max, option_handler_t handler, const char* choices)
{
    // Checked through a copy of that name, so that a failed check reads
    // "uci_option_count < 128".
    int uci_option_count = registry->uci_option_count;
    MV_ASSERT(uci_option_count < 128);
    uci_option_t* option = &registry->uci_options[registry->uci_option_count++];
    option->type = type;
    copy_text(option->name, sizeof(option->name), name);
    copy_text(option->default_value, sizeof(option->default_value), default_value);
    copy_text(option->value, sizeof(option->value), default_value);
    option->min = min;
    option->max = max;
    option->handler = handler;
    // A combo's choices as NUL-ended texts, the list ended by an empty one.
    size_t at = 0;
    for (const char* word = skip_space(choices); *word; word = skip_space(skip_token(word))) {
        size_t length = (size_t)(skip_token(word) - word);
        MV_ASSERT(at + length + 2 <= sizeof(option->vars));
        std::memcpy(option->vars + at, word, length);
        at += length;
        option->vars[at++] = '\0';
    }
    option->vars[at] = '\0';
}

void print_uci_options(const option_registry_t* registry)
{
    for (int i = 0; i < registry->uci_option_count; ++i) {
        const uci_option_t* option = &registry->uci_options[i];
        std::printf("option name %s type %s", option->name, option_type_names[option->type]);
        if (option->type != OPTION_BUTTON) {
            std::printf(" default %s", option->default_value);
            if (option->type == OPTION_SPIN) std::printf(" min %d max %d", option->min, option->max);
            if (option->type == OPTION_COMBO)
                for (const char* var = option->vars; *var; var += std::strlen(var) + 1)
                    std::printf(" var %s", var);
        }
        std::printf("\n");
    }
}

// The option whose name the text begins with, in any case, as a whole: the
// name ends the text, or a blank or the word "value" follows it (nothing
// needs to separate a name from its value word), so that a longer name that
// only begins with it (Hash2, SCORE_DROP_PERCENT for SCORE_DROP) is not
// taken for it. Of names with blanks the longest that matches is chosen. No
// match is said in one info string. False when nothing was set: no option
// has the name, or the option refused its value.
bool set_uci_option(const char* text, engine_t* engine)
{
    text = skip_space(text);
    option_registry_t* registry = &engine->option_registry;
    uci_option_t* found = nullptr;
    size_t found_length = 0;
    for (int i = 0; i < registry->uci_option_count; ++i) {
        uci_option_t* option = &registry->uci_options[i];
        size_t length = std::strlen(option->name);
        if (!begins_with(text, option->name)) continue;
        const char* after = text + length;
        bool value_word = !std::strncmp(after, "value", 5) && (!after[5] || is_space(after[5]));
        bool whole = !*after || is_space(*after) || value_word;
        if (whole && (!found || length > found_length)) {
            found = option;
            found_length = length;
        }
    }
    if (!found) {
        std::string name = given_name(text);
        if (name.empty()) std::printf("info string setoption needs an option name\n");
        else std::printf("info string No such option: %s\n", printable(name).c_str());
        return false;
    }
    option_answer_t answer = found->handler(found, skip_space(text + found_length), engine);
    print_answer(answer);
    return !answer.refused;
}

option_answer_t handle_hash(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    int64_t mebibytes = option_value(option, value, &answer);
    if (!init_transposition_table(&engine->table, mebibytes * 1048576))
        say(&answer, "info string could not allocate " + std::to_string(mebibytes) + " MiB for the hash table, keeping "
                         + std::to_string(transposition_table_bytes(&engine->table) / 1048576) + " MiB");
    return answer;
}

// The threads are made (or ended) here, so that no search waits for them.
option_answer_t handle_threads(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    set_search_thread_count(&engine->threads, option_value(option, value, &answer));
    return answer;
}

// Everything searches learnt is forgotten: the table and the enhanced
// search's histories.
option_answer_t handle_clear_hash(uci_option_t*, const char*, engine_t* engine)
{
    clear_transposition_table(&engine->table);
    set_transposition_age(&engine->table, 0);
    forget_search_memory(engine);
    return {};
}

// The engine ponders whenever the GUI sends "go ponder"; the option only tells
// GUIs that it can, and they keep its value themselves. A value that is
// neither true nor false is said, as for every check.
option_answer_t handle_ponder(uci_option_t* option, const char* value, engine_t*)
{
    option_answer_t answer;
    check_value(option, value, &answer);
    return answer;
}

// 0 seeds the generator from the clock, so that every run plays other games;
// any other value repeats the same choices from the same start. A value out
// of range or no number leaves the generator as it is, and says so: brought
// to the nearest end, -1 would become 0 and the games would stop repeating.
option_answer_t handle_random_seed(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    long long seed;
    if (read_spin_text(option, value, &seed) != SPIN_IN_RANGE) {
        report_value_used(&answer, option, value, range_words(option).c_str(), "the seed in force");
        return answer;
    }
    engine->root_data.strength_random = seed ? (uint64_t)seed
                                              : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    return answer;
}

// "value Classic" or "value Enhanced" (either word in any case, alone);
// anything else gives the default, the classic search, and says so.
option_answer_t handle_search(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    engine->options.search_kind = SEARCH_CLASSIC;
    if (value_is(value, "enhanced")) engine->options.search_kind = SEARCH_ENHANCED;
    else if (!value_is(value, "classic"))
        report_value_used(&answer, option, value, "neither Classic nor Enhanced", "Classic (the default)");
    copy_text(option->value, sizeof(option->value), engine->options.search_kind == SEARCH_ENHANCED ? "Enhanced" : "Classic");
    return answer;
}

// The network is loaded only when it passes every check; otherwise the one in
// use stays, and the option keeps naming it.
option_answer_t handle_eval_file(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    const char* path = skip_space(value);
    if (!std::strncmp(path, "value", 5)) path = skip_space(path + 5);
    std::string text(path);
    while (!text.empty() && is_space(text.back())) text.pop_back();
    std::string why;
    if (load_engine_network(engine, text.c_str(), &why)) {
        copy_text(option->value, sizeof(option->value), engine->network_name.c_str());
        say(&answer, "info string EvalFile: network " + printable(engine->network_name) + " loaded");
    } else {
        say(&answer, "info string EvalFile: " + printable(text) + " refused: " + printable(why)
                         + "; the network in use stays (" + printable(engine->network_name) + ")");
        answer.refused = true;
    }
    return answer;
}

// Positions of each table a trial probes (search/tablebases.h).
constexpr int TRIAL_WDL_PROBES = 64;
constexpr int TRIAL_DTZ_PROBES = 16;

// The trial of new tables, in a process of its own: loaded there and probed
// at random positions, so that a damaged table that passes the file checks
// crashes that process rather than the engine.
bool try_tables(void* path)
{
    if (load_tablebases(*static_cast<const std::string*>(path)).largest == 0) return true;
    return probe_sample_of_tables(TRIAL_WDL_PROBES, TRIAL_DTZ_PROBES);
}

// The endgame tables of the folders named (search/tablebases.h): each
// problem and the tables found are told in "info string" lines. New tables
// are tried first where a crash does no harm (frontend/platform.h); tables
// that crash the trial are not used. A path that leaves no table in use, or
// a build without the probing library, refuses the value.
option_answer_t handle_syzygy_path(uci_option_t*, const char* value, engine_t*)
{
    option_answer_t answer;
    std::string text = given_words(value);
    bool unloading = text.empty() || text == "<empty>";
    if (tablebases_built_in() && !unloading && !tablebase_files_loaded(text)
        && run_isolated(try_tables, &text) == ISOLATED_FAILED) {
        load_tablebases("");
        say(&answer, "info string SyzygyPath: the tables crashed the probing library in a trial (a damaged table?); "
                     "none is used");
        answer.refused = true;
        return answer;
    }
    tablebase_load_t load = load_tablebases(text);
    for (const std::string& message : load.messages) say(&answer, "info string " + printable(message));
    if (!tablebases_built_in() || (!unloading && load.largest == 0)) answer.refused = true;
    return answer;
}

// Which loops the network runs on: "auto" (AVX2 where the CPU has it), "avx2"
// (only where it has it; otherwise the portable loops, with a message) or
// "portable". For benchmarks and tests: both give the same scores.
option_answer_t handle_nnue_simd(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    const char* word = "auto";
    simd_path_t path = best_simd_path();
    if (value_is(value, "portable")) path = SIMD_PORTABLE, word = "portable";
    else if (value_is(value, "avx2")) path = SIMD_AVX2, word = "avx2";
    else if (!value_is(value, "auto"))
        report_value_used(&answer, option, value, "not auto, avx2 or portable", "auto (the default)");
    engine->options.simd_path = usable_simd_path(path);
    if (path == SIMD_AVX2 && engine->options.simd_path != SIMD_AVX2)
        say(&answer, "info string NNUE SIMD: this CPU has no AVX2; the portable loops stay");
    copy_text(option->value, sizeof(option->value), word);
    // The searchers attach the network again at every search, with the path now chosen.
    return answer;
}

option_answer_t handle_use_nnue(uci_option_t* option, const char* value, engine_t* engine)
{
    option_answer_t answer;
    engine->options.network = check_value(option, value, &answer) ? engine->network : nullptr;
    return answer;
}

// A tuning build's constant (search/tuning.h): out-of-range values give its default.
option_answer_t handle_tunable(uci_option_t* option, const char* value, engine_t*)
{
    option_answer_t answer;
    set_tunable(option->name, option_value(option, value, &answer));
    return answer;
}

void init_uci_options(engine_t* engine)
{
    option_registry_t* r = &engine->option_registry;
    char elo_default[16];
    std::snprintf(elo_default, sizeof(elo_default), "%d", STRENGTH_DEFAULT_ELO);
    // One line an option: type, name, default, range (spins) or choices (combos), handler.
    add_uci_option(r, OPTION_SPIN,   "Hash", "32", 1, 4096, handle_hash);
    add_uci_option(r, OPTION_SPIN,   "Threads", "1", 1, MAX_SEARCH_THREADS, handle_threads);
    add_uci_option(r, OPTION_BUTTON, "Clear Hash", "", 0, 0, handle_clear_hash);
    add_uci_option(r, OPTION_CHECK,  "Ponder", "false", 0, 0, handle_ponder);
    add_uci_option(r, OPTION_SPIN,   "Move Overhead", "10", 0, 5000, spin_field<&search_options_t::move_overhead>);
    add_uci_option(r, OPTION_SPIN,   "MultiPV", "1", 1, MAX_MULTIPV, spin_field<&search_options_t::multipv>);
    add_uci_option(r, OPTION_SPIN,   "Output Delay", "2000", 0, 1000000, spin_field<&search_options_t::output_delay>);
    add_uci_option(r, OPTION_CHECK,  "Info Strings", "true", 0, 0, check_field<&search_options_t::info_strings>);
    add_uci_option(r, OPTION_COMBO,  "Search", "Classic", 0, 0, handle_search, "Classic Enhanced");
    add_uci_option(r, OPTION_CHECK,  "UCI_LimitStrength", "false", 0, 0, check_field<&search_options_t::limit_strength>);
    add_uci_option(r, OPTION_SPIN,   "UCI_Elo", elo_default, STRENGTH_MIN_ELO, STRENGTH_MAX_ELO,
                   clamped_field<&search_options_t::uci_elo>);
    add_uci_option(r, OPTION_SPIN,   "Skill Level", "20", 0, STRENGTH_MAX_SKILL, clamped_field<&search_options_t::skill_level>);
    add_uci_option(r, OPTION_SPIN,   "Random Seed", "0", 0, 0x7FFFFFFF, handle_random_seed);
    add_uci_option(r, OPTION_CHECK,  "Use NNUE", "false", 0, 0, handle_use_nnue);
    add_uci_option(r, OPTION_STRING, "EvalFile", "embedded", 0, 0, handle_eval_file);
    add_uci_option(r, OPTION_CHECK,  "UCI_ShowWDL", "false", 0, 0, check_field<&search_options_t::show_wdl>);
    add_uci_option(r, OPTION_COMBO,  "NNUE SIMD", "auto", 0, 0, handle_nnue_simd, "auto avx2 portable");
    add_uci_option(r, OPTION_CHECK,  "UCI_Chess960", "false", 0, 0, check_field<&search_options_t::chess960>);
    // The endgame tables: none until a path is set.
    add_uci_option(r, OPTION_STRING, "SyzygyPath", "<empty>", 0, 0, handle_syzygy_path);
    add_uci_option(r, OPTION_SPIN,   "SyzygyProbeDepth", "1", 1, 100, spin_field<&search_options_t::syzygy_probe_depth>);
    add_uci_option(r, OPTION_CHECK,  "Syzygy50MoveRule", "true", 0, 0, check_field<&search_options_t::syzygy_50_move_rule>);
    add_uci_option(r, OPTION_SPIN,   "SyzygyProbeLimit", "7", 0, TB_MAX_PIECES, spin_field<&search_options_t::syzygy_probe_limit>);
    for (int i = 0; i < tunable_count(); ++i) {
        const tunable_t* tunable = tunable_at(i);
        char text[16];
        std::snprintf(text, sizeof(text), "%d", tunable->default_value);
        add_uci_option(r, OPTION_SPIN, tunable->name, text, tunable->min, tunable->max, handle_tunable);
    }
    // Every default applied, in registration order; a string's default is the
    // state the engine starts in (the embedded network), and a button has none.
    for (int i = 0; i < r->uci_option_count; ++i) {
        uci_option_t* option = &r->uci_options[i];
        if (option->type == OPTION_BUTTON || option->type == OPTION_STRING) continue;
        std::string text = std::string("value ") + option->default_value;
        option_answer_t answer = option->handler(option, text.c_str(), engine);
        MV_ASSERT(!answer.refused);
        print_answer(answer);
    }
    engine->options.iid_pv = true;
    engine->options.iid_pv_reduction = 2;
    engine->options.iid_pv_depth_cutoff = 5;
}
