#include "frontend/output.h"

#include <cinttypes>
#include <cstdio>

#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "board/assertions.h"
#include "eval/eval.h"
#include "eval/wdl.h"
#include "search/deepening.h"
#include "search/search.h"
#include "search/tablebases.h"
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

constexpr int SAN_LINE_SIZE         = 1024;
constexpr int SHOWN_SELECTION_SLOTS = MOVE_SELECTION_SLOTS - 1;   // the last slot is neither shown nor summed

// The castling description moves are written with: the root's in Chess960,
// none (the king's step) otherwise. A game keeps its castling squares, so the
// root's serve every move of a line.
const castling_t* castling_form(const root_data_t* root)
{
    return root->options.chess960 ? &root->root_pos.castling : nullptr;
}

// The line's positions, walked from the root: the search's own moves, then
// table moves up to the depth (a table move may come from another position
// with the same key: only a move of the legal list is played). The walk stops at a missing entry, at a move
// not legal where it stands, and at a position already drawn by repetition or
// by the fifty-move rule (the game would end there, so no line goes on).
void print_coord_line(const root_data_t* root, const move_t* pv, int depth)
{
    int shown = print_coord_move_list(pv, castling_form(root));
    if (shown >= depth) return;
    position_t walk;
    copy_position(&walk, &root->root_pos);
    undo_record_t undo;
    for (const move_t* move = pv; *move; ++move) do_move(&walk, *move, &undo);
    while (shown < depth && walk.fifty_move_counter < 100 && !is_repetition(&walk)) {
        trans_entry_t entry;
        if (!get_transposition(root->table, &walk, &entry) || !is_listed_legal_move(&walk, entry.move)) break;
        move_t move = entry.move;
        print_coord_move(move, castling_form(root));
        ++shown;
        do_move(&walk, move, &undo);
    }
}

} // namespace

void print_evaluation(position_t* pos, const network_t* network, const char* network_name)
{
    int eval = evaluate(pos);
    std::printf("evaluation: %d\n", eval);
    std::printf("material: (%d,%d)\npiece square: (%d,%d)\n", pos->material_eval[WHITE], pos->material_eval[BLACK],
                pos->piece_square_eval[WHITE], pos->piece_square_eval[BLACK]);
    pos->side_to_move ^= 1;
    MV_ASSERT(evaluate(pos) == -eval);
    pos->side_to_move ^= 1;
    if (network)
        std::printf("network evaluation: %d (%s)\n", network_evaluate_fresh(network, pos), network_name);
}

void print_transposition_stats(const transposition_table_t* table)
{
    char text[TT_STATS_TEXT_SIZE];
    format_transposition_stats(table, text);
    std::fputs(text, stdout);
}

void print_report(root_data_t* root, const report_line_t& line)
{
    int time = elapsed_time(&root->timer);
    uint64_t nps = root->nodes_searched * 1000 / (uint64_t)(time > 0 ? time : 1);
    std::printf("info depth %d seldepth %d ", line.depth, line.seldepth);
    if (line.multipv) std::printf("multipv %d ", line.multipv);
    int score = line.score;
    // A root the endgame tables judged shows their result, unless the search
    // proved a mate or reached a table result itself: a won ending is no
    // "cp 0" for a GUI to adjudicate. A win shows as one the tree finds at
    // the root's children.
    if (root->table_result != NO_TABLE_RESULT && line.bound == SCORE_EXACT && score <= TABLE_WIN_BOUND
        && score >= -TABLE_WIN_BOUND)
        score = root->table_result > 0 ? TABLE_WIN_SCORE - 1 : root->table_result < 0 ? 1 - TABLE_WIN_SCORE : DRAW_VALUE;
    if (score > MATE_BOUND || score < -MATE_BOUND) {
        int moves = (MATE_VALUE + 1 - (score < 0 ? -score : score)) / 2;
        std::printf("score mate %d ", score < 0 ? -moves : moves);
    } else {
        std::printf("score cp %d ", score);
    }
    if (line.bound == SCORE_LOWERBOUND) std::printf("lowerbound ");
    if (line.bound == SCORE_UPPERBOUND) std::printf("upperbound ");
    if (root->options.show_wdl) {
        wdl_t wdl = wdl_from_score(score, wdl_material(&root->root_pos));
        std::printf("wdl %d %d %d ", wdl.win, wdl.draw, wdl.loss);
    }
    std::printf("time %d nodes %" PRIu64 " qnodes %" PRIu64 " nps %" PRIu64 " hashfull %d ", time,
                root->nodes_searched, root->qnodes_searched, nps, transposition_permille_full(root->table));
    if (tablebase_pieces() > 0) std::printf("tbhits %" PRIu64 " ", root->tbhits);
    std::printf("pv ");
    if (line.bound != SCORE_EXACT) {
        print_coord_move_list(line.pv, castling_form(root));
        std::printf("\n");
        return;
    }
    print_coord_line(root, line.pv, line.depth);
    std::printf("\n");

    if (!root->options.info_strings) return;
    char san[SAN_LINE_SIZE];
    line_to_san_str(root->report_pos ? root->report_pos : &root->root_pos, line.pv, san, sizeof(san));
    std::printf("info string sanpv %s\n", san);
}

