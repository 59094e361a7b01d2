// Move ordering and killer moves.
//
// Each move gets one score, by the first rule that applies: the hash move 1000,
// a queen promotion 900, any other promotion -600, a capture its exchange value,
// the two killers of this ply 800 and 799, the two killers of the ply above 798
// and 797 (only below ply 1), anything else 0. The moves are tried best first,
// ties in generation order (captures before quiet moves, pieces in list order):
// the order of a stable sort by descending score.
//
// order_moves sorts a list in place that way (the root's list, every
// iteration). The searches instead draw their moves one at a time from a
// move_picker_t, which yields exactly the same sequence: every move is scored
// when the picker is set up (exchange values are taken on the position as it
// stands before any move is tried, since trying moves can reorder the piece
// lists the exchange evaluator walks), but the order is found by picking the
// best remaining move, so a node that cuts off after its first move or two
// pays for no sort. After a few picks the rest is sorted in one go.
//
// Killers are quiet moves that caused a beta cutoff. Each node's pair lives in
// its own record of the search stack; the record of the ply above is the one
// before it in the stack, so a node record passed with ply >= 2 must have a
// predecessor. The searches clear the pair their children will use on entry,
// so killers only carry over between siblings.
//
// The enhanced search orders by a scale of its own (init_history_picker for
// the root's list, staged_moves_t at every other node): the hash move, then
// queen promotions and the captures that do not lose by exchange (by
// exchange value and capture history), the killers, the countermove (the
// quiet move that last refuted the move just played), the other quiet moves
// by their history (quiet_move_order_score), and last the losing captures
// and the under-promotions.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "moves/move_generation.h"
#include "search/history.h"
#include "search/search_data.h"

constexpr int HASH_MOVE_SCORE      = 1000;
constexpr int QUEEN_PROMOTE_SCORE  = 900;
constexpr int UNDER_PROMOTE_SCORE  = -600;
constexpr int KILLER_SCORE         = 800;    // killers[0] of this ply; 799, 798, 797 follow
constexpr int QUIET_MOVE_SCORE     = 0;

// Draws the moves of a 0-terminated list in order. The list itself is not
// reordered; it must stay untouched while the picker is in use.
struct move_picker_t {
    const move_t* moves;
    int           count;
    int           picked;                 // moves handed out so far
    int           first;                  // index of the best move, found while scoring; -1 for none
    int           keys[MAX_MOVES];        // scores; INT_MIN once handed out
    uint8_t       settled[MAX_MOVES];     // capture pickers: the score is the exchange value in any list order
    int           last;                   // index of the move handed out last
    int           rest[MAX_MOVES];        // once sorted: indices of the moves still to come
    int           rest_count, rest_next;
};

void   order_moves(const position_t* pos, const search_node_t* node, move_t* moves, move_t hash_move, int ply);
void   init_move_picker(move_picker_t* picker, const position_t* pos, const search_node_t* node,
                        const move_t* moves, move_t hash_move, int ply);
void   init_capture_picker(move_picker_t* picker, const position_t* pos, const move_t* moves);   // captures only
move_t next_move(move_picker_t* picker, int* score);     // NO_MOVE at the end; score: the move's ordering score
// For a capture picker: whether the score of the move just handed out is its
// exchange value still, whatever moves were tried since the picker was set up.
inline bool picked_score_settled(const move_picker_t* picker) { return picker->settled[picker->last]; }
void   update_killers(search_node_t* node, move_t move);    // after a quiet move's beta cutoff

// The enhanced search's scale (a quiet move's history lies within
// -HISTORY_LIMIT .. HISTORY_LIMIT, search/history.h).
constexpr int GOOD_CAPTURE_SCORE   = 1 << 20;      // plus the exchange value
constexpr int ORDERED_KILLER_SCORE = GOOD_CAPTURE_SCORE - 2000;   // killers[0]; killers[1] and the countermove below
constexpr int BAD_CAPTURE_SCORE    = -(1 << 20);   // plus the (negative) exchange value
constexpr int HASH_ORDER_SCORE     = 1 << 22;
constexpr int CAPTURE_HISTORY_DIVISOR = 16;        // a capture that does not lose: exchange + history / this

// The enhanced search's score of a quiet move, its place among the quiet
// moves: every ordering of quiet moves reads it from here.
inline int quiet_move_order_score(const search_history_t* history, const position_t* pos, const search_node_t*,
                                  move_t move)
{
    return history->quiet[pos->side_to_move][get_move_from(move)][get_move_to(move)];
}

