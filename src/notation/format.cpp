/*
 * Writes squares, moves, lines and positions as text and reads squares and moves back. The move
 * readers do not build a move from the text: they generate the legal moves of the position and
 * return the one that fits. The algebraic writer generates them too, to see which other pieces
 * could reach the square, and then plays the move on the caller's position to look for check or
 * mate, taking it back before it returns. That position must therefore not be in use elsewhere
 * during the call. Output goes to the caller's buffers, and only line_to_san_str is told how large
 * its buffer is.
 */
#include "notation/format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/assertions.h"
#include "board/text.h"
#include "moves/move.h"
#include "moves/move_generation.h"

namespace {

// Promotion type named by a fifth coordinate character; 0 for anything else.
piece_type_t promotion_letter(char c)
{
    switch (c) {
    case 'N': case 'n': return KNIGHT;
    case 'B': case 'b': return BISHOP;
    case 'R': case 'r': return ROOK;
    case 'Q': case 'q': return QUEEN;
    default: return 0;
    }
}

bool is_file_char(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank_char(char c) { return c >= '1' && c <= '8'; }

// Index of c in glyphs, or -1; the terminating NUL is no glyph.
int glyph_index(char c)
{
    if (!c) return -1;
    const char* found = std::strchr(glyphs, c);
    return found ? (int)(found - glyphs) : -1;
}

// The square a coordinate text names as a move's destination.
inline square_t written_to(move_t move, const castling_t* chess960)
{
    // A castling move stores the king's destination. The Chess960 form replaces it with the home
    // square of the rook on that wing, so the writer and the reader both go through here.
    if (!chess960 || !(move & CASTLE_FLAG)) return get_move_to(move);
    return chess960->rook_home[piece_color(get_move_piece(move))][castle_wing(get_move_to(move))];
}

} // namespace

// Writes three chars, but the returned 2 leaves out the NUL, so a caller can advance its pointer
// by it and write on.
int square_to_coord_str(square_t square, char* out)
{
    out[0] = (char)('a' + square_file(square));
    out[1] = (char)('1' + square_rank(square));
    out[2] = '\0';
    return 2;
}

square_t coord_str_to_square(const char* text)
{
    return parse_square(text);
}

// `out` needs at least 7 chars: "(none)" takes six and its NUL the seventh. An ordinary move takes
// four, or five with a promotion.
int move_to_coord_str(move_t move, char* out, const castling_t* chess960)
{
    if (move == NO_MOVE) return std::snprintf(out, 7, "(none)");
    if (move == NULL_MOVE) return std::snprintf(out, 7, "(null)");
    square_t from = get_move_from(move), to = written_to(move, chess960);
    int n = std::snprintf(out, 7, "%c%c%c%c", 'a' + square_file(from), '1' + square_rank(from),
                          'a' + square_file(to), '1' + square_rank(to));
    // The black glyph is taken whatever side moves, because the promotion letter is lower case in
    // this notation: e7e8q.
    if (piece_type_t promote = get_move_promote(move))
        n += std::snprintf(out + n, 7 - n, "%c", glyphs[create_piece(BLACK, promote)]);
    return n;
}

// Finds the legal move whose squares and promotion all equal those of the text.
move_t coord_str_to_move(position_t* pos, const char* text, bool chess960)
{
    square_t from = coord_str_to_square(text);
    if (from == INVALID_SQUARE) return NO_MOVE;
    square_t to = coord_str_to_square(text + 2);
    if (to == INVALID_SQUARE) return NO_MOVE;
    // For a four-character text this is the NUL and gives 0, which is also what a move without
    // promotion holds. So "e7e8" does not match a pawn's promotion; the letter is required.
    piece_type_t promote = promotion_letter(text[4]);

    const castling_t* form = chess960 ? &pos->castling : nullptr;
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    for (move_t* move = moves; *move; ++move)
        if (get_move_from(*move) == from && written_to(*move, form) == to && get_move_promote(*move) == promote)
            return *move;
    return NO_MOVE;
}

void print_coord_move(move_t move, const castling_t* chess960)
{
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(move, text, chess960);
    std::printf("%s ", text);
}

int print_coord_move_list(const move_t* moves, const castling_t* chess960)
{
    int count = 0;
    for (; *moves; ++moves, ++count) print_coord_move(*moves, chess960);
    return count;
}

void position_to_fen_str(const position_t* pos, char* out)
{
    char* p = out;
    // FEN starts with the eighth rank and puts a slash after each rank but the last.
    for (int rank = 7; rank >= 0; --rank) {
        int run = 0;
        for (int file = 0; file < 8; ++file) {
            const piece_entry_t* entry = pos->board[create_square(file, rank)];
            if (!entry) { ++run; continue; }
            // A run of empty squares is written as one digit, before the next piece or at the end
            // of the rank. A rank with a rook on a and a king on e becomes R3K3, an empty one 8.
            if (run) *p++ = (char)('0' + run);
            run = 0;
            *p++ = glyphs[entry->piece];
        }
        if (run) *p++ = (char)('0' + run);
        if (rank) *p++ = '/';
    }
    *p++ = ' ';
    *p++ = pos->side_to_move == WHITE ? 'w' : 'b';
    *p++ = ' ';
    // K, Q, k, q, or the rook's file letter where the FEN read gave one.
    if (!pos->castle_rights) *p++ = '-';
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; ++wing) {
            // The same bit stands for this right in castle_rights and in file_letters.
            uint8_t right = castle_right(color, wing);
            if (!(pos->castle_rights & right)) continue;
            char letter = (pos->castling.file_letters & right) ? (char)('A' + square_file(pos->castling.rook_home[color][wing]))
                                                               : wing == KING_SIDE ? 'K' : 'Q';
            *p++ = color == WHITE ? letter : (char)std::tolower((unsigned char)letter);
        }
    *p++ = ' ';
    // Square 0 means no en passant square.
    if (pos->ep_square == 0 || !valid_board_index(pos->ep_square)) *p++ = '-';
    else p += square_to_coord_str(pos->ep_square, p);
    // The last two fields get only the space left in the buffer. The division drops the half: ply
    // 6 and ply 7 both print 3.
    std::snprintf(p, (size_t)(FEN_BUFFER_SIZE - (p - out)), " %d %d", pos->fifty_move_counter, pos->ply / 2);
}

