// Fuzz target: reading moves in coordinate and algebraic notation.
//
// The input's first line is a FEN (the start position when it is not
// playable); every further line is read as a move in both notations. A move
// either reader returns must be legal, its text written back must read as the
// same move, and a coordinate text must name the squares it was read from.
// The first move read is played, so lines walk into new positions; in every
// position reached, each legal move written in both notations reads back as
// itself, and an algebraic text marks check and mate exactly. At the end the
// line played is written in algebraic notation into a buffer of exactly the
// size the last line's length gives, so any write past it is caught.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz::coord;
using fuzz::fen_of;

std::string san(position_t* pos, move_t move)
{
    char text[MOVE_TEXT_SIZE];
    int length = move_to_san_str(pos, move, text);
    FUZZ_CHECK(length > 0 && length < MOVE_TEXT_SIZE && (size_t)length == std::strlen(text), fen_of(pos));
    return text;
}

// Whether the move gives check, and mate, by making it.
void check_marks(position_t* pos, move_t move, const std::string& text)
{
    undo_record_t undo;
    do_move(pos, move, &undo);
    bool check = king_attacked_naively(pos, pos->side_to_move);
    bool mate = check && fuzz::is_checkmate(pos);
    undo_move(pos, move, &undo);
    char last = text.back();
    FUZZ_CHECK((last == '#') == mate && (last == '+') == (check && !mate), fen_of(pos) + " " + text);
}

// Every legal move, written in both notations, reads back as itself. In
// Chess960 the king's step and castling may share the standard coordinate
// text (f1g1 with the king on f1): that text names one of the two, and the
// Chess960 form (the king taking its rook) tells them apart.
void check_every_move(position_t* pos)
{
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    for (move_t* m = moves; *m; ++m) {
        std::string c = coord(*m);
        int sharing = 0;
        for (move_t* other = moves; *other; ++other) sharing += coord(*other) == c;
        move_t read = coord_str_to_move(pos, c.c_str());
        FUZZ_CHECK(read == *m || (sharing > 1 && coord(read) == c), fen_of(pos) + " " + c);
        char chess960[MOVE_TEXT_SIZE];
        move_to_coord_str(*m, chess960, &pos->castling);
        FUZZ_CHECK(coord_str_to_move(pos, chess960, true) == *m, fen_of(pos) + " " + chess960);
        std::string s = san(pos, *m);
        FUZZ_CHECK(san_str_to_move(pos, s.c_str()) == *m, fen_of(pos) + " " + c + " written " + s);
        check_marks(pos, *m, s);
    }
}

// A coordinate text names its move's squares (the file letter in either case)
// and, for a promotion, the piece.
void check_coordinate_text(position_t* pos, const char* text, move_t move)
{
    std::string written = coord(move);
    std::string read(text, 4);
    read[0] = (char)std::tolower((unsigned char)read[0]);
    read[2] = (char)std::tolower((unsigned char)read[2]);
    FUZZ_CHECK(written.compare(0, 4, read) == 0, fen_of(pos) + " " + text + " read as " + written);
    if (written.size() == 5)
        FUZZ_CHECK(std::tolower((unsigned char)text[4]) == written[4], fen_of(pos) + " " + text + " read as " + written);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static position_t pos, start;
    std::string text = fuzz::input_text(data, size);
    std::vector<std::string> lines;
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    if (!load_playable_position(&pos, lines[0].c_str(), nullptr)) set_position(&pos, START_FEN);
    copy_position(&start, &pos);
    check_every_move(&pos);

    std::vector<move_t> played;
    for (size_t i = 1; i < lines.size() && played.size() < 200; ++i) {
        const char* line = lines[i].c_str();
        move_t by_coord = coord_str_to_move(&pos, line);
        move_t by_san = san_str_to_move(&pos, line);
        move_t legal[MAX_MOVES];
        generate_legal_moves(&pos, legal);
        if (by_coord) {
            FUZZ_CHECK(fuzz::contains(legal, by_coord), fen_of(&pos) + " " + line);
            check_coordinate_text(&pos, line, by_coord);
            FUZZ_CHECK(coord_str_to_move(&pos, coord(by_coord).c_str()) == by_coord, fen_of(&pos) + " " + line);
        }
        if (by_san) {
            FUZZ_CHECK(fuzz::contains(legal, by_san), fen_of(&pos) + " " + line);
            FUZZ_CHECK(san_str_to_move(&pos, san(&pos, by_san).c_str()) == by_san, fen_of(&pos) + " " + line);
        }
        move_t move = by_coord ? by_coord : by_san;
        if (!move) continue;
        undo_record_t undo;   // the line is replayed from the start below, never taken back
        do_move(&pos, move, &undo);
        played.push_back(move);
        check_every_move(&pos);
    }

    played.push_back(NO_MOVE);
    size_t buffer_size = lines.back().size() % 160;
    std::unique_ptr<char[]> buffer(new char[buffer_size ? buffer_size : 1]);
    line_to_san_str(&start, played.data(), buffer.get(), buffer_size);
    if (buffer_size) FUZZ_CHECK(std::strlen(buffer.get()) < buffer_size, fen_of(&start));
    return 0;
}
