// Fuzz target: the search on fuzzed positions, its best move and its mate claims.
//
// Input: one byte of settings, then a FEN (inputs whose FEN is not playable
// are dropped). The settings give the depth (1 to 3; with bit 3 set and no
// node limit asked for, 5 to 7, where the enhanced search's aspiration
// windows start, under DEEP_NODE_BUDGET), the search (bit 2 set: the
// enhanced one) and, when asked (bit 7), a small node limit so that searches
// are also stopped early. A root without a legal move (checkmate or
// stalemate) must be answered at every depth, at once: the search runs with
// no node limit then, and a hang is a finding (libFuzzer's timeout). Every
// other search stops at SEARCH_NODE_BUDGET nodes:
// in a board crowded beyond anything a game reaches (forty pieces, half of
// them pawns) the captures multiply so that even a depth-1 search runs for
// hours, and the properties below hold for a stopped search as well. After
// the search:
//   - a root with legal moves answers with one of them, a root without answers
//     with no move and the game's result as its score;
//   - every score lies inside the mate range, and the principal variation is a
//     line of legal moves starting with the best move;
//   - a reported mate is a true one: the best move forces checkmate within the
//     claimed number of plies (and a reported loss is forced on every move),
//     proven by an exhaustive search of this target's own where that is cheap;
//   - a mate in one that exists is always found and reported as such;
//   - the root record is exactly as it was before the search.
// The fifty-move rule is applied as the rules of chess do: a move that gives
// mate stands even when it reaches the limit; otherwise a position at the
// limit is a draw.
#include <cstddef>
#include <cstdint>

#include "frontend/search_input.h"
#include "fuzz_support.h"
#include "search/deepening.h"
#include "search/search.h"
#include "search/search_data.h"