// Writes the move as played from pos, which must be the position before it. The longest texts,
// such as Qa1xb2+ or exd8=Q+, take seven characters and fill MOVE_TEXT_SIZE exactly with the NUL.
int move_to_san_str(position_t* pos, move_t move, char* out)
{
    if (move == NO_MOVE) return std::snprintf(out, MOVE_TEXT_SIZE, "(none)");
    if (move == NULL_MOVE) return std::snprintf(out, MOVE_TEXT_SIZE, "(null)");

    square_t from = get_move_from(move), to = get_move_to(move);
    piece_type_t type = piece_type(get_move_piece(move));
    char* p = out;
    if (move & CASTLE_FLAG) {
        const char* text = square_file(to) == 6 ? "O-O" : "O-O-O";
        std::strcpy(p, text);
        p += std::strlen(text);
    } else {
        if (type == PAWN) {
            // A pawn is named by its file, and only when it captures: exd5, but d5 for a push.
            if (get_move_capture(move) != EMPTY) *p++ = (char)('a' + square_file(from));
        } else {
            *p++ = glyphs[type];
            move_t moves[MAX_MOVES];
            // Only legal moves count as rivals, so a pinned piece that could not go there causes
            // no extra letter.
            generate_legal_moves(pos, moves);
            bool ambiguous = false, same_file = false, same_rank = false;
            for (move_t* other = moves; *other; ++other) {
                // (In Chess960 a king's step may share its destination with castling, written apart.)
                if (*other == move || get_move_to(*other) != to || (*other & CASTLE_FLAG)) continue;
                if (piece_type(get_move_piece(*other)) != type) continue;
                ambiguous = true;
                same_file |= square_file(get_move_from(*other)) == square_file(from);
                same_rank |= square_rank(get_move_from(*other)) == square_rank(from);
            }
            if (ambiguous) {
                // The file is preferred, then the rank, then both. Knights on b1 and f3 that both
                // reach d2 give Nbd2; rooks on a1 and a5 that both reach a3 share the file and
                // give R1a3.
                if (!same_file) {
                    *p++ = (char)('a' + square_file(from));
                } else if (!same_rank) {
                    *p++ = (char)('1' + square_rank(from));
                } else {
                    *p++ = (char)('a' + square_file(from));
                    *p++ = (char)('1' + square_rank(from));
                }
            }
        }
        if (get_move_capture(move) != EMPTY) *p++ = 'x';
        p += square_to_coord_str(to, p);
        if (piece_type_t promote = get_move_promote(move)) {
            *p++ = '=';
            *p++ = glyphs[promote];
        }
    }

    undo_record_t undo;
    // Check and mate belong to the position after the move: the other side is then to move, and
    // being in check without a legal reply is mate.
    do_move(pos, move, &undo);
    if (pos->is_check) {
        move_t replies[MAX_MOVES];
        *p++ = generate_legal_moves(pos, replies) ? '+' : '#';
    }
    undo_move(pos, move, &undo);
    *p = '\0';
    return (int)(p - out);
}

