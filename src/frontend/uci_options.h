// The UCI option registry, in the order "uci" lists it: "Hash" (table size in
// MiB), "Threads" (search threads, 1 to 256: made when the option is set and
// kept for every search), "Clear Hash" (a button: empties the table), "Ponder"
// (a check that tells GUIs the engine can ponder on "go ponder"), "Move
// Overhead" (ms kept back from the clock for the time a move takes to reach
// the GUI), "MultiPV" (root lines reported), "Output Delay" (ms before
// progress lines appear) and
// "Info Strings" (a check: false leaves only standard "info" lines and
// "bestmove" in a search's output), "Search" (a combo: "Classic", the
// default, or "Enhanced", the search with history, pruning and its own time
// use), "UCI_LimitStrength", "UCI_Elo" and "Skill Level" (the strength to
// play at, search/strength.h), "Random Seed" (the generator of a limited
// strength's choices; 0: from the clock), "Use NNUE" (a check: the network
// evaluation instead of the material one), "EvalFile" (a string: the
// network file "Use NNUE" evaluates with; "embedded" is the built-in one),
// "UCI_ShowWDL" (a check: reports carry "wdl W D L", see eval/wdl.h),
// "NNUE SIMD" (a combo: auto, avx2 or portable loops for the network) and
// the endgame tables' (search/tablebases.h): "SyzygyPath" (a string: the
// folders of the tables, separated by ':', ';' on Windows; "<empty>" for
// none), "SyzygyProbeDepth" (the plies a node must have left to be probed),
// "Syzygy50MoveRule" (a check: wins and losses beyond the fifty-move rule
// count as draws) and "SyzygyProbeLimit" (the most pieces probed). A
// tuning build (search/tuning.h) adds a spin option for each of the
// enhanced search's tuning constants, named as the constant.
// Registration at start-up applies every
// default and fixes the search's internal-iterative-deepening parameters.
//
// Option names match as prefixes, in any case. Spin values out of range, or
// not given as "value N", fall back to the default (a value part that does
// not scan reads as 0 first), except that UCI_Elo and Skill Level bring a
// number to the nearest end of their range and Random Seed keeps the seed in
// force; a check takes "value true" or "value false", a combo one of its
// words (in any case, nothing else after it), anything else gives its
// default; a button takes no value. Every value not taken as given is
// reported in an "info string" naming what is used instead.
#pragma once

#include "search/engine.h"

constexpr int MAX_UCI_OPTIONS = 128;

enum uci_option_type_t { OPTION_CHECK = 0, OPTION_SPIN = 1, OPTION_COMBO = 2, OPTION_BUTTON = 3, OPTION_STRING = 4 };

struct uci_option_t;
typedef void (*option_handler_t)(uci_option_t* option, char* value, engine_t* engine);

struct uci_option_t {
    int              type;
    char             name[128];
    char             value[32];
    char             vars[512];
    char             default_value[32];
    int              min;
    int              max;
    option_handler_t handler;
};

void add_uci_option(const char* name, const char* default_value, int min, int max, option_handler_t handler);
void print_uci_options();
bool set_uci_option(char* text, engine_t* engine);   // false when the option refused its value
void handle_hash(uci_option_t* option, char* value, engine_t* engine);
void handle_threads(uci_option_t* option, char* value, engine_t* engine);
void handle_clear_hash(uci_option_t* option, char* value, engine_t* engine);
void handle_ponder(uci_option_t* option, char* value, engine_t* engine);
void handle_random_seed(uci_option_t* option, char* value, engine_t* engine);
void handle_search(uci_option_t* option, char* value, engine_t* engine);
void handle_use_nnue(uci_option_t* option, char* value, engine_t* engine);
void handle_show_wdl(uci_option_t* option, char* value, engine_t* engine);
void handle_nnue_simd(uci_option_t* option, char* value, engine_t* engine);
void handle_eval_file(uci_option_t* option, char* value, engine_t* engine);
void handle_tunable(uci_option_t* option, char* value, engine_t* engine);
void init_uci_options(engine_t* engine);
