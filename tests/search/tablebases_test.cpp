// The endgame tables: loading (and refusing) folders and files, probes against
// known answers and against the reference prober, and the search's use of
// them at the root and in the tree.
//
// Tables: the five 3-piece ones in tests/data/syzygy, which every clone has;
// the full test set (every 3- and 4-piece table and KRPvKR) from
// the folder $MOORVANTLE_SYZYGY_TABLES names (CI sets it).
// Tests that need the full set, or the reference prober /usr/games/fathom,
// are skipped with a message when it is missing; all of them are skipped in
// a build without the probing library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/tablebases.h"
#include "search/search_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const FATHOM = "/usr/games/fathom";

std::string fixture_tables()
{
    return std::string(TEST_DATA_DIR) + "/syzygy";
}

std::string full_tables()
{
    const char* env = std::getenv("MOORVANTLE_SYZYGY_TABLES");
    return env && *env ? env : "(MOORVANTLE_SYZYGY_TABLES not set)";
}

bool have_full_tables()
{
    return fs::exists(full_tables() + "/KRPvKR.rtbw") && fs::exists(full_tables() + "/KQvKR.rtbz");
}

#define REQUIRE_LIBRARY()                                                                 \
    do {                                                                                  \
        if (!tablebases_built_in()) { GTEST_SKIP() << "this build reads no tables (no libfathom)"; } \
    } while (0)
#define REQUIRE_FULL_TABLES()                                                             \
    do {                                                                                  \
        REQUIRE_LIBRARY();                                                                \
        if (!have_full_tables()) {                                                        \
            GTEST_SKIP() << "the full test tables are not at " << full_tables()           \
                         << " (set MOORVANTLE_SYZYGY_TABLES to their folder)";            \
        }                                                                                 \
    } while (0)

std::string joined(const tablebase_load_t& load)
{
    std::string text;
    for (const std::string& line : load.messages) text += line + "\n";
    return text;
}

// A folder of its own under the system's temporary folder, removed at the end.
struct temp_folder_t {
    fs::path path;
    temp_folder_t()
    {
        static int counter = 0;
        path = fs::temp_directory_path()
             / ("moorvantle-tb-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~temp_folder_t()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string str() const { return path.string(); }
    void copy_table(const std::string& from, const std::string& name) const
    {
        fs::copy_file(fs::path(from) / name, path / name);
        fs::permissions(path / name, fs::perms::owner_write, fs::perm_options::add);
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path / name, std::ios::binary);
        out << bytes;
    }
};

std::string file_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void load_fen(position_t* pos, const char* fen)
{
    const char* end = nullptr;
    ASSERT_TRUE(load_playable_position(pos, fen, &end)) << fen;
}

const char* wdl_word(tb_wdl_t wdl)
{
    switch (wdl) {
    case TB_WDL_LOSS: return "Loss";
    case TB_WDL_BLESSED_LOSS: return "BlessedLoss";
    case TB_WDL_DRAW: return "Draw";
    case TB_WDL_CURSED_WIN: return "CursedWin";
    case TB_WDL_WIN: return "Win";
    }
    return "?";
}

} // namespace

TEST(Tablebases, TableNames)
{
    struct {
        const char* name;
        int pieces;
    } cases[] = {
        { "KvK", 2 },         { "KQvK", 3 },        { "KRPvKR", 5 },     { "KQRBNPvK", 7 },  { "KPPPPvKPP", 0 },
        { "KQvKQ", 4 },       { "KBNvK", 4 },       { "KPRvK", 0 },      { "QKvK", 0 },      { "KQvQ", 0 },
        { "kqvk", 0 },        { "KQK", 0 },         { "KQvKvK", 0 },     { "", 0 },          { "KXvK", 0 },
        { "KQQQQvKQQ", 0 },   { "KNNvKB", 5 },
    };
    for (const auto& c : cases) EXPECT_EQ(tablebase_name_pieces(c.name), c.pieces) << c.name;
}

TEST(Tablebases, OutcomesWithAndWithoutTheFiftyMoveRule)
{
    struct {
        tb_wdl_t wdl;
        int with_rule, without_rule;
    } cases[] = {
        { TB_WDL_LOSS, -1, -1 }, { TB_WDL_BLESSED_LOSS, 0, -1 }, { TB_WDL_DRAW, 0, 0 },
        { TB_WDL_CURSED_WIN, 0, 1 }, { TB_WDL_WIN, 1, 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tablebase_outcome(c.wdl, true), c.with_rule) << wdl_word(c.wdl);
        EXPECT_EQ(tablebase_outcome(c.wdl, false), c.without_rule) << wdl_word(c.wdl);
    }
}

