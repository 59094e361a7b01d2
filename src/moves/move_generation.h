// Move generation and the legality test.
//
// Generators write into a caller-owned list of MAX_MOVES words, end it with
// NO_MOVE and return the count. Order is fixed and visible (the "moves" listing,
// divide, and the input to move ordering): piece types king, queen, rook,
// bishop, knight, pawn; pieces in piece-list order; directions in piece_deltas
// order; sliders walk outward. Pseudo-legal moves obey movement and occupancy
// only; the attack tests live in is_move_legal, which the searches call lazily
// just before making a move. The legal generators find the checking pieces and
// the pins of the position once and test each move against them, with the same
// answers, the same list order and the same change of piece-list order as
// is_move_legal move by move.
//
// A list holds at most MAX_MOVES - 1 moves. Only artificial positions with many
// promoted pieces could yield more; the generators then stop adding moves
// rather than write past the list.
#pragma once

#include "board/position.h"

constexpr int MAX_MOVES = 256;

int  generate_pseudo_captures(const position_t* pos, move_t* moves);
int  generate_pseudo_noncaptures(const position_t* pos, move_t* moves);
int  generate_pseudo_moves(const position_t* pos, move_t* moves);
int  generate_legal_moves(position_t* pos, move_t* moves);
int  generate_pseudo_checks(const position_t* pos, move_t* moves);
int  generate_quiescence_moves(const position_t* pos, move_t* moves, bool generate_checks);
int  generate_legal_noncaptures(position_t* pos, move_t* moves);
int  count_legal_moves(position_t* pos);   // generate_legal_moves' count and its change of piece-list order
// Quiet moves listed later: the squares of the side to move's pieces in
// generation order (at most MAX_SIDE_PIECES), taken while the lists are as
// the generator would walk them, list the same quiet moves in the same order
// once moves have been made and taken back, which may reorder the lists.
// That serves only while no quiet move promotes and no list can fill up
// (quiet_moves_can_wait); is_pseudo_quiet_move tells whether a word is in
// that list, as generate_pseudo_noncaptures would make it.
constexpr int MAX_SIDE_PIECES = 6 * PIECE_LIST_SIZE;
constexpr int MAX_WAITING_QUIET_MOVES = 5;   // quiet moves a caller may put beside the captures beforehand
int  list_generation_squares(const position_t* pos, uint8_t* squares);
int  generate_pseudo_noncaptures_from(const position_t* pos, const uint8_t* squares, int count, move_t* moves);
bool quiet_moves_can_wait(const position_t* pos);   // captures plus MAX_WAITING_QUIET_MOVES fit a list too
bool is_pseudo_quiet_move(const position_t* pos, move_t move);
// Whether generate_pseudo_moves lists the word in this position (any word: a
// table entry, a killer or countermove from another position): the same
// movement and occupancy rules, castling of both kinds and en passant
// included, without making the list.
bool move_is_pseudo_legal(const position_t* pos, move_t move);
// generate_pseudo_noncaptures into a list with room for `room` words, one of
// them kept for the terminating NO_MOVE.
int  generate_pseudo_noncaptures(const position_t* pos, move_t* moves, int room);
bool is_move_legal(position_t* pos, move_t move);
// The same for a move of the position's own generated list (made and taken
// back since, or not): it is known to fit the board, so only its legality is
// tested, with the same change of piece-list order.
bool is_generated_move_legal(position_t* pos, move_t move);

// What the side to move's king faces, found once for a whole list: the pieces
// giving check and the own pieces pinned to the king. With it the legality of
// a move other than a king step, castling or en passant is a few bit tests
// instead of making the move. It stays true while moves are made and taken
// back, so a node finds it once for all the moves it tries.
struct king_safety_t {
    square_t king;
    int      checkers;    // pieces giving check: 0, 1 or 2 (the jumpers only counted in check)
    uint64_t evasions;    // with one checker: its square and the squares between it and the king
    uint64_t pinned;      // own pieces that may only move along their line to the king
};

void find_king_safety(const position_t* pos, king_safety_t* safety);
// is_generated_move_legal with the king's situation found beforehand: the same
// answer and the same change of piece-list order.
bool is_generated_move_legal(position_t* pos, move_t move, const king_safety_t& safety);
bool has_legal_move(position_t* pos);    // stops at the first legal move found
// Whether generate_legal_moves lists the move: for a move word from elsewhere
// (a table entry, which may belong to another position with the same key).
bool is_listed_legal_move(position_t* pos, move_t move);
