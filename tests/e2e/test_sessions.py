"""Scripted sessions through the real binary, each written in one write, as a
fast GUI or a script sends them: every search answers exactly once and
promptly, whatever arrives together with the next "go".

Lines keep their order: a "stop" or "ponderhit" that comes after a held-back
"go" belongs to that search, not to the one running when it arrived. A
"go ponder" or "go infinite" never answers before its "ponderhit" or "stop",
whichever limit ended its thinking (a node limit as well as a depth)."""

import re
import time
import unittest
import warnings

from engine import Engine
from uci_peer import UciEngine, searched_fen

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"

PONDER = "go ponder wtime 200 btime 200\n"   # a few milliseconds a move once the hit comes

# (what the session is, mode, the text written at once, bestmoves, readyoks)
SESSIONS = [
    ("two go infinite / stop pairs", "uci", "go infinite\nstop\n" * 2, 2, 0),
    ("a hundred go infinite / stop pairs", "uci", "go infinite\nstop\n" * 100, 100, 0),
    ("go ponder / ponderhit pairs", "uci", (PONDER + "ponderhit\n") * 30, 30, 0),
    ("go ponder / stop pairs", "uci", (PONDER + "stop\n") * 30, 30, 0),
    ("isready between go and stop", "uci", "go infinite\nisready\nstop\nisready\n" * 30, 30, 60),
    ("isready between go ponder and ponderhit", "uci", (PONDER + "isready\nponderhit\n") * 30, 30, 30),
    ("positions between the searches", "uci",
     ("position startpos moves e2e4\ngo infinite\nstop\nposition startpos\n" + PONDER + "ponderhit\n") * 15, 30, 0),
    ("a node limit under ponder", "uci", "go ponder nodes 2000\nponderhit\n" * 30, 30, 0),
    ("a node limit under infinite", "uci", "go infinite nodes 100\nstop\n" * 30, 30, 0),
    ("a depth under infinite", "uci", "go infinite depth 2\nstop\n" * 30, 30, 0),
    ("a stop after a search that ends by itself", "uci", "go depth 2\nstop\ngo nodes 3000\nstop\n" * 15, 30, 0),
    ("a position held back, then the stop of the running search", "uci",
     "go infinite\nposition startpos moves e2e4\nstop\ngo infinite\nstop\n" * 15, 30, 0),
    ("three threads", "uci",
     "setoption name Threads value 3\n" + "go infinite\nstop\n" * 20 + (PONDER + "ponderhit\n") * 10
     + "go infinite nodes 3000\nisready\nstop\n" * 10, 40, 10),
    ("console searches and stops", "console", "search\nstop\n" * 30, 30, 0),
]


def count(pattern, text):
    return len(re.findall(pattern, text, re.M))


class OneWrite(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_every_search_answers_once_and_promptly(self):
        for name, mode, text, bestmoves, readyoks in SESSIONS:
            with self.subTest(session=name):
                eng = UciEngine() if mode == "uci" else Engine()
                with eng:
                    if mode == "uci":
                        eng.send("setoption name Info Strings value false")
                    sent = time.monotonic()
                    eng.send_raw(text)    # standard input stays open: nothing is stopped by its end
                    seen = ""
                    for _ in range(bestmoves):
                        seen += eng.read_until(lambda l: l.startswith("bestmove "), timeout=30)
                    took = time.monotonic() - sent
                    self.assertLess(took, 20.0, name)
                    time.sleep(0.5)
                    seen += eng.pending()
                    self.assertEqual(count(r"^bestmove ", seen), bestmoves, seen[-1000:])
                    self.assertEqual(count(r"^readyok$", seen), readyoks, seen[-1000:])
                    # still usable, and the next search is a new one
                    if mode == "uci":
                        eng.send("isready")
                        eng.read_until("readyok\n", timeout=10)
                    eng.send("quit")
                    self.assertEqual(eng.wait(timeout=10), 0)
                    self.assertEqual(count(r"^bestmove ", eng.read_all()), 0)

    def test_a_stop_after_a_held_position_ends_the_running_search(self):
        with UciEngine() as eng:
            eng.send_raw("go infinite\nposition startpos moves e2e4\nstop\ngo depth 1\n")
            first = eng.read_until(lambda l: l.startswith("bestmove "), timeout=10)
            self.assertEqual(searched_fen(first), START)
            second = eng.read_until(lambda l: l.startswith("bestmove "), timeout=10)
            self.assertEqual(searched_fen(second), AFTER_E4)


class NoAnswerBeforeTheRelease(unittest.TestCase):
    """A search whose thinking has ended by a limit still waits for its
    release, and then answers at once with the limit's result."""

    CASES = [
        # (setup, go line, release, exact node count of the final report)
        ("", "go ponder nodes 5000", "ponderhit", 5000),
        ("", "go ponder wtime 100000 btime 100000 nodes 5000", "ponderhit", 5000),
        ("", "go ponder nodes 5000", "stop", 5000),
        ("", "go infinite nodes 100", "stop", 100),
        ("setoption name Threads value 3", "go infinite nodes 3000", "stop", 3000),
        ("setoption name Threads value 3", "go ponder nodes 3000", "ponderhit", 3000),
    ]

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_node_limits_under_ponder_and_infinite(self):
        for setup, go, release, nodes in self.CASES:
            with self.subTest(go=go, setup=setup), UciEngine() as eng:
                if setup:
                    eng.send(setup)
                eng.send("position startpos")
                eng.send(go)
                time.sleep(1.0)   # the limit is reached within milliseconds
                self.assertNotIn("bestmove", eng.pending())
                eng.send("isready")
                self.assertNotIn("bestmove", eng.read_until("readyok\n", timeout=5))
                sent = time.monotonic()
                eng.send(release)
                out = eng.read_until(lambda l: l.startswith("bestmove "), timeout=5)
                self.assertLess(time.monotonic() - sent, 2.0)
                reports = re.findall(r"^info depth \d+ seldepth .* nodes (\d+) ", out, re.M)
                self.assertEqual(int(reports[-1]), nodes, out[-1000:])
                eng.send("quit")
                self.assertEqual(eng.wait(timeout=10), 0)
                self.assertEqual(count(r"^bestmove ", out + eng.read_all()), 1)


if __name__ == "__main__":
    unittest.main()
