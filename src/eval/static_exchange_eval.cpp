#include "eval/static_exchange_eval.h"

#include "board/assertions.h"

namespace {

constexpr int MAX_ATTACKERS = 16;
constexpr int SWAP_LIST_SIZE = 32;

struct attacker_list_t {
    const piece_entry_t* entries[MAX_ATTACKERS];
    int                  count;
};

inline void add_attacker(attacker_list_t* list, const piece_entry_t* entry)
{
    if (list->count < MAX_ATTACKERS) list->entries[list->count++] = entry;
}

// Puts a list in collection order: pawns, knights, bishops, rooks, queens,
// king, each type in list order. The entries of one colour lie in one array,
// type after type and each type in list order, so that is the order of their
// addresses.
inline void sort_by_list_order(attacker_list_t* list)
{
    for (int i = 1; i < list->count; ++i) {
        const piece_entry_t* entry = list->entries[i];
        int j = i;
        for (; j > 0 && list->entries[j - 1] > entry; --j) list->entries[j] = list->entries[j - 1];
        list->entries[j] = entry;
    }
}

// Adds the first piece from `to` along direction D when it is one of
// `sliders` (the slider kinds moving that way) and not the moving piece.
template <int D>
inline void collect_slider(const position_t* pos, int target, uint64_t occupied, uint64_t sliders,
                           attacker_list_t* lists)
{
    int first = first_index_on_ray<D>(occupied, target);
    if (first < 0 || !((sliders >> first) & 1)) return;
    const piece_entry_t* entry = pos->board[index64_to_square(first)];
    add_attacker(&lists[piece_color(entry->piece)], entry);
}

// Adds the pieces on `squares` to their colour's list.
inline void collect_squares(const position_t* pos, uint64_t squares, attacker_list_t* lists)
{
    for (; squares; squares &= squares - 1) {
        const piece_entry_t* entry = pos->board[index64_to_square(std::countr_zero(squares))];
        add_attacker(&lists[piece_color(entry->piece)], entry);
    }
}

// Collects every attacker of `to` of both colours into lists[colour], in
// collection order. The moving piece on `from` is left out, and a slider
// behind it is blocked by it. Attackers are found by square sets, so each
// colour's list is put in order afterwards.
inline void collect_attackers(const position_t* pos, square_t to, square_t from, attacker_list_t* lists)
{
    lists[WHITE].count = 0;
    lists[BLACK].count = 0;
    const uint64_t* by_type = pos->occupied_by_type;
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    uint64_t others = occupied & ~square_bit(from);
    int target = square_to_index64(to);
    collect_squares(pos, ray_table.pawn_from[WHITE][target] & by_type[PAWN] & pos->occupied[WHITE] & others, lists);
    collect_squares(pos, ray_table.pawn_from[BLACK][target] & by_type[PAWN] & pos->occupied[BLACK] & others, lists);
    collect_squares(pos, ray_table.knight[target] & by_type[KNIGHT] & others, lists);
    collect_squares(pos, ray_table.king[target] & by_type[KING] & others, lists);
    // The first piece on each line, if it is a slider that moves along that
    // line; the moving piece is never one of `sliders`, so it blocks.
    uint64_t diagonal = (by_type[BISHOP] | by_type[QUEEN]) & others;
    if (diagonal & ray_table.diagonals[target]) {
        collect_slider<0>(pos, target, occupied, diagonal, lists);
        collect_slider<2>(pos, target, occupied, diagonal, lists);
        collect_slider<5>(pos, target, occupied, diagonal, lists);
        collect_slider<7>(pos, target, occupied, diagonal, lists);
    }
    uint64_t straight = (by_type[ROOK] | by_type[QUEEN]) & others;
    if (straight & ray_table.straights[target]) {
        collect_slider<1>(pos, target, occupied, straight, lists);
        collect_slider<3>(pos, target, occupied, straight, lists);
        collect_slider<4>(pos, target, occupied, straight, lists);
        collect_slider<6>(pos, target, occupied, straight, lists);
    }
    sort_by_list_order(&lists[WHITE]);
    sort_by_list_order(&lists[BLACK]);
}

// Whether a slider of `color` stands on the line behind the moving piece and
// would join the exchange once the moving piece has captured.
inline bool hidden_defender(const position_t* pos, square_t to, square_t from, color_t color)
{
    const attack_data_t& line = board_attack_data[from - to];
    if (!(line.possible_attackers & Q_FLAG)) return false;
    square_t sq = first_on_ray(pos->occupied[WHITE] | pos->occupied[BLACK], from, -line.relative_direction);
    if (sq == INVALID_SQUARE) return false;
    piece_t behind = pos->board[sq]->piece;
    return piece_color(behind) == color && (board_attack_data[sq - to].possible_attackers & piece_flags[behind]);
}

// The exchange value by its definition, on attacker lists in collection
// order; with TRACK_TIES, *tied is set when at some step two attackers of the
// side to capture were equally cheap.
template <bool TRACK_TIES>
int listed_exchange_value(const position_t* pos, move_t move, bool* tied)
{
    piece_t captured = get_move_capture(move);
    if (captured == EMPTY) return 0;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);