namespace {

using fuzz::coord;
using fuzz::fen_of;

constexpr int MATE_BOUND = MATE_VALUE - 256;   // scores beyond it are reported as mates
constexpr int FIFTY_MOVE_LIMIT      = 100;
constexpr long PROOF_NODE_BUDGET    = 300000;            // moves made by one proof before it gives up
constexpr uint64_t SEARCH_NODE_BUDGET = 1000000;          // nodes of a search without a node limit of its input's
constexpr uint64_t DEEP_NODE_BUDGET   = 200000;           // and of a deep one, so that inputs stay quick
constexpr int      DEEP_FIRST_DEPTH   = 5;                // the deep searches' depths: 5 to 7

struct proof_t {
    long nodes = 0;
    bool gave_up = false;
};

bool can_mate_within(position_t* pos, int plies, proof_t* proof);

// After the attacker's move: the defender is checkmated, or every defence
// still loses within the remaining plies.
bool defender_lost(position_t* pos, int plies, proof_t* proof)
{
    move_t replies[MAX_MOVES];
    int count = generate_legal_moves(pos, replies);
    if (count == 0) return pos->is_check;
    if (plies < 2 || pos->fifty_move_counter >= FIFTY_MOVE_LIMIT) return false;
    for (move_t* reply = replies; *reply; ++reply) {
        if (++proof->nodes > PROOF_NODE_BUDGET) { proof->gave_up = true; return false; }
        undo_record_t undo;
        do_move(pos, *reply, &undo);
        bool lost = can_mate_within(pos, plies - 1, proof);
        undo_move(pos, *reply, &undo);
        if (!lost) return false;
    }
    return true;
}

// Whether the side to move forces checkmate within `plies` plies (its own
// moves and the replies counted).
bool can_mate_within(position_t* pos, int plies, proof_t* proof)
{
    if (plies < 1 || pos->fifty_move_counter >= FIFTY_MOVE_LIMIT) return false;
    move_t moves[MAX_MOVES];
    generate_legal_moves(pos, moves);
    for (move_t* m = moves; *m; ++m) {
        if (++proof->nodes > PROOF_NODE_BUDGET) { proof->gave_up = true; return false; }
        undo_record_t undo;
        do_move(pos, *m, &undo);
        bool mates = (plies >= 2 || pos->is_check) && defender_lost(pos, plies - 1, proof);
        undo_move(pos, *m, &undo);
        if (mates) return true;
    }
    return false;
}

bool mates_in_one(position_t* pos, move_t move)
{
    undo_record_t undo;
    do_move(pos, move, &undo);
    bool mate = fuzz::is_checkmate(pos);
    undo_move(pos, move, &undo);
    return mate;
}

std::string report(const position_t* pos, int depth, move_t best, int score)
{
    return fen_of(pos) + (test_engine().root_data.options.search_kind == SEARCH_ENHANCED ? " enhanced" : "") + " depth "
         + std::to_string(depth) + ": bestmove " + coord(best) + " score "
         + std::to_string(score);
}

// The best move's line is legal move by move.
void check_pv(position_t* pos, const std::string& context)
{
    move_t* pv = test_engine().root_data.pv;
    FUZZ_CHECK(pv[0] == test_engine().root_data.best_move, context + " pv starts with " + coord(pv[0]));
    int played = 0;
    undo_record_t undo[MAX_SEARCH_DEPTH + 1];
    for (; played <= MAX_SEARCH_DEPTH && pv[played]; ++played) {
        move_t moves[MAX_MOVES];
        generate_legal_moves(pos, moves);
        FUZZ_CHECK(fuzz::contains(moves, pv[played]), context + " pv move " + std::to_string(played + 1) + " "
                                                       + coord(pv[played]) + " is illegal in " + fen_of(pos));
        do_move(pos, pv[played], &undo[played]);
    }
    while (played-- > 0) undo_move(pos, pv[played], &undo[played]);
}

void check_mate_claims(position_t* pos, move_t best, int score, const std::string& context)
{
    proof_t proof;
    if (score > MATE_BOUND) {
        int plies = MATE_VALUE - score;
        FUZZ_CHECK(plies % 2 == 1, context + " mate in an even number of plies");
        undo_record_t undo;
        do_move(pos, best, &undo);
        bool true_mate = defender_lost(pos, plies - 1, &proof);
        undo_move(pos, best, &undo);
        FUZZ_CHECK(true_mate || proof.gave_up, context + ": no mate in " + std::to_string(plies) + " plies");
    } else if (score < -MATE_BOUND) {
        int plies = MATE_VALUE + score;
        FUZZ_CHECK(plies % 2 == 0 && plies >= 2, context + " loss in an odd number of plies");
        move_t moves[MAX_MOVES];
        generate_legal_moves(pos, moves);
        for (move_t* m = moves; *m && !proof.gave_up; ++m) {
            undo_record_t undo;
            do_move(pos, *m, &undo);
            bool lost = can_mate_within(pos, plies - 1, &proof);
            undo_move(pos, *m, &undo);
            FUZZ_CHECK(lost || proof.gave_up, context + ": " + coord(*m) + " escapes the claimed mate");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static position_t pos;
    if (size < 1) return 0;
    std::string fen = fuzz::input_text(data + 1, size - 1);
    if (!load_playable_position(&pos, fen.c_str(), nullptr)) return 0;
    bool node_limited = (data[0] & 0x80) != 0;
    bool deep = !node_limited && (data[0] & 0x08) != 0;
    int depth = (deep ? DEEP_FIRST_DEPTH : 1) + data[0] % 3;
    move_t root_moves[MAX_MOVES];
    bool moveless = generate_legal_moves(&pos, root_moves) == 0;

    fuzz::reset_engine_state();
    init_search_data(&test_engine().root_data);
    copy_position(&test_engine().root_data.root_pos, &pos);
    test_engine().root_data.depth_limit = depth;
    test_engine().root_data.options.search_kind = (data[0] & 0x04) ? SEARCH_ENHANCED : SEARCH_CLASSIC;
    test_engine().root_data.node_limit = moveless ? 0 : node_limited ? 1 + (data[0] & 0x78) : deep ? DEEP_NODE_BUDGET : SEARCH_NODE_BUDGET;
    search_hooks_t hooks = front_end_search_hooks({ false, false });   // reports as the console's, input never ends it
    deepening_search(&test_engine().root_data, &hooks);

    move_t best = test_engine().root_data.best_move;
    int score = test_engine().root_data.best_score;
    std::string context = report(&pos, depth, best, score);
    FUZZ_CHECK(fuzz::same_record(&test_engine().root_data.root_pos, &pos, false), context + ": the root record changed");

    move_t moves[MAX_MOVES];
    int count = generate_legal_moves(&pos, moves);
    if (count == 0) {
        FUZZ_CHECK(best == NO_MOVE, context);
        FUZZ_CHECK(score == (pos.is_check ? -MATE_VALUE : DRAW_VALUE), context);
        return 0;
    }
    FUZZ_CHECK(fuzz::contains(moves, best), context + ": not a legal move");
    FUZZ_CHECK(score > -MATE_VALUE && score < MATE_VALUE, context + ": score outside the mate range");
    check_pv(&pos, context);
    check_mate_claims(&pos, best, score, context);

    // A mate in one is found at any depth, unless the search was stopped early.
    if (!test_engine().root_data.node_limit || test_engine().root_data.nodes_searched < test_engine().root_data.node_limit) {
        bool mate_in_one = false;
        for (move_t* m = moves; *m && !mate_in_one; ++m) mate_in_one = mates_in_one(&pos, *m);
        FUZZ_CHECK(!mate_in_one || (score == MATE_VALUE - 1 && mates_in_one(&pos, best)),
                   context + ": a mate in one was missed");
    }
    return 0;
}
