/*
 * Puts an engine into its starting state and fills its two network slots. Each load goes first
 * into one scratch network shared by the whole program and is copied to the engine only once it
 * has succeeded, so two loads must not overlap.
 */
#include "search/engine.h"

void init_engine(engine_t* engine, transposition_table_t* borrowed)
{
    engine->options = search_options_t{};
    init_search_data(&engine->root_data);
    engine->root_data.options = engine->options;
    engine->root_data.strength_random = 0;
    engine->root_data.threads = &engine->threads;
    // The root keeps pointers into the engine itself, so the engine must stay at its address after
    // this call.
    engine->root_data.table = borrowed ? borrowed : &engine->table;
    set_search_thread_count(&engine->threads, 1);
}

namespace {

network_t candidate;   // a network being checked (1.6 MB with king buckets: kept off the stack)

// Puts the checked candidate in a network slot of the engine.
void install_candidate(network_t** slot)
{
    // Allocated on the first load only; later loads overwrite it in place, so the slot's pointer
    // stays the same.
    if (!*slot) *slot = new network_t;
    **slot = candidate;
}

} // namespace

bool load_engine_network(engine_t* engine, const char* path, std::string* why)
{
    bool embedded = !path || !*path || std::string(path) == "embedded";
    bool ok = embedded ? load_network(&candidate, embedded_network, embedded_network_size, why)
                       : load_network_file(&candidate, path, why);
    // A failed load leaves the network in use and its name as they were.
    if (!ok) return false;
    install_candidate(&engine->network);
    engine->network_name = embedded ? "embedded" : path;
    return true;
}

bool load_engine_level_network(engine_t* engine, std::string* why)
{
    if (!load_network(&candidate, embedded_level_network, embedded_level_network_size, why)) return false;
    install_candidate(&engine->level_network);
    return true;
}