    // The attackers of `to` in collection order: colour, type, list order. The
    // order decides which of equal attackers goes first, and so which x-ray
    // line opens.
    attacker_list_t lists[2];
    color_t mover = piece_color(piece);
    collect_attackers(pos, to, from, lists);
    // When no defender can take back, not even one hidden behind the moving
    // piece, there is no exchange.
    if (lists[mover ^ 1].count == 0 && !hidden_defender(pos, to, from, mover ^ 1)) return material_values[captured];
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];

    int gain[SWAP_LIST_SIZE];   // every entry the fold reads is written first
    gain[0] = material_values[captured];
    int attacked = material_values[piece];
    int slot = 1;
    color_t side = mover;
    square_t current = from;
    for (;;) {
        // A slider on the line behind the piece that just captured joins in.
        const attack_data_t& line = board_attack_data[current - to];
        if (line.possible_attackers & Q_FLAG) {
            square_t sq = first_on_ray(occupied, current, -line.relative_direction);
            if (sq != INVALID_SQUARE) {
                const piece_entry_t* xray = pos->board[sq];
                if (board_attack_data[sq - to].possible_attackers & piece_flags[xray->piece])
                    add_attacker(&lists[piece_color(xray->piece)], xray);
            }
        }
        gain[slot] = attacked - gain[slot - 1];
        ++slot;
        side ^= 1;
        attacker_list_t* mine = &lists[side];
        if (mine->count == 0) break;

        // The least valuable attacker, the first of equals; the last entry takes its place.
        int best = 0, best_value = material_values[mine->entries[0]->piece];
        bool level = false;
        for (int i = 1; i < mine->count; ++i) {
            int value = material_values[mine->entries[i]->piece];
            if (value < best_value) best = i, best_value = value, level = false;
            else if (value == best_value) level = true;
        }
        if (TRACK_TIES && level) *tied = true;
        const piece_entry_t* chosen = mine->entries[best];
        mine->entries[best] = mine->entries[--mine->count];
        // A king may not capture onto a square the other side still defends.
        if (piece_type(chosen->piece) == KING && lists[side ^ 1].count > 0) break;
        attacked = material_values[chosen->piece];
        current = chosen->location;
        if (slot >= SWAP_LIST_SIZE) break;
    }

    // The last entry belongs to a capture that was not made.
    if (slot == 2) return gain[0];
    for (int k = slot - 3; k >= 0; --k) gain[k] = -(-gain[k] > gain[k + 1] ? -gain[k] : gain[k + 1]);
    return gain[0];
}

// The slider of either colour that joins the exchange on `to` once the piece
// on `sq` has captured there: the first piece behind it on the line from `to`,
// when it moves along that line. -1 when there is none. The board as it was
// serves to find it, as every piece that already captured stood nearer to `to`.
inline int xray_behind(const position_t* pos, square_t to, square_t sq, uint64_t occupied)
{
    const attack_data_t& line = board_attack_data[sq - to];
    if (!(line.possible_attackers & Q_FLAG)) return -1;
    square_t behind = first_on_ray(occupied, sq, -line.relative_direction);
    if (behind == INVALID_SQUARE) return -1;
    return (board_attack_data[behind - to].possible_attackers & piece_flags[pos->board[behind]->piece])
         ? square_to_index64(behind) : -1;
}

