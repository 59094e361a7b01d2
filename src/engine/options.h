// The engine's option registry as records: each option's UCI name, type,
// default, range (a spin's) or choices (a combo's), the value it shows, and
// the handler that applies a new value to the engine. Every engine holds
// one (engine/engine.h); the front end fills it at start-up, lists it after
// "uci" and hands it the "setoption" lines (frontend/uci_options.h).
//
// A handler answers for itself: it returns what to tell the GUI (whole
// "info string" lines, or nothing) and whether it refused the value, keeping
// what the option had; it prints nothing and leaves no flag behind.
#pragma once

#include <optional>
#include <string>

constexpr int MAX_UCI_OPTIONS = 128;

enum uci_option_type_t { OPTION_CHECK = 0, OPTION_SPIN = 1, OPTION_COMBO = 2, OPTION_BUTTON = 3, OPTION_STRING = 4 };

struct engine_t;
struct uci_option_t;

// What a handler answers.
struct option_answer_t {
    std::optional<std::string> message;   // one or more whole lines, each ending in a newline
    bool                       refused = false;   // the value was not applied; the option keeps what it had
};

typedef option_answer_t (*option_handler_t)(uci_option_t* option, const char* value, engine_t* engine);

struct uci_option_t {
    int              type;
    char             name[128];
    char             value[32];             // the value in force as text, where the handler keeps one
    char             vars[512];             // a combo's choices: texts ended by NUL, then an empty one
    char             default_value[32];
    int              min;
    int              max;
    option_handler_t handler;
};

struct option_registry_t {
    uci_option_t uci_options[MAX_UCI_OPTIONS];   // in registration order, which "uci" lists
    int          uci_option_count = 0;
};
