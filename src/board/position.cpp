#include "board/position.h"

#include <cctype>
#include <cstring>
#include <utility>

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
    const square_t no_rooks[2][2] = {};
    set_castling(pos, 0, no_rooks, 0);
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

// The squares of a rank from a to b, both included.
uint64_t rank_span(square_t a, square_t b)
{
    if (a > b) std::swap(a, b);
    uint64_t span = 0;
    for (square_t sq = a; sq <= b; ++sq) span |= square_bit(sq);
    return span;
}

// The rook of `color` that a castling letter names on its back rank, or
// INVALID_SQUARE: K and Q (k and q) the outermost rook on that wing of the
// king, a file letter the rook on that file. *wing tells the wing.
square_t rook_named(const position_t* pos, color_t color, char letter, int* wing)
{
    if (pos->piece_count[color][KING] != 1) return INVALID_SQUARE;
    square_t king = king_square(pos, color);
    int rank = color == WHITE ? 0 : 7;
    if (square_rank(king) != rank) return INVALID_SQUARE;
    piece_t rook = create_piece(color, ROOK);
    auto is_rook = [&](int file) {
        const piece_entry_t* entry = pos->board[create_square(file, rank)];
        return entry && entry->piece == rook;
    };
    char upper = (char)std::toupper((unsigned char)letter);
    if (upper == 'K' || upper == 'Q') {
        *wing = upper == 'K' ? KING_SIDE : QUEEN_SIDE;
        int step = upper == 'K' ? -1 : 1;
        for (int file = upper == 'K' ? 7 : 0; file != square_file(king); file += step)
            if (is_rook(file)) return create_square(file, rank);
        return INVALID_SQUARE;
    }
    int file = upper - 'A';
    if (file == square_file(king) || !is_rook(file)) return INVALID_SQUARE;
    *wing = file > square_file(king) ? KING_SIDE : QUEEN_SIDE;
    return create_square(file, rank);
}

// The castling field's characters: K, Q, k, q (X-FEN), file letters A..H
// and a..h (Shredder-FEN), '-'. Rights whose king or rook is not where they
// say are dropped. False at any other character, which ends the field.
bool read_castling_char(position_t* pos, char c, uint8_t* rights, square_t rooks[2][2], uint8_t* letters)
{
    if (c == '-') return true;
    char upper = (char)std::toupper((unsigned char)c);
    if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H')) return false;
    color_t color = c == upper ? WHITE : BLACK;
    int wing = KING_SIDE;
    square_t rook = rook_named(pos, color, c, &wing);
    if (rook == INVALID_SQUARE) return true;
    *rights |= castle_right(color, wing);
    rooks[color][wing] = rook;
    if (upper != 'K' && upper != 'Q') *letters |= castle_right(color, wing);
    else *letters &= (uint8_t)~castle_right(color, wing);
    return true;
}

// The description of one colour's wing with its king on `king` and rook on `rook`.
void describe_wing(castling_t* castling, color_t color, int wing, square_t king, square_t rook)
{
    square_t king_to = castle_king_to(color, wing);
    castling->king_home[color] = king;
    castling->rook_home[color][wing] = rook;
    castling->king_path[color][wing] = rank_span(king, king_to);
    castling->must_be_empty[color][wing] = (rank_span(king, king_to) | rank_span(rook, castle_rook_to(color, wing)))
                                         & ~square_bit(king) & ~square_bit(rook);
}

} // namespace

void set_castling(position_t* pos, uint8_t rights, const square_t rook_homes[2][2], uint8_t letters)
{
    castling_t& castling = pos->castling;
    std::memset(castling.kept_rights, WHITE_OO | BLACK_OO | WHITE_OOO | BLACK_OOO, sizeof(castling.kept_rights));
    uint8_t held = 0;
    for (color_t color = WHITE; color <= BLACK; ++color) {
        uint8_t own = 0;
        bool standard = true;
        square_t king = pos->piece_count[color][KING] == 1 ? king_square(pos, color) : INVALID_SQUARE;
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; ++wing) {
            uint8_t right = castle_right(color, wing);
            square_t rook = rook_homes[color][wing];
            if (!(rights & right) || king == INVALID_SQUARE || !valid_board_index(rook)) continue;
            const piece_entry_t* entry = pos->board[rook];
            bool outward = wing == KING_SIDE ? square_file(rook) > square_file(king) : square_file(rook) < square_file(king);
            if (square_rank(king) != (color == WHITE ? 0 : 7) || !entry || entry->piece != create_piece(color, ROOK)
                || square_rank(rook) != square_rank(king) || !outward)
                continue;
            own |= right;
            standard &= king == color * 0x70 + 4 && rook == color * 0x70 + (wing == KING_SIDE ? 7 : 0);
        }
        held |= own;
        // A colour without rights, or whose rights use the standard squares,
        // takes the standard ones: a right set by hand (a test's) then castles
        // as in standard chess, and the rights end by those squares alone,
        // whatever piece moves. Otherwise (Chess960) its king's square and
        // its rooks'; a wing without a right keeps its corner, never read.
        square_t home = color * 0x70;
        square_t king_home = standard ? home + 4 : king;
        castling.kept_rights[king_home] &= (uint8_t)~(castle_right(color, KING_SIDE) | castle_right(color, QUEEN_SIDE));
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; ++wing) {
            uint8_t right = castle_right(color, wing);
            square_t rook_home = own & right ? rook_homes[color][wing] : home + (wing == KING_SIDE ? 7 : 0);
            describe_wing(&castling, color, wing, king_home, rook_home);
            castling.kept_rights[rook_home] &= (uint8_t)~right;
        }
    }
    pos->castle_rights = held;
    castling.file_letters = letters & held;
}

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
    uint8_t rights = 0, letters = 0;
    square_t rooks[2][2] = {};
    for (; *p && !is_space(*p); ++p) {
        if (!read_castling_char(pos, *p, &rights, rooks, &letters)) {
            set_castling(pos, rights, rooks, letters);
            return finish_counters(pos, 0, 1, p);   // the fields after it take their usual values
        }
    }
    set_castling(pos, rights, rooks, letters);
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
