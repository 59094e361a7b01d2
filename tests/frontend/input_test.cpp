// The line reader's order: lines a search puts back come out again in the
// order they arrived, and the lines held back by one search are the next
// search's first input, wherever the search put some of them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/input.h"

namespace {

// A source that hands out a fixed text, all of it waiting at once.
std::string source_text;
size_t      source_at = 0;

bool text_has_input() { return true; }

int text_read(char* buffer, int capacity)
{
    size_t n = source_text.size() - source_at;
    if (n > (size_t)capacity) n = (size_t)capacity;
    source_text.copy(buffer, n, source_at);
    source_at += n;
    return (int)n;
}

// One step of a session, on lines of one letter each: a search begins; a
// search polls `count` lines (-1: all that wait), or waits for one, and puts
// back the ones named in `keep`, using up the others; the command loop reads
// one line.
enum step_kind_t { BEGIN_SEARCH, POLL, WAIT, READ };

struct step_t {
    step_kind_t kind;
    int         count;
    const char* keep;
};

TEST(LineReader, HeldBackLinesKeepTheirOrderAndComeFirstInTheNextSearch)
{
    struct {
        const char*              input;
        std::vector<step_t>      steps;
        std::string              seen;   // the letters handed out, in order
    } const cases[] = {
        // Both lines held; the loop reads the first (a "go"), and its search
        // is handed the second (its "stop") before anything new.
        { "g\ns\nn\n",
          { { BEGIN_SEARCH, 0, "" }, { POLL, 2, "gs" }, { READ, 0, "" }, { BEGIN_SEARCH, 0, "" }, { POLL, 1, "" } },
          "gsgs" },
        // Held lines put back again keep their place among the new ones.
        { "a\nb\nc\nd\ne\n",
          { { BEGIN_SEARCH, 0, "" }, { POLL, 3, "abc" }, { BEGIN_SEARCH, 0, "" }, { POLL, -1, "ace" },
            { READ, 0, "" }, { READ, 0, "" }, { READ, 0, "" } },
          "abcabcdeace" },
        // A search that never polls leaves them as they were.
        { "x\ny\nz\n",
          { { BEGIN_SEARCH, 0, "" }, { POLL, -1, "xyz" }, { BEGIN_SEARCH, 0, "" },
            { READ, 0, "" }, { READ, 0, "" }, { READ, 0, "" } },
          "xyzxyz" },
        // The wait of a finished search takes the held line before the next one.
        { "p\nq\n",
          { { BEGIN_SEARCH, 0, "" }, { POLL, 1, "p" }, { BEGIN_SEARCH, 0, "" }, { WAIT, 0, "" }, { WAIT, 0, "" } },
          "ppq" },
    };
    for (const auto& c : cases) {
        source_text = c.input;
        source_at = 0;
        line_reader_t reader;
        init_line_reader(&reader, { text_has_input, text_read });
        std::string seen;
        std::string line;
        for (const step_t& step : c.steps) {
            auto hand_out = [&] {
                seen += line;
                if (std::string(step.keep).find(line) != std::string::npos) defer_line(&reader, line);
            };
            switch (step.kind) {
            case BEGIN_SEARCH:
                begin_search_lines(&reader);
                break;
            case POLL:
                for (int n = 0; (step.count < 0 || n < step.count) && poll_line(&reader, &line); ++n) hand_out();
                break;
            case WAIT:
                ASSERT_TRUE(wait_line(&reader, &line)) << c.input;
                hand_out();
                break;
            case READ:
                ASSERT_TRUE(read_line(&reader, &line)) << c.input;
                seen += line;
                break;
            }
        }
        EXPECT_EQ(seen, c.seen) << c.input;
    }
}

} // namespace
