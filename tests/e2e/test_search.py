"""The console "search" command through the built binary: the exact final
block, mate reports with their sign, the console position left alone, a search
without a depth that runs until "stop" (or "quit", or the end of input), and a
node count that is the same on every run."""

import re
import time
import unittest

from engine import Engine, PROMPT

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
ZERO_SHARES = "0.00 " * 15
REPORT = re.compile(r"^info depth (\d+) seldepth \d+ score (cp|mate) (-?\d+) time (\d+) nodes (\d+) qnodes (\d+) nps (\d+) hashfull \d+ pv (.*)$")


def final_block(lines):
    """The lines from the final report to "bestmove"."""
    for i, line in enumerate(lines):
        if line.startswith("info string cutoffs "):
            return lines[i - 2:]
    raise AssertionError("no final block in %r" % lines)


class FinalBlock(unittest.TestCase):
    def test_depth_one_from_the_start_position(self):
        with Engine() as eng:
            block = final_block(eng.command("search 1"))
        self.assertEqual(len(block), 8, block)
        m = REPORT.match(block[0])
        self.assertIsNotNone(m, block[0])
        self.assertEqual(m.group(1, 2, 3), ("1", "cp", "50"))
        self.assertEqual(m.group(5, 6), ("21", "21"))
        time, nodes, nps = int(m.group(4)), int(m.group(5)), int(m.group(7))
        self.assertEqual(nps, nodes * 1000 // max(time, 1))   # per second, not rounded down to thousands first
        self.assertEqual(m.group(8), "b1c3 ")
        self.assertEqual(block[1], "info string sanpv Nc3 ")
        self.assertEqual(block[2], "info string cutoffs 0 0 ")
        self.assertEqual(block[3], "info string move selection " + ZERO_SHARES)
        self.assertEqual(block[4], "info string razoring attempts/cutoffs by depth 0/0 0/0 0/0")
        self.assertRegex(block[5], r"^info string targettime 0 elapsedtime \d+$")
        self.assertEqual(block[6], "info string hash entries 262144 filled: 1 (0.00%) evictions: 0 "
                                   "hits: 0 (0.00%) misses: 1 (100.00%) alpha: 0 beta: 0 exact: 1")
        self.assertEqual(block[7], "bestmove b1c3")

    def test_every_report_is_followed_by_its_sanpv_line(self):
        with Engine() as eng:
            lines = eng.command("search 4")
        reports = [i for i, line in enumerate(lines) if REPORT.match(line)]
        self.assertGreater(len(reports), 1)
        for i in reports:
            self.assertTrue(lines[i + 1].startswith("info string sanpv "), lines[i + 1])
        depth, _, _, _, nodes, qnodes, _, _ = REPORT.match(lines[reports[-1]]).groups()
        self.assertEqual(depth, "4")
        self.assertLessEqual(int(qnodes), int(nodes))
        self.assertRegex(final_block(lines)[2], r"^info string cutoffs (\d+ ){5}$")

    def test_search_leaves_the_console_position_alone(self):
        fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4"
        with Engine() as eng:
            eng.command("setboard " + fen)
            eng.command("search 3")
            self.assertEqual(eng.command("showfen"), [fen])


class Mates(unittest.TestCase):
    CASES = [
        # fen, depth, score, bestmove
        ("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 3, "mate 1", "d1d8"),
        ("r1bqkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 4, "mate 2", "d5f6"),
        ("7k/5K1p/7P/8/p7/8/8/1R6 b - - 0 1", 3, "mate -1", "a4a3"),
        ("rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", 2, "mate 1", "d8h4"),
        ("7k/5K1p/7P/8/8/8/8/1R6 b - - 0 1", 2, "cp 0", "(none)"),                       # stalemate
        ("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 2, "mate 0", "(none)"),  # checkmated
    ]

    def test_mate_scores_and_moves(self):
        with Engine() as eng:
            for fen, depth, score, best in self.CASES:
                with self.subTest(fen=fen):
                    eng.command("setboard " + fen)
                    block = final_block(eng.command("search %d" % depth))
                    m = REPORT.match(block[0])
                    self.assertIsNotNone(m, block[0])
                    self.assertEqual((int(m.group(1)), m.group(2) + " " + m.group(3)), (depth, score))
                    self.assertEqual(block[-1].split(" ponder ")[0], "bestmove " + best)


class Stop(unittest.TestCase):
    def start_endless_search(self, eng, command):
        eng.command("setboard " + START)
        eng.send(command)
        # Let it run: the first report comes at once, the search goes on.
        eng.read_until(lambda line: line.startswith("info depth 5 "), timeout=30)
        time.sleep(0.2)

    def test_stop_ends_a_search_without_depth(self):
        with Engine() as eng:
            for command in ("search", "search 0"):
                with self.subTest(command=command):
                    self.start_endless_search(eng, command)
                    eng.send("stop")
                    lines = eng.read_lines_until_prompt(timeout=30)
                    self.assertEqual(sum(line.startswith("bestmove ") for line in lines), 1, lines)
                    self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8]( ponder [a-h][1-8][a-h][1-8])?$")
                    block = final_block(lines)
                    depth = int(REPORT.match(block[0]).group(1))
                    self.assertGreaterEqual(depth, 5)
                    self.assertRegex(block[2], r"^info string cutoffs (\d+ ){%d}$" % (depth + 1))
            # The console is still there and its position unchanged.
            self.assertEqual(eng.command("showfen"), [START])

    def test_quit_during_a_search_stops_it_and_quits(self):
        with Engine() as eng:
            self.start_endless_search(eng, "search")
            eng.send("quit")
            self.assertEqual(eng.wait(timeout=10), 0)
            rest = eng.read_all()
            self.assertEqual(rest.count("bestmove "), 1, rest[-300:])

    def test_commands_typed_during_a_search_run_after_it(self):
        out, code = Engine.run("search 5\nshowfen\neval\nprint\nshowfen\n")
        self.assertEqual(code, 0)
        after = out[out.index("bestmove "):]
        self.assertEqual(after.count("moorvantle > " + START + "\n"), 2, after)
        self.assertIn("evaluation: 0\n", after)
        self.assertIn("fen: " + START + "\n", after)
        # the lines before a "quit" run, the ones after it do not
        out, code = Engine.run("search\nshowfen\nquit\neval\n")
        self.assertEqual(code, 0)
        after = out[out.index("bestmove "):]
        self.assertIn(START + "\n", after)
        self.assertNotIn("evaluation", after)

    def test_end_of_input_during_a_search_stops_it_and_the_program(self):
        with Engine() as eng:
            self.start_endless_search(eng, "search")
            eng.proc.stdin.close()
            rest = eng.read_all(timeout=30)
            self.assertEqual(rest.count("bestmove "), 1, rest[-500:])
            self.assertTrue(rest.endswith(PROMPT), rest[-200:])
            self.assertEqual(eng.wait(), 0)


class Signature(unittest.TestCase):
    """The node count of a fixed search is the engine's signature: the same
    binary gives the same count on every run."""

    POSITIONS = [
        START,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    ]

    def run_once(self):
        # One command at a time: input waiting during a search would be read
        # (and dropped) by the search's input poll.
        counts = []
        with Engine() as eng:
            for fen in self.POSITIONS:
                eng.command("setboard " + fen)
                block = final_block(eng.command("search 5", timeout=120))
                counts.append(int(REPORT.match(block[0]).group(5)))
        return counts

    def test_two_runs_count_the_same_nodes(self):
        first = self.run_once()
        self.assertEqual(self.run_once(), first)


if __name__ == "__main__":
    unittest.main()