TEST(Tablebases, BuildWithoutTheLibrarySaysSo)
{
    if (tablebases_built_in()) {
        GTEST_SKIP() << "this build reads tables";
    }
    tablebase_load_t load = load_tablebases(fixture_tables());
    EXPECT_EQ(load.largest, 0);
    EXPECT_NE(joined(load).find("this build reads no tables"), std::string::npos) << joined(load);
    EXPECT_EQ(tablebase_pieces(), 0);
}

TEST(Tablebases, FixtureTablesLoadAndAnswer)
{
    REQUIRE_LIBRARY();
    tablebase_load_t load = load_tablebases(fixture_tables());
    EXPECT_EQ(load.wdl_tables, 5);
    EXPECT_EQ(load.dtz_tables, 5);
    EXPECT_EQ(load.largest, 3);
    EXPECT_EQ(tablebase_pieces(), 3);
    ASSERT_EQ(load.messages.size(), 1u) << joined(load);
    EXPECT_EQ(load.messages[0], "SyzygyPath: 5 tables found (5 with DTZ), largest 3 pieces");

    // Known answers (from the test tables' README), each probed both ways.
    struct {
        const char* fen;
        tb_wdl_t wdl;
        int dtz;
    } cases[] = {
        { "8/8/8/8/3k4/8/8/KQ6 b - - 0 1", TB_WDL_LOSS, 18 },
        { "8/8/8/8/8/2k5/2p5/K7 w - - 0 1", TB_WDL_LOSS, 2 },
        { "8/8/8/8/3k4/8/8/KQ6 w - - 0 1", TB_WDL_WIN, 13 },
        { "8/8/8/4k3/8/8/8/4KN2 w - - 0 1", TB_WDL_DRAW, 0 },
        { "8/8/8/8/3k4/8/8/KQ6 b - - 90 1", TB_WDL_BLESSED_LOSS, 18 },   // the fifty-move rule saves Black
    };
    for (const auto& c : cases) {
        position_t pos;
        load_fen(&pos, c.fen);
        tb_wdl_t wdl;
        int dtz = -1;
        ASSERT_TRUE(probe_position(&pos, &wdl, &dtz)) << c.fen;
        EXPECT_EQ(wdl, c.wdl) << c.fen;
        EXPECT_EQ(dtz, c.dtz) << c.fen;
        if (pos.fifty_move_counter == 0) {
            tb_wdl_t tree = TB_WDL_DRAW;
            ASSERT_TRUE(probe_wdl(&pos, &tree)) << c.fen;
            EXPECT_EQ(tree, c.wdl) << c.fen;
        }
    }
    // Not in the loaded tables: four pieces, and castling rights.
    position_t pos;
    load_fen(&pos, "8/8/8/4k3/8/8/4P3/4K2R w K - 0 1");
    tb_wdl_t wdl;
    int dtz;
    EXPECT_FALSE(probe_position(&pos, &wdl, &dtz));
    load_fen(&pos, "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_FALSE(probe_position(&pos, &wdl, &dtz));

    // Unloading: nothing answers any more.
    load = load_tablebases("");
    EXPECT_EQ(load.largest, 0);
    EXPECT_EQ(tablebase_pieces(), 0);
    load_fen(&pos, "8/8/8/8/3k4/8/8/KQ6 b - - 0 1");
    EXPECT_FALSE(probe_position(&pos, &wdl, &dtz));
    EXPECT_FALSE(probe_wdl(&pos, &wdl));
}

// Every kind of bad path or file: a clear message, no table from what is
// bad, the good folders still used, and the probes answering for those.
TEST(Tablebases, BadFoldersAndFilesAreRefused)
{
    REQUIRE_LIBRARY();
    std::string good = fixture_tables();
    std::string kqvk = file_bytes(fs::path(good) / "KQvK.rtbw");
    temp_folder_t empty_file, truncated, random_bytes, wrong_kind, no_tables, odd_size;
    empty_file.write("KQvK.rtbw", "");
    truncated.write("KQvK.rtbw", kqvk.substr(0, kqvk.size() - 64));   // a size a table may have: the header still right
    truncated.write("KQvK.rtbz", file_bytes(fs::path(good) / "KQvK.rtbz").substr(0, 100));
    std::mt19937 random(7);
    std::string noise(kqvk.size(), '\0');
    for (char& c : noise) c = (char)(random() & 0xFF);
    random_bytes.write("KQvK.rtbw", noise);
    wrong_kind.write("KQvK.rtbw", file_bytes(fs::path(good) / "KQvK.rtbz").substr(0, kqvk.size()));
    no_tables.write("README.txt", "no tables here");
    no_tables.write("KQvK.txt", kqvk);
    odd_size.write("KRvK.rtbw", kqvk + "x");
    temp_folder_t file_holder;
    file_holder.write("plain", "a file, not a folder");
    std::string file_path = (file_holder.path / "plain").string();
    std::string too_long(5000, 'x');

    struct {
        std::string path;
        std::string expected;   // in the messages
        int largest;            // of the tables in use afterwards
    } cases[] = {
        { good + "/no-such-folder", "no-such-folder: no such folder; it is not used", 0 },
        { file_path, "plain: not a folder; it is not used", 0 },
        { no_tables.str(), "no table files there", 0 },
        { empty_file.str(), "KQvK.rtbw is empty", 0 },
        { truncated.str(), "KQvK.rtbz has 100 bytes, which no table has (truncated?)", 0 },
        { random_bytes.str(), "KQvK.rtbw is not a WDL table (wrong magic number)", 0 },
        { wrong_kind.str(), "KQvK.rtbw is not a WDL table (wrong magic number)", 0 },
        { odd_size.str(), "KRvK.rtbw has 273 bytes", 0 },
        { "/" + too_long, "the folder's name is too long (5001 characters, at most 4000); it is not used", 0 },
        { good + ":" + good, "names a folder already in the path; it is read once", 3 },
        { good + ":" + good + "/../syzygy", "names a folder already in the path; it is read once", 3 },
        { random_bytes.str() + ":" + good, "holds damaged tables; it is not used", 3 },
        { " " + good + " :: ", "5 tables found (5 with DTZ), largest 3 pieces", 3 },
        { "<empty>", "no tables in use", 0 },
    };
    for (const auto& c : cases) {
        tablebase_load_t load = load_tablebases(c.path);
        std::string text = joined(load);
        std::string shown = c.path.substr(0, 120);
        EXPECT_NE(text.find(c.expected), std::string::npos) << shown << "\n" << text;
        EXPECT_EQ(load.largest, c.largest) << shown << "\n" << text;
        EXPECT_EQ(tablebase_pieces(), c.largest) << shown;
        for (const std::string& line : load.messages) EXPECT_LT(line.size(), 400u) << line.substr(0, 120);
        position_t pos;
        load_fen(&pos, "8/8/8/8/3k4/8/8/KQ6 b - - 0 1");
        tb_wdl_t wdl;
        EXPECT_EQ(probe_wdl(&pos, &wdl), c.largest >= 3) << shown;
        if (c.largest >= 3) {
            EXPECT_EQ(wdl, TB_WDL_LOSS) << shown;
        }
    }
}

TEST(Tablebases, SameTablesInTwoFoldersAreNamed)
{
    REQUIRE_LIBRARY();
    temp_folder_t copy;
    copy.copy_table(fixture_tables(), "KQvK.rtbw");
    copy.copy_table(fixture_tables(), "KQvK.rtbz");
    tablebase_load_t load = load_tablebases(fixture_tables() + ":" + copy.str());
    std::string text = joined(load);
    EXPECT_NE(text.find("KQvK.rtbw is in more than one folder; the first is used"), std::string::npos) << text;
    EXPECT_EQ(load.wdl_tables, 5) << text;
    EXPECT_EQ(load.largest, 3);
}

// The probes agree with the reference prober on random positions of 3 to 5
// pieces (every material of the full test set, en-passant squares among
// them): the tree's WDL, and the root's WDL and DTZ.
TEST(Tablebases, RandomPositionsAgreeWithTheReferenceProber)
{
    REQUIRE_FULL_TABLES();
    if (!fs::exists(FATHOM)) {
        GTEST_SKIP() << FATHOM << " is missing (Debian's fathom package)";
    }
    tablebase_load_t load = load_tablebases(full_tables());
    ASSERT_EQ(load.largest, 5) << joined(load);
    std::vector<std::string> materials;
    for (const auto& entry : fs::directory_iterator(full_tables())) {
        std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rtbw") materials.push_back(name.substr(0, name.size() - 5));
    }
    std::sort(materials.begin(), materials.end());
    ASSERT_GE(materials.size(), 36u);
    std::mt19937 random(2027);
    int compared = 0, with_ep = 0, attempts = 0;
    std::string mismatches;
    while (compared < 2000 && attempts < 200000) {
        ++attempts;
        // One position in eight: pawns of both sides where an en-passant
        // capture is possible, the others placed at random.
        bool en_passant = random() % 8 == 0;
        const std::string& material = en_passant ? "KPvKP" : materials[random() % materials.size()];
        bool swap = random() & 1;   // the stronger side Black half of the time
        bool white_to_move = random() & 1;
        char board[64];
        std::fill(board, board + 64, '.');
        std::string ep = "-";
        if (en_passant) {
            int file = (int)(random() % 8), beside = file == 0 ? 1 : file == 7 ? 6 : file + (random() & 1 ? 1 : -1);
            int rank = white_to_move ? 4 : 3, step = white_to_move ? 1 : -1;   // the pawn that moved, and its way back
            board[rank * 8 + file] = white_to_move ? 'p' : 'P';
            board[rank * 8 + beside] = white_to_move ? 'P' : 'p';
            ep = std::string(1, (char)('a' + file)) + (char)('1' + rank + step);
            if (board[(rank + step) * 8 + file] != '.' || board[(rank + 2 * step) * 8 + file] != '.') continue;
        }
        bool placed = true;
        for (size_t k = 0; k < material.size() && placed; ++k) {
            char piece = material[k];
            if (piece == 'v' || (en_passant && piece == 'P')) continue;
            bool white = (k < material.find('v')) != swap;
            int square, tries = 0;
            do {
                square = (int)(random() % 64);
            } while ((board[square] != '.' || (piece == 'P' && (square < 8 || square >= 56))) && ++tries < 100);
            if (tries >= 100) placed = false;
            board[square] = white ? piece : (char)std::tolower(piece);
        }
        if (!placed) continue;
        if (en_passant) {   // the squares the pawn passed stay empty
            int file = ep[0] - 'a', rank = ep[1] - '1', back = white_to_move ? 1 : -1;
            if (board[rank * 8 + file] != '.' || board[(rank + back) * 8 + file] != '.') continue;
        }
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int gap = 0;
            for (int file = 0; file < 8; ++file) {
                char c = board[rank * 8 + file];
                if (c == '.') { ++gap; continue; }
                if (gap) fen += (char)('0' + gap);
                gap = 0;
                fen += c;
            }
            if (gap) fen += (char)('0' + gap);
            if (rank) fen += '/';
        }
        fen += std::string(white_to_move ? " w" : " b") + " - " + ep + " 0 1";
        position_t pos;
        set_position(&pos, fen.c_str());
        if (position_problem(&pos)) continue;
        move_t legal[MAX_MOVES];
        position_t copy;
        copy_position(&copy, &pos);
        if (generate_legal_moves(&copy, legal) == 0) continue;   // mated or stalemated: no DTZ to compare
        tb_wdl_t tree, root;
        int dtz;
        bool tree_ok = probe_wdl(&pos, &tree), root_ok = probe_position(&pos, &root, &dtz);
        std::string command = std::string(FATHOM) + " --path='" + full_tables() + "' '" + fen + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
        pclose(pipe);
        size_t wdl_at = output.find("[WDL \""), dtz_at = output.find("[DTZ \"");
        // The reference prober's root probe fails where a promotion leads to
        // a table the test set lacks (KQRvKR): those positions are not compared.
        if (wdl_at == std::string::npos || dtz_at == std::string::npos) continue;
        std::string expected_wdl = output.substr(wdl_at + 6, output.find('"', wdl_at + 6) - wdl_at - 6);
        int expected_dtz = std::atoi(output.c_str() + dtz_at + 6);
        ++compared;
        if (ep != "-") ++with_ep;
        if (!tree_ok || !root_ok || expected_wdl != wdl_word(tree) || expected_wdl != wdl_word(root) || dtz != expected_dtz)
            mismatches += fen + ": fathom " + expected_wdl + " " + std::to_string(expected_dtz) + ", engine "
                        + (tree_ok ? wdl_word(tree) : "none") + " / " + (root_ok ? wdl_word(root) : "none") + " "
                        + std::to_string(root_ok ? dtz : -1) + "\n";
    }
    EXPECT_EQ(compared, 2000);
    EXPECT_GT(with_ep, 10);
    EXPECT_EQ(mismatches, "");
}

