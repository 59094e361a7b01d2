// The UCI protocol loop, and the poll of standard input made from inside a
// running search.
#pragma once

#include "board/position.h"
#include "search/search_data.h"

void handle_uci(position_t* pos, char* args);   // never returns
[[noreturn]] void uci_main();
void uci_check_input(root_data_t* root);
