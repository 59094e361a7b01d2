#include "board/position.h"

#include <cctype>
#include <cstring>

#include "board/assertions.h"
#include "board/hash.h"
#include "board/placement.h"
#include "board/text.h"

const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// Counters from outside are clamped so that later arithmetic cannot overflow.
constexpr long MAX_FEN_COUNTER = 1000000;

// Reads an optionally signed decimal integer like "%d" (leading white space
// allowed), clamped to 0..MAX_FEN_COUNTER. Returns nullptr when no digit follows.
const char* read_counter(const char* p, int* value)
{
    p = skip_space(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit((unsigned char)*p)) return nullptr;
    long v = 0;
    for (; std::isdigit((unsigned char)*p); ++p)
        if (v <= MAX_FEN_COUNTER) v = v * 10 + (*p - '0');
    if (negative) v = 0;
    *value = (int)(v > MAX_FEN_COUNTER ? MAX_FEN_COUNTER : v);
    return p;
}

piece_t piece_from_glyph(char c)
{
    if (c == ' ' || c == '.') return EMPTY;
    const char* found = std::strchr(glyphs, c);
    return found ? (piece_t)(found - glyphs) : EMPTY;
}

void clear_position(position_t* pos)
{
    std::memset(pos, 0, sizeof(*pos));
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type)
            for (piece_entry_t& entry : pos->pieces[color][type])
                entry = piece_entry_t{ create_piece(color, type), INVALID_SQUARE };
    pos->side_to_move = WHITE;
    pos->prev_move = NO_MOVE;
}

// Whether `side` stands in check; false while it has no king to attack.
bool side_in_check(const position_t* pos, color_t side)
{
    if (pos->piece_count[side][KING] == 0) return false;
    return is_square_attacked(pos, king_square(pos, side), side ^ 1);
}

// An en-passant square that no capture can use (wrong rank, occupied, or no
// enemy pawn behind it) would make the generator emit a capture of nothing;
// such a square is ignored, as is text that names no square.
square_t usable_ep_square(const position_t* pos, square_t sq)
{
    if (sq == INVALID_SQUARE) return 0;
    color_t side = pos->side_to_move;
    if (relative_pawn_rank[side][square_rank(sq)] != 5 || pos->board[sq]) return 0;
    const piece_entry_t* behind = pos->board[sq - pawn_push[side]];
    if (!behind || behind->piece != create_piece(side ^ 1, PAWN)) return 0;
    return sq;
}

// A castling right whose king or rook is not on its home square would make the
// generator castle with a piece that is not there; such a right is dropped.
uint8_t usable_castle_rights(const position_t* pos, uint8_t rights)
{
    struct { uint8_t right; square_t king, rook; piece_t king_piece, rook_piece; } const homes[] = {
        { WHITE_OO, E1, H1, WK, WR }, { WHITE_OOO, E1, A1, WK, WR },
        { BLACK_OO, E8, H8, BK, BR }, { BLACK_OOO, E8, A8, BK, BR },
    };
    for (const auto& home : homes) {
        const piece_entry_t* king = pos->board[home.king];
        const piece_entry_t* rook = pos->board[home.rook];
        if (!king || king->piece != home.king_piece || !rook || rook->piece != home.rook_piece)
            rights &= (uint8_t)~home.right;
    }
    return rights;
}

} // namespace

square_t parse_square(const char* text)
{
    int file = std::tolower((unsigned char)text[0]) - 'a';
    if (file < 0 || file > 7) return INVALID_SQUARE;
    int rank = text[1] - '1';
    if (rank < 0 || rank > 7) return INVALID_SQUARE;
    return create_square(file, rank);
}

// Sets the counters and the key, the last step of reading a FEN; returns p.
static const char* finish_counters(position_t* pos, int fifty, int moves, const char* p)
{
    pos->fifty_move_counter = fifty;
    pos->ply = 2 * moves + (pos->side_to_move == BLACK ? 1 : 0);
    pos->hash = hash_position(pos);
    return p;
}

