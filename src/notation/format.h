// Text forms of squares, moves, lines and positions.
//
// Coordinate notation (e2e4, e7e8q, castling as the king's move e1g1, or in
// Chess960 as the king taking its rook, e1h1) is the machine-facing form spoken
// over UCI and printed by divide and the reports.
// Standard algebraic notation (Nf3, exd5, O-O, e8=Q+) is the human-facing form of
// the console listing, the "sanpv" report and EPD best moves; writing it needs
// the position, to disambiguate and to mark check and mate. Readers accept only
// moves that are legal in the position given and return NO_MOVE otherwise.
#pragma once

#include <cstddef>

#include "board/position.h"

constexpr int FEN_BUFFER_SIZE  = 128;
constexpr int MOVE_TEXT_SIZE   = 8;    // the longest coordinate or algebraic move and its NUL

int      square_to_coord_str(square_t square, char* out);                      // returns 2
square_t coord_str_to_square(const char* text);                                // INVALID_SQUARE when none
// Castling is written as the king's step to the g- or c-file (e1g1), or, in
// Chess960 form, as the king taking its own rook (e1h1, b1a1), whose square
// the castling description of the game's position gives (chess960: nullptr
// for the king's step). Reading takes the form asked for alone.
int      move_to_coord_str(move_t move, char* out, const castling_t* chess960 = nullptr);   // returns the length
move_t   coord_str_to_move(position_t* pos, const char* text, bool chess960 = false);      // legal move or NO_MOVE
void     print_coord_move(move_t move, const castling_t* chess960 = nullptr);             // "%s " without a newline
int      print_coord_move_list(const move_t* moves, const castling_t* chess960 = nullptr);   // returns the number printed

void     position_to_fen_str(const position_t* pos, char* out);                // out: FEN_BUFFER_SIZE chars

int      move_to_san_str(position_t* pos, move_t move, char* out);             // move must be legal
void     line_to_san_str(position_t* pos, const move_t* moves, char* out, size_t out_size);
move_t   san_str_to_move(position_t* pos, const char* text);                   // warns and gives NO_MOVE
