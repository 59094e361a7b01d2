#include "eval/static_exchange_eval.h"

#include "board/assertions.h"

namespace {

constexpr int MAX_ATTACKERS = 16;
constexpr int SWAP_LIST_SIZE = 32;

// Whether the squares strictly between `from` and `to` are empty, stepping by `dir`.
inline bool line_is_clear(const position_t* pos, square_t from, square_t to, int dir)
{
    for (square_t sq = from + dir; sq != to; sq += dir)
        if (pos->board[sq]) return false;
    return true;
}

} // namespace

int static_exchange_eval(const position_t* pos, move_t move)
{
    piece_t captured = get_move_capture(move);
    if (captured == EMPTY) return 0;
    square_t from = get_move_from(move);
    square_t to = get_move_to(move);
    piece_t piece = get_move_piece(move);

    const piece_entry_t* attackers[2][MAX_ATTACKERS];
    int num_attackers[2] = { 0, 0 };
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            const piece_entry_t* entry = pos->pieces[color][type];
            const piece_entry_t* end = entry + pos->piece_count[color][type];
            for (; entry != end; ++entry) {
                square_t sq = entry->location;
                if (sq == from) continue;
                const attack_data_t& data = board_attack_data[sq - to];
                if (!(data.possible_attackers & piece_flags[entry->piece])) continue;
                if (sliding_piece_types[entry->piece] && !line_is_clear(pos, sq, to, data.relative_direction))
                    continue;
                if (num_attackers[color] < MAX_ATTACKERS) attackers[color][num_attackers[color]++] = entry;
            }
        }
    }

    int gain[SWAP_LIST_SIZE] = {};
    gain[0] = material_values[captured];
    int attacked = material_values[piece];
    int slot = 1;
    color_t side = piece_color(piece);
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
                color_t color = piece_color(xray->piece);
                if ((board_attack_data[sq - to].possible_attackers & piece_flags[xray->piece])
                    && num_attackers[color] < MAX_ATTACKERS)
                    attackers[color][num_attackers[color]++] = xray;
            }
        }
        gain[slot] = attacked - gain[slot - 1];
        ++slot;
        side ^= 1;
        if (num_attackers[side] == 0) break;

        int best = 0;
        for (int i = 1; i < num_attackers[side]; ++i)
            if (material_values[attackers[side][i]->piece] < material_values[attackers[side][best]->piece]) best = i;
        const piece_entry_t* chosen = attackers[side][best];
        attackers[side][best] = attackers[side][--num_attackers[side]];
        if (piece_type(chosen->piece) == KING && num_attackers[side ^ 1] > 0) break;
        attacked = material_values[chosen->piece];
        current = chosen->location;
        if (slot >= SWAP_LIST_SIZE) break;
    }

    if (slot == 2) return gain[0];
    for (int k = slot - 3; k >= 0; --k) gain[k] = -(-gain[k] > gain[k + 1] ? -gain[k] : gain[k + 1]);
    return gain[0];
}
