#include "frontend/epd.h"

// TODO: the EPD runner arrives with the UCI front end.
void handle_epd(position_t*, char*) {}
void epd_testsuite(const char*, int) {}
