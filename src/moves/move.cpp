#include "moves/move.h"

#include "board/assertions.h"
#include "board/hash.h"
#include "board/placement.h"

namespace {

inline uint64_t state_key(square_t ep_square, uint8_t castle_rights, color_t side_to_move)
{
    // Together with the piece keys this makes up the whole position key; key_after_move XORs it
    // out for the old state and in for the new one.
    return enpassant_random[square_to_index64(ep_square)] ^ castle_hash(castle_rights)
         ^ (side_to_move == BLACK ? side_random : 0);
}

inline uint64_t state_key(const position_t* pos)
{
    return state_key(pos->ep_square, pos->castle_rights, pos->side_to_move);
}

// The en-passant square a move leaves: the square a pawn's double step
// passed, when an enemy pawn stands beside its destination; 0 otherwise.
inline square_t ep_square_after(const position_t* pos, move_t move)
{
    color_t side = pos->side_to_move;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    // Ranks count from the mover's own side, so e2-e4 goes from 1 to 3 and passes this test, while
    // a single step, a capture or a promotion differs by 1 and leaves no square.
    if (piece_type(get_move_piece(move)) != PAWN
        || relative_pawn_rank[side][square_rank(to)] - relative_pawn_rank[side][square_rank(from)] == 1)
        return 0;
    piece_t enemy_pawn = create_piece(side ^ 1, PAWN);
    // On the a-file or h-file one neighbour is off the board (a4 is 0x30, so 0x2F); the board
    // array must hold null there for this test to work.
    const piece_entry_t* left = pos->board[to - 1];
    const piece_entry_t* right = pos->board[to + 1];
    return (left && left->piece == enemy_pawn) || (right && right->piece == enemy_pawn) ? from + pawn_push[side] : 0;
}

// The castling rights that survive a move touching each square: a king or rook
// leaving its starting square, or a rook taken there, ends the rights it
// serves. (A piece only ever reaches a starting square whose right still
// stands by taking the rook there.)
inline uint8_t castle_rights_after(const position_t* pos, square_t from, square_t to)
{
    return pos->castle_rights & pos->castling.kept_rights[from] & pos->castling.kept_rights[to];
}

// The squares a castling move takes king and rook from and to. In Chess960
// either may already stand on its destination, or each on the other's.
struct castle_squares_t {
    square_t king_from, king_to, rook_from, rook_to;
};

inline castle_squares_t castle_squares(const position_t* pos, color_t side, move_t move)
{
    int wing = castle_wing(get_move_to(move));
    return castle_squares_t{ get_move_from(move), get_move_to(move), pos->castling.rook_home[side][wing],
                             castle_rook_to(side, wing) };
}

// Moves king and rook of a castling move from the first square of each pair
// to the second (undo_move passes them the other way round), through the
// placement primitives, in an order in which neither lands on the other.
template <bool KEYED>
inline void move_castling_pieces(position_t* pos, square_t king_from, square_t king_to, square_t rook_from,
                                 square_t rook_to)
{
    if (king_from == king_to) {
        transfer_piece<KEYED>(pos, rook_from, rook_to);
    } else if (rook_from == rook_to) {
        transfer_piece<KEYED>(pos, king_from, king_to);
    } else if (king_to == rook_from && rook_to == king_from) {
        // King and rook change places: the rook is lifted off the board first.
        piece_t rook = pos->board[rook_from]->piece;
        remove_piece<KEYED>(pos, rook_from);
        transfer_piece<KEYED>(pos, king_from, king_to);
        place_piece<KEYED>(pos, rook, rook_to);
    } else if (king_to == rook_from) {
        transfer_piece<KEYED>(pos, rook_from, rook_to);
        transfer_piece<KEYED>(pos, king_from, king_to);
    } else {
        transfer_piece<KEYED>(pos, king_from, king_to);
        transfer_piece<KEYED>(pos, rook_from, rook_to);
    }
}

// The pieces a move leaves on the squares it fills (the mover or what it
// promotes to, and a castling rook), for looking at the board after it
// without making it.
struct arrivals_t {
    square_t square[2];
    piece_t  piece[2];
    int      count;
};

inline piece_t piece_after(const position_t* pos, const arrivals_t& arrivals, square_t sq)
{
    // Arrivals are looked up first because the board still shows the position before the move,
    // where an arrival square is empty or holds the captured piece. A square that is neither an
    // arrival nor occupied would dereference null, so callers pass occupied squares only.
    for (int i = 0; i < arrivals.count; ++i)
        if (arrivals.square[i] == sq) return arrivals.piece[i];
    return pos->board[sq]->piece;
}

// Whether emptying `vacated` lets a slider of `side` see king_sq over the
// occupancy after the move.
inline bool opens_line(const position_t* pos, const arrivals_t& arrivals, square_t vacated, square_t king_sq,
                       uint64_t occupied, color_t side)
{
    const attack_data_t& line = board_attack_data[vacated - king_sq];
    // Unless a queen could go from the vacated square to the king, the two share no line and
    // relative_direction cannot be followed.
    if (!(line.possible_attackers & Q_FLAG)) return false;
    int toward_king = line.relative_direction;
    if (squares_between(vacated, king_sq, toward_king) & occupied) return false;
    // Looks away from the king for the first piece beyond the gap. With a rook on e1, a bishop
    // leaving e4 and the king on e8, e5 to e7 are empty and the search down from e4 finds the
    // rook.
    square_t sq = first_on_ray(occupied, vacated, -toward_king);
    if (sq == INVALID_SQUARE) return false;
    piece_t piece = piece_after(pos, arrivals, sq);
    return piece_color(piece) == side && (board_attack_data[sq - king_sq].possible_attackers & piece_flags[piece]) != 0;
}

// Whether the side that just moved from `from` to `to` (an ordinary move,
// capture or promotion) attacks the enemy king: either the piece now on `to`
// attacks it, or the square just vacated opened a line from one of its
// sliders. Nothing else changed on the board, so this equals a full attack
// test of the king square.
inline bool gives_check(const position_t* pos, square_t from, square_t to, square_t king_sq)
{
    const piece_entry_t* mover = pos->board[to];
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    if (piece_reaches(mover->piece, to, king_sq, occupied)) return true;
    return opens_line(pos, arrivals_t{ {}, {}, 0 }, from, king_sq, occupied, piece_color(mover->piece));
}

} // namespace

