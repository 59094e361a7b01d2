#include "frontend/output.h"

#include <cinttypes>
#include <cstdio>

#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/search.h"
#include "search/trans_table.h"

void print_board(const position_t* pos, bool uci_prefix)
{
    char fen[FEN_BUFFER_SIZE];
    position_to_fen_str(pos, fen);
    const char* prefix = uci_prefix ? "info string " : "";
    std::printf("%sfen: %s\n", prefix, fen);
    std::printf("%shash: %" PRIx64 "\n", prefix, pos->hash);
    std::printf("%s", prefix);
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            const piece_entry_t* entry = pos->board[create_square(file, rank)];
            std::printf("%c ", glyphs[entry ? entry->piece : EMPTY]);
        }
        std::printf("\n");
        if (uci_prefix && rank) std::printf("info string ");
    }
}

namespace {

constexpr int MATE_REPORT_THRESHOLD = 32511;   // scores beyond it are mates
constexpr int SAN_LINE_SIZE         = 1024;

} // namespace

namespace {

// The line's positions, walked from the root: the search's own moves, then
// table moves up to the depth. The walk stops at a missing entry, at a move
// not legal where it stands, and at a position already drawn by repetition or
// by the fifty-move rule (the game would end there, so no line goes on).
void print_coord_line(const root_data_t* root, const move_t* pv, int depth)
{
    int shown = print_coord_move_list(pv);
    if (shown >= depth) return;
    position_t walk;
    copy_position(&walk, &root->root_pos);
    undo_record_t undo;
    for (const move_t* move = pv; *move; ++move) do_move(&walk, *move, &undo);
    while (shown < depth && walk.fifty_move_counter < 100 && !is_repetition(&walk)) {
        const trans_entry_t* entry = get_transposition(&walk);
        if (!entry || !is_move_legal(&walk, entry->move)) break;
        move_t move = entry->move;
        print_coord_move(move);
        ++shown;
        do_move(&walk, move, &undo);
    }
}

} // namespace

void print_report(root_data_t* root, const report_line_t& line)
{
    if (root->detached) return;
    int time = elapsed_time(&root->timer);
    uint64_t nps = (root->nodes_searched / (uint64_t)((int64_t)(time < 0 ? 0 : time) + 1)) * 1000;
    std::printf("info depth %d seldepth %d ", line.depth, line.seldepth);
    if (line.multipv) std::printf("multipv %d ", line.multipv);
    int score = line.score;
    if (score > MATE_REPORT_THRESHOLD || score < -MATE_REPORT_THRESHOLD) {
        int moves = (MATE_VALUE + 1 - (score < 0 ? -score : score)) / 2;
        std::printf("score mate %d ", score < 0 ? -moves : moves);
    } else {
        std::printf("score cp %d ", score);
    }
    if (line.bound == SCORE_LOWERBOUND) std::printf("lowerbound ");
    if (line.bound == SCORE_UPPERBOUND) std::printf("upperbound ");
    std::printf("time %d nodes %" PRIu64 " qnodes %" PRIu64 " nps %" PRIu64 " hashfull %d pv ", time,
                root->nodes_searched, root->qnodes_searched, nps, transposition_permille_full());
    if (line.bound != SCORE_EXACT) {
        print_coord_move_list(line.pv);
        std::printf("\n");
        return;
    }
    print_coord_line(root, line.pv, line.depth);
    std::printf("\n");

    if (!root->options.info_strings) return;
    char san[SAN_LINE_SIZE];
    line_to_san_str(&root->root_pos, line.pv, san, sizeof(san));
    std::printf("info string sanpv %s\n", san);
}

// The root's best line as it stands.
void print_pv(root_data_t* root)
{
    print_report(root, report_line_t{ root->pv, root->pv_depth, root->pv_seldepth, root->best_score, SCORE_EXACT, 0 });
}
