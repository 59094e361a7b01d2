// Data generation: self-play games at a fixed node count per move, each kept
// position written with its search score and the game's result as training
// records (eval/training_data.h) for the network's trainer.
//
//   datagen [positions N | games N] [nodes N] [threads N] [random N] [seed N]
//           [out FILE] [report SECONDS]
//
// Every game starts from the initial position with `random` uniformly chosen
// legal moves (an opening whose first search scores beyond 600 centipawns
// for either side is thrown away), then the engine's search plays both sides
// with `nodes` nodes a move and the engine options in force (one search thread
// a game; `threads` games at once, sharing the table). A position is kept when
// the side to move is not in check, the best move neither captures nor
// promotes and the score is no mate score. Games end by the rules (mate,
// stalemate, repetition, fifty moves, dead position) or are adjudicated: won
// once the score stays beyond 2500 for one side for 4 plies, drawn once it
// stays within 10 for 8 plies after ply 80, and drawn at ply 400.
//
// A game's records are appended to the file when the game ends, in one
// write, whole records only; a file that ends in a partial record (a killed
// writer) is cut back to its whole records first. Game i of a seed is the
// i-th game of the file, and a run on a file that holds games goes on with
// the game after them, so that a run killed and started again with the same
// command writes what one run never stopped would have written (exactly so
// with one thread, whose games each start with a cleared table; with more,
// games end out of order and a few around the kill may be repeated or
// missed). Progress lines ("info string datagen ...") come every
// `report` seconds. "stop", "quit" (which then quits) or Ctrl-C end the run:
// games in progress are dropped, everything written stays.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr int DATAGEN_PATH_SIZE = 1024;

// Where each game's random plies begin: the initial position, a Chess960
// start (both sides the same back rank) or a double Chess960 one (each its own).
enum { DATAGEN_STANDARD_START, DATAGEN_CHESS960_START, DATAGEN_DOUBLE_CHESS960_START };

struct datagen_settings_t {
    uint64_t positions;       // stop after this many records; 0: no limit (until "stop" or the end of input)
    uint64_t games;           // stop after this many games; 0: no limit
    int      nodes;           // per move
    int      threads;         // games played at once
    int      random_plies;
    int      start;           // DATAGEN_STANDARD_START, DATAGEN_CHESS960_START or DATAGEN_DOUBLE_CHESS960_START
    uint64_t seed;
    int      report_seconds;
    char     out[DATAGEN_PATH_SIZE];
};

// Reads the words after "datagen" over the defaults; false (with a message) on a bad word or value.
bool read_datagen_arguments(const char* args, datagen_settings_t* settings);
// Plays the games with the given search options; true when the output could
// be written. The end of input ends the run when stop_at_end_of_input.
bool run_datagen(const datagen_settings_t& settings, const search_options_t& options, transposition_table_t* table,
                 bool uci, bool stop_at_end_of_input);
// Console, UCI and command-line "datagen", with the engine's options; false when its arguments are
// refused or its file cannot be written. The end of input ends the run, except
// that a run with a target goes on to it when to_target_whatever_the_input (the
// command line, whose standard input may be empty).
bool handle_datagen_command(engine_t* engine, const char* args, bool uci, bool to_target_whatever_the_input);
// "genfens N seed S book <None|file> [frc|dfrc] [extra]": N lines "info
// string genfens FEN" of positions for testing frameworks' openings and data
// runs: from the initial position 8 or 9 random legal plies, from a random
// book position 2 or 3, and with "book None frc" (or "dfrc") 2 or 3 from a
// random Chess960 start (the same back rank for both sides, or with "dfrc"
// one of its own each; written in Shredder-FEN), kept when the side to move
// is not in check and a 1000-node search scores the position within 300
// centipawns. The same seed and book give the same lines. Other words after
// the book are ignored. False when the arguments or the book are refused, or
// fewer lines than asked for were found.
bool handle_genfens_command(engine_t* engine, const char* args);   // the engine's options
