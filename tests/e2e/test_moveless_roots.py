"""A root without a legal move, checkmate or stalemate, is answered at once by
every search kind, under every limit and with the options that change how the
root is searched (MultiPV, Threads, UCI_LimitStrength): "bestmove (none)"
after the same report the classic search gives, and the engine goes on
reading its input ("isready" answered afterwards); the enhanced search's
aspiration window does not widen for ever at a stalemate from depth 5 on."""

import re
import unittest

from engine import Engine

ROOTS = [
    ("stalemate", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"),
    ("checkmate", "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"),
    ("moves into stalemate", "position fen 7k/8/6K1/8/8/8/8/5Q2 w - - 0 1 moves f1f7"),
]
LIMITS = ["go depth 1", "go depth 5", "go depth 12", "go nodes 5000", "go movetime 100",
          "go wtime 1000 btime 1000", "go infinite", "go mate 3"]
SETTINGS = [
    ("defaults", []),
    ("MultiPV 3", ["setoption name MultiPV value 3"]),
    ("Threads 3", ["setoption name Threads value 3"]),
    ("UCI_LimitStrength", ["setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 1200"]),
]
# Seconds an answer may take: each of these is immediate, the limit only
# keeps a hang from stalling the suite.
PROMPT_ANSWER = 10


def answers(search, setting):
    """The report and bestmove of every root and limit under one setting,
    each normalised (time and rates vary)."""
    out = []
    with Engine(timeout=PROMPT_ANSWER) as eng:
        eng.send("uci")
        eng.read_until("uciok\n")
        for line in ["setoption name Info Strings value false", "setoption name Search value " + search] + setting:
            eng.send(line)
        for label, position in ROOTS:
            for limit in LIMITS:
                eng.send(position)
                eng.send(limit)
                if limit == "go infinite":
                    eng.send("stop")
                text = eng.read_until(lambda line: line.startswith("bestmove"))
                eng.send("isready")
                eng.read_until("readyok\n")
                text = re.sub(r" (time|nps) \d+", r" \1 _", text)
                out.append(("%s, %s" % (label, limit), text))
        eng.send("quit")
        eng.wait()
    return out


class MovelessRoot(unittest.TestCase):
    def test_every_search_answers_at_once_as_the_classic_one_does(self):
        for name, setting in SETTINGS:
            classic = answers("Classic", setting)
            enhanced = answers("Enhanced", setting)
            for (case, expected), (_, got) in zip(classic, enhanced):
                with self.subTest(setting=name, case=case):
                    self.assertTrue(expected.endswith("bestmove (none)\n"), expected)
                    self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main()
