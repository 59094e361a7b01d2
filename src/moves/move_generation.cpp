#include "moves/move_generation.h"

#include <cstdlib>

#include "board/assertions.h"
#include "moves/move.h"

namespace {

// Where generated moves go: never past `limit`, which keeps one slot free for
// the terminating NO_MOVE.
struct move_sink_t {
    move_t* out;
    move_t* limit;
    void add(move_t move) { if (out < limit) *out++ = move; }
};

constexpr piece_type_t GENERATION_ORDER[6] = { KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN };
constexpr piece_type_t CHECK_ORDER[5]      = { QUEEN, ROOK, BISHOP, KNIGHT, PAWN };
constexpr piece_type_t PROMOTION_ORDER[4]  = { QUEEN, ROOK, BISHOP, KNIGHT };

void add_promotions(move_sink_t& sink, square_t from, square_t to, piece_t piece, piece_t capture)
{
    for (piece_type_t promote : PROMOTION_ORDER) sink.add(create_promotion(from, to, piece, capture, promote));
}

// The captures of a knight or king on `from`: its targets among the enemy's
// squares, taken in increasing order, which is the order of its steps.
inline void step_captures(const position_t* pos, move_sink_t& sink, square_t from, piece_t piece,
                          uint64_t targets)
{
    for (; targets; targets &= targets - 1) {
        square_t to = index64_to_square(std::countr_zero(targets));
        sink.add(create_move(from, to, piece, pos->board[to]->piece));
    }
}

// The capture of a slider on `from` along direction D, if the first piece on
// that line is the enemy's.
template <int D>
inline void ray_capture(const position_t* pos, move_sink_t& sink, square_t from, piece_t piece,
                        uint64_t occupied, uint64_t enemy)
{
    const uint64_t ray = ray_table.squares[square_to_index64(from)][D];
    if (!(ray & enemy)) return;
    int first = D < 4 ? 63 ^ std::countl_zero(ray & occupied) : std::countr_zero(ray & occupied);
    if (!((enemy >> first) & 1)) return;
    square_t to = index64_to_square(first);
    sink.add(create_move(from, to, piece, pos->board[to]->piece));
}

// The captures of every piece of one sliding type, the directions D in the
// order of the type's steps (piece_deltas).
template <int... D>
inline void slider_captures(const position_t* pos, move_sink_t& sink, piece_type_t type, uint64_t occupied,
                            uint64_t enemy)
{
    color_t side = pos->side_to_move;
    const piece_entry_t* entry = pos->pieces[side][type];
    const piece_entry_t* end = entry + pos->piece_count[side][type];
    for (; entry != end; ++entry) (ray_capture<D>(pos, sink, entry->location, entry->piece, occupied, enemy), ...);
}

// The captures of the side's pawns, in list order, each pawn's steps in order
// with an en-passant capture where its step lands on the en-passant square.
void pawn_captures(const position_t* pos, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    color_t other = side ^ 1;
    uint64_t enemy = pos->occupied[other];
    const piece_entry_t* entry = pos->pieces[side][PAWN];
    const piece_entry_t* end = entry + pos->piece_count[side][PAWN];
    uint64_t pawn_targets = enemy | (pos->ep_square ? square_bit(pos->ep_square) : 0);
    // Most often no pawn can capture at all: the squares all pawns attack tell.
    constexpr uint64_t FILE_A = 0x0101010101010101ULL, FILE_H = 0x8080808080808080ULL;
    uint64_t pawns = pos->occupied_by_type[PAWN] & pos->occupied[side];
    uint64_t attacked = side == WHITE ? ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9)
                                      : ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
    if (!(attacked & pawn_targets)) return;
    for (; entry != end; ++entry) {
        square_t from = entry->location;
        // A pawn on `from` attacks the squares from which an enemy pawn would attack `from`.
        if (!(ray_table.pawn_from[other][square_to_index64(from)] & pawn_targets)) continue;
        piece_t piece = entry->piece;
        const int* delta = piece_deltas[piece];
        if (relative_pawn_rank[side][square_rank(from)] > 5) {
            for (; *delta; ++delta) {
                square_t to = from + *delta;
                if (!valid_board_index(to) || !pos->board[to]) continue;
                piece_t target = pos->board[to]->piece;
                if (piece_color(target) == other) add_promotions(sink, from, to, piece, target);
            }
        } else {
            for (; *delta; ++delta) {
                square_t to = from + *delta;
                if (to == pos->ep_square) {
                    piece_t behind = pos->board[to + pawn_push[other]]->piece;
                    sink.add(create_move(from, to, piece, behind) | EN_PASSANT_FLAG);
                }
                if (!valid_board_index(to) || !pos->board[to]) continue;
                piece_t target = pos->board[to]->piece;
                if (piece_color(target) == other) sink.add(create_move(from, to, piece, target));
            }
        }
    }
}