bool move_gives_check(const position_t* pos, move_t move)
{
    color_t side = pos->side_to_move;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    square_t king_sq = king_square(pos, side ^ 1);
    uint64_t occupied = (pos->occupied[WHITE] | pos->occupied[BLACK]) & ~square_bit(from);
    occupied |= square_bit(to);
    arrivals_t arrivals{};
    square_t vacated[2] = { from, INVALID_SQUARE };
    piece_type_t promote = get_move_promote(move);
    arrivals.square[0] = to;
    arrivals.piece[0] = promote ? create_piece(side, promote) : get_move_piece(move);
    arrivals.count = 1;
    if (move & CASTLE_FLAG) {
        // A square the king or rook leaves may be the other's destination.
        castle_squares_t c = castle_squares(pos, side, move);
        occupied = (pos->occupied[WHITE] | pos->occupied[BLACK]) & ~square_bit(c.king_from) & ~square_bit(c.rook_from);
        occupied |= square_bit(c.king_to) | square_bit(c.rook_to);
        arrivals.square[1] = c.rook_to;
        arrivals.piece[1] = create_piece(side, ROOK);
        arrivals.count = 2;
        vacated[0] = c.king_from == c.rook_to ? INVALID_SQUARE : c.king_from;
        vacated[1] = c.rook_from == c.king_to ? INVALID_SQUARE : c.rook_from;
    } else if (move & EN_PASSANT_FLAG) {
        vacated[1] = to - pawn_push[side];
        occupied &= ~square_bit(vacated[1]);
    }
    for (int i = 0; i < arrivals.count; ++i)
        if (piece_reaches(arrivals.piece[i], arrivals.square[i], king_sq, occupied)) return true;
    for (square_t sq : vacated)
        if (sq != INVALID_SQUARE && opens_line(pos, arrivals, sq, king_sq, occupied, side)) return true;
    return false;
}

void do_move(position_t* pos, move_t move, undo_record_t* undo)
{
    color_t  side = pos->side_to_move;
    color_t  other = side ^ 1;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    undo->is_check = pos->is_check;
    undo->prev_move = pos->prev_move;
    undo->ep_square = pos->ep_square;
    undo->fifty_move_counter = pos->fifty_move_counter;
    undo->castle_rights = pos->castle_rights;
    undo->hash = pos->hash;

    MV_HOT_ASSERT(valid_board_index(from) && valid_board_index(to));
    if (pos->journal) open_journal_ply(pos->journal);
    pos->ep_square = ep_square_after(pos, move);
    if (piece_type(get_move_piece(move)) == PAWN || get_move_capture(move) != EMPTY)
        pos->fifty_move_counter = 0;
    else
        ++pos->fifty_move_counter;
    pos->castle_rights = castle_rights_after(pos, from, to);

    if (move & CASTLE_FLAG) {
        castle_squares_t c = castle_squares(pos, side, move);
        move_castling_pieces<true>(pos, c.king_from, c.king_to, c.rook_from, c.rook_to);
    } else {
        transfer_piece(pos, from, to);
        if (move & EN_PASSANT_FLAG) remove_piece(pos, to - pawn_push[side]);
        else if (get_move_promote(move)) place_piece(pos, create_piece(side, get_move_promote(move)), to);
    }

    if (move & (CASTLE_FLAG | EN_PASSANT_FLAG))
        pos->is_check = is_square_attacked(pos, king_square(pos, other), side);
    else
        pos->is_check = gives_check(pos, from, to, king_square(pos, other));
    history_slot(pos, pos->ply) = undo->hash;
    ++pos->ply;
    pos->side_to_move = other;
    pos->prev_move = move;
    // The state keys out and in at once; the side to move always changes.
    pos->hash ^= enpassant_random[square_to_index64(undo->ep_square)] ^ enpassant_random[square_to_index64(pos->ep_square)]
               ^ castle_hash(undo->castle_rights) ^ castle_hash(pos->castle_rights) ^ side_random;
}