// history: the searcher's tables; the side to move's quiet history orders
// the quiet moves, and a share of the capture history (1 /
// CAPTURE_HISTORY_DIVISOR) the captures that do not lose by exchange among
// themselves.
void   init_history_picker(move_picker_t* picker, const position_t* pos, const search_node_t* node,
                           const move_t* moves, move_t hash_move, const search_history_t* history);

// The moves of a search node, in the order above, with the quiet moves listed
// only once they are due. Most nodes cut off on a capture, the hash move or a
// killer; the quiet moves come after every move with a positive score and the
// captures worth 0, and before the losing captures (as long as no quiet move
// promotes). So the node first lists its captures and those of the hash move
// and the killers that are quiet moves of the position, and scores them as
// the full list would score them; it lists the other quiet moves when it gets
// to them, from the squares its pieces stood on in list order at the start
// (generation order is list order, which trying moves can change), so that
// the sequence is the same as from the full list. Where the quiet moves cannot
// wait the full list is made.
struct search_moves_t {
    move_t        moves[MAX_MOVES];        // captures, then the quiet moves scored with them; 0-terminated
    move_picker_t picker;                  // over moves
    bool          staged;                  // false: moves is the full list
    int           stage;
    int           waiting_from, waiting_end;   // where the quiet moves scored with the captures are in moves
    move_t        held;                    // drawn from the picker, due after the quiet moves
    int           held_score;
    move_t        quiets[MAX_MOVES];
    int           quiet_count, quiet_next;
    uint8_t       squares[MAX_SIDE_PIECES];
    int           square_count;
};

void   init_search_moves(search_moves_t* moves, const position_t* pos, const search_node_t* node, move_t hash_move,
                         int ply);
move_t next_search_move(search_moves_t* moves, const position_t* pos);   // NO_MOVE at the end

// The enhanced search's moves of a node, handed out in stages so that a node
// that cuts off early never generates, scores or orders what it does not
// reach:
//   1. the hash move, when the position has it (move_is_pseudo_legal: a
//      table word may belong to another position), before anything is
//      generated;
//   2. the captures and queen promotions, generated and scored together;
//      those that do not lose by exchange best first (the scale above);
//   3. killers[0], killers[1] and the countermove, each when it is a quiet
//      move of this position (is_pseudo_quiet_move) and not handed out yet;
//   4. the quiet moves, generated only now and scored by
//      quiet_move_order_score, the best of the rest picked at each call;
//   5. the losing captures and the under-promotions, best first.
// Each pseudo-legal move of the position comes exactly once, with its score
// on the scale above; legality is left to the caller, move by move. The
// killers and the countermove are read when the node starts, so that the
// node's own searches (a singular test) cannot change what was handed out.
// Exchange values are taken when the captures are generated, after the hash
// move was tried.
struct staged_moves_t {
    move_t                  moves[MAX_MOVES];    // captures: good, then losing; then the quiet moves
    int                     scores[MAX_MOVES];
    const search_history_t* history;
    const search_node_t*    node;
    move_t                  hash_move;           // NO_MOVE unless the position has it
    move_t                  candidates[3];       // killers[0], killers[1], the countermove
    move_t                  handed[4];           // hash move and candidates handed out before the quiet moves
    int                     handed_count;
    int                     stage;
    int                     next, end;           // the part of moves the current stage picks from
    int                     good_end;            // captures [0, good_end) do not lose; losing ones up to losing_end
    int                     losing_end;          // (the quiet under-promotions join them when generated)
    int                     candidate;           // the next of candidates
    bool                    quiets_unordered;    // the caller prunes the quiet moves still to come
};

void   init_staged_moves(staged_moves_t* moves, const position_t* pos, const search_node_t* node, move_t hash_move,
                         const search_history_t* history);
move_t next_staged_move(staged_moves_t* moves, const position_t* pos, int* score);   // NO_MOVE at the end
// From now on the node prunes every quiet move but a few it cannot tell
// without looking at each (checks): the quiet moves still to come are handed
// out in list order, unscored (score 0), the rest as before.
inline void stop_ordering_quiets(staged_moves_t* moves) { moves->quiets_unordered = true; }

// The enhanced quiescence search's captures, generated at once but scored
// without exchange evaluation: by the piece taken, then the cheapest taker
// first, a queen promotion above every capture, an under-promotion below.
// The caller takes the exchange value of a move only when it reaches it.
struct capture_moves_t {
    move_t moves[MAX_MOVES];
    int    keys[MAX_MOVES];
    int    next, count;
};

void   init_capture_moves(capture_moves_t* moves, const position_t* pos);
move_t next_capture_move(capture_moves_t* moves);    // NO_MOVE at the end