void captures_into(const position_t* pos, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    color_t other = side ^ 1;
    uint64_t enemy = pos->occupied[other];
    uint64_t occupied = pos->occupied[side] | enemy;
    // The order of GENERATION_ORDER: king, queens, rooks, bishops, knights, pawns.
    for (int i = 0; i < pos->piece_count[side][KING]; ++i) {
        const piece_entry_t& king = pos->pieces[side][KING][i];
        step_captures(pos, sink, king.location, king.piece, ray_table.king[square_to_index64(king.location)] & enemy);
    }
    slider_captures<0, 1, 2, 3, 4, 5, 6, 7>(pos, sink, QUEEN, occupied, enemy);
    slider_captures<1, 3, 4, 6>(pos, sink, ROOK, occupied, enemy);
    slider_captures<0, 2, 5, 7>(pos, sink, BISHOP, occupied, enemy);
    for (int i = 0; i < pos->piece_count[side][KNIGHT]; ++i) {
        const piece_entry_t& knight = pos->pieces[side][KNIGHT][i];
        step_captures(pos, sink, knight.location, knight.piece,
                      ray_table.knight[square_to_index64(knight.location)] & enemy);
    }
    pawn_captures(pos, sink);
    *sink.out = NO_MOVE;
}

// The quiet moves of one piece: steps, slides outward, pawn pushes.
inline void piece_noncaptures(const position_t* pos, move_sink_t& sink, square_t from, piece_t piece)
{
    color_t side = piece_color(piece);
    const int* delta = piece_deltas[piece];
    switch (piece_type(piece)) {
    case KING:
    case KNIGHT:
        for (; *delta; ++delta) {
            square_t to = from + *delta;
            if (valid_board_index(to) && !pos->board[to]) sink.add(create_move(from, to, piece, EMPTY));
        }
        break;
    case QUEEN:
    case ROOK:
    case BISHOP:
        for (; *delta; ++delta)
            for (square_t to = from + *delta; valid_board_index(to) && !pos->board[to]; to += *delta)
                sink.add(create_move(from, to, piece, EMPTY));
        break;
    case PAWN: {
        square_t to = from + pawn_push[side];
        if (pos->board[to]) break;
        int rank = relative_pawn_rank[side][square_rank(from)];
        if (rank > 5) {
            add_promotions(sink, from, to, piece, EMPTY);
        } else {
            sink.add(create_move(from, to, piece, EMPTY));
            square_t two = to + pawn_push[side];
            if (rank == 1 && !pos->board[two]) sink.add(create_move(from, two, piece, EMPTY));
        }
        break;
    }
    default:
        MV_ASSERT(false);
    }
}

// Whether castling on `wing` is open to `side` as far as the board goes: the
// right held and every square king and rook cross or reach empty (but their own).
inline bool castling_open(const position_t* pos, color_t side, int wing)
{
    return (pos->castle_rights & castle_right(side, wing))
        && !((pos->occupied[WHITE] | pos->occupied[BLACK]) & pos->castling.must_be_empty[side][wing]);
}

// Whether none of the squares the king stands on or passes when castling on
// `wing` is attacked. The castling rook is taken off the board meanwhile: in
// Chess960 it may stand between an enemy rook or queen and the king's square
// or destination, and it leaves. The king's own square is not tested again
// when the side is known not to be in check and the rook is in a corner,
// where it shields nothing.
inline bool castling_path_safe(position_t* pos, color_t side, int wing, bool not_in_check)
{
    square_t rook_home = pos->castling.rook_home[side][wing];
    uint64_t path = pos->castling.king_path[side][wing];
    if (not_in_check && (square_file(rook_home) == 0 || square_file(rook_home) == 7))
        path &= ~square_bit(pos->castling.king_home[side]);
    uint64_t rook = square_bit(rook_home);
    pos->occupied[side] ^= rook;
    bool safe = true;
    for (; path && safe; path &= path - 1)
        safe = !is_square_attacked(pos, index64_to_square(std::countr_zero(path)), side ^ 1);
    pos->occupied[side] ^= rook;
    return safe;
}

// The castling moves, which come last: king side first.
inline void castles_into(const position_t* pos, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    if (!(pos->castle_rights & (castle_right(side, KING_SIDE) | castle_right(side, QUEEN_SIDE)))) return;
    square_t king_home = pos->castling.king_home[side];
    piece_t king = create_piece(side, KING);
    for (int wing = KING_SIDE; wing <= QUEEN_SIDE; ++wing)
        if (castling_open(pos, side, wing))
            sink.add(create_move(king_home, castle_king_to(side, wing), king, EMPTY) | CASTLE_FLAG);
}

void noncaptures_into(const position_t* pos, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    for (piece_type_t type : GENERATION_ORDER) {
        const piece_entry_t* entry = pos->pieces[side][type];
        const piece_entry_t* end = entry + pos->piece_count[side][type];
        for (; entry != end; ++entry) piece_noncaptures(pos, sink, entry->location, entry->piece);
    }
    castles_into(pos, sink);
    *sink.out = NO_MOVE;
}