// Writes the moves one after another, each followed by a space, by recursion: each move is made
// before the rest is written, since its text depends on the position it is played from, and is
// undone on the way back.
void line_to_san_str(position_t* pos, const move_t* moves, char* out, size_t out_size)
{
    if (out_size) *out = '\0';
    // A move needs up to seven characters, a space and a NUL, nine in all. With less room the line
    // ends after the last whole move, and the size passed on cannot fall below zero.
    if (!*moves || out_size < MOVE_TEXT_SIZE + 1) return;
    int n = move_to_san_str(pos, *moves, out);
    out[n++] = ' ';
    out[n] = '\0';
    undo_record_t undo;
    do_move(pos, *moves, &undo);
    line_to_san_str(pos, moves + 1, out + n, out_size - (size_t)n);
    undo_move(pos, *moves, &undo);
}

namespace {

// What a SAN text says about a move; find_san_match compares it with the legal moves.
struct san_pattern_t {
    square_t     to;
    piece_type_t type;
    piece_type_t promote;
    int          from_file;   // -1 when not given
    int          from_rank;   // -1 when not given
};

move_t find_san_match(const move_t* moves, const san_pattern_t& want)
{
    // A castling fits a king's text only when no king step does: in Chess960
    // the king may castle onto a square it can also step to (Kc8 beside
    // O-O-O), and the text without O names the step.
    move_t castle = NO_MOVE;
    for (const move_t* move = moves; *move; ++move) {
        if (get_move_to(*move) != want.to) continue;
        if (piece_type(get_move_piece(*move)) != want.type) continue;
        if (get_move_promote(*move) != want.promote) continue;
        square_t from = get_move_from(*move);
        // A hint of -1 accepts each file or rank. If several moves still fit, the first in the
        // list is taken.
        if (want.from_file >= 0 && square_file(from) != want.from_file) continue;
        if (want.from_rank >= 0 && square_rank(from) != want.from_rank) continue;
        if (!(*move & CASTLE_FLAG)) return *move;
        if (!castle) castle = *move;
    }
    return castle;
}

// Finds castling by the king's destination file, 6 for the king's side and 2 for the queen's.
move_t find_castle(const move_t* moves, int file)
{
    for (const move_t* move = moves; *move; ++move)
        if ((*move & CASTLE_FLAG) && square_file(get_move_to(*move)) == file) return *move;
    return NO_MOVE;
}

// The from-square hints of a SAN text read as a move of `type`; only
// characters before the destination (at index `dest`) count.
void read_hints(const char* text, int dest, piece_type_t type, san_pattern_t* want)
{
    want->from_file = want->from_rank = -1;
    // A pawn move written as its bare destination ("e4") is a push, which stays
    // on its file; without this hint a capture onto that square could match.
    if (type == PAWN && dest == 0) want->from_file = square_file(want->to);
    if (type == PAWN && dest > 0 && is_file_char(text[0])) want->from_file = text[0] - 'a';
    // In Nbd7 the destination starts at index 2, so b is a file hint. In Qh4e1 it starts at 3, so
    // h and 4 are both hints. In Nf3 it starts at 1, so f is not taken for one.
    if (dest > 1 && is_file_char(text[1])) {
        want->from_file = text[1] - 'a';
        if (dest > 2 && is_rank_char(text[2])) want->from_rank = text[2] - '1';
    } else if (dest > 1 && is_rank_char(text[1])) {
        want->from_rank = text[1] - '1';
    }
}

} // namespace

