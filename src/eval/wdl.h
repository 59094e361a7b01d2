// The win/draw/loss model behind "UCI_ShowWDL": the chances, in permille, that
// a game goes on to be won, drawn or lost from a search score, fitted to the
// engine's own self-play games (trainer/fit_wdl.py on the first data round:
// 1009642 positions of games at 6000 nodes a move with the material
// evaluation's search; mean log-likelihood -0.7805 per position against
// -1.0971 for the outcome frequencies alone).
//
//   win = sigmoid((s - a) / b),  loss = sigmoid((-s - a) / b),  draw = the rest,
//   a = A0 + A1 * m / 78,  b = B0 + B1 * m / 78,
//
// with s the score from the side to move's view and m the material on the
// board (pawn 1, knight and bishop 3, rook 5, queen 9; 78 at the start).
// A mate score is a certain win or loss.
#pragma once

#include "board/position.h"

constexpr double WDL_A0 = 234.1;
constexpr double WDL_A1 = -78.5;
constexpr double WDL_B0 = 121.5;
constexpr double WDL_B1 = 69.3;
constexpr int    WDL_MATERIAL_MAX = 78;

struct wdl_t {
    int win, draw, loss;   // permille, summing to 1000
};

int   wdl_material(const position_t* pos);
wdl_t wdl_from_score(int score, int material);   // score from the side to move's view, mate scores included