uint64_t key_after_move(const position_t* pos, move_t move)
{
    color_t side = pos->side_to_move;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);
    piece_t captured = get_move_capture(move);
    uint64_t key = pos->hash ^ state_key(pos) ^ piece_key(piece, from) ^ piece_key(piece, to);
    if (move & EN_PASSANT_FLAG) key ^= piece_key(captured, to - pawn_push[side]);
    else if (captured != EMPTY) key ^= piece_key(captured, to);
    if (piece_type_t promote = get_move_promote(move)) key ^= piece_key(piece, to) ^ piece_key(create_piece(side, promote), to);
    if (move & CASTLE_FLAG) {
        castle_squares_t c = castle_squares(pos, side, move);
        piece_t rook = create_piece(side, ROOK);
        key ^= piece_key(rook, c.rook_from) ^ piece_key(rook, c.rook_to);
    }
    return key ^ state_key(ep_square_after(pos, move), castle_rights_after(pos, from, to), side ^ 1);
}

void undo_move(position_t* pos, move_t move, undo_record_t* undo)
{
    color_t  opponent = pos->side_to_move;
    color_t  mover = opponent ^ 1;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);

    if (pos->journal) close_journal_ply(pos->journal);
    if (move & CASTLE_FLAG) {
        castle_squares_t c = castle_squares(pos, mover, move);
        move_castling_pieces<false>(pos, c.king_to, c.king_from, c.rook_to, c.rook_from);
    } else {
        transfer_piece<false>(pos, to, from);
    }
    piece_t captured = get_move_capture(move);
    if (captured != EMPTY) {
        if (move & EN_PASSANT_FLAG) place_piece<false>(pos, create_piece(opponent, PAWN), to - pawn_push[mover]);
        else place_piece<false>(pos, create_piece(opponent, piece_type(captured)), to);
    }
    if (get_move_promote(move)) place_piece<false>(pos, create_piece(mover, PAWN), from);

    --pos->ply;
    pos->side_to_move = mover;
    pos->ep_square = undo->ep_square;
    pos->fifty_move_counter = undo->fifty_move_counter;
    pos->castle_rights = undo->castle_rights;
    pos->is_check = undo->is_check;
    pos->prev_move = undo->prev_move;
    pos->hash = undo->hash;
}

void do_nullmove(position_t* pos, undo_record_t* undo)
{
    // Passing while in check would leave the king to be taken. It also lets the check flag stay
    // false, since a pass moves no piece and so attacks nothing new.
    MV_HOT_ASSERT(!pos->is_check);
    undo->ep_square = pos->ep_square;
    undo->castle_rights = pos->castle_rights;
    undo->prev_move = pos->prev_move;
    undo->fifty_move_counter = pos->fifty_move_counter;
    undo->hash = pos->hash;
    undo->is_check = false;

    if (pos->journal) open_journal_ply(pos->journal);
    pos->hash ^= enpassant_random[square_to_index64(pos->ep_square)] ^ side_random;
    pos->side_to_move ^= 1;
    ++pos->fifty_move_counter;
    pos->ep_square = 0;
    pos->prev_move = NULL_MOVE;
    history_slot(pos, pos->ply) = undo->hash;
    ++pos->ply;
}

void undo_nullmove(position_t* pos, undo_record_t* undo)
{
    // By now every move made after the pass must have been undone, which brings the flag back to
    // the false it had then.
    MV_HOT_ASSERT(!pos->is_check);
    if (pos->journal) close_journal_ply(pos->journal);
    pos->ep_square = undo->ep_square;
    pos->castle_rights = undo->castle_rights;
    pos->prev_move = undo->prev_move;
    pos->fifty_move_counter = undo->fifty_move_counter;
    pos->hash = undo->hash;
    pos->is_check = undo->is_check;
    pos->side_to_move ^= 1;
    --pos->ply;
}
