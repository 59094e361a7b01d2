// Playing strength below the engine's best, for people who want an opponent
// near their own level.
//
// One internal scale, in Elo on the rating scale the calibration matches use
// (Stockfish's UCI_Elo at 10+0.1), runs from STRENGTH_MIN_ELO to
// STRENGTH_MAX_ELO, the full strength as those matches measured it. The UCI
// options map onto it: "UCI_LimitStrength" with "UCI_Elo" gives the Elo
// itself; otherwise "Skill Level" 0..19 gives evenly spaced points from the
// bottom and 20 the full strength.
//
// A level plays as a person of that strength would: it searches several root
// lines (at least STRENGTH_LINES) to a node budget that grows with the level,
// evaluated by the levels' own networks (the lower rows' and the upper rows'),
// then picks one of the lines at random, each weighted by how much worse its
// score is than the best one's (a softmax whose temperature falls as the level
// rises). A line that loses more than the level's largest loss is never picked,
// so middle levels never leave a piece hanging for nothing or miss a
// recapture, and above the lowest levels a mate that was found is always
// played. The budgets are those of the calibration's clock; a slower clock
// multiplies them by how much more time it gives, so that a level keeps its
// place on the scale (Stockfish's levels play stronger with more time). Against a bare king every level searches with the largest budget and
// plays its best line, so that it can always deliver mate.
//
// The pick draws from a generator kept with the search record: set from
// "Random Seed" (0: from the clock at start-up), it goes on from game to game,
// so the games differ from one another and the same seed repeats them.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int STRENGTH_MIN_ELO = 800;
constexpr int STRENGTH_MAX_ELO = 2400;   // the measured full strength: no limit at or above it
constexpr int STRENGTH_DEFAULT_ELO = 1500;
constexpr int STRENGTH_MAX_SKILL = 20;
constexpr int STRENGTH_LINES = 4;

// The levels' own networks, those their rows were measured with: the lower
// rows' and the upper rows'. Only the full strength plays with the network
// loaded, so a new default network leaves the levels as measured.
enum { LOWER_LEVELS_NETWORK, UPPER_LEVELS_NETWORK, LEVELS_NETWORKS };

// What a search at a limited strength does differently.
struct strength_plan_t {
    bool     limited;        // false: the engine's full strength, none of the rest applies
    int      elo;
    uint64_t nodes;          // node budget of the whole search
    int      lines;          // root lines searched (at least the MultiPV asked for)
    int      temperature;    // centipawns: a line this much worse is e times less likely
    int      max_loss;       // centipawns: lines worse than the best by more are never picked
    bool     always_mates;   // a mate found is always played
    int      think_percent;  // share of the time target spent before answering, at least
    int      network;        // which of the levels' own networks (LOWER_LEVELS_NETWORK, UPPER_LEVELS_NETWORK)
};

// The scale's Elo for the options: UCI_LimitStrength with UCI_Elo, else Skill Level.
int             strength_elo(bool limit_strength, int uci_elo, int skill_level);
strength_plan_t plan_strength(int elo);   // unlimited when elo >= STRENGTH_MAX_ELO
// Only a bare king left to the side not to move: the plan plays at its best.
void            adapt_strength_to_position(strength_plan_t* plan, const position_t* pos);
// Under a clock slower than the calibration's 10+0.1 (the side's time left and
// increment, in milliseconds): the budget grows with the time the clock gives,
// as the opponents' levels gain with time. At that clock or faster it is kept.
void            adapt_strength_to_clock(strength_plan_t* plan, int64_t time_left, int64_t increment);

uint64_t        next_random(uint64_t* state);   // the generator's next number, state advanced
// The line a limited search answers with, among scores[0 .. count - 1]
// (best first, exact scores of the searched lines): an index into them.
int             pick_line(const strength_plan_t* plan, const int* scores, int count, uint64_t* random_state);
