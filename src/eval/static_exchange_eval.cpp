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

// Whether the squares strictly between `from` and `to` are empty, stepping by `dir`.
inline bool line_is_clear(const position_t* pos, square_t from, square_t to, int dir)
{
    for (square_t sq = from + dir; sq != to; sq += dir)
        if (pos->board[sq]) return false;
    return true;
}

// Appends the pieces of one type and colour that attack `to`, in list order.
// `table` is the attack table shifted so that it is indexed by the attacker's
// square. The moving piece is left out, and a slider behind it is blocked by it.
template <piece_type_t TYPE>
inline void collect_type(const position_t* pos, color_t color, square_t to, square_t from,
                         const attack_data_t* table, attacker_list_t* list)
{
    constexpr bool SLIDES = TYPE == BISHOP || TYPE == ROOK || TYPE == QUEEN;
    const piece_entry_t* entry = pos->pieces[color][TYPE];
    const piece_entry_t* end = entry + pos->piece_count[color][TYPE];
    if (entry == end) return;
    int flag = piece_flags[create_piece(color, TYPE)];
    for (; entry != end; ++entry) {
        square_t sq = entry->location;
        if (!(table[sq].possible_attackers & flag) || sq == from) continue;
        if (SLIDES && !line_is_clear(pos, sq, to, table[sq].relative_direction)) continue;
        add_attacker(list, entry);
    }
}

// Appends every attacker of `to` of one colour in collection order: pawns,
// knights, bishops, rooks, queens, king, each type in list order.
inline void collect_attackers(const position_t* pos, color_t color, square_t to, square_t from,
                              attacker_list_t* list)
{
    const attack_data_t* table = board_attack_data - to;
    list->count = 0;
    piece_t pawn = create_piece(color, PAWN);
    // A pawn can only attack from the two squares diagonally behind the target.
    for (int side = -1; side <= 1; side += 2) {
        square_t sq = to - pawn_push[color] + side;
        if (!valid_board_index(sq) || sq == from) continue;
        const piece_entry_t* entry = pos->board[sq];
        if (entry && entry->piece == pawn) add_attacker(list, entry);
    }
    collect_type<KNIGHT>(pos, color, to, from, table, list);
    collect_type<BISHOP>(pos, color, to, from, table, list);
    collect_type<ROOK>(pos, color, to, from, table, list);
    collect_type<QUEEN>(pos, color, to, from, table, list);
    collect_type<KING>(pos, color, to, from, table, list);
}

// Whether a slider of `color` stands on the line behind the moving piece and
// would join the exchange once the moving piece has captured.
inline bool hidden_defender(const position_t* pos, square_t to, square_t from, color_t color)
{
    const attack_data_t& line = board_attack_data[from - to];
    if (!(line.possible_attackers & Q_FLAG)) return false;
    int away = -line.relative_direction;
    square_t sq = from + away;
    while (valid_board_index(sq) && !pos->board[sq]) sq += away;
    if (!valid_board_index(sq)) return false;
    piece_t behind = pos->board[sq]->piece;
    return piece_color(behind) == color && (board_attack_data[sq - to].possible_attackers & piece_flags[behind]);
}

// Collects the attackers of both colours for a capture by MOVER, the
// defenders first: when no defender can take back, not even one hidden behind
// the moving piece, there is no exchange and the mover's own list is not
// needed (false). The colour is a template argument so that each colour's
// collection is compiled with its tables' entries known.
template <color_t MOVER>
inline bool collect_exchange(const position_t* pos, square_t to, square_t from, attacker_list_t* lists)
{
    collect_attackers(pos, MOVER ^ 1, to, from, &lists[MOVER ^ 1]);
    if (lists[MOVER ^ 1].count == 0 && !hidden_defender(pos, to, from, MOVER ^ 1)) return false;
    collect_attackers(pos, MOVER, to, from, &lists[MOVER]);
    return true;
}

// The exchange value; with TRACK_TIES, *tied is set when at some step two
// attackers of the side to capture were equally cheap.
template <bool TRACK_TIES>
int exchange_value(const position_t* pos, move_t move, bool* tied)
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
    bool exchange = mover == WHITE ? collect_exchange<WHITE>(pos, to, from, lists)
                                   : collect_exchange<BLACK>(pos, to, from, lists);
    if (!exchange) return material_values[captured];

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
            int away = -line.relative_direction;
            square_t sq = current + away;
            while (valid_board_index(sq) && !pos->board[sq]) sq += away;
            if (valid_board_index(sq)) {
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
