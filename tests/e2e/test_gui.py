"""What analysis GUIs and match runners rely on, driven as they drive it:
the options they show and send, several lines at once (MultiPV), repeatable
fixed-depth searches after "ucinewgame" or "Clear Hash", "go mate", reports
with seldepth, hashfull and bounds, lines that end where the game ends by
repetition, the table statistics, and output reduced to standard lines."""

import re
import time
import unittest
import warnings

from uci_peer import Referee, UciEngine, bestmove

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
INFO = re.compile(r"^info depth (?P<depth>\d+) seldepth (?P<seldepth>\d+)(?: multipv (?P<multipv>\d+))? "
                  r"score (?P<kind>cp|mate) (?P<score>-?\d+)(?: (?P<bound>lowerbound|upperbound))? "
                  r"time \d+ nodes (?P<nodes>\d+) qnodes \d+ nps \d+ hashfull (?P<hashfull>\d+) pv (?P<pv>.*)$")
# Every kind of line a search may print when its info strings are off.
STANDARD = re.compile(r"^(info depth \d+|info currmove [a-h][1-8][a-h][1-8][qrbn]? currmovenumber \d+"
                      r"|bestmove \S+( ponder \S+)?)$")


def reports(text):
    return [m for m in (INFO.match(line) for line in text.split("\n")) if m]


def final_nodes(text):
    """Nodes of the last report before "bestmove"."""
    return int(reports(text)[-1].group("nodes"))


def sortable(m):
    """A report's score as one number: mates beyond every centipawn score."""
    score = int(m.group("score"))
    if m.group("kind") == "cp":
        return score
    return 100000 - score if score > 0 else -100000 - score


class GuiPeer(unittest.TestCase):
    SEARCH = None   # the "Search" option of the engines a test starts with uci(); None: the default

    def uci(self):
        return UciEngine(search=self.SEARCH)

    @classmethod
    def setUpClass(cls):
        cls.referee = Referee()

    @classmethod
    def tearDownClass(cls):
        cls.referee.close()

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def legal_in(self, fen):
        self.referee.setboard(fen)
        return self.referee.legal_moves()

    def assert_line_legal(self, fen, moves):
        self.referee.setboard(fen)
        for move in moves:
            self.assertTrue(self.referee.play(move), (fen, moves, move))


class Options(GuiPeer):
    def test_info_strings_off_leaves_only_standard_lines(self):
        with self.uci() as eng:
            eng.send("setoption name Info Strings value false")
            eng.send("setoption name Output Delay value 0")   # progress lines too
            for go in ("go depth 6", "go movetime 200", "go nodes 20000"):
                out = eng.go(go)
                for line in out.rstrip("\n").split("\n"):
                    self.assertTrue(INFO.match(line) or STANDARD.match(line), (go, line))
                self.assertGreater(len(reports(out)), 0, go)
            eng.send("setoption name MultiPV value 2")
            out = eng.go("go depth 4")
            for line in out.rstrip("\n").split("\n"):
                self.assertTrue(INFO.match(line) or STANDARD.match(line), line)
            # back on: the board, the SAN lines and the statistics return
            eng.send("setoption name Info Strings value true")
            out = eng.go("go depth 2")
            self.assertIn("info string fen: ", out)
            self.assertIn("info string sanpv ", out)
            self.assertIn("info string hash entries ", out)

    def test_clear_hash_and_ucinewgame_repeat_a_search_node_for_node(self):
        for position in ("position startpos",
                         "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"):
            with self.uci() as eng:
                eng.send(position)
                first = final_nodes(eng.go("go depth 8"))
                again = final_nodes(eng.go("go depth 8"))   # from a table the first search filled
                self.assertNotEqual(again, first, position)
                for reset in ("ucinewgame", "setoption name Clear Hash", "ucinewgame"):
                    eng.send(reset)
                    self.assertEqual(final_nodes(eng.go("go depth 8")), first, (position, reset))
                    # the position itself was left as it came, so without a reset it does not repeat
                    self.assertEqual(final_nodes(eng.go("go depth 8")), again, (position, reset))