// Step from `from` over empty squares by `dir`; returns the first square that is
// occupied or off the board.
inline square_t walk_empty(const position_t* pos, square_t from, int dir)
{
    square_t sq = from + dir;
    while (valid_board_index(sq) && !pos->board[sq]) sq += dir;
    return sq;
}

// The direction toward `king_square` along which moving the piece on `from`
// would uncover a check by a bishop, rook or queen of the side to move; 0 when
// there is none.
int discovery_direction(const position_t* pos, square_t from, square_t king_square)
{
    const attack_data_t& line = board_attack_data[from - king_square];
    if (!(line.possible_attackers & Q_FLAG)) return 0;
    int dir = line.relative_direction;
    if (walk_empty(pos, from, dir) != king_square) return 0;
    square_t behind = walk_empty(pos, from, -dir);
    if (!valid_board_index(behind)) return 0;
    piece_t piece = pos->board[behind]->piece;
    if (piece_color(piece) != pos->side_to_move) return 0;
    if (!(board_attack_data[behind - king_square].possible_attackers & piece_flags[piece])) return 0;
    return dir;
}

bool pawn_attacks_from(piece_t pawn, square_t sq, square_t king_square)
{
    for (const int* delta = piece_deltas[pawn]; *delta; ++delta)
        if (sq + *delta == king_square) return true;
    return false;
}

void checks_into(const position_t* pos, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    square_t king_sq = king_square(pos, side ^ 1);
    for (piece_type_t type : CHECK_ORDER) {
        const piece_entry_t* entry = pos->pieces[side][type];
        const piece_entry_t* end = entry + pos->piece_count[side][type];
        for (; entry != end; ++entry) {
            square_t from = entry->location;
            piece_t piece = entry->piece;
            int uncover = discovery_direction(pos, from, king_sq);
            if (type == PAWN) {
                int push = pawn_push[side];
                bool uncovers = uncover != 0 && std::abs(uncover) != 16;
                if (pos->board[from + push]) continue;
                int rank = relative_pawn_rank[side][square_rank(from)];
                if (rank == 6) continue;
                if (uncovers || pawn_attacks_from(piece, from + push, king_sq))
                    sink.add(create_move(from, from + push, piece, EMPTY));
                if (rank == 1 && !pos->board[from + 2 * push]
                    && (uncovers || pawn_attacks_from(piece, from + 2 * push, king_sq)))
                    sink.add(create_move(from, from + 2 * push, piece, EMPTY));
            } else if (type == KNIGHT) {
                for (const int* delta = piece_deltas[piece]; *delta; ++delta) {
                    square_t to = from + *delta;
                    if (!valid_board_index(to) || pos->board[to]) continue;
                    if (uncover || (board_attack_data[to - king_sq].possible_attackers & N_FLAG))
                        sink.add(create_move(from, to, piece, EMPTY));
                }
            } else {
                for (const int* delta = piece_deltas[piece]; *delta; ++delta) {
                    for (square_t to = from + *delta; valid_board_index(to) && !pos->board[to]; to += *delta) {
                        if (uncover && std::abs(*delta) != std::abs(uncover)) {
                            sink.add(create_move(from, to, piece, EMPTY));
                            continue;
                        }
                        const attack_data_t& line = board_attack_data[to - king_sq];
                        if (!(line.possible_attackers & piece_flags[piece])) continue;
                        square_t sq = to + line.relative_direction;
                        while (sq != king_sq && sq != from && !pos->board[sq]) sq += line.relative_direction;
                        if (sq == king_sq) sink.add(create_move(from, to, piece, EMPTY));
                    }
                }
            }
        }
    }
    *sink.out = NO_MOVE;
}

// Swaps the piece on `sq` with the last entry of its list, as removing it and
// placing it again would.
void move_entry_to_list_end(position_t* pos, square_t sq)
{
    piece_entry_t* entry = pos->board[sq];
    piece_t piece = entry->piece;
    piece_entry_t* last = &pos->pieces[piece_color(piece)][piece_type(piece)]
                                      [pos->piece_count[piece_color(piece)][piece_type(piece)] - 1];
    if (entry == last) return;
    square_t last_sq = last->location;
    last->location = sq;
    entry->location = last_sq;
    pos->board[sq] = last;
    pos->board[last_sq] = entry;
}

// Whether the piece on `from` may be pinned to its king on `king_sq`: it shares
// a line with the king, nothing stands between them, and the first piece behind
// it is an enemy slider that moves along that line. When this is false and the
// king is not in check, moving that piece (other than the king, and other than
// en passant, which also empties a second square) cannot expose the king, so
// the legality test can answer without making the move.
bool may_be_pinned(const position_t* pos, square_t from, square_t king_sq)
{
    const attack_data_t& line = board_attack_data[from - king_sq];
    if (!(line.possible_attackers & Q_FLAG)) return false;
    int toward_king = line.relative_direction;
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    if (squares_between(from, king_sq, toward_king) & occupied) return false;
    square_t behind = first_on_ray(occupied, from, -toward_king);
    if (behind == INVALID_SQUARE) return false;
    piece_t piece = pos->board[behind]->piece;
    if (piece_color(piece) == pos->side_to_move) return false;
    return (board_attack_data[behind - king_sq].possible_attackers & piece_flags[piece]) != 0;
}

