"""The "Threads" option through the real binary, as a GUI uses it.

With four threads every kind of "go" ends as it does with one: a depth is
searched to the end, a node limit is the total of all threads exactly, a move
time and a clock are kept, "go mate" finds the mate, "go infinite" and
"go ponder" wait to be released, "stop", "isready" and "quit" are answered
in the middle of a search, and every answer is one legal "bestmove". Thread
counts may change between searches, and one thread searches the same tree as
an engine that never had helpers."""

import os
import re
import time
import unittest
import warnings

from engine import can_pin
from uci_peer import Referee, UciEngine, bestmove

MIDDLE_GAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"


def final_report(text):
    """The last "info depth" report with a score before the bestmove line."""
    reports = re.findall(r"^info depth \d+ seldepth .*$", text, re.M)
    return reports[-1] if reports else ""


def report_nodes(text):
    m = re.search(r" nodes (\d+) ", final_report(text))
    return int(m.group(1)) if m else None


class FourThreads(unittest.TestCase):
    SEARCH = None   # the "Search" option of every engine started; None: the default

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)
        self.referee = Referee()

    def tearDown(self):
        self.referee.close()

    def engine(self, threads=4):
        eng = UciEngine(search=self.SEARCH)
        eng.send("setoption name Threads value %d" % threads)
        eng.send("isready")
        self.assertEqual(eng.read_line(), "readyok")
        return eng

    def assert_legal(self, out, position):
        self.assertEqual(len(re.findall(r"^bestmove ", out, re.M)), 1, out)
        if position.startswith("fen "):
            self.referee.setboard(position[4:])
        else:
            self.referee.setboard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        self.assertIn(bestmove(out), self.referee.legal_moves(), out)

    def test_every_limit(self):
        cases = [
            ("startpos", "go depth 7", lambda out: final_report(out).startswith("info depth 7 ")),
            ("fen " + MIDDLE_GAME, "go nodes 30000", lambda out: report_nodes(out) == 30000),
            ("fen " + MIDDLE_GAME, "go nodes 1", lambda out: report_nodes(out) == 1),
            ("startpos", "go movetime 300", None),
            ("startpos", "go wtime 2000 btime 2000 winc 20 binc 20", None),
            ("startpos", "go wtime 20000 btime 20000 movestogo 40", None),
            ("fen " + MATE_IN_TWO, "go mate 2", lambda out: " score mate 2 " in final_report(out)),
        ]
        with self.engine() as eng:
            for position, go, check in cases:
                eng.send("position " + position)
                start = time.monotonic()
                out = eng.go(go, timeout=60)
                took = time.monotonic() - start
                self.assert_legal(out, position)
                if check:
                    self.assertTrue(check(out), "%s: %s" % (go, final_report(out)))
                if "movetime 300" in go:
                    self.assertLess(took, 3.0, go)
                if "wtime 2000 " in go:   # the whole clock: not the case of 20000 ms over 40 moves
                    self.assertLess(took, 2.0, go)
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)
            self.assertEqual(eng.stderr_text(), "")

    def test_the_answer_is_the_last_reported_line(self):
        # The answer may come from another thread than the main one (the
        # enhanced search's vote): the last line reported must then be that
        # thread's, starting with the best move and, when it goes on, naming
        # the ponder move; a depth limit is the depth of that line.
        positions = ["startpos", "fen " + MIDDLE_GAME, "fen " + MATE_IN_TWO,
                     "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
                     "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"]
        with self.engine() as eng:
            for position in positions:
                for go in ("go movetime 150", "go depth 8", "go wtime 1500 btime 1500 winc 15 binc 15"):
                    eng.send("position " + position)
                    out = eng.go(go, timeout=60)
                    self.assert_legal(out, position)
                    report = final_report(out)
                    m = re.match(r"info depth (\d+) .* pv (\S+)( \S+)?", report)
                    self.assertIsNotNone(m, out[-1000:])
                    self.assertEqual(m.group(2), bestmove(out), "%s %s: %s" % (position, go, report))
                    ponder = re.search(r"^bestmove \S+ ponder (\S+)", out, re.M)
                    if m.group(3) and ponder:
                        self.assertEqual(ponder.group(1), m.group(3).strip(), report)
                    if go == "go depth 8":
                        self.assertEqual(int(m.group(1)), 8, report)
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)

    def test_infinite_waits_for_stop_and_isready_is_answered(self):
        with self.engine() as eng:
            eng.send("position startpos")
            eng.send("go infinite")
            time.sleep(0.3)
            eng.send("isready")
            self.assertNotIn("bestmove", eng.read_until("readyok\n", timeout=5))
            time.sleep(0.3)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assert_legal(out, "startpos")
            # The engine is usable at once: the next search runs and answers.
            out = eng.go("go depth 4", timeout=30)
            self.assert_legal(out, "startpos")
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)

    def test_a_finished_depth_under_infinite_still_waits(self):
        with self.engine() as eng:
            eng.send("position startpos")
            eng.send("go infinite depth 3")
            time.sleep(0.5)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assert_legal(out, "startpos")
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)

    def test_ponder_then_ponderhit_answers_under_the_clock(self):
        with self.engine() as eng:
            eng.send("position startpos moves e2e4")
            eng.send("go ponder wtime 1000 btime 1000")
            time.sleep(0.5)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("ponderhit")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.referee.setboard("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1")
            self.assertIn(bestmove(out), self.referee.legal_moves())
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)

    def test_stop_during_a_search_answers_at_once(self):
        with self.engine() as eng:
            eng.send("position fen " + MIDDLE_GAME)
            eng.send("go depth 60")
            time.sleep(0.3)
            sent = time.monotonic()
            eng.send("stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertLess(time.monotonic() - sent, 1.0)
            self.assert_legal(out, "fen " + MIDDLE_GAME)
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)

    def test_quit_during_a_search_answers_and_exits(self):
        with self.engine() as eng:
            eng.send("position startpos")
            eng.send("go infinite")
            time.sleep(0.3)
            eng.send("quit")
            self.assertEqual(eng.wait(timeout=5), 0)
            out = eng.pending()
            self.assert_legal(out, "startpos")
            self.assertEqual(eng.stderr_text(), "")

    def test_thread_counts_change_between_searches(self):
        with UciEngine(search=self.SEARCH) as alone:
            alone.send("position fen " + MIDDLE_GAME)
            single = report_nodes(alone.go("go depth 6", timeout=60))
            alone.send("quit")
            alone.wait()
        with self.engine(threads=4) as eng:
            for threads in (4, 2, 8, 1, 3, 1):
                eng.send("setoption name Threads value %d" % threads)
                eng.send("ucinewgame")
                eng.send("position fen " + MIDDLE_GAME)
                out = eng.go("go depth 6", timeout=60)
                self.assert_legal(out, "fen " + MIDDLE_GAME)
                if threads == 1:
                    # Whatever helpers ran before, one thread repeats the
                    # single-threaded search's node count.
                    self.assertEqual(report_nodes(out), single)
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)


