#include "frontend/uci.h"

#include <cstdlib>

// TODO: the protocol loop and the input poll arrive with the UCI front end.
void handle_uci(position_t*, char*) { uci_main(); }
void uci_main() { std::exit(0); }
void uci_check_input(root_data_t*) {}