void find_safety(const position_t* pos, king_safety_t* safety)
{
    color_t side = pos->side_to_move, other = side ^ 1;
    square_t king = king_square(pos, side);
    int target = square_to_index64(king);
    const uint64_t* by_type = pos->occupied_by_type;
    uint64_t them = pos->occupied[other];
    uint64_t occupied = pos->occupied[side] | them;
    safety->king = king;
    safety->checkers = 0;
    safety->evasions = 0;
    safety->pinned = 0;
    // The enemy sliders on the king's lines: with nothing between, a check;
    // with one own piece between, a pin.
    uint64_t sliders = ((by_type[BISHOP] | by_type[QUEEN]) & ray_table.diagonals[target])
                     | ((by_type[ROOK] | by_type[QUEEN]) & ray_table.straights[target]);
    for (sliders &= them; sliders; sliders &= sliders - 1) {
        square_t slider = index64_to_square(std::countr_zero(sliders));
        uint64_t between = squares_between(king, slider, -board_attack_data[slider - king].relative_direction);
        uint64_t blockers = between & occupied;
        if (!blockers) {
            ++safety->checkers;
            safety->evasions |= between | square_bit(slider);
        } else if (!(blockers & (blockers - 1)) && (blockers & pos->occupied[side])) {
            safety->pinned |= blockers;
        }
    }
    if (!pos->is_check) return;
    uint64_t jumpers = ((ray_table.knight[target] & by_type[KNIGHT]) | (ray_table.pawn_from[other][target] & by_type[PAWN]))
                     & them;
    safety->checkers += count_squares(jumpers);
    safety->evasions |= jumpers;
}

// Whether `side`'s king on `king` would be attacked once its piece has moved
// between the two squares of `moved` and the other colour has lost the piece
// on the square of `captured` (or nothing). The sets are changed and put back.
bool king_attacked_after(position_t* pos, color_t side, square_t king, uint64_t moved, uint64_t captured)
{
    // The attackers are the other colour's pieces on their type's squares, so
    // the type sets need no change: a square the other colour no longer holds
    // drops out of every one of them.
    pos->occupied[side] ^= moved;
    pos->occupied[side ^ 1] ^= captured;
    bool attacked = is_square_attacked(pos, king, side ^ 1);
    pos->occupied[side] ^= moved;
    pos->occupied[side ^ 1] ^= captured;
    return attacked;
}

// The legality test of is_move_legal for a generated move, with the king's
// situation known. It leaves the position as it was.
bool generated_move_is_legal(position_t* pos, move_t move, const king_safety_t& safety)
{
    color_t side = pos->side_to_move;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    if (move & CASTLE_FLAG) [[unlikely]] {
        if (safety.checkers) return false;
        return castling_path_safe(pos, side, castle_wing(to), true);
    }
    if (move & EN_PASSANT_FLAG) {
        // Two squares empty at once: tested on the square sets as they would be.
        return !king_attacked_after(pos, side, safety.king, square_bit(from) | square_bit(to),
                                    square_bit(to - pawn_push[side]));
    }
    if (from == safety.king) {
        // The destination must not be attacked once the king has left its
        // square, so that the king cannot shield it from a slider behind it.
        pos->occupied[side] ^= square_bit(from);
        bool legal = !is_square_attacked(pos, to, side ^ 1);
        pos->occupied[side] ^= square_bit(from);
        return legal;
    }
    if (safety.checkers > 1) return false;
    if (safety.checkers == 1 && !(safety.evasions & square_bit(to))) return false;
    if (!(safety.pinned & square_bit(from))) return true;
    // A pinned piece stays on the line from its king through its square.
    const attack_data_t& stays = board_attack_data[to - safety.king];
    return (stays.possible_attackers & Q_FLAG)
        && stays.relative_direction == board_attack_data[from - safety.king].relative_direction;
}

// The change of piece-list order that testing a generated move by making and
// unmaking it brings, legal or not: a captured piece goes to the end of its
// list, and a promoting pawn to the end of the pawn list.
inline void reorder_lists_as_tested(position_t* pos, move_t move)
{
    if (move & EN_PASSANT_FLAG) {
        move_entry_to_list_end(pos, get_move_to(move) - pawn_push[pos->side_to_move]);
        return;
    }
    if (get_move_capture(move) != EMPTY) move_entry_to_list_end(pos, get_move_to(move));
    if (get_move_promote(move)) move_entry_to_list_end(pos, get_move_from(move));
}