const char* set_position_checked(position_t* pos, const char* fen, bool* ok)
{
    *ok = true;
    clear_position(pos);
    const char* p = fen;

    // Piece placement, from a8 rightwards and downwards. A rank of more than
    // eight squares, a ninth rank or a seventeenth piece of a kind is refused
    // before anything lands outside the record.
    int rank = 7, file = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) { MV_WARN("Invalid FEN string"); *ok = false; return p; }
        } else if (c == '0' || c == '9') {
            MV_WARN("Invalid FEN string");
            *ok = false;
            return p;
        } else if (c == '/') {
            if (--rank < 0) { MV_WARN("Invalid FEN string"); *ok = false; return p; }
            file = 0;
        } else if (c == ' ') {
            ++p;
            break;
        } else if (c == '\0' || c == '\n') {
            pos->is_check = side_in_check(pos, WHITE);
            return finish_counters(pos, 0, 1, p);   // the placement alone: White to move, the usual values
        } else {
            piece_t piece = piece_from_glyph(c);
            if (piece == EMPTY) { MV_WARN("Illegal character in FEN string"); *ok = false; return p; }
            if (file > 7 || pos->piece_count[piece_color(piece)][piece_type(piece)] >= PIECE_LIST_SIZE) {
                MV_WARN("Invalid FEN string");
                *ok = false;
                return p;
            }
            place_piece(pos, piece, create_square(file++, rank));
        }
    }

    // Side to move.
    p = skip_space(p);
    char side = (char)std::tolower((unsigned char)*p);
    if (side != 'w' && side != 'b') {
        MV_WARN("Illegal side to move in FEN string");
        *ok = false;
        return p;
    }
    pos->side_to_move = side == 'w' ? WHITE : BLACK;
    p = skip_space(p + 1);
    pos->is_check = side_in_check(pos, pos->side_to_move);

    // Castling rights; an unknown character ends reading without a warning.
    for (; *p && !is_space(*p); ++p) {
        switch (*p) {
        case 'K': pos->castle_rights |= WHITE_OO; break;
        case 'Q': pos->castle_rights |= WHITE_OOO; break;
        case 'k': pos->castle_rights |= BLACK_OO; break;
        case 'q': pos->castle_rights |= BLACK_OOO; break;
        case '-': break;
        default:
            pos->castle_rights = usable_castle_rights(pos, pos->castle_rights);
            return finish_counters(pos, 0, 1, p);   // the fields after it take their usual values
        }
    }
    pos->castle_rights = usable_castle_rights(pos, pos->castle_rights);
    // Fields missing at the end take their usual values: no en-passant square,
    // half-move clock 0, move number 1.
    int fifty = 0, moves = 1;
    p = skip_space(p);
    if (!*p) return finish_counters(pos, fifty, moves, p);

    // En-passant square.
    if (*p == '-') {
        ++p;
    } else {
        pos->ep_square = usable_ep_square(pos, parse_square(p));
        for (int i = 0; i < 3 && *p; ++i) ++p;
    }
    p = skip_space(p);
    if (!*p) return finish_counters(pos, fifty, moves, p);

    // Half-move clock and full-move number.
    const char* after_fifty = read_counter(p, &fifty);
    const char* after_moves = after_fifty ? read_counter(after_fifty, &moves) : nullptr;
    if (after_moves) p = after_moves;   // a lone half-move clock leaves the pointer at it
    return finish_counters(pos, fifty, moves, p);
}

const char* set_position(position_t* pos, const char* fen)
{
    bool ok;
    return set_position_checked(pos, fen, &ok);
}

const char* position_problem(const position_t* pos)
{
    if (pos->piece_count[WHITE][KING] != 1) return "Illegal position: White must have exactly one king";
    if (pos->piece_count[BLACK][KING] != 1) return "Illegal position: Black must have exactly one king";
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (int i = 0; i < pos->piece_count[color][PAWN]; ++i) {
            int rank = square_rank(pos->pieces[color][PAWN][i].location);
            if (rank == 0 || rank == 7) return "Illegal position: pawn on the first or last rank";
        }
    if (side_in_check(pos, pos->side_to_move ^ 1)) return "Illegal position: the side not to move is in check";
    return nullptr;
}

bool load_playable_position(position_t* pos, const char* fen, const char** end)
{
    position_t scratch;   // the position in force stays whole until the new one proves playable
    bool ok;
    const char* stop = set_position_checked(&scratch, fen, &ok);
    if (!ok) return false;
    if (const char* problem = position_problem(&scratch)) {
        MV_WARN(problem);
        return false;
    }
    copy_position(pos, &scratch);
    if (end) *end = stop;
    return true;
}

void copy_position(position_t* dst, const position_t* src)
{
    if (dst == src) return;
    std::memcpy(dst, src, sizeof(*dst));
    dst->journal = nullptr;   // the journal follows the source's pieces, not the copy's
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (piece_type_t type = PAWN; type <= KING; ++type)
            for (int i = 0; i < dst->piece_count[color][type]; ++i) {
                piece_entry_t* entry = &dst->pieces[color][type][i];
                if (entry->location != INVALID_SQUARE) dst->board[entry->location] = entry;
            }
}

namespace {

// Whether the first piece from square `target` along direction D is one of `sliders`.
template <int D>
inline bool slider_on_ray(uint64_t occupied, int target, uint64_t sliders)
{
    int first = first_index_on_ray<D>(occupied, target);
    return first >= 0 && ((sliders >> first) & 1);
}

} // namespace

bool is_square_attacked(const position_t* pos, square_t square, color_t side)
{
    int target = square_to_index64(square);
    const uint64_t* by_type = pos->occupied_by_type;
    uint64_t attackers = pos->occupied[side];
    if ((ray_table.pawn_from[side][target] & by_type[PAWN] & attackers)
        || (ray_table.knight[target] & by_type[KNIGHT] & attackers)
        || (ray_table.king[target] & by_type[KING] & attackers))
        return true;
    uint64_t occupied = pos->occupied[WHITE] | pos->occupied[BLACK];
    uint64_t diagonal = (by_type[BISHOP] | by_type[QUEEN]) & attackers;
    if ((diagonal & ray_table.diagonals[target])
        && (slider_on_ray<0>(occupied, target, diagonal) || slider_on_ray<2>(occupied, target, diagonal)
            || slider_on_ray<5>(occupied, target, diagonal) || slider_on_ray<7>(occupied, target, diagonal)))
        return true;
    uint64_t straight = (by_type[ROOK] | by_type[QUEEN]) & attackers;
    return (straight & ray_table.straights[target])
        && (slider_on_ray<1>(occupied, target, straight) || slider_on_ray<3>(occupied, target, straight)
            || slider_on_ray<4>(occupied, target, straight) || slider_on_ray<6>(occupied, target, straight));
}

bool is_check(const position_t* pos)
{
    return pos->is_check;
}

bool is_repetition(const position_t* pos)
{
    int limit = pos->fifty_move_counter < pos->ply ? pos->fifty_move_counter : pos->ply;
    if (limit > HASH_HISTORY_SIZE - 2) limit = HASH_HISTORY_SIZE - 2;
    for (int age = 2; age <= limit; age += 2)
        if (history_slot(pos, pos->ply - age) == pos->hash) return true;
    return false;
}
