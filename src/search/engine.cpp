#include "search/engine.h"

void init_engine(engine_t* engine, transposition_table_t* borrowed)
{
    engine->options = search_options_t{};
    init_search_data(&engine->root_data);
    engine->root_data.options = engine->options;
    engine->root_data.strength_random = 0;
    engine->root_data.threads = &engine->threads;
    engine->root_data.table = borrowed ? borrowed : &engine->table;
    set_search_thread_count(&engine->threads, 1);
}

bool load_engine_network(engine_t* engine, const char* path, std::string* why)
{
    bool embedded = !path || !*path || std::string(path) == "embedded";
    static network_t candidate;   // 0.4 MB: kept off the stack
    bool ok = embedded ? load_network(&candidate, embedded_network, embedded_network_size, why)
                       : load_network_file(&candidate, path, why);
    if (!ok) return false;
    if (!engine->network) engine->network = new network_t;
    *engine->network = candidate;
    engine->network_name = embedded ? "embedded" : path;
    return true;
}

bool load_engine_level_network(engine_t* engine, std::string* why)
{
    static network_t candidate;   // 0.4 MB: kept off the stack
    if (!load_network(&candidate, embedded_level_network, embedded_level_network_size, why)) return false;
    if (!engine->level_network) engine->level_network = new network_t;
    *engine->level_network = candidate;
    return true;
}