// Tries castling first, then locates the destination square and reads the piece and the hints from
// what stands before it.
move_t san_str_to_move(position_t* pos, const char* text)
{
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);

    // The long form has to be tested first, because it contains the short one.
    if (compat::strcasestr(text, "O-O-O") || std::strstr(text, "0-0-0") || compat::strcasestr(text, "OOO"))
        return find_castle(moves, 2);
    if (compat::strcasestr(text, "O-O") || std::strstr(text, "0-0") || compat::strcasestr(text, "OO")) {
        if (move_t castle = find_castle(moves, 6)) return castle;
    }

    int length = (int)std::strlen(text);
    san_pattern_t want{};
    int dest;
    if (const char* equals = std::strchr(text, '=')) {
        int index = glyph_index((char)std::toupper((unsigned char)equals[1]));
        // A letter whose glyph index is above QUEEN is refused, while a character that is no glyph
        // counts as no promotion.
        if (!equals[1] || index > QUEEN) goto unreadable;
        want.promote = index < 0 ? 0 : index;
        // The destination stands right before the equals sign: in exd8=Q+ the sign is at index 4
        // and the square at 2. What follows the promotion letter is ignored.
        dest = (int)(equals - text) - 2;
    } else {
        int end = length;
        // One check or mate sign is dropped, so exd5+ has its square at index 2, as exd5 does.
        if (end > 0 && (text[end - 1] == '+' || text[end - 1] == '#')) --end;
        dest = end - 2;
    }
    // This test must come before the text is indexed with dest, which is negative for a text too
    // short to hold a square.
    if (length < 2 || dest < 0) goto unreadable;
    if (!is_rank_char(text[dest + 1]) || !is_file_char(text[dest])) goto unreadable;
    want.to = create_square(text[dest] - 'a', text[dest + 1] - '1');

    {
        // A text starting with a lower-case b names a b-file pawn move when one
        // fits, and a bishop move otherwise.
        if (text[0] == 'b') {
            // The pawn reading works on a copy, so that its type and hints do not leak into the
            // bishop reading. "bc4" is first a b-pawn taking on c4, then Bc4.
            san_pattern_t pawn = want;
            pawn.type = PAWN;
            read_hints(text, dest, PAWN, &pawn);
            if (move_t move = find_san_match(moves, pawn)) return move;
        }
        int index = glyph_index((char)std::toupper((unsigned char)text[0]));
        // Piece letters are read in either case, so nf3 is Nf3; a first character that is no glyph
        // means a pawn.
        want.type = index >= 0 ? index : PAWN;
        read_hints(text, dest, want.type, &want);
        if (move_t move = find_san_match(moves, want)) return move;
    }

unreadable:
    MV_WARN("Unable to parse SAN input");
    return NO_MOVE;
}