// Keeps the legal moves of a 0-terminated list: an illegal move is replaced by
// the list's last move, which is tested next.
int filter_legal(position_t* pos, move_t* moves, int count)
{
    king_safety_t safety;
    find_safety(pos, &safety);
    move_t* end = moves + count;
    for (move_t* move = moves; move < end;) {
        bool legal = generated_move_is_legal(pos, *move, safety);
        reorder_lists_as_tested(pos, *move);
        if (legal) {
            ++move;
        } else {
            *move = *--end;
            *end = NO_MOVE;
        }
    }
    return (int)(end - moves);
}

// The empty squares a slider on `from` moves to along its directions D; its
// captures (the first piece of each line, when it is the enemy's) go to the
// sink in the order of D, as captures_into lists them.
template <int... D>
inline uint64_t slider_quiet_squares(const position_t* pos, move_sink_t& sink, const piece_entry_t& slider,
                                     uint64_t occupied, uint64_t enemy)
{
    int from = square_to_index64(slider.location);
    uint64_t reach = 0;
    auto along = [&](int d) {
        uint64_t ray = ray_table.squares[from][d];
        uint64_t hit = ray & occupied;
        if (!hit) {
            reach |= ray;
            return;
        }
        int first = d < 4 ? 63 ^ std::countl_zero(hit) : std::countr_zero(hit);
        reach |= ray ^ ray_table.squares[first][d];
        if ((enemy >> first) & 1) {
            square_t to = index64_to_square(first);
            sink.add(create_move(slider.location, to, slider.piece, pos->board[to]->piece));
        }
    };
    (along(D), ...);
    return reach & ~occupied;
}

// The moves of the side to move for counting them: its captures listed in
// generation order into the sink, and its quiet moves counted without being
// listed, how many there are and how many of them are legal. Only for a side
// not in check without a pawn on its seventh rank, so that no quiet move is a
// promotion.
struct quiet_count_t {
    int pseudo;
    int legal;
};

quiet_count_t count_moves_into(position_t* pos, const king_safety_t& safety, move_sink_t& sink)
{
    color_t side = pos->side_to_move;
    uint64_t enemy = pos->occupied[side ^ 1];
    uint64_t occupied = pos->occupied[side] | enemy;
    uint64_t empty = ~occupied;
    int king_index = square_to_index64(safety.king);
    quiet_count_t count = { 0, 0 };
    // A pinned piece keeps to the line from its king through its square.
    auto add = [&](square_t from, uint64_t targets) {
        int moves = count_squares(targets);
        count.pseudo += moves;
        if (!(safety.pinned & square_bit(from))) {
            count.legal += moves;
            return;
        }
        int outward = -board_attack_data[from - safety.king].relative_direction;
        count.legal += count_squares(targets & ray_table.squares[king_index][ray_table.direction[outward + 17]]);
    };

    const piece_entry_t& king = pos->pieces[side][KING][0];
    step_captures(pos, sink, king.location, king.piece, ray_table.king[king_index] & enemy);
    for (uint64_t steps = ray_table.king[king_index] & empty; steps; steps &= steps - 1) {
        ++count.pseudo;
        pos->occupied[side] ^= square_bit(safety.king);
        if (!is_square_attacked(pos, index64_to_square(std::countr_zero(steps)), side ^ 1)) ++count.legal;
        pos->occupied[side] ^= square_bit(safety.king);
    }
    for (int wing = KING_SIDE; wing <= QUEEN_SIDE; ++wing)
        if (castling_open(pos, side, wing)) {
            ++count.pseudo;
            if (castling_path_safe(pos, side, wing, true)) ++count.legal;
        }
    for (int i = 0; i < pos->piece_count[side][QUEEN]; ++i) {
        const piece_entry_t& slider = pos->pieces[side][QUEEN][i];
        add(slider.location, slider_quiet_squares<0, 1, 2, 3, 4, 5, 6, 7>(pos, sink, slider, occupied, enemy));
    }
    for (int i = 0; i < pos->piece_count[side][ROOK]; ++i) {
        const piece_entry_t& slider = pos->pieces[side][ROOK][i];
        add(slider.location, slider_quiet_squares<1, 3, 4, 6>(pos, sink, slider, occupied, enemy));
    }
    for (int i = 0; i < pos->piece_count[side][BISHOP]; ++i) {
        const piece_entry_t& slider = pos->pieces[side][BISHOP][i];
        add(slider.location, slider_quiet_squares<0, 2, 5, 7>(pos, sink, slider, occupied, enemy));
    }
    for (int i = 0; i < pos->piece_count[side][KNIGHT]; ++i) {
        const piece_entry_t& knight = pos->pieces[side][KNIGHT][i];
        step_captures(pos, sink, knight.location, knight.piece, ray_table.knight[square_to_index64(knight.location)] & enemy);
        add(knight.location, ray_table.knight[square_to_index64(knight.location)] & empty);
    }
    pawn_captures(pos, sink);
    // Pawn steps of all pawns at once; none of them promotes here. A pinned
    // pawn is counted alone.
    uint64_t pawns = pos->occupied_by_type[PAWN] & pos->occupied[side];
    constexpr uint64_t THIRD_RANK[2] = { 0x0000000000FF0000ULL, 0x0000FF0000000000ULL };
    auto forward = [side](uint64_t set) { return side == WHITE ? set << 8 : set >> 8; };
    uint64_t free_pawns = pawns & ~safety.pinned;
    uint64_t one = forward(free_pawns) & empty;
    int steps = count_squares(one) + count_squares(forward(one & THIRD_RANK[side]) & empty);
    count.pseudo += steps;
    count.legal += steps;
    for (uint64_t pinned = pawns & safety.pinned; pinned; pinned &= pinned - 1) {
        square_t from = index64_to_square(std::countr_zero(pinned));
        uint64_t targets = forward(square_bit(from)) & empty;
        add(from, targets | (forward(targets & THIRD_RANK[side]) & empty));
    }
    return count;
}

