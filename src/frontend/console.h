// The debugging console: a read-evaluate loop over command words matched by
// their leading characters without regard to case, first match wins. A line
// that matches no command is tried as a move in coordinate notation.
#pragma once

#include "board/position.h"

constexpr int CONSOLE_LINE_SIZE = 4096;

typedef void (*command_handler_t)(position_t* pos, char* args);

void handle_console(position_t* pos, char* line);
void console_main(position_t* pos);        // reads commands until the end of input

void handle_setboard(position_t* pos, char* args);
void handle_showfen(position_t* pos, char* args);
void handle_print(position_t* pos, char* args);
void handle_quit(position_t* pos, char* args);
void handle_undo(position_t* pos, char* args);
void handle_moves(position_t* pos, char* args);
void handle_perft(position_t* pos, char* args);
void handle_divide(position_t* pos, char* args);
void handle_perftsuite(position_t* pos, char* args);
void handle_eval(position_t* pos, char* args);
void handle_see(position_t* pos, char* args);
void handle_search(position_t* pos, char* args);
void handle_bench(position_t* pos, char* args);     // the bench (frontend/bench.h) on the console's engine
void handle_datagen(position_t* pos, char* args);   // self-play training data (frontend/datagen.h)