// The root keeps only the moves that hold the tables' result: the one
// winning move, the three drawing ones, a loss that resists longest.
TEST(Tablebases, RootKeepsTheMovesOfTheBestResult)
{
    REQUIRE_FULL_TABLES();
    ASSERT_EQ(load_tablebases(full_tables()).largest, 5);
    struct {
        const char* fen;
        std::vector<std::string> allowed;
    } cases[] = {
        { "R2K4/8/P7/2k5/8/8/8/5r2 b - - 0 1", { "f1f8" } },
        { "4k3/8/8/8/8/8/8/3QK2r w - - 0 1", { "e1d2", "e1e2", "e1f2" } },
    };
    for (const auto& c : cases) {
        for (int kind = 0; kind < 2; ++kind) {
            test_engine().root_data.options.search_kind = kind ? SEARCH_ENHANCED : SEARCH_CLASSIC;
            std::string out = run_search(c.fen, 6);
            move_t best = test_engine().root_data.best_move;
            char text[MOVE_TEXT_SIZE];
            move_to_coord_str(best, text);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), std::string(text)), c.allowed.end())
                << c.fen << " kind " << kind << ": " << text;
            EXPECT_NE(out.find(" tbhits "), std::string::npos) << out;
            EXPECT_EQ(out.find("score mate"), std::string::npos) << out;
        }
    }
    test_engine().root_data.options.search_kind = SEARCH_CLASSIC;
}