// The root's best line as it stands.
void print_pv(root_data_t* root)
{
    print_report(root, report_line_t{ root->pv, root->pv_depth, root->pv_seldepth, root->best_score, SCORE_EXACT, 0 });
}

namespace {

// Progress lines appear only once the search has run longer than the output delay.
inline bool show_progress(root_data_t* root)
{
    return elapsed_time(&root->timer) > root->options.output_delay;
}

void report_iteration(root_data_t* root, int depth)
{
    if (!show_progress(root)) return;
    if (root->options.info_strings) print_transposition_stats(root->table);
    std::printf("info depth %d\n", depth);
}

void report_currmove(root_data_t* root, move_t m, int number, int)
{
    if (!show_progress(root)) return;
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(m, text, castling_form(root));
    std::printf("info currmove %s currmovenumber %d\n", text, number);
}

// A root move that beat the null window above `floor` is worth at least one
// more; said before its re-search, as a bound on the move alone.
void report_fail_high(root_data_t* root, move_t m, int floor, int depth, int seldepth)
{
    if (!show_progress(root)) return;
    move_t line[2] = { m, NO_MOVE };
    print_report(root, report_line_t{ line, depth, seldepth, floor + 1, SCORE_LOWERBOUND, 0 });
    if (!root->options.info_strings) return;
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(m, text, castling_form(root));
    std::printf("info string fail high, research %s\n", text);
}

void print_lines(root_data_t* root)
{
    for (int k = 0; k < root->shown_count; ++k) {
        const root_line_t& line = root->shown[k];
        print_report(root, report_line_t{ line.pv, line.depth, line.seldepth, line.score, SCORE_EXACT, k + 1 });
    }
}

void print_statistics(root_data_t* root)
{
    const search_statistics_t& stats = root->statistics;
    int depth = root->pv_depth > root->current_depth ? root->pv_depth : root->current_depth;
    std::printf("info string cutoffs ");
    for (int d = 0; d <= depth; ++d) std::printf("%d ", stats.transposition_cutoffs[d]);

    std::printf("\ninfo string move selection ");
    long long total = 0;
    for (int slot = 0; slot < SHOWN_SELECTION_SLOTS; ++slot) total += stats.move_selection[slot];
    // With no node counted there are no shares to give: each slot shows 0.00.
    float reciprocal = total ? 1.0f / (float)total : 0.0f;
    for (int slot = 0; slot < SHOWN_SELECTION_SLOTS; ++slot)
        std::printf("%.2f ", (double)((float)stats.move_selection[slot] * reciprocal));

    // Neither search razors: the line keeps its place in the block, which
    // scripts read by position, and says so with zeros.
    std::printf("\ninfo string razoring attempts/cutoffs by depth 0/0 0/0 0/0\n");
    std::printf("info string targettime %d elapsedtime %d\n", root->time_target, elapsed_time(&root->timer));
    if (root->time_soft) std::printf("info string softtime %d\n", root->time_soft);
    print_transposition_stats(root->table);
}

// The last report, the statistics and "bestmove" (with the expected reply).
// The lines of a MultiPV search were reported when their iteration completed
// (print_lines, the same hooks), so they are not repeated here.
void report_end(root_data_t* root)
{
    if (root->options.multipv <= 1 || !root->shown_count) print_pv(root);
    if (root->options.info_strings) print_statistics(root);
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(root->best_move, text, castling_form(root));
    std::printf("bestmove %s", text);
    if (move_t reply = expected_reply(root)) {
        move_to_coord_str(reply, text, castling_form(root));
        std::printf(" ponder %s", text);
    }
    std::printf("\n");
}

} // namespace

search_hooks_t search_report_hooks()
{
    search_hooks_t hooks{};
    hooks.iteration_started = report_iteration;
    hooks.root_move_started = report_currmove;
    hooks.root_move_failed_high = report_fail_high;
    hooks.best_line_changed = print_pv;
    hooks.lines_completed = print_lines;
    hooks.search_ended = report_end;
    return hooks;
}
