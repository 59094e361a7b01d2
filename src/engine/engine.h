// One engine: what a player keeps from search to search. It owns its options,
// its search record (the root_data_t the front ends fill and hand the search;
// each search's settings there are decided from the engine's options by
// search/search_settings.h), its searching threads with their searchers (the
// main one among them, each with what its searches learnt) and the network
// its "Use NNUE" option evaluates with: the embedded one until another file
// is loaded; beside it the network of the limited strengths, fixed, so that a
// new default network leaves their levels as they were measured. `main` makes
// the one engine of a run and hands it to the front end that reads the input
// (the console, the UCI loop, the EPD runner); data generation and genfens
// make engines of their own, one thread each, that search with the table of
// the engine they were made from; the bench searches with the engine it is
// given. An engine owns its table (search/trans_table.h) too, unless it
// borrows another's. It stands above the search and the evaluation, which
// know nothing of it.
#pragma once

#include <string>

#include "engine/options.h"
#include "eval/nnue.h"
#include "search/search_data.h"
#include "search/search_settings.h"
#include "search/strength.h"
#include "search/threads.h"
#include "search/trans_table.h"

struct engine_t {
    search_options_t options;   // as the options set them; each search's own start from them
    root_data_t   root_data;
    thread_pool_t threads;
    transposition_table_t table;   // no memory until it is sized; unused by an engine that borrows another's
    network_t*    network = nullptr;          // nullptr until a network is loaded
    std::string   network_name = "embedded";  // the file it came from, or "embedded"
    network_t*    level_networks[LEVELS_NETWORKS] = {};   // the limited strengths' (embedded); nullptr: they use `network`
    option_registry_t option_registry;        // the UCI options that set all of the above (frontend/uci_options.h)
};

// Ready to search with one thread: its search record cleared and tied to its
// threads and to a table, its own (still to be sized) or the one given; no
// network yet.
void init_engine(engine_t* engine, transposition_table_t* borrowed = nullptr);
// Everything its searches left behind for the next one, forgotten, as for a
// new game: the search record as init_search_data leaves it, an empty table
// in its first generation and every searcher's history cleared. A
// fixed-depth or fixed-node search then searches the same tree again.
void forget_searches(engine_t* engine);
// Every searcher's history cleared (a new game), the table kept.
void forget_search_memory(engine_t* engine);
// The settings of the search its record is set up for (position and root
// moves given), decided from its options and networks as for a UCI "go"
// (search/search_settings.h).
void decide_engine_search(engine_t* engine, const go_request_t* go);
// Loads a network (nullptr, "" or "embedded": the built-in one) once it passes
// every check; otherwise the one in use stays and why says what failed.
bool load_engine_network(engine_t* engine, const char* path, std::string* why);
// Loads the embedded networks of the limited strengths; where one is unusable
// its levels play with the engine's network, and why says what failed.
bool load_engine_level_network(engine_t* engine, std::string* why);
