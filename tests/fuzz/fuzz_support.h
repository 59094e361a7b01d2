// What every fuzz target shares: a quiet engine, checks that stop the run with
// a readable report, and a second opinion on the position record.
//
// The engine is started once per process with standard output sent to
// /dev/null (the targets check state, not text) and with standard input
// replaced by a source that never has a byte, so that the input poll inside a
// search can neither block on nor consume the fuzzer's own input. The targets
// that search keep the hash table small and empty it, with every search
// record, before every input, so that each input runs the same way whether it
// comes first or after a million others, and a saved crash reproduces on its
// own.
//
// A failed check prints what failed with the position as FEN on standard error
// and aborts; libFuzzer then saves the input that led there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../test_engine.h"
#include "board/hash.h"
#include "board/position.h"
#include "../board/naive_attacks.h"
#include "frontend/bench.h"
#include "frontend/input.h"
#include "frontend/moorvantle.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/search_data.h"
#include "search/trans_table.h"

constexpr int64_t FUZZ_HASH_BYTES = 1 << 20;

namespace fuzz {

inline bool never_has_input() { return false; }
inline int  end_of_input(char*, int) { return 0; }

inline void init_quiet_engine()
{
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    init_moorvantle(&test_engine());
    init_transposition_table(&test_engine().table, FUZZ_HASH_BYTES);
    init_line_reader(standard_input(), line_source_t{ never_has_input, end_of_input });
}

// Before each input: nothing left over from the one before (search records,
// hash table entries and generation, input).
inline void reset_engine_state()
{
    forget_searches(&test_engine());
    init_line_reader(standard_input(), line_source_t{ never_has_input, end_of_input });
}

// The arguments of a "bench" line made quick: arguments the bench would run
// with become the lowest depth and the smallest table (arguments it refuses
// stay, to be refused).
inline std::string quick_bench_arguments(const char* args)
{
    int depth, hash_mib;
    return read_bench_arguments(args, &depth, &hash_mib) ? " 1 1" : args;
}

inline std::string fen_of(const position_t* pos)
{
    char fen[FEN_BUFFER_SIZE];
    position_to_fen_str(pos, fen);
    return fen;
}

inline std::string coord(move_t move)
{
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(move, text);
    return text;
}

[[noreturn]] inline void failed(const char* condition, const char* file, int line, const std::string& context)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n  %s\n", file, line, condition, context.c_str());
    std::abort();
}