// In the tree a capture into a table position is scored by the tables: the
// table's band, never a mate.
TEST(Tablebases, TreeProbesScoreTableWinsBelowTheMates)
{
    REQUIRE_FULL_TABLES();
    ASSERT_EQ(load_tablebases(full_tables()).largest, 5);
    // White takes the rook and is left with KQvK: a table win three plies
    // down, far from any mate the search can see.
    std::string out = run_search("8/8/8/3k4/8/1r6/8/KQ6 w - - 0 1", 5);
    char text[MOVE_TEXT_SIZE];
    move_to_coord_str(test_engine().root_data.best_move, text);
    EXPECT_STREQ(text, "b1b3");
    EXPECT_GT(test_engine().root_data.best_score, TABLE_WIN_BOUND) << out;
    EXPECT_LE(test_engine().root_data.best_score, MATE_BOUND) << out;
    EXPECT_EQ(out.find("score mate"), std::string::npos) << out;
    EXPECT_GT(test_engine().root_data.tbhits, 0u);
    // And with SyzygyProbeLimit below the position's pieces, no probe at all.
    test_engine().root_data.options.syzygy_probe_limit = 2;
    run_search("8/8/8/3k4/8/1r6/8/KQ6 w - - 0 1", 5);
    EXPECT_EQ(test_engine().root_data.tbhits, 0u);
    test_engine().root_data.options.syzygy_probe_limit = 7;
}

