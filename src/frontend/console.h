// The debugging console: a read-evaluate loop over command words matched by
// their leading characters without regard to case, first match wins. A line
// that matches no command is tried as a move in coordinate notation.
#pragma once

#include "board/position.h"
#include "engine/engine.h"

constexpr int CONSOLE_LINE_SIZE = 4096;

// Every handler is given the engine that searches, evaluates and counts for
// the console, and the console's own position, which searches only copy.
typedef void (*command_handler_t)(engine_t* engine, position_t* pos, char* args);

void handle_console(engine_t* engine, position_t* pos, char* line);
void console_main(engine_t* engine, position_t* pos);   // reads commands until the end of input

void handle_setboard(engine_t* engine, position_t* pos, char* args);
void handle_showfen(engine_t* engine, position_t* pos, char* args);
void handle_print(engine_t* engine, position_t* pos, char* args);
void handle_quit(engine_t* engine, position_t* pos, char* args);
void handle_undo(engine_t* engine, position_t* pos, char* args);
void handle_moves(engine_t* engine, position_t* pos, char* args);
void handle_perft(engine_t* engine, position_t* pos, char* args);
void handle_divide(engine_t* engine, position_t* pos, char* args);
void handle_perftsuite(engine_t* engine, position_t* pos, char* args);
void handle_eval(engine_t* engine, position_t* pos, char* args);
void handle_see(engine_t* engine, position_t* pos, char* args);
void handle_search(engine_t* engine, position_t* pos, char* args);
void handle_bench(engine_t* engine, position_t* pos, char* args);     // the bench (frontend/bench.h)
void handle_datagen(engine_t* engine, position_t* pos, char* args);   // self-play training data (frontend/datagen.h)