// Whether the side to move has a pawn that a single step would promote.
inline bool may_promote(const position_t* pos)
{
    constexpr uint64_t SEVENTH_RANK[2] = { 0x00FF000000000000ULL, 0x000000000000FF00ULL };
    color_t side = pos->side_to_move;
    return (pos->occupied_by_type[PAWN] & pos->occupied[side] & SEVENTH_RANK[side]) != 0;
}

inline move_sink_t full_list(move_t* moves) { return move_sink_t{ moves, moves + MAX_MOVES - 1 }; }

} // namespace

int generate_pseudo_captures(const position_t* pos, move_t* moves)
{
    move_sink_t sink = full_list(moves);
    captures_into(pos, sink);
    return (int)(sink.out - moves);
}

int generate_pseudo_noncaptures(const position_t* pos, move_t* moves)
{
    move_sink_t sink = full_list(moves);
    noncaptures_into(pos, sink);
    return (int)(sink.out - moves);
}

int generate_pseudo_noncaptures(const position_t* pos, move_t* moves, int room)
{
    MV_ASSERT(room >= 1);
    move_sink_t sink{ moves, moves + room - 1 };
    noncaptures_into(pos, sink);
    return (int)(sink.out - moves);
}

int generate_pseudo_moves(const position_t* pos, move_t* moves)
{
    move_sink_t sink = full_list(moves);
    captures_into(pos, sink);
    noncaptures_into(pos, sink);
    return (int)(sink.out - moves);
}

int generate_legal_moves(position_t* pos, move_t* moves)
{
    return filter_legal(pos, moves, generate_pseudo_moves(pos, moves));
}

bool is_listed_legal_move(position_t* pos, move_t move)
{
    move_t legal[MAX_MOVES];
    generate_legal_moves(pos, legal);
    for (const move_t* m = legal; *m; ++m)
        if (*m == move) return true;
    return false;
}

int count_legal_moves(position_t* pos)
{
    // In check, or with a promotion among the quiet moves, the list is made.
    move_t moves[MAX_MOVES];
    if (pos->is_check || may_promote(pos)) return generate_legal_moves(pos, moves);
    king_safety_t safety;
    find_safety(pos, &safety);
    move_sink_t sink = full_list(moves);
    quiet_count_t quiet = count_moves_into(pos, safety, sink);
    int captures = (int)(sink.out - moves);
    int legal_captures = 0;
    for (int i = 0; i < captures; ++i) legal_captures += generated_move_is_legal(pos, moves[i], safety);
    // Filtering the whole list would replace each illegal move by the last
    // one. While more quiet moves follow the captures than there are illegal
    // moves, only quiet moves are moved forward, so the captures are tested
    // in list order and their reordering of the piece lists is the same.
    int illegal = captures - legal_captures + quiet.pseudo - quiet.legal;
    if (quiet.pseudo <= illegal || sink.out == sink.limit) return generate_legal_moves(pos, moves);
    for (int i = 0; i < captures; ++i) reorder_lists_as_tested(pos, moves[i]);
    return legal_captures + quiet.legal;
}

int generate_legal_noncaptures(position_t* pos, move_t* moves)
{
    return filter_legal(pos, moves, generate_pseudo_noncaptures(pos, moves));
}

int generate_pseudo_checks(const position_t* pos, move_t* moves)
{
    move_sink_t sink = full_list(moves);
    checks_into(pos, sink);
    return (int)(sink.out - moves);
}

int generate_quiescence_moves(const position_t* pos, move_t* moves, bool generate_checks)
{
    move_sink_t sink = full_list(moves);
    color_t side = pos->side_to_move;
    piece_t piece = create_piece(side, PAWN);
    for (int i = 0; i < pos->piece_count[side][PAWN]; ++i) {
        const piece_entry_t* piece_entry = &pos->pieces[side][PAWN][i];
        MV_ASSERT(piece_entry->piece == piece);
        square_t from = piece_entry->location;
        square_t to = from + pawn_push[side];
        if (relative_pawn_rank[side][square_rank(from)] > 5 && !pos->board[to])
            sink.add(create_promotion(from, to, piece, EMPTY, QUEEN));
    }
    *sink.out = NO_MOVE;
    captures_into(pos, sink);
    if (generate_checks) checks_into(pos, sink);
    return (int)(sink.out - moves);
}