class MoreThreadsThanCores(unittest.TestCase):
    """Eight threads pinned to one core with a small node limit: the helpers
    must not use up the budget before the main thread has searched a move.
    Every answer is a searched move (a report of depth 1 or more whose line
    starts with it), and the limit is still the exact total."""

    RUNS = 20

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)
        if not can_pin():
            self.skipTest("no way to pin the engine to a core here")

    def test_every_answer_is_a_searched_move(self):
        core = min(os.sched_getaffinity(0))
        for position, nodes in (("startpos", 20000), ("startpos", 1000), ("fen " + MIDDLE_GAME, 20000)):
            with self.subTest(position=position, nodes=nodes), UciEngine(cpus={core}) as eng:
                eng.send("setoption name Threads value 8")
                eng.send("position " + position)
                for run in range(self.RUNS):
                    eng.send("ucinewgame")
                    out = eng.go("go nodes %d" % nodes, timeout=60)
                    report = final_report(out)
                    m = re.match(r"info depth (\d+) .* pv (\S+)", report)
                    self.assertIsNotNone(m, out[-1000:])
                    self.assertGreaterEqual(int(m.group(1)), 1, "run %d: %s" % (run, report))
                    self.assertEqual(m.group(2), bestmove(out), report)
                    self.assertEqual(report_nodes(out), nodes, report)
                eng.send("quit")
                self.assertEqual(eng.wait(), 0)


class FourThreadsEnhanced(FourThreads):
    SEARCH = "Enhanced"


if __name__ == "__main__":
    unittest.main()
