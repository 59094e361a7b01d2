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
// Registration at start-up applies every default but a string's and fixes the
// search's internal-iterative-deepening parameters. The registry is the
// engine's (engine/options.h); each handler returns its message for the GUI
// and whether it refused the value, and set_uci_option prints the message.
//
// An option's name matches the start of a "setoption name" text in any case,
// as a whole: the text ends or a blank follows ("Hash2" is no option). A
// text no option's name matches is answered "info string No such option:
// NAME". Spin values out of range, or not whole numbers ("value 5abc"), fall
// back to the default (no value at all, nothing or no lower-case "value"
// after the name, reads as 0 first), except that UCI_Elo and Skill Level
// bring a number to the nearest end of their range and Random Seed keeps the
// seed in force; a check (Ponder too) takes "value true" or "value false", a
// combo one of its words (in any case, nothing else after it), anything else
// gives its default; a button takes no value. Every value not taken as given
// is reported in an "info string" naming what is used instead; control
// characters in an echoed text are shown escaped (\r, \t, \x01).
#pragma once

#include "engine/engine.h"
#include "engine/options.h"

// The one registration form, for every option type: a new option is one line
// in init_uci_options plus the field its handler sets. choices: a combo's
// words, separated by blanks. Registration alone applies nothing.
void add_uci_option(option_registry_t* registry, uci_option_type_t type, const char* name, const char* default_value,
                    int min, int max, option_handler_t handler, const char* choices = "");
void print_uci_options(const option_registry_t* registry);
// Applies a "setoption name" text to the engine's option and prints its
// answer; false: no such option, or it refused its value.
bool set_uci_option(const char* text, engine_t* engine);
// The engine's options registered in their order, every default applied,
// and the search's internal-iterative-deepening parameters fixed.
void init_uci_options(engine_t* engine);

option_answer_t handle_hash(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_threads(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_clear_hash(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_ponder(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_random_seed(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_search(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_use_nnue(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_nnue_simd(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_eval_file(uci_option_t* option, const char* value, engine_t* engine);
option_answer_t handle_tunable(uci_option_t* option, const char* value, engine_t* engine);
