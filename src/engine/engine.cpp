/*
 * Ties an engine's options, search record, threads, table and networks together, and resets or
 * reloads them between searches. The record points at the engine's own threads and, unless one is
 * borrowed, its own table, so an initialised engine must stay at its address. Networks are checked
 * in a temporary buffer before they replace anything in use.
 */
#include "engine/engine.h"

#include <memory>

void init_engine(engine_t* engine, transposition_table_t* borrowed)
{
    engine->options = search_options_t{};
    // Set before the options are copied into the record below, so that both hold the chosen path.
    engine->options.simd_path = best_simd_path();
    init_search_data(&engine->root_data);
    engine->root_data.options = engine->options;
    engine->root_data.strength_random = 0;
    engine->root_data.threads = &engine->threads;
    engine->root_data.table = borrowed ? borrowed : &engine->table;
    set_search_thread_count(&engine->threads, 1);
}

void forget_searches(engine_t* engine)
{
    init_search_data(&engine->root_data);
    // Reached through the record, so an engine with a borrowed table empties the lender's. The
    // pointer is read after init_search_data, which must therefore leave it in place.
    clear_transposition_table(engine->root_data.table);
    set_transposition_age(engine->root_data.table, 0);
    forget_search_memory(engine);
}

void decide_engine_search(engine_t* engine, const go_request_t* go)
{
    decide_search_settings(&engine->root_data, &engine->options, engine->network, engine->level_networks, go);
}

void forget_search_memory(engine_t* engine)
{
    clear_search_histories(&engine->threads);
}

namespace {

// A network checked in a buffer of its own (room for the widest network: off
// the stack), then copied into the engine's slot, whose address the search
// threads' accumulators keep; only the part its shape uses is copied.
void install(network_t** slot, const network_t& checked)
{
    // Allocated once and overwritten in place from then on, so pointers to the network stay valid
    // across reloads.
    if (!*slot) *slot = new network_t;
    copy_network(*slot, checked);
}

} // namespace

bool load_engine_network(engine_t* engine, const char* path, std::string* why)
{
    // The null test comes first because neither the dereference nor std::string accepts a null
    // path.
    bool embedded = !path || !*path || std::string(path) == "embedded";
    auto candidate = std::make_unique<network_t>();
    bool ok = embedded ? load_network(candidate.get(), embedded_network, embedded_network_size, why)
                       : load_network_file(candidate.get(), path, why);
    // Returning before install leaves both the network and its name as they were.
    if (!ok) return false;
    install(&engine->network, *candidate);
    engine->network_name = embedded ? "embedded" : path;
    return true;
}

bool load_engine_level_network(engine_t* engine, std::string* why)
{
    const unsigned char* data[LEVELS_NETWORKS] = { embedded_level_network, embedded_upper_level_network };
    const size_t size[LEVELS_NETWORKS] = { embedded_level_network_size, embedded_upper_level_network_size };
    bool all = true;
    for (int k = 0; k < LEVELS_NETWORKS; ++k) {
        auto candidate = std::make_unique<network_t>();
        // A failure does not end the loop: that slot keeps what it held, the remaining networks
        // are still tried, and the result is false.
        if (load_network(candidate.get(), data[k], size[k], why)) install(&engine->level_networks[k], *candidate);
        else all = false;
    }
    return all;
}
