/*
 * Turns a search score and the material on the board into win, draw and loss shares, using one
 * logistic curve for both sides with the score's sign flipped.
 */
#include "eval/wdl.h"

#include <cmath>

#include "eval/eval.h"

namespace {

constexpr int WDL_MATERIAL_VALUES[8] = { 0, 1, 3, 3, 5, 9, 0, 0 };

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

} // namespace

int wdl_material(const position_t* pos)
{
    int material = 0;
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= QUEEN; ++type)
            material += WDL_MATERIAL_VALUES[type] * pos->piece_count[color][type];
    return material > WDL_MATERIAL_MAX ? WDL_MATERIAL_MAX : material;
}

wdl_t wdl_from_score(int score, int material)
{
    if (score > MATE_BOUND) return { 1000, 0, 0 };
    if (score < -MATE_BOUND) return { 0, 0, 1000 };
    double m = (double)material / WDL_MATERIAL_MAX;
    double a = WDL_A0 + WDL_A1 * m, b = WDL_B0 + WDL_B1 * m;
    // With material 78 and score 0, a = 155.6 and b = 190.8, so win and loss are both 307 and draw
    // gets the remaining 386.
    int win = (int)std::lround(1000 * sigmoid((score - a) / b));
    int loss = (int)std::lround(1000 * sigmoid((-score - a) / b));
    // Keeps draw from going below zero, however the two separate roundings fall.
    if (win + loss > 1000) loss = 1000 - win;
    return { win, 1000 - win - loss, loss };
}