class MultiPV(GuiPeer):
    def iterations(self, out):
        """The multipv reports grouped by depth, in the order printed."""
        groups = {}
        for m in reports(out):
            if m.group("multipv"):
                groups.setdefault(int(m.group("depth")), []).append(m)
        return groups

    def test_three_lines_ordered_and_legal(self):
        fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"
        legal = self.legal_in(fen)
        with self.uci() as eng:
            eng.send("setoption name MultiPV value 3")
            eng.send("position fen " + fen)
            out = eng.go("go depth 7")
            groups = self.iterations(out)
            self.assertEqual(sorted(groups)[:7], list(range(1, 8)))
            for depth, lines in groups.items():
                last_three = lines[-3:]
                self.assertEqual([int(m.group("multipv")) for m in last_three], [1, 2, 3], depth)
                scores = [sortable(m) for m in last_three]
                self.assertEqual(scores, sorted(scores, reverse=True), depth)
                firsts = [m.group("pv").split()[0] for m in last_three]
                self.assertEqual(len(set(firsts)), 3, firsts)
                for m in last_three:
                    self.assertIsNone(m.group("bound"))
                    moves = m.group("pv").split()
                    self.assertIn(moves[0], legal)
                    self.assert_line_legal(fen, moves)
            final = groups[7][-3:]
            self.assertEqual(bestmove(out), final[0].group("pv").split()[0])

    def test_each_line_of_each_depth_printed_once(self):
        # The last depth's lines too: they are reported when the iteration
        # completes, and the end of the search does not repeat them.
        for threads in (1, 3):
            with self.uci() as eng:
                eng.send("setoption name Threads value %d" % threads)
                eng.send("setoption name MultiPV value 3")
                eng.send("position startpos")
                out = eng.go("go depth 6")
            groups = self.iterations(out)
            self.assertEqual(sorted(groups), list(range(1, 7)), threads)
            for depth, lines in groups.items():
                self.assertEqual([int(m.group("multipv")) for m in lines], [1, 2, 3], (threads, depth))
            self.assertEqual(bestmove(out), groups[6][0].group("pv").split()[0], threads)

    def test_more_lines_than_legal_moves(self):
        fen = "7k/8/8/8/8/8/r7/K7 w - - 0 1"   # the king has two moves: b1 and takes a2
        with self.uci() as eng:
            eng.send("setoption name MultiPV value 5")
            eng.send("position fen " + fen)
            out = eng.go("go depth 5")
            for depth, lines in self.iterations(out).items():
                self.assertEqual(sorted({int(m.group("multipv")) for m in lines}), [1, 2], depth)
            self.assertEqual(bestmove(out), "a1a2")

    def test_one_line_is_the_single_line_search(self):
        with self.uci() as eng:
            plain = eng.go("go depth 8")
            eng.send("setoption name MultiPV value 3")
            eng.send("ucinewgame")
            several = eng.go("go depth 8")
            eng.send("setoption name MultiPV value 1")
            eng.send("ucinewgame")
            again = eng.go("go depth 8")
        strip = lambda text: re.sub(r" (time|nps) \d+", "", re.sub(r"elapsedtime \d+", "", text))
        self.assertEqual(strip(again), strip(plain))
        self.assertTrue(all(m.group("multipv") is None for m in reports(plain)))
        self.assertGreater(final_nodes(several), final_nodes(plain))


