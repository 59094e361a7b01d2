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

// One "info" line with the line in coordinate notation, lengthened from the
// hash table up to the current depth, then the search's own line in SAN.
void print_pv(root_data_t* root)
{
    int time = elapsed_time(&root->timer);
    uint64_t nps = (root->nodes_searched / (uint64_t)((int64_t)(time < 0 ? 0 : time) + 1)) * 1000;
    int score = root->best_score;
    if (score > MATE_REPORT_THRESHOLD || score < -MATE_REPORT_THRESHOLD) {
        int moves = (MATE_VALUE + 1 - (score < 0 ? -score : score)) / 2;
        std::printf("info depth %d score mate %d time %d nodes %" PRIu64 " qnodes %" PRIu64 " nps %" PRIu64 " pv ",
                    root->current_depth, score < 0 ? -moves : moves, time, root->nodes_searched,
                    root->qnodes_searched, nps);
    } else {
        std::printf("info depth %d score cp %d time %d nodes %" PRIu64 " qnodes %" PRIu64 " nps %" PRIu64 " pv ",
                    root->current_depth, score, time, root->nodes_searched, root->qnodes_searched, nps);
    }

    int shown = print_coord_move_list(root->pv);
    if (shown < root->current_depth) {
        // The table walk stops at the first missing entry or unplayable move, and
        // at the depth, so it cannot loop.
        position_t walk;
        copy_position(&walk, &root->root_pos);
        undo_record_t undo;
        for (const move_t* move = root->pv; *move; ++move) do_move(&walk, *move, &undo);
        while (shown < root->current_depth) {
            const trans_entry_t* entry = get_transposition(&walk);
            if (!entry || !is_move_legal(&walk, entry->move)) break;
            move_t move = entry->move;
            print_coord_move(move);
            ++shown;
            do_move(&walk, move, &undo);
        }
    }
    std::printf("\n");

    char san[SAN_LINE_SIZE];
    line_to_san_str(&root->root_pos, root->pv, san, sizeof(san));
    std::printf("info string sanpv %s\n", san);
}
