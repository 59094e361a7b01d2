#include "frontend/output.h"

#include <cinttypes>
#include <cstdio>

#include "notation/format.h"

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

// TODO: the principal-variation report arrives with the search.
void print_pv(root_data_t*) {}