class GoMate(GuiPeer):
    def test_stops_once_the_mate_is_proven(self):
        mate_in_three = "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1"
        cases = [
            # (position, mate asked for, the mate found)
            ("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1, 1),
            (mate_in_three, 3, 3),
            ("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 3, 1),   # a shorter mate serves as well
        ]
        with self.uci() as eng:
            for fen, asked, found in cases:
                eng.send("position fen " + fen)
                start = time.monotonic()
                out = eng.go("go mate %d" % asked, timeout=20)
                self.assertLess(time.monotonic() - start, 10)
                last = reports(out)[-1]
                self.assertEqual((last.group("kind"), int(last.group("score"))), ("mate", found), fen)
                self.assertLessEqual(int(last.group("depth")), 2 * found + 1, fen)
                self.assertEqual(bestmove(out), last.group("pv").split()[0])

    def test_without_such_a_mate_it_searches_until_stopped(self):
        with self.uci() as eng:
            eng.send("go mate 2")
            eng.read_until(lambda line: line.startswith("info depth 5 "), timeout=20)
            time.sleep(0.3)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("stop")
            out = eng.read_until(lambda line: line.startswith("bestmove"), timeout=5)
            self.assertIn(bestmove(out), self.legal_in(START))
            # other limits still apply; a longer mate found does not end the search
            out = eng.go("go mate 2 depth 3")
            self.assertEqual(reports(out)[-1].group("depth"), "3")
            for mate in ("0", "-2", "99999999999", "x"):   # no mate aimed at, or any mate
                eng.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1")
                out = eng.go("go mate %s depth 4" % mate)
                last = reports(out)[-1]
                expected = "1" if mate == "99999999999" else "4"
                self.assertEqual((last.group("depth"), last.group("score")), (expected, "1"), mate)
            eng.send("position fen r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1")
            out = eng.go("go mate 2 depth 8")
            last = reports(out)[-1]
            self.assertEqual((last.group("depth"), last.group("kind"), last.group("score")), ("8", "mate", "3"))


class Reports(GuiPeer):
    def test_every_report_has_seldepth_hashfull_and_its_iteration(self):
        with self.uci() as eng:
            eng.send("setoption name Output Delay value 0")
            eng.send("position startpos moves e2e4 e7e5 g1f3")
            out = eng.go("go depth 9")
        # (the iteration under way, the report); the iteration is known from its
        # progress line, which appears once the output delay (0 ms) has passed
        found = []
        iteration = None
        for line in out.split("\n"):
            m = re.fullmatch(r"info depth (\d+)", line)
            if m:
                iteration = int(m.group(1))
            m = INFO.match(line)
            if m:
                found.append((iteration, m))
        self.assertGreater(len(found), 9)
        depths = [int(m.group("depth")) for _, m in found[:-1]]
        self.assertEqual(depths, sorted(depths))
        for iteration, m in found[:-1]:
            if iteration is not None:
                self.assertEqual(int(m.group("depth")), iteration, m.group(0))
        self.assertEqual(found[-1][1].group("depth"), "9")   # the final report
        self.assertGreaterEqual(int(found[-1][1].group("seldepth")), 9)
        for _, m in found:
            line = m.group(0)
            if m:
                self.assertTrue(0 <= int(m.group("hashfull")) <= 1000, line)
                self.assertGreaterEqual(int(m.group("seldepth")), 1, line)
                if m.group("bound"):
                    self.assertEqual(m.group("bound"), "lowerbound", line)   # a fail high at the root
                    self.assertEqual(len(m.group("pv").split()), 1, line)

    def test_table_statistics_never_pass_the_whole_table(self):
        with self.uci() as eng:
            eng.send("setoption name Hash value 1")
            eng.send("position startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6")
            for go in ("go depth 9", "go depth 10", "go movetime 500"):
                out = eng.go(go, timeout=60)
                m = re.search(r"^info string hash entries (\d+) filled: (\d+) \((\d+\.\d\d)%\)", out, re.M)
                buckets, filled, percent = int(m.group(1)), int(m.group(2)), float(m.group(3))
                self.assertLessEqual(filled, buckets * 4, go)
                self.assertLessEqual(percent, 100.0, go)
            self.assertGreater(percent, 50.0)   # the small table was well used

    def test_a_line_that_reaches_a_repetition_ends_there(self):
        # Behind in material, White saves the game by perpetual check; the
        # moves before the search are part of the game, so a line may already
        # repeat a position of them.
        fen = "6k1/6p1/8/7Q/8/7K/r7/q7 w - - 0 1"
        cases = [[], ["h5e8", "g8h7", "e8h5", "h7g8"]]
        for history in cases:
            with self.uci() as eng:
                eng.send("position fen %s moves %s" % (fen, " ".join(history)) if history else "position fen " + fen)
                out = eng.go("go depth 9")
            lines = [m.group("pv").split() for m in reports(out) if not m.group("bound")]
            self.assertTrue(lines)
            for line in lines:
                self.referee.setboard(fen)
                seen = [self.position_key()]
                for move in history:
                    self.assertTrue(self.referee.play(move))
                    seen.append(self.position_key())
                for i, move in enumerate(line):
                    self.assertTrue(self.referee.play(move), (history, line, move))
                    key = self.position_key()
                    if key in seen:
                        self.assertEqual(i, len(line) - 1, (history, line, "goes on after a repetition"))
                    seen.append(key)
            self.assertEqual(reports(out)[-1].group("score"), "0")

    def position_key(self):
        return " ".join(self.referee.fen().split()[:4])


class OptionsEnhanced(Options):
    SEARCH = "Enhanced"


class MultiPVEnhanced(MultiPV):
    SEARCH = "Enhanced"


class GoMateEnhanced(GoMate):
    SEARCH = "Enhanced"


class ReportsEnhanced(Reports):
    SEARCH = "Enhanced"


if __name__ == "__main__":
    unittest.main()
