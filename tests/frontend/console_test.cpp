// The console's dispatcher, the board printout with and without the UCI
// prefix, and the two string helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "../test_engine.h"
#include "board/record_check.h"
#include "board/text.h"
#include "frontend/console.h"
#include "frontend/output.h"

namespace {

// Only the first character is compared by case: "mOVES" is found at 0, while "Moves" and a line
// containing only "MOVES" give no match. An empty needle matches at 0, even in an empty haystack.
// "xmovemoves" checks that a partial match failing on its fifth letter does not hide the full one
// starting at index 5.
TEST(StrCaseStr, FirstCharacterExactRestInEitherCase)
{
    struct { const char* haystack; const char* needle; int at; } const cases[] = {
        { "mOVES", "moves", 0 },
        { "Moves", "moves", -1 },
        { "position startpos MOVES e2e4", "moves", -1 },
        { "position startpos mOvEs e2e4", "moves", 18 },
        { "go wtime 100 btime 200", "btime", 13 },
        { "abc", "", 0 },
        { "", "", 0 },
        { "", "x", -1 },
        { "mov", "moves", -1 },
        { "xmovemoves", "moves", 5 },
    };
    for (const auto& c : cases) {
        const char* found = compat::strcasestr(c.haystack, c.needle);
        // A null result is mapped to -1 so that "not found" stays distinct from a match at offset
        // 0.
        EXPECT_EQ(found ? (int)(found - c.haystack) : -1, c.at) << c.haystack << " / " << c.needle;
    }
}

TEST(StrSep, SplitsAtEveryDelimiter)
{
    // The text has to be a writable array, because strsep ends each token by overwriting its
    // delimiter.
    char text[] = "a b  c\td";
    char* rest = text;
    std::vector<std::string> tokens;
    while (char* token = compat::strsep(&rest, " \t")) tokens.push_back(token);
    // The two spaces after "b" are two delimiters with an empty token between them, so runs of
    // blanks are not merged.
    EXPECT_EQ(tokens, (std::vector<std::string>{ "a", "b", "", "c", "d" }));
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(compat::strsep(&rest, " "), nullptr);
    // An empty string still yields one empty token before rest becomes null; only a null rest
    // yields no token.
    char empty[] = "";
    rest = empty;
    EXPECT_STREQ(compat::strsep(&rest, " "), "");
    EXPECT_EQ(rest, nullptr);
}

TEST(PrintBoard, ConsoleAndUciForms)
{
    position_t pos;
    load(&pos, "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    char hash[32];
    // The expected hash is taken from the loaded position and printed in hex without leading
    // zeros, so the test fixes the format and not a particular hash value.
    std::snprintf(hash, sizeof hash, "%llx", (unsigned long long)pos.hash);
    // Rows run from rank 8 down to rank 1, and each square is followed by a space, the last one
    // included.
    const std::string rows[8] = { ". . . . k . . . ", ". P . . . . . . ", ". . . . . . . . ", ". . . . . . . . ",
                                  ". . . . . . . . ", ". . . . . . . . ", ". . . . . . . . ", ". . . . K . . . " };
    std::string console = "fen: 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1\nhash: " + std::string(hash) + "\n";
    std::string uci = "info string fen: 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1\ninfo string hash: " + std::string(hash) + "\n";
    for (const std::string& row : rows) {
        console += row + "\n";
        uci += "info string " + row + "\n";
    }
    EXPECT_EQ(printed_by([&] { print_board(&pos, false); }), console);
    EXPECT_EQ(printed_by([&] { print_board(&pos, true); }), uci);
}

// What one console line prints.
std::string console_output(position_t* pos, const char* line)
{
    // The handler gets a writable, null-terminated copy of the line. Building the vector from the
    // string's range leaves the terminator out, so it is added by hand.
    std::string text(line);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return printed_by([&] { handle_console(&test_engine(), pos, buffer.data()); });
}

// All lines run against the same position, so none in the table may change it. "showfenix" and
// "perft1" show that a command needs no blank after its name, and "perftsuite" must be recognised
// before the shorter "perft" can claim it.
TEST(Console, DispatchByLeadingCharactersFirstMatchWins)
{
    position_t pos;
    load(&pos, START_FEN);
    std::string fen = std::string(START_FEN) + "\n";
    struct { const char* line; const char* starts; } const cases[] = {
        { "showfen", START_FEN },
        { " \t\v\f\rSHOWFEN", START_FEN },
        { "showfenix", START_FEN },
        { "printer", "fen: " },
        { "PrInT", "fen: " },
        { "perftsuite /no/such/file", "Couldn't open perft test file /no/such/file: No such file or directory\n" },
        { "perft 1", "20 nodes, 0 transpositions, elapsed time " },
        { "perft1", "20 nodes" },
        { "divide 1", "b1a3:        1        0\n" },
        { "moves", "20 pseduo-legal moves:\n" },
        { "evaluate", "evaluation: 0\n" },
        { "undo it", "not implemented\n" },
        { "", "unrecognized command\n" },
        { "sho", "unrecognized command\n" },
        { "e2e5", "unrecognized command\n" },
    };
    for (const auto& c : cases) {
        std::string out = console_output(&pos, c.line);
        // Only the start of the output is compared, since the perft line goes on with an elapsed
        // time that differs from run to run.
        EXPECT_EQ(out.substr(0, std::strlen(c.starts)), c.starts) << '"' << c.line << '"';
    }
    EXPECT_EQ(fen_of(&pos), START_FEN);
    // A legal move is played silently; the setboard handler adopts playable positions only.
    EXPECT_EQ(console_output(&pos, "  g1f3"), "");
    // The knight move raises the halfmove clock to 1, while the move number stays 1 until Black
    // has moved.
    EXPECT_EQ(fen_of(&pos), "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");
    EXPECT_EQ(console_output(&pos, "setboard   4k3/8/8/8/8/8/8/4K3 b - - 3 40"), "");
    EXPECT_EQ(fen_of(&pos), "4k3/8/8/8/8/8/8/4K3 b - - 3 40");
    // White has no king here, so the handler must print something and keep the position set just
    // before.
    EXPECT_NE(console_output(&pos, "setboard 4k3/8/8/8/8/8/8/8 w - - 0 1"), "");
    EXPECT_EQ(fen_of(&pos), "4k3/8/8/8/8/8/8/4K3 b - - 3 40");
}

} // namespace