namespace {

// is_move_legal for a move that fits the board: its piece stands on its
// square, and its destination holds the piece it names as captured (or, but
// for en passant, nothing when it names none).
bool fitting_move_is_legal(position_t* pos, move_t move)
{
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    const piece_entry_t* entry = pos->board[from];
    piece_t capture = get_move_capture(move);
    color_t side = pos->side_to_move;
    color_t other = side ^ 1;
    if (move & CASTLE_FLAG) {
        // Words taken from the hash table are not known to fit; castling
        // without the right, or over a piece, would move pieces that are not
        // there or land on them.
        int wing = castle_wing(to);
        if (entry->piece != create_piece(side, KING) || from != pos->castling.king_home[side]
            || to != castle_king_to(side, wing) || !castling_open(pos, side, wing))
            return false;
        return castling_path_safe(pos, side, wing, false);
    }
    if (!pos->is_check && piece_type(entry->piece) != KING && !(move & EN_PASSANT_FLAG)
        && !may_be_pinned(pos, from, king_square(pos, side))) {
        // Making and unmaking a capture leaves the captured piece at the end of
        // its list, and a promotion the pawn at the end of the pawn list; the
        // lists change exactly so here, so generation order is the same as if
        // the move had been made.
        if (capture != EMPTY) move_entry_to_list_end(pos, to);
        if (get_move_promote(move)) move_entry_to_list_end(pos, from);
        return true;
    }
    if (piece_type(entry->piece) == KING) {
        // A king step is legal when its destination is not attacked once the
        // king has left its square (so that it cannot shield the destination
        // from a slider behind it). A captured piece never attacks its own square.
        piece_entry_t* king = pos->board[from];
        pos->board[from] = nullptr;
        pos->occupied[side] ^= square_bit(from);
        bool legal = !is_square_attacked(pos, to, other);
        pos->occupied[side] ^= square_bit(from);
        pos->board[from] = king;
        if (capture != EMPTY) move_entry_to_list_end(pos, to);
        return legal;
    }
    // In check, a piece that may be pinned, or en passant: the king is tested
    // on the square sets as the move would leave them, and the lists change
    // as making and unmaking the move would change them.
    square_t taken_on = move & EN_PASSANT_FLAG ? to - pawn_push[side] : to;
    if ((move & EN_PASSANT_FLAG) && (!pos->board[taken_on] || pos->board[taken_on]->piece != capture)) return false;
    bool legal = !king_attacked_after(pos, side, king_square(pos, side), square_bit(from) | square_bit(to),
                                      capture != EMPTY ? square_bit(taken_on) : 0);
    if (capture != EMPTY) move_entry_to_list_end(pos, taken_on);
    if (get_move_promote(move)) move_entry_to_list_end(pos, from);
    return legal;
}

} // namespace

int list_generation_squares(const position_t* pos, uint8_t* squares)
{
    color_t side = pos->side_to_move;
    int count = 0;
    for (piece_type_t type : GENERATION_ORDER)
        for (int i = 0; i < pos->piece_count[side][type]; ++i) squares[count++] = (uint8_t)pos->pieces[side][type][i].location;
    return count;
}

int generate_pseudo_noncaptures_from(const position_t* pos, const uint8_t* squares, int count, move_t* moves)
{
    move_sink_t sink = full_list(moves);
    for (int k = 0; k < count; ++k) piece_noncaptures(pos, sink, squares[k], pos->board[squares[k]]->piece);
    castles_into(pos, sink);
    *sink.out = NO_MOVE;
    return (int)(sink.out - moves);
}

bool quiet_moves_can_wait(const position_t* pos)
{
    // The most moves each kind of piece can have: a king 8 steps and 2
    // castlings, a pawn 12 (three promoting moves), a queen 27, a rook 14, a
    // bishop 13, a knight 8.
    constexpr int MOST_MOVES[7] = { 0, 12, 8, 13, 14, 27, 10 };
    constexpr int ROOM = MAX_MOVES - 1 - MAX_WAITING_QUIET_MOVES;
    if (may_promote(pos)) return false;
    color_t side = pos->side_to_move;
    int most = 0;
    for (piece_type_t type = PAWN; type <= KING; ++type) most += MOST_MOVES[type] * pos->piece_count[side][type];
    return most <= ROOM;
}

