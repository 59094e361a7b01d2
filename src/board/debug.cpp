#include "board/debug.h"

#include <cstddef>

#include "board/assertions.h"
#include "board/hash.h"
#include "moves/move.h"

// The checks report through the assertion mechanism with the exact text of the
// condition. Some conditions would dereference a null or out-of-range board
// entry when the record is broken, so they are evaluated safely here while the
// reported text stays the condition as written.
#define CHECK_CONDITION(holds, text) ((holds) ? (void)0 : assertion_failed(text, __FILE__, __LINE__))

namespace {

// The board entry of a square, or nullptr when the square is off the array.
const piece_entry_t* entry_at(const position_t* pos, square_t sq)
{
    return sq >= 0 && sq < 128 ? pos->board[sq] : nullptr;
}

bool slot_points_back(const position_t* pos, color_t color, piece_type_t type, int i)
{
    const piece_entry_t* slot = &pos->pieces[color][type][i];
    return slot->location == INVALID_SQUARE || entry_at(pos, slot->location) == slot;
}

} // namespace

void _check_board_validity(const position_t* pos)
{
    MV_ASSERT(pos->piece_count[0][KING] == 1);
    MV_ASSERT(pos->piece_count[1][KING] == 1);
    MV_ASSERT(pos->piece_count[0][PAWN] <= 8);
    MV_ASSERT(pos->piece_count[1][PAWN] <= 8);
    uint64_t occupied[2] = { 0, 0 }, occupied_by_type[8] = {};
    for (square_t sq = 0; sq < 128; ++sq) {
        if (!valid_board_index(sq) || !pos->board[sq]) continue;
        MV_ASSERT(pos->board[sq]->location == sq);
        occupied[piece_color(pos->board[sq]->piece) & 1] |= square_bit(sq);
        occupied_by_type[piece_type(pos->board[sq]->piece)] |= square_bit(sq);
    }
    for (piece_type_t type = PAWN; type <= KING; ++type) {
        int white_count = pos->piece_count[0][type] < PIECE_LIST_SIZE ? pos->piece_count[0][type] : PIECE_LIST_SIZE;
        for (int i = 0; i < white_count; ++i)
            CHECK_CONDITION(slot_points_back(pos, 0, type, i),
                            "pos->pieces[0][type][i].location == INVALID_SQUARE || "
                            "pos->board[pos->pieces[0][type][i].location] == &pos->pieces[0][type][i]");
        int black_count = pos->piece_count[1][type] < PIECE_LIST_SIZE ? pos->piece_count[1][type] : PIECE_LIST_SIZE;
        for (int i = 0; i < black_count; ++i)
            CHECK_CONDITION(slot_points_back(pos, 1, type, i),
                            "pos->pieces[1][type][i].location == INVALID_SQUARE || "
                            "pos->board[pos->pieces[1][type][i].location] == &pos->pieces[1][type][i]");
    }
    MV_ASSERT(pos->occupied[0] == occupied[0]);
    MV_ASSERT(pos->occupied[1] == occupied[1]);
    for (piece_type_t type = PAWN; type <= KING; ++type)
        MV_ASSERT(pos->occupied_by_type[type] == occupied_by_type[type]);
    _check_position_hash(pos);
}

void _check_position_hash(const position_t* pos)
{
    MV_ASSERT(hash_position(pos) == pos->hash);
}

void _check_move_validity(const position_t* pos, move_t move)
{
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);
    piece_t capture = get_move_capture(move);
    MV_ASSERT(valid_board_index(from) && valid_board_index(to));
    const piece_entry_t* mover = pos->board[from];
    CHECK_CONDITION(mover && mover->piece == piece, "pos->board[from]->piece == piece");
    MV_ASSERT(pos->board[from]->location == from);
    if (capture && !is_move_enpassant(move)) {
        const piece_entry_t* victim = pos->board[to];
        CHECK_CONDITION(victim && victim->piece == capture, "pos->board[to]->piece == capture");
    } else {
        MV_ASSERT(pos->board[to] == NULL);
    }
}

// Besides the checks that making and unmaking perform themselves (compiled
// into debug builds only), every build verifies each move against its position
// and the whole record after every make and every unmake.
void _check_line(position_t* pos, const move_t* moves)
{
    move_t move = moves[0];
    if (move == NO_MOVE) return;
    undo_record_t undo;
    if (move == NULL_MOVE) {
        do_nullmove(pos, &undo);
        _check_board_validity(pos);
        _check_line(pos, moves + 1);
        undo_nullmove(pos, &undo);
    } else {
        _check_move_validity(pos, move);
        do_move(pos, move, &undo);
        _check_board_validity(pos);
        _check_line(pos, moves + 1);
        undo_move(pos, move, &undo);
    }
    _check_board_validity(pos);
}