// The context is built only when the check fails.
#define FUZZ_CHECK(cond, context) \
    do { if (!(cond)) fuzz::failed(#cond, __FILE__, __LINE__, (context)); } while (0)

// The input as a NUL-terminated string, NUL bytes inside it kept (so they end
// the text early, as they would for any C string the engine is handed).
inline std::string input_text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline piece_t piece_at(const position_t* pos, square_t sq)
{
    return pos->board[sq] ? pos->board[sq]->piece : EMPTY;
}

// Checks the record against its definitions, recomputed from the board: board
// and lists point at each other, the square sets, the three sums, the key and
// the check flag.
inline void check_consistent(const position_t* pos, const char* where)
{
    auto context = [&] { return std::string(where) + " in " + fen_of(pos); };
    int material[2] = {}, psq[2] = {}, endgame[2] = {}, count[2][8] = {};
    uint64_t occupied[2] = {}, occupied_by_type[8] = {};
    for (square_t sq = 0; sq < 128; ++sq) {
        const piece_entry_t* entry = pos->board[sq];
        if (!valid_board_index(sq)) {
            FUZZ_CHECK(entry == nullptr, context());
            continue;
        }
        if (!entry) continue;
        FUZZ_CHECK(entry->location == sq, context());
        piece_t piece = entry->piece;
        color_t color = piece_color(piece);
        piece_type_t type = piece_type(piece);
        FUZZ_CHECK((color == WHITE || color == BLACK) && type >= PAWN && type <= KING, context());
        std::ptrdiff_t slot = entry - pos->pieces[color][type];
        FUZZ_CHECK(slot >= 0 && slot < pos->piece_count[color][type], context());
        ++count[color][type];
        occupied[color] |= 1ULL << square_to_index64(sq);
        occupied_by_type[type] |= 1ULL << square_to_index64(sq);
        material[color] += material_values[piece];
        psq[color] += piece_square_values[piece][sq];
        endgame[color] += endgame_piece_square_values[piece][sq];
    }
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            FUZZ_CHECK(pos->piece_count[color][type] == count[color][type], context());
            for (int i = 0; i < pos->piece_count[color][type]; ++i)
                FUZZ_CHECK(pos->board[pos->pieces[color][type][i].location] == &pos->pieces[color][type][i], context());
        }
        FUZZ_CHECK(pos->material_eval[color] == material[color], context());
        FUZZ_CHECK(pos->piece_square_eval[color] == psq[color], context());
        FUZZ_CHECK(pos->endgame_piece_square_eval[color] == endgame[color], context());
        FUZZ_CHECK(pos->occupied[color] == occupied[color], context());
    }
    for (piece_type_t type = 0; type < 8; ++type)
        FUZZ_CHECK(pos->occupied_by_type[type] == occupied_by_type[type], context());
    FUZZ_CHECK(pos->hash == hash_position(pos), context());
    // With two kings (which the plain reader allows) "in check" has no one meaning.
    if (count[pos->side_to_move][KING] <= 1)
        FUZZ_CHECK(pos->is_check == king_attacked_naively(pos, pos->side_to_move), context());
}

// The same position in both records: pieces, lists (in order when
// same_lists), square sets, sums and every field but the last move and the
// key history.
inline bool same_position(const position_t* a, const position_t* b, bool same_lists)
{
    for (square_t sq = 0; sq < 128; ++sq)
        if (piece_at(a, sq) != piece_at(b, sq)) return false;
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (piece_type_t type = PAWN; type <= KING; ++type) {
            if (a->piece_count[color][type] != b->piece_count[color][type]) return false;
            if (same_lists)
                for (int i = 0; i < a->piece_count[color][type]; ++i)
                    if (a->pieces[color][type][i].location != b->pieces[color][type][i].location) return false;
        }
        if (a->material_eval[color] != b->material_eval[color] || a->piece_square_eval[color] != b->piece_square_eval[color]
            || a->endgame_piece_square_eval[color] != b->endgame_piece_square_eval[color])
            return false;
    }
    for (color_t color = WHITE; color <= BLACK; ++color)
        if (a->occupied[color] != b->occupied[color]) return false;
    for (piece_type_t type = 0; type < 8; ++type)
        if (a->occupied_by_type[type] != b->occupied_by_type[type]) return false;
    return a->side_to_move == b->side_to_move && a->ep_square == b->ep_square
        && a->fifty_move_counter == b->fifty_move_counter && a->ply == b->ply && a->castle_rights == b->castle_rights
        && a->is_check == b->is_check && a->hash == b->hash;
}

// The same position and state: also the last move and the key history below ply.
inline bool same_record(const position_t* a, const position_t* b, bool same_lists)
{
    if (!same_position(a, b, same_lists) || a->prev_move != b->prev_move) return false;
    for (int ply = a->ply - 1; ply >= 0 && ply >= a->ply - 64; --ply)
        if (history_slot(a, ply) != history_slot(b, ply)) return false;
    return true;
}

inline bool contains(const move_t* moves, move_t move)
{
    for (; *moves; ++moves)
        if (*moves == move) return true;
    return false;
}

// A checkmate exactly: in check with no legal move.
inline bool is_checkmate(position_t* pos)
{
    move_t moves[MAX_MOVES];
    return pos->is_check && generate_legal_moves(pos, moves) == 0;
}

} // namespace fuzz
