// Fuzz target: FEN loading, and make/unmake on whatever loads.
//
// The input is handed to the FEN reader as text. A record it accepts must be
// consistent with its board, its FEN written back must read as the very same
// record, and the playable loader must agree with the plain reader. On a
// playable position every generated move is checked: the generators agree with
// each other and with the definitions (a legal move leaves the own king safe,
// a check candidate gives check), and every move and the null move, made and
// taken back, leave consistent records, restore the original exactly, and
// give positions whose FEN reads back the same. One ply further down, every
// legal reply is made and taken back too, and perft to depth 2 agrees with a
// count made by the definitions.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "board/placement.h"
#include "moves/perft.h"

namespace {

using fuzz::check_consistent;
using fuzz::contains;
using fuzz::fen_of;
using fuzz::same_position;
using fuzz::same_record;

// The FEN reader clamps its two counters to this, so a record that has moved
// on from a clamped FEN may hold larger ones, which read back clamped.
constexpr int FEN_COUNTER_LIMIT = 1000000;

// The FEN written back from a record reads as the same position.
void check_fen_round_trip(const position_t* pos, const char* where)
{
    static position_t again;
    if (pos->fifty_move_counter > FEN_COUNTER_LIMIT || pos->ply / 2 > FEN_COUNTER_LIMIT) return;
    std::string fen = fen_of(pos);
    bool ok = false;
    set_position_checked(&again, fen.c_str(), &ok);
    FUZZ_CHECK(ok, std::string(where) + ": written FEN refused: " + fen);
    FUZZ_CHECK(fen_of(&again) == fen, std::string(where) + ": " + fen + " read back as " + fen_of(&again));
    FUZZ_CHECK(same_position(pos, &again, false), std::string(where) + ": " + fen + " reads as another position");
}

// Whether the move leaves the mover's king unattacked, castling also not out
// of or through check: legality by its definition, by making the move.
bool legal_by_definition(position_t* pos, move_t move)
{
    color_t side = pos->side_to_move;
    if (is_move_castle(move)) {
        // No square from the king's start to its destination is attacked,
        // with the castling rook off the board (in Chess960 it may stand
        // between an attacker and one of them, and it leaves).
        static position_t without_rook;
        copy_position(&without_rook, pos);
        square_t from = get_move_from(move), to = get_move_to(move);
        remove_piece(&without_rook, pos->castling.rook_home[side][square_file(to) == 6 ? KING_SIDE : QUEEN_SIDE]);
        for (square_t sq = from < to ? from : to; sq <= (from < to ? to : from); ++sq)
            if (attacked_naively(&without_rook, sq, side ^ 1)) return false;
    }
    undo_record_t undo;
    do_move(pos, move, &undo);
    bool legal = !king_attacked_naively(pos, side);
    undo_move(pos, move, &undo);
    return legal;
}

void check_generators(position_t* pos)
{
    move_t pseudo[MAX_MOVES], captures[MAX_MOVES], quiet[MAX_MOVES], legal[MAX_MOVES], legal_quiet[MAX_MOVES];
    move_t checks[MAX_MOVES];
    int pseudo_count = generate_pseudo_moves(pos, pseudo);
    int capture_count = generate_pseudo_captures(pos, captures);
    int quiet_count = generate_pseudo_noncaptures(pos, quiet);
    FUZZ_CHECK(pseudo[pseudo_count] == NO_MOVE && captures[capture_count] == NO_MOVE && quiet[quiet_count] == NO_MOVE,
               fen_of(pos));
    FUZZ_CHECK(pseudo_count == capture_count + quiet_count || pseudo_count == MAX_MOVES - 1, fen_of(pos));
    for (int i = 0; i < pseudo_count; ++i)
        FUZZ_CHECK(contains(captures, pseudo[i]) || contains(quiet, pseudo[i]), fen_of(pos) + " " + fuzz::coord(pseudo[i]));

    int legal_count = generate_legal_moves(pos, legal);
    FUZZ_CHECK(legal[legal_count] == NO_MOVE, fen_of(pos));
    for (int i = 0; i < pseudo_count; ++i) {
        move_t m = pseudo[i];
        bool legal_now = legal_by_definition(pos, m);
        FUZZ_CHECK(is_move_legal(pos, m) == legal_now, fen_of(pos) + " " + fuzz::coord(m));
        FUZZ_CHECK(contains(legal, m) == legal_now || pseudo_count == MAX_MOVES - 1, fen_of(pos) + " " + fuzz::coord(m));
    }
    int legal_quiet_count = generate_legal_noncaptures(pos, legal_quiet);
    for (int i = 0; i < legal_quiet_count; ++i)
        FUZZ_CHECK(contains(legal, legal_quiet[i]) && contains(quiet, legal_quiet[i]), fen_of(pos) + " " + fuzz::coord(legal_quiet[i]));

    // Check candidates: exactly the quiet moves of pieces other than the king
    // that attack the enemy king once made, promotions and castling aside.
    int check_count = generate_pseudo_checks(pos, checks);
    FUZZ_CHECK(checks[check_count] == NO_MOVE, fen_of(pos));
    color_t side = pos->side_to_move;
    for (int i = 0; i < quiet_count; ++i) {
        move_t m = quiet[i];
        if (piece_type(get_move_piece(m)) == KING || get_move_promote(m) || is_move_castle(m)) continue;
        undo_record_t undo;
        do_move(pos, m, &undo);
        bool gives_check = attacked_naively(pos, king_square(pos, side ^ 1), side);
        undo_move(pos, m, &undo);
        FUZZ_CHECK(contains(checks, m) == gives_check, fen_of(pos) + " " + fuzz::coord(m));
    }
    for (int i = 0; i < check_count; ++i)
        FUZZ_CHECK(contains(quiet, checks[i]), fen_of(pos) + " " + fuzz::coord(checks[i]));
}

// Every pseudo-legal move made and taken back; below each legal one, every
// legal reply too.
void check_make_unmake(position_t* pos)
{
    static position_t before, child_before;
    move_t moves[MAX_MOVES];
    generate_pseudo_moves(pos, moves);
    copy_position(&before, pos);
    for (move_t* m = moves; *m; ++m) {
        bool legal = is_move_legal(pos, *m);
        copy_position(&before, pos);
        std::string where = fen_of(&before) + " after " + fuzz::coord(*m);
        undo_record_t undo;
        do_move(pos, *m, &undo);
        check_consistent(pos, where.c_str());
        if (legal) {
            check_fen_round_trip(pos, where.c_str());
            move_t replies[MAX_MOVES];
            generate_legal_moves(pos, replies);
            copy_position(&child_before, pos);
            for (move_t* reply = replies; *reply; ++reply) {
                undo_record_t reply_undo;
                do_move(pos, *reply, &reply_undo);
                FUZZ_CHECK(pos->hash == hash_position(pos), where + " " + fuzz::coord(*reply));
                FUZZ_CHECK(!king_attacked_naively(pos, pos->side_to_move ^ 1), where + " " + fuzz::coord(*reply));
                undo_move(pos, *reply, &reply_undo);
                FUZZ_CHECK(same_record(pos, &child_before, false), where + " " + fuzz::coord(*reply) + " taken back");
            }
        }
        undo_move(pos, *m, &undo);
        FUZZ_CHECK(same_record(pos, &before, false), where + " taken back");
    }
    check_consistent(pos, "after every move taken back");

    if (!pos->is_check) {
        copy_position(&before, pos);
        undo_record_t undo;
        do_nullmove(pos, &undo);
        check_consistent(pos, "after the null move");
        undo_nullmove(pos, &undo);
        FUZZ_CHECK(same_record(pos, &before, true), fen_of(pos) + " null move taken back");
    }
}

// Perft to depth 2 against a count made by the definitions, and the quick
// count of legal moves against the legal list, at the root and below it.
void check_counts(position_t* pos)
{
    static position_t before;
    copy_position(&before, pos);
    move_t moves[MAX_MOVES], replies[MAX_MOVES], legal[MAX_MOVES];
    // Lists the generators cut short (artificial positions only) are not counted by definition.
    bool cut_short = generate_pseudo_moves(pos, moves) == MAX_MOVES - 1;
    FUZZ_CHECK(count_legal_moves(pos) == generate_legal_moves(pos, legal), fen_of(pos));
    uint64_t root_count = 0, leaf_count = 0;
    for (move_t* m = moves; *m; ++m) {
        if (!legal_by_definition(pos, *m)) continue;
        ++root_count;
        undo_record_t undo;
        do_move(pos, *m, &undo);
        cut_short |= generate_pseudo_moves(pos, replies) == MAX_MOVES - 1;
        for (move_t* reply = replies; *reply; ++reply) leaf_count += legal_by_definition(pos, *reply);
        FUZZ_CHECK(count_legal_moves(pos) == generate_legal_moves(pos, legal), fen_of(pos));
        undo_move(pos, *m, &undo);
    }
    if (cut_short) return;
    FUZZ_CHECK(perft(&test_engine().table, pos, 1, false) == root_count, fen_of(pos) + " perft 1");
    FUZZ_CHECK(perft(&test_engine().table, pos, 2, false) == leaf_count, fen_of(pos) + " perft 2");
    FUZZ_CHECK(same_record(pos, &before, false), fen_of(pos) + " changed by perft");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static position_t pos, playable;
    std::string text = fuzz::input_text(data, size);
    bool ok = false;
    const char* end = set_position_checked(&pos, text.c_str(), &ok);
    FUZZ_CHECK(end >= text.c_str() && end <= text.c_str() + std::strlen(text.c_str()), "end pointer outside the text");

    const char* playable_end = nullptr;
    bool loaded = load_playable_position(&playable, text.c_str(), &playable_end);
    bool should_load = ok && position_problem(&pos) == nullptr;
    FUZZ_CHECK(loaded == should_load, fen_of(&pos));
    if (!ok) return 0;

    check_consistent(&pos, "loaded");
    check_fen_round_trip(&pos, "loaded");
    if (!loaded) return 0;
    FUZZ_CHECK(playable_end == end && same_record(&playable, &pos, true), fen_of(&pos));

    check_generators(&pos);
    check_make_unmake(&pos);
    check_counts(&pos);
    return 0;
}