// The same exchange on square sets. Each side's attackers are a set; its least
// valuable one is the lowest type present, and that is the listed algorithm's
// choice whenever the type has one piece there. Two or more of one type tie:
// which goes first cannot matter when none of them has an x-ray behind it, as
// the sets go on alike whichever is taken; otherwise the listed algorithm,
// which takes them in list order, decides. The lists never overflow: at any
// time the attackers of both sides stand one on each of the eight lines to
// the target (an x-ray takes the place of the piece in front of it) and on
// the eight knight squares, so MAX_ATTACKERS is never reached.
template <bool TRACK_TIES>
int exchange_value(const position_t* pos, move_t move, bool* tied)
{
    piece_t captured = get_move_capture(move);
    if (captured == EMPTY) return 0;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);
    color_t mover = piece_color(piece);

    const uint64_t* by_type = pos->occupied_by_type;
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    uint64_t others = occupied & ~square_bit(from);
    int target = square_to_index64(to);
    uint64_t attackers = (ray_table.pawn_from[WHITE][target] & by_type[PAWN] & pos->occupied[WHITE])
                       | (ray_table.pawn_from[BLACK][target] & by_type[PAWN] & pos->occupied[BLACK])
                       | (ray_table.knight[target] & by_type[KNIGHT]) | (ray_table.king[target] & by_type[KING]);
    // The first piece on each line to the target, where a slider that moves
    // along it stands somewhere on that line.
    const uint64_t* rays = ray_table.squares[target];
    auto first_slider = [&](uint64_t sliders, int d) {
        uint64_t ray = rays[d];
        if (!(ray & sliders)) return;
        uint64_t hit = ray & occupied;
        int first = d < 4 ? 63 ^ std::countl_zero(hit) : std::countr_zero(hit);
        attackers |= sliders & (1ULL << first);
    };
    uint64_t diagonal = (by_type[BISHOP] | by_type[QUEEN]) & others;
    if (diagonal & ray_table.diagonals[target]) {
        first_slider(diagonal, 0);
        first_slider(diagonal, 2);
        first_slider(diagonal, 5);
        first_slider(diagonal, 7);
    }
    uint64_t straight = (by_type[ROOK] | by_type[QUEEN]) & others;
    if (straight & ray_table.straights[target]) {
        first_slider(straight, 1);
        first_slider(straight, 3);
        first_slider(straight, 4);
        first_slider(straight, 6);
    }
    attackers &= others;
    uint64_t sets[2] = { attackers & pos->occupied[WHITE], attackers & pos->occupied[BLACK] };
    if (!sets[mover ^ 1] && !hidden_defender(pos, to, from, mover ^ 1)) return material_values[captured];

    int gain[SWAP_LIST_SIZE];   // every entry the fold reads is written first
    gain[0] = material_values[captured];
    int attacked = material_values[piece];
    int slot = 1;
    color_t side = mover;
    square_t current = from;
    for (;;) {
        int xray = xray_behind(pos, to, current, occupied);
        if (xray >= 0) sets[(pos->occupied[BLACK] >> xray) & 1] |= 1ULL << xray;
        gain[slot] = attacked - gain[slot - 1];
        ++slot;
        side ^= 1;
        if (!sets[side]) break;

        piece_type_t type = PAWN;
        uint64_t cheapest;
        while (!(cheapest = sets[side] & by_type[type])) ++type;
        if (cheapest & (cheapest - 1)) {
            if (TRACK_TIES) *tied = true;
            for (uint64_t rest = cheapest; rest; rest &= rest - 1)
                if (xray_behind(pos, to, index64_to_square(std::countr_zero(rest)), occupied) >= 0)
                    return listed_exchange_value<TRACK_TIES>(pos, move, tied);
        }
        cheapest &= -cheapest;
        sets[side] ^= cheapest;
        // A king may not capture onto a square the other side still defends.
        if (type == KING && sets[side ^ 1]) break;
        attacked = material_values[create_piece(side, type)];
        current = index64_to_square(std::countr_zero(cheapest));
        if (slot >= SWAP_LIST_SIZE) break;
    }

    // The last entry belongs to a capture that was not made.
    if (slot == 2) return gain[0];
    for (int k = slot - 3; k >= 0; --k) gain[k] = -(-gain[k] > gain[k + 1] ? -gain[k] : gain[k + 1]);
    return gain[0];
}

} // namespace

int static_exchange_eval(const position_t* pos, move_t move)
{
    return exchange_value<false>(pos, move, nullptr);
}

int static_exchange_eval_tied(const position_t* pos, move_t move, bool* tied)
{
    *tied = false;
    return exchange_value<true>(pos, move, tied);
}

int static_exchange_eval_listed(const position_t* pos, move_t move, bool* tied)
{
    *tied = false;
    return listed_exchange_value<true>(pos, move, tied);
}
