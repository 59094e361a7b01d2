// The Zobrist keys: the entries that must be zero, the rest distinct, and the
// key of a position as the XOR of its parts.
#include <gtest/gtest.h>

#include <set>

#include "board/record_check.h"

namespace {

TEST(HashKeys, ZeroEntriesAndDistinctOthers)
{
    std::set<uint64_t> keys;
    int nonzero = 0;
    // Zero keys are skipped, being allowed to repeat. Two equal nonzero keys would raise nonzero
    // by two but the set by one, so the sizes compared at the end would differ.
    auto note = [&](uint64_t key) {
        if (!key) return;
        ++nonzero;
        keys.insert(key);
    };
    for (color_t color = WHITE; color <= BLACK; ++color) {
        for (int index = 0; index < 64; ++index) {
            EXPECT_EQ(piece_random[color][NONE][index], 0u);
            // Indices run rank * 8 + file, so 0 to 7 and 56 to 63 are the first and last ranks,
            // where no pawn can stand.
            bool back_rank = index < 8 || index >= 56;
            EXPECT_EQ(piece_random[color][PAWN][index] == 0, back_rank) << index;
            for (piece_type_t type = PAWN; type <= KING; ++type) note(piece_random[color][type][index]);
        }
        for (int side = 0; side < 2; ++side) {
            // Row 0 stands for a right not held: being zero, it can be XORed in without a test and
            // change nothing.
            EXPECT_EQ(castle_random[0][color][side], 0u);
            EXPECT_NE(castle_random[1][color][side], 0u);
            note(castle_random[1][color][side]);
        }
    }
    for (int index = 0; index < 64; ++index) {
        int rank = index / 8;
        // Ranks count from zero: 2 and 5 are the third and sixth, the squares a double step passes
        // over, with indices 16 to 23 and 40 to 47.
        EXPECT_EQ(enpassant_random[index] != 0, rank == 2 || rank == 5) << index;
        note(enpassant_random[index]);
    }
    EXPECT_NE(side_random, 0u);
    note(side_random);
    EXPECT_EQ((int)keys.size(), nonzero);
}

// The key of a position, built from the key tables by its definition.
uint64_t key_by_definition(const position_t* pos)
{
    uint64_t key = 0;
    for (int rank = 0; rank < 8; ++rank)
        for (int file = 0; file < 8; ++file)
            if (const piece_entry_t* entry = pos->board[create_square(file, rank)])
                key ^= piece_random[piece_color(entry->piece)][piece_type(entry->piece)][rank * 8 + file];
    // Each row gives the bit in castle_rights, the colour and the wing, 0 for king side and 1 for
    // queen side.
    const int rights[4][3] = { { WHITE_OO, WHITE, 0 }, { WHITE_OOO, WHITE, 1 }, { BLACK_OO, BLACK, 0 },
                               { BLACK_OOO, BLACK, 1 } };
    for (const auto& r : rights) key ^= castle_random[(pos->castle_rights & r[0]) ? 1 : 0][r[1]][r[2]];
    if (pos->side_to_move == BLACK) key ^= side_random;
    // The absence of an en-passant square is stored as 0, whose key is zero, so this needs no
    // condition.
    key ^= enpassant_random[square_to_index64(pos->ep_square)];
    return key;
}

TEST(HashPosition, IsTheXorOfItsParts)
{
    const char* fens[] = { START_FEN, KIWIPETE, PERFT_POSITION_3, PERFT_POSITION_4, PERFT_POSITION_5,
                           "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1" };
    position_t pos;
    for (const char* fen : fens) {
        load(&pos, fen);
        EXPECT_EQ(hash_position(&pos), key_by_definition(&pos)) << fen;
        EXPECT_EQ(pos.hash, hash_position(&pos)) << fen;
    }
}

TEST(HashPosition, StateFieldsContributeTheirKeys)
{
    position_t a, b;
    load(&a, "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1");
    load(&b, "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq - 0 1");
    // XOR cancels the keys both positions share, leaving what differs.
    EXPECT_EQ(a.hash ^ b.hash, enpassant_random[square_to_index64(E3)]);
    load(&b, "r3k2r/8/8/8/3pP3/8/8/R3K2R w KQkq - 0 1");   // the en-passant square needs Black to move
    load(&a, "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq - 0 1");
    EXPECT_EQ(a.hash ^ b.hash, side_random);
    load(&b, "r3k2r/8/8/8/3pP3/8/8/R3K2R b Kq - 0 1");
    // Kq lacks White's queen side and Black's king side, so two keys remain.
    EXPECT_EQ(a.hash ^ b.hash, castle_random[1][WHITE][1] ^ castle_random[1][BLACK][0]);
    // The counters are not part of the key.
    load(&b, "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq - 37 90");
    EXPECT_EQ(a.hash, b.hash);
}

} // namespace