// Several search threads probe at once (the WDL probe from every thread, the
// root's from the main one), with the tree's scores in the hash table they share.
TEST(Tablebases, ThreadsProbeTogether)
{
    REQUIRE_FULL_TABLES();
    ASSERT_EQ(load_tablebases(full_tables()).largest, 5);
    for (int kind = 0; kind < 2; ++kind) {
        load(&test_engine().root_data.root_pos, "8/8/1k6/p7/2R5/1K1P4/8/3r4 w - - 0 1");
        init_search_data(&test_engine().root_data);
        forget_search_memory(&test_engine());
        test_engine().root_data.options.search_kind = kind ? SEARCH_ENHANCED : SEARCH_CLASSIC;
        set_search_thread_count(&test_engine().threads, 4);
        clear_transposition_table(&test_engine().table);
        test_engine().root_data.infinite = false;
        test_engine().root_data.depth_limit = 9;
        test_engine().root_data.node_limit = 0;
        printed_by([] { search_root_data(); });
        EXPECT_NE(test_engine().root_data.best_move, NO_MOVE);
        EXPECT_GT(test_engine().root_data.tbhits, 0u);
    }
    set_search_thread_count(&test_engine().threads, 1);
    test_engine().root_data.options.search_kind = SEARCH_CLASSIC;
}