namespace {

// Whether a move word's squares are on the board and the piece it names, of
// the side to move, stands on its from square: the first test of a word that
// may come from another position.
inline bool moves_own_piece(const position_t* pos, move_t move)
{
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    if (!valid_board_index(from) || !valid_board_index(to)) return false;
    const piece_entry_t* entry = pos->board[from];
    piece_t piece = get_move_piece(move);
    return entry && entry->piece == piece && piece_color(piece) == pos->side_to_move;
}

} // namespace

bool is_pseudo_quiet_move(const position_t* pos, move_t move)
{
    // A quiet word names no captured piece and has no en-passant flag; bits 28 and 31 are clear.
    constexpr move_t NOT_QUIET = 0x00F00000u | EN_PASSANT_FLAG | 0x90000000u;
    if (move & NOT_QUIET) return false;
    if (!moves_own_piece(pos, move)) return false;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);
    color_t side = pos->side_to_move;
    piece_type_t type = piece_type(piece);
    piece_type_t promote = get_move_promote(move);
    if (move & CASTLE_FLAG) {
        // As castles_into lists them: the right held, the squares king and rook cross empty.
        int wing = castle_wing(to);
        if (type != KING || promote || from != pos->castling.king_home[side] || to != castle_king_to(side, wing))
            return false;
        return castling_open(pos, side, wing);
    }
    if (pos->board[to]) return false;
    if (type == PAWN) {
        int rank = relative_pawn_rank[side][square_rank(from)];
        int push = pawn_push[side];
        if (to == from + push) return rank > 5 ? promote >= KNIGHT && promote <= QUEEN : promote == NONE;
        return promote == NONE && rank == 1 && to == from + 2 * push && !pos->board[from + push];
    }
    if (promote) return false;
    return piece_reaches(piece, from, to, pos->occupied[WHITE] | pos->occupied[BLACK]);
}

bool move_is_pseudo_legal(const position_t* pos, move_t move)
{
    if (!(move & 0x00F00000u)) return is_pseudo_quiet_move(pos, move);
    // A capture: never castling, and bits 28 and 31 are clear.
    if (move & (CASTLE_FLAG | 0x90000000u)) return false;
    if (!moves_own_piece(pos, move)) return false;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);
    color_t side = pos->side_to_move;
    piece_type_t type = piece_type(piece);
    piece_type_t promote = get_move_promote(move);
    piece_t capture = get_move_capture(move);
    if (type == PAWN) {
        // Forward and sideways, as the pawn's steps in piece_deltas go.
        bool step = false;
        for (const int* delta = piece_deltas[piece]; *delta; ++delta) step = step || from + *delta == to;
        if (!step) return false;
        int rank = relative_pawn_rank[side][square_rank(from)];
        if (move & EN_PASSANT_FLAG) {
            // As pawn_captures lists it: onto the en-passant square, taking what stands behind it.
            if (promote || rank > 5 || !pos->ep_square || to != pos->ep_square) return false;
            const piece_entry_t* behind = pos->board[to + pawn_push[side ^ 1]];
            return behind && behind->piece == capture;
        }
        if (!pos->board[to] || pos->board[to]->piece != capture || piece_color(capture) == side) return false;
        return rank > 5 ? promote >= KNIGHT && promote <= QUEEN : promote == NONE;
    }
    if ((move & EN_PASSANT_FLAG) || promote) return false;
    if (!pos->board[to] || pos->board[to]->piece != capture || piece_color(capture) == side) return false;
    return piece_reaches(piece, from, to, pos->occupied[WHITE] | pos->occupied[BLACK]);
}

bool is_move_legal(position_t* pos, move_t move)
{
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    if (!valid_board_index(from) || !valid_board_index(to)) return false;
    const piece_entry_t* entry = pos->board[from];
    if (!entry || entry->piece != (piece_t)get_move_piece(move) || entry->location != from) return false;
    piece_t capture = get_move_capture(move);
    if (capture != EMPTY && !(move & EN_PASSANT_FLAG)) {
        if (!pos->board[to] || pos->board[to]->piece != capture) return false;
    } else if (pos->board[to] && !(move & CASTLE_FLAG)) {
        return false;   // (a castling king may end on its own square or its rook's)
    }
    return fitting_move_is_legal(pos, move);
}

void find_king_safety(const position_t* pos, king_safety_t* safety)
{
    find_safety(pos, safety);
}

bool is_generated_move_legal(position_t* pos, move_t move, const king_safety_t& safety)
{
    bool legal = generated_move_is_legal(pos, move, safety);
    reorder_lists_as_tested(pos, move);
    return legal;
}

bool is_generated_move_legal(position_t* pos, move_t move)
{
    MV_HOT_ASSERT(pos->board[get_move_from(move)] && pos->board[get_move_from(move)]->piece == (piece_t)get_move_piece(move));
    return fitting_move_is_legal(pos, move);
}

bool has_legal_move(position_t* pos)
{
    move_t moves[MAX_MOVES];
    generate_pseudo_moves(pos, moves);
    for (const move_t* move = moves; *move; ++move)
        if (is_move_legal(pos, *move)) return true;
    return false;
}
