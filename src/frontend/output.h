// What the engine shows: the board printout shared by the console and the UCI
// loop, and the principal-variation reports of a search.
#pragma once

#include "board/position.h"
#include "search/search_data.h"

void print_board(const position_t* pos, bool uci_prefix);   // uci_prefix: every line an "info string" line
void print_pv(root_data_t* root);
