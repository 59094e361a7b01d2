"""The UCI front end as a chess GUI meets it, through pipes: identification,
isready, position, go with each parameter, stop, quit and end of input during
a search, setoption, and command lines longer than any fixed buffer."""

import re
import resource
import subprocess
import time
import unittest
import warnings

from engine import Engine, engine_command
from uci_peer import Referee, UciEngine, bestmove, elapsed_time, searched_fen, target_time

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
BLACK_TO_MOVE = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"


def count_bestmoves(text):
    return len(re.findall(r"^bestmove ", text, re.M))


class Peer(unittest.TestCase):
    SEARCH = None   # the "Search" option of the engines a test starts with uci(); None: the default

    def uci(self, **kwargs):
        return UciEngine(search=self.SEARCH, **kwargs)

    def enhanced(self):
        return self.SEARCH == "Enhanced"

    @classmethod
    def setUpClass(cls):
        cls.referee = Referee()

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)   # pipes of finished engines

    @classmethod
    def tearDownClass(cls):
        cls.referee.close()

    def legal_in(self, fen):
        self.referee.setboard(fen)
        return self.referee.legal_moves()

    def assert_legal_bestmove(self, out, fen):
        self.assertIn(bestmove(out), self.legal_in(fen), out[-500:])

    def no_more_output(self, eng, seconds=0.3):
        time.sleep(seconds)
        self.assertEqual(eng.pending(), "")


class Identification(Peer):
    def test_block_after_uci_byte_for_byte(self):
        with UciEngine() as eng:
            first = eng.banner.split("\n")[0]
            m = re.fullmatch(r"Moorvantle (\S+), by (.+)", first)
            self.assertIsNotNone(m, first)
            version, author = m.groups()
            self.assertEqual(eng.id_block,
                             "\nid name Moorvantle %s\n" % version
                             + "id author %s\n" % author
                             + "option name Hash type spin default 32 min 1 max 4096\n"
                             + "option name Threads type spin default 1 min 1 max 256\n"
                             + "option name Clear Hash type button\n"
                             + "option name Ponder type check default false\n"
                             + "option name Move Overhead type spin default 10 min 0 max 5000\n"
                             + "option name MultiPV type spin default 1 min 1 max 255\n"
                             + "option name Output Delay type spin default 2000 min 0 max 1000000\n"
                             + "option name Info Strings type check default true\n"
                             + "option name Search type combo default Classic var Classic var Enhanced\n"
                             + "option name UCI_LimitStrength type check default false\n"
                             + "option name UCI_Elo type spin default 1500 min 800 max 2400\n"
                             + "option name Skill Level type spin default 20 min 0 max 20\n"
                             + "option name Random Seed type spin default 0 min 0 max 2147483647\n"
                             + "option name Use NNUE type check default false\n"
                             + "option name EvalFile type string default embedded\n"
                             + "option name UCI_ShowWDL type check default false\n"
                             + "option name NNUE SIMD type combo default auto var auto var avx2 var portable\n"
                             + "option name UCI_Chess960 type check default false\n"
                             + "option name SyzygyPath type string default <empty>\n"
                             + "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
                             + "option name Syzygy50MoveRule type check default true\n"
                             + "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
                             + "uciok\n")
            # a second "uci" gets the block again, with leading blanks too
            for line in ("uci", "  uci"):
                eng.send(line)
                self.assertEqual("\n" + eng.read_until("uciok\n"), eng.id_block)   # no blank line this time
            # the commands UCI mode ignores get no reply
            for line in ("ucinewgame", "debug on", "register later", "stop", "ponderhit", "nonsense",
                         "setoption name Clear Hash"):
                eng.send(line)
            eng.send("isready")
            self.assertEqual(eng.read_line(), "readyok")
            self.no_more_output(eng)
            self.assertEqual(eng.close(), 0)

    def test_isready_in_any_case(self):
        with UciEngine() as eng:
            for word in ("isready", "ISREADY", "IsReady", "isready  trailing words"):
                eng.send(word)
                self.assertEqual(eng.read_line(), "readyok")
            eng.send("quit")
            self.assertEqual(eng.wait(), 0)
            self.assertEqual(eng.pending(), "")

    def test_quit_and_end_of_input_end_with_status_zero(self):
        for ending in ("quit", "QUIT now", None):
            with UciEngine() as eng:
                if ending:
                    eng.send(ending)
                    self.assertEqual(eng.wait(), 0)
                else:
                    self.assertEqual(eng.close(), 0)
                self.assertEqual(eng.pending(), "")


class Position(Peer):
    def test_startpos_and_moves(self):
        with UciEngine() as eng:
            eng.send("position startpos moves e2e4 e7e5")
            out = eng.go("go depth 1")
            self.assertEqual(searched_fen(out), AFTER_E4_E5)
            self.assert_legal_bestmove(out, AFTER_E4_E5)

    def test_fen_and_moves(self):
        with UciEngine() as eng:
            eng.send("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4 e8d7")
            out = eng.go("go depth 2")
            self.assertEqual(searched_fen(out), "8/3k4/8/8/4P3/8/8/4K3 w - - 1 2")
            # a FEN without its move counters, and extra spaces
            eng.send("position   fen   4k3/8/8/8/8/8/4P3/4K3 b - -   moves   e8f7")
            out = eng.go("go depth 1")
            self.assertTrue(searched_fen(out).startswith("8/5k2/8/8/8/8/4P3/4K3 w - -"), searched_fen(out))

    def test_bad_move_warns_and_keeps_the_moves_before_it(self):
        with UciEngine() as eng:
            eng.send("position startpos moves e2e4 e2e4 d7d5")
            text = eng.read_until(lambda l: l.startswith("info string R N B Q K B N R"))
            lines = text.split("\n")
            self.assertEqual(lines[0], "info string could not parse e2e4; the moves after it are ignored")
            self.assertEqual(lines[1], "info string fen: " + AFTER_E4)
            self.assertTrue(lines[2].startswith("info string hash: "))
            self.assertEqual(lines[3], "info string r n b q k b n r ")
            self.assertEqual(lines[10:], ["info string R N B Q K B N R ", ""])
            out = eng.go("go depth 1")
            self.assertEqual(searched_fen(out), AFTER_E4)

    def test_moves_without_a_position_are_refused(self):
        with UciEngine() as eng:
            eng.send("position startpos moves e2e4")
            for bad in ("position moves e7e5", "position", "position e7e5", "position startposition moves e7e5"):
                eng.send(bad)
                eng.send("isready")
                self.assertEqual(eng.read_until("readyok\n"),
                                 'info string position needs "startpos" or "fen"; keeping the previous position\n'
                                 "readyok\n", bad)
            out = eng.go("go depth 1")
            self.assertEqual(searched_fen(out), AFTER_E4)

    def test_the_word_moves_is_found_before_the_fen_is_read(self):
        # FENs of three, four and five fields: the missing fields take their defaults
        cases = [
            ("4k3/8/8/8/8/8/4P3/4K3 w - moves e2e4", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - moves e2e4 e8d7", "8/3k4/8/8/4P3/8/8/4K3 w - - 1 2"),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 7 MOVES e2e4", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"),
            ("4k3/8/8/8/8/8/4P3/4K3 w moves e1d1", "4k3/8/8/8/8/8/4P3/3K4 b - - 1 1"),
        ]
        with UciEngine() as eng:
            for fen, expected in cases:
                eng.send("position fen " + fen)
                out = eng.go("go depth 1")
                self.assertEqual(searched_fen(out), expected, fen)

    def test_refused_fen_keeps_the_previous_position(self):
        with UciEngine() as eng:
            eng.send("position startpos moves e2e4")
            for bad in ("position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4",
                        "position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1 moves e1e2",
                        "position fen nonsense"):
                eng.send(bad)
                eng.send("isready")
                text = eng.read_until("readyok\n")
                self.assertIn("info string position refused; keeping the previous position\n", text)
                self.assertNotIn("Warning: could not parse", text)
            out = eng.go("go depth 1")
            self.assertEqual(searched_fen(out), AFTER_E4)

    def test_game_of_hundreds_of_plies_in_one_line(self):
        # knights out and back 220 times (880 plies), then a real opening
        dance = " ".join(["g1f3 g8f6 f3g1 f6g8"] * 220)
        opening = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8"
        line = "position startpos moves " + dance + " " + opening
        self.assertGreater(len(line), 4096 + 200)
        self.referee.command("setboard " + START)
        for move in (dance + " " + opening).split():
            self.assertTrue(self.referee.play(move), move)
        expected = self.referee.fen()
        with UciEngine() as eng:
            eng.send(line)
            eng.send("isready")
            self.assertEqual(eng.read_until("readyok\n"), "readyok\n")   # nothing read in pieces
            out = eng.go("go depth 3")
            self.assertEqual(searched_fen(out), expected)
            self.assert_legal_bestmove(out, expected)
            # a long line is one command: its tail is not taken for a command of its own
            eng.send("x" * 5000 + "isready")
            eng.send("isready")
            self.assertEqual(eng.read_line(), "readyok")
            self.no_more_output(eng)


class Chess960(Peer):
    # Castling is the only legal move: the king stays on g1, the rook goes to f1.
    ONLY_CASTLING = "k4r2/8/8/8/8/7p/7P/6KR w H - 0 1"
    AFTER_CASTLING = "k4r2/8/8/8/8/7p/7P/5RK1 b - - 1 1"

    def test_castling_is_written_and_read_as_the_king_taking_its_rook(self):
        with self.uci() as eng:
            for chess960, written in (("true", "g1h1"), ("false", "g1g1")):
                eng.send("setoption name UCI_Chess960 value " + chess960)
                eng.send("position fen " + self.ONLY_CASTLING)
                out = eng.go("go depth 2")
                self.assertEqual(searched_fen(out), self.ONLY_CASTLING)
                self.assertEqual(bestmove(out), written)
                self.assertRegex(out, r"(?m)^info depth 1 .* pv %s " % written)
                eng.send("position fen %s moves %s" % (self.ONLY_CASTLING, written))
                self.assertEqual(searched_fen(eng.go("go depth 1")), self.AFTER_CASTLING)

    def test_both_fen_forms_and_the_standard_form_refused(self):
        fens = ("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1", "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1")
        with self.uci() as eng:
            eng.send("setoption name UCI_Chess960 value true")
            for fen in fens:
                # both sides castle queen side: king b1 to c1, rook a1 to d1
                eng.send("position fen %s moves b1a1 b8a8" % fen)
                self.assertEqual(searched_fen(eng.go("go depth 1")),
                                 "2kr3r/pppppppp/8/8/8/8/PPPPPPPP/2KR3R w - - 2 2")
            # the king's step to the c-file is a king step here, not castling
            eng.send("position fen %s moves b1c1" % fens[1])
            self.assertEqual(searched_fen(eng.go("go depth 1")), "rk5r/pppppppp/8/8/8/8/PPPPPPPP/R1K4R b ha - 1 1")
            eng.send("position fen %s moves b1g1" % fens[1])
            out = eng.go("go depth 1")
            self.assertIn("info string could not parse b1g1; the moves after it are ignored", out)
            self.assertEqual(searched_fen(out), fens[1])


class Go(Peer):
    def test_depth(self):
        with self.uci() as eng:
            out = eng.go("go depth 4")
            self.assertEqual(count_bestmoves(out), 1)
            self.assertIn("info depth 4 ", out)
            self.assertNotIn("info depth 5 ", out)
            self.assertEqual(target_time(out), 0)
            self.assert_legal_bestmove(out, START)

    def test_nodes_limit_ends_a_search_without_depth_or_time(self):
        with self.uci() as eng:
            out = eng.go("go nodes 100000", timeout=60)
            nodes = [int(n) for n in re.findall(r" nodes (\d+) ", out)]
            self.assertLess(nodes[-1], 100000 + 65536 * 2)
            self.assert_legal_bestmove(out, START)
            # a negative count reads as no number: no node limit, the depth ends it
            out = eng.go("go nodes -5 depth 2")
            self.assertIn("info depth 2 ", out)

    def test_movetime(self):
        # The enhanced search takes the move overhead (10 ms by default) off a move time.
        overhead = 10 if self.enhanced() else 0
        with self.uci() as eng:
            start = time.monotonic()
            out = eng.go("go movetime 300 wtime 100000 btime 100000")
            took = time.monotonic() - start
            self.assertEqual(target_time(out), 300 - overhead)
            self.assertLess(took, 3.0)
            self.assertLessEqual(elapsed_time(out), 300 + 500)
            # a depth too large for any int is clamped; the time still ends the search
            out = eng.go("go depth 99999999999999 movetime 200")
            self.assertEqual(target_time(out), 200 - overhead)

    def test_clocks_increments_and_movestogo(self):
        cases = [
            # (position command, go line, expected target with the default move overhead of 10 ms)
            ("position startpos", "go wtime 60000 btime 1000", 1499),
            ("position fen " + BLACK_TO_MOVE, "go wtime 30000 btime 1000", 24),
            ("position startpos", "go wtime 1000 winc 100 movestogo 5 btime 5 binc 5", 298),
            ("position fen " + BLACK_TO_MOVE, "go btime 2000 binc 50 movestogo 10 wtime 1 winc 100000", 249),
            ("position startpos", "go movestogo 1 wtime 1000 btime 1000", 990),
            ("position startpos", "go wtime 0 btime 60000", 1),
            ("position startpos", "go wtime -3000 btime -3000", 1),
            ("position startpos", "go wTIME 4000", 99),             # keywords in any case
            ("position startpos", "go WTIME 4000 depth 2", 99),
            ("position startpos", "GO Wtime 4000 DEPTH 2", 99),
            ("position fen " + BLACK_TO_MOVE, "go wtime 1000 depth 2", 0),   # the other side's clock only
            ("position startpos", "go mate 3 wtime 4000", 99),
            # the move overhead comes off the clock before the share is taken
            ("setoption name Move Overhead value 0", "go wtime 60000", 1500),
            ("setoption name Move Overhead value 1000", "go wtime 60000 winc 500", 1975),
            ("setoption name Move Overhead value 5000", "go wtime 4000 winc 1000", 1),
            ("setoption name Move Overhead value 5000", "go movetime 300", 300),   # a move time is kept as given
            ("setoption name Move Overhead value 5001", "go movestogo 1 wtime 1000", 990),   # out of range: 10
        ]
        if self.enhanced():
            # The enhanced search's hard limit: four soft targets (a share for
            # at most 25 moves to go plus 3/4 of the increment, at most a
            # quarter of the clock), never more than half the clock.
            cases = [
                ("position startpos", "go wtime 60000 btime 1000", 9228),
                ("position fen " + BLACK_TO_MOVE, "go wtime 30000 btime 1000", 152),
                ("position fen " + BLACK_TO_MOVE, "go wtime 1000 depth 2", 0),   # the other side's clock only
                ("position startpos", "go wtime 1000 winc 100 movestogo 5 btime 5 binc 5", 495),
                ("position startpos", "go movestogo 1 wtime 1000 btime 1000", 495),
                ("position startpos", "go wtime 50 movestogo 1", 20),            # never 40 of 50
                ("position startpos", "go wtime 1000 winc 5000", 495),           # never 990 of 1000
                ("position startpos", "go wtime 0 btime 60000", 1),
                ("position startpos", "go wtime -3000 btime -3000", 1),
                ("position startpos", "go wTIME 4000", 612),
                ("setoption name Move Overhead value 1000", "go wtime 60000 winc 500", 10576),
                ("setoption name Move Overhead value 5000", "go wtime 4000 winc 1000", 1),
                # a move time less the move overhead, at least 1 ms
                ("setoption name Move Overhead value 200", "go movetime 300", 100),
                ("setoption name Move Overhead value 5000", "go movetime 300", 1),
            ]
        with self.uci() as eng:
            for command, go, expected in cases:
                eng.send(command)
                start = time.monotonic()
                out = eng.go(go)
                took = time.monotonic() - start
                self.assertEqual(target_time(out), expected, go)
                self.assertEqual(count_bestmoves(out), 1, go)
                if expected:
                    self.assertLess(took, expected / 1000 + 2.0, go)

    def test_searchmoves(self):
        with self.uci() as eng:
            out = eng.go("go searchmoves a2a3 h2h4 depth 4")
            self.assertIn(bestmove(out), ("a2a3", "h2h4"))
            self.assertIn("info depth 4 ", out)
            # the list ends at the first token that is no legal move
            out = eng.go("go depth 3 searchmoves b1a3 nodes 1000000")
            self.assertEqual(bestmove(out), "b1a3")
            # far more names than the list can hold: repeats are kept once
            out = eng.go("go searchmoves " + " ".join(["g2g3", "b2b3"] * 400) + " depth 3")
            self.assertIn(bestmove(out), ("g2g3", "b2b3"))
            # no legal move named: all moves are searched
            out = eng.go("go searchmoves e2e5 depth 2")
            self.assert_legal_bestmove(out, START)

    def test_infinite_waits_for_stop(self):
        with self.uci() as eng:
            eng.send("go infinite depth 2")
            eng.read_until(lambda l: l.startswith("info depth 2 "))
            time.sleep(0.5)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("isready")
            eng.read_until("readyok\n", timeout=5)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assert_legal_bestmove(out, START)
            self.no_more_output(eng)
            # "quit" and end of input end a finished infinite search too
            eng.send("go infinite depth 1")
            eng.read_until(lambda l: l.startswith("info depth 1 "))
            eng.send("quit")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertEqual(eng.wait(), 0)
        with self.uci() as eng:
            eng.send("go infinite depth 1")
            eng.read_until(lambda l: l.startswith("info depth 1 "))
            self.assertEqual(eng.close(), 0)
            self.assertEqual(count_bestmoves(eng.read_all()), 1)

    def test_a_limit_of_zero_is_no_limit(self):
        # As in Stockfish: depth, nodes or movetime 0 search on until "stop".
        with self.uci() as eng:
            for go in ("go depth 0", "go nodes 0", "go movetime 0", "go depth 0 nodes 0 movetime 0"):
                eng.send("ucinewgame")
                eng.send(go)
                eng.read_until(lambda l: l.startswith("info depth 3 "), timeout=60)
                time.sleep(0.3)
                self.assertNotIn("bestmove", eng.pending(), go)
                eng.send("stop")
                out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
                self.assert_legal_bestmove(out, START)
                self.no_more_output(eng)


class DuringASearch(Peer):
    def start_long_search(self, eng):
        eng.send("position startpos moves d2d4 d7d5")
        eng.send("go infinite")
        eng.read_until("info string R N B Q K B N R \n")
        time.sleep(0.2)

    def test_stop_ends_it_quickly_with_one_bestmove(self):
        for word in ("stop", "STOP", "Stop please"):
            with self.uci() as eng:
                self.start_long_search(eng)
                sent = time.monotonic()
                eng.send(word)
                out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
                self.assertLess(time.monotonic() - sent, 2.0)
                self.assert_legal_bestmove(out, "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 2")
                eng.send("isready")
                self.assertEqual(eng.read_line(), "readyok")
                self.no_more_output(eng)
                self.assertEqual(count_bestmoves(out), 1)

    def test_an_empty_open_pipe_is_no_input(self):
        # the pipe stays open and empty for the whole search, which polls it
        # hundreds of times: it neither stops early nor waits
        with self.uci() as eng:
            eng.send("position startpos moves d2d4 d7d5")
            if self.enhanced():
                # its depths take too few nodes to be sure of: a node count instead, kept exactly
                out = eng.go("go nodes 600000", timeout=60)
                self.assertEqual(re.findall(r"^info depth .* nodes (\d+) ", out, re.M)[-1], "600000", out[-2000:])
            else:
                out = eng.go("go depth 10", timeout=60)
                depths = re.findall(r"^info depth (\d+) .* nodes (\d+) ", out, re.M)
                self.assertEqual(depths[-1][0], "10", out[-2000:])
                self.assertGreater(int(depths[-1][1]), 500000)
            self.assertEqual(count_bestmoves(out), 1)

    def test_isready_is_answered_and_the_search_goes_on(self):
        with self.uci() as eng:
            self.start_long_search(eng)
            for word in ("isready", "ISREADY", "  isready"):
                eng.send(word)
                text = eng.read_until("readyok\n", timeout=5)
                self.assertNotIn("bestmove", text)
            for word in ("sto", "ponderhit"):
                eng.send(word)          # nothing to act on
            eng.send("x" * 5000 + "stop")   # one long line, not "stop"
            eng.send_raw("isre")             # half a line: nothing is done with it yet
            time.sleep(0.5)
            self.assertNotIn("bestmove", eng.pending())
            self.assertNotIn("readyok", eng.pending())
            eng.send_raw("ady\n")
            eng.read_until("readyok\n", timeout=5)
            eng.send("  stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertEqual(count_bestmoves(out), 1)
            self.assertEqual(searched_fen(eng.go("go depth 1")), "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 2")

    def test_lines_sent_during_a_search_run_after_it_in_order(self):
        # The search ends by its own time: a "stop" sent after the held "go"
        # lines would be theirs, not this search's (see test_sessions).
        with self.uci() as eng:
            eng.send("position startpos moves d2d4 d7d5")
            eng.send("go movetime 1500")
            eng.read_until("info string R N B Q K B N R \n")
            time.sleep(0.2)
            for line in ("position startpos moves e2e4", "go depth 1", "position startpos", "go depth 2"):
                eng.send(line)
            time.sleep(0.3)
            self.assertNotIn("bestmove", eng.pending())
            first = eng.read_until(lambda l: l.startswith("bestmove"), timeout=10)
            self.assertIsNone(searched_fen(first))   # nothing deferred ran before the answer
            second = eng.read_until(lambda l: l.startswith("bestmove"), timeout=10)
            self.assertEqual(searched_fen(second), AFTER_E4)
            self.assertIn("info depth 1 ", second)
            third = eng.read_until(lambda l: l.startswith("bestmove"), timeout=10)
            self.assertEqual(searched_fen(third), START)
            self.assertIn("info depth 2 ", third)

    def test_a_nul_byte_never_joins_or_swallows_a_line(self):
        with self.uci() as eng:
            eng.send_raw("isready\0junk\nisready\n")
            self.assertEqual(eng.read_until("readyok\n") + eng.read_until("readyok\n"), "readyok\nreadyok\n")
            self.start_long_search(eng)
            eng.send_raw("x\0\nst\0op\n")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertEqual(count_bestmoves(out), 1)

    def test_quit_prints_bestmove_and_exits(self):
        for word in ("quit", "Quit"):
            with self.uci() as eng:
                self.start_long_search(eng)
                eng.send(word)
                self.assertEqual(eng.wait(timeout=5), 0)
                self.assertEqual(count_bestmoves(eng.read_all()), 1)

    def test_end_of_input_prints_bestmove_and_exits(self):
        with self.uci() as eng:
            self.start_long_search(eng)
            self.assertEqual(eng.close(timeout=5), 0)
            self.assertEqual(count_bestmoves(eng.read_all()), 1)


class GoEnhanced(Go):
    SEARCH = "Enhanced"

    def test_movetime_is_searched_to_its_end(self):
        # A fixed time a move is used whole, not as a clock's budget of which
        # an iteration that would not fit is left out: the search stops at
        # its time target, not at an iteration's end far before it. (The
        # classic search starts no iteration past half of its target.)
        fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
        with self.uci() as eng:
            eng.send("position fen " + fen)
            out = eng.go("go movetime 1000", timeout=30)
            self.assertGreaterEqual(elapsed_time(out), 800, out[-500:])
            self.assertLessEqual(elapsed_time(out), 1000 + 1000, out[-500:])
            self.assert_legal_bestmove(out, fen)


class DuringAnEnhancedSearch(DuringASearch):
    SEARCH = "Enhanced"


class OnlyUciLines(Peer):
    """A GUI parses every line it reads: in UCI mode the engine prints nothing
    else, warnings included, and no blank line."""

    UCI_LINE = re.compile(r"^(id (name|author) .+|uciok|readyok|option name .+|bestmove \S+( ponder \S+)?|info .+)$")

    def test_a_session_full_of_bad_input(self):
        session = [
            "uci", "isready",
            "position startpos moves e2e4 e2e4 d7d5",          # an illegal move
            "position fen 8/8/8/8/8/8/8/8 w - - 0 1",           # refused FENs
            "position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",
            "position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1",
            "position fen 4k3/8/8/8/8/8/8/4Kz3 w - - 0 1",
            "position moves e2e4", "position", "go depth 2", "go nodes 3000",
            "setoption name Hash value 99999999", "setoption name Nonsense value 3", "setoption",
            "go movetime 50 searchmoves e2e5", "\t  ", "", "uci", "isready",
        ]
        out, code = Engine.run("\n".join(session) + "\n", timeout=60)
        self.assertEqual(code, 0)
        lines = out.split("\n")
        self.assertTrue(lines[0].startswith("Moorvantle "))
        body = out[out.index("moorvantle > ") + len("moorvantle > "):]
        self.assertTrue(body.startswith("\n"))   # the end of the console's prompt line
        body = body[1:]
        self.assertTrue(body.endswith("\n"))
        for line in body[:-1].split("\n"):
            self.assertRegex(line, self.UCI_LINE)
        self.assertEqual(body.count("readyok\n"), 2)
        self.assertEqual(body.count("uciok\n"), 2)
        self.assertEqual(len(re.findall(r"^bestmove ", body, re.M)), 3)


class Ponder(Peer):
    """A GUI that ponders: "go ponder" searches on the opponent's time and answers
    only after "ponderhit" (then under the clock) or "stop"."""

    def ponder_move_is_legal(self, line, fen):
        m = re.fullmatch(r"bestmove (\S+) ponder (\S+)", line)
        self.assertIsNotNone(m, line)
        self.referee.setboard(fen)
        self.assertIn(m.group(1), self.referee.legal_moves(), line)
        self.assertTrue(self.referee.play(m.group(1)))
        self.assertIn(m.group(2), self.referee.legal_moves(), line)

    def test_ponderhit_answers_under_the_clock_from_the_hit(self):
        with self.uci() as eng:
            eng.send("position startpos moves e2e4")
            eng.send("go ponder wtime 3000 btime 3000")
            time.sleep(1.0)
            self.assertNotIn("bestmove", eng.pending())   # no time limit while pondering
            eng.send("isready")
            eng.read_until("readyok\n", timeout=5)
            start = time.monotonic()
            eng.send("ponderhit")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            took = time.monotonic() - start
            # (3000 - 10) / 40, counted from the hit; enhanced: four times (3000 - 10) / 26
            self.assertEqual(target_time(out), 460 if self.enhanced() else 74)
            self.assertLess(took, 1.0)
            self.assertGreaterEqual(elapsed_time(out), 1000)
            self.ponder_move_is_legal(out.strip().split("\n")[-1], AFTER_E4)

    def test_stop_while_pondering_answers_at_once(self):
        with self.uci() as eng:
            eng.send("go ponder wtime 100000 btime 100000")
            time.sleep(0.5)
            start = time.monotonic()
            eng.send("stop")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertLess(time.monotonic() - start, 0.5)
            self.assertEqual(count_bestmoves(out), 1)
            self.no_more_output(eng)

    def test_a_finished_ponder_search_waits_for_the_hit(self):
        with self.uci() as eng:
            eng.send("go ponder depth 3 wtime 100000 btime 100000")
            eng.read_until(lambda l: l.startswith("info string targettime") or l.startswith("info depth 3 "), timeout=10)
            time.sleep(0.5)
            self.assertNotIn("bestmove", eng.pending())
            eng.send("ponderhit")
            out = eng.read_until(lambda l: l.startswith("bestmove"), timeout=5)
            self.assertEqual(count_bestmoves(out), 1)
            # ponderhit with no ponder search running changes nothing
            eng.send("ponderhit")
            self.no_more_output(eng)


class PonderEnhanced(Ponder):
    SEARCH = "Enhanced"


class SetOption(Peer):
    def hash_entries(self, eng):
        out = eng.go("go depth 1")
        return int(re.search(r"^info string hash entries (\d+) ", out, re.M).group(1))

    def test_hash_sizes_and_fallbacks(self):
        with UciEngine() as eng:
            default = self.hash_entries(eng)
            cases = [("setoption name Hash value 64", 2), ("setoption name hash value 128", 4),
                     ("setoption name Hash value 0", 1), ("setoption name Hash value 5000", 1),
                     ("setoption name Hash value 16", 0.5), ("setoption name Hash", 1),
                     ("setoption name Hashing value 64", 1),   # no such option: the size stays
                     ("SETOPTION NAME HASH value 16", 0.5),
                     ("setoption name Hash VALUE 16", 1),
                     ("setoption name Hash value 99999999999999999999", 1)]
            for line, factor in cases:
                eng.send(line)
                self.assertEqual(self.hash_entries(eng), int(default * factor), line)

    def test_output_delay(self):
        with UciEngine() as eng:
            out = eng.go("go movetime 300")
            self.assertNotIn("info currmove", out)        # 2000 ms by default
            eng.send("setoption name Output Delay value 0")
            out = eng.go("go movetime 300")
            self.assertIn("info currmove", out)
            eng.send("setoption name Output Delay value 1000001")   # out of range: back to 2000
            out = eng.go("go movetime 300")
            self.assertNotIn("info currmove", out)
            eng.send("setoption name output delay")                 # no value: 0
            out = eng.go("go movetime 300")
            self.assertIn("info currmove", out)

    def test_a_name_no_option_has_is_answered_once(self):
        # One info string for each, the options in force untouched, the
        # engine usable; a tuning constant's name is an option only in a
        # tuning build, where a longer name that begins with it is none.
        with UciEngine() as eng:
            eng.send("spsa")
            eng.send("isready")
            tuning = not eng.read_until("readyok\n").startswith("info string no tunable constants")
            default = self.hash_entries(eng)
            cases = [("setoption name Threads value 4", ""), ("setoption name Hash2 value 64", "Hash2"),
                     ("setoption name Hashing value 64", "Hashing"), ("setoption name Foo Bar value 3", "Foo Bar"),
                     ("setoption name ASPIRATION_WINDOW value 30", "" if tuning else "ASPIRATION_WINDOW"),
                     ("setoption name SCORE_DROP_PERCENTS value 50", "SCORE_DROP_PERCENTS"),
                     ("setoption", "")]
            for line, name in cases:
                eng.send(line)
                eng.send("isready")
                answer = "info string No such option: %s\n" % name if name else ""
                self.assertEqual(eng.read_until("readyok\n"), answer + "readyok\n", line)
            self.assertEqual(self.hash_entries(eng), default)

    def test_a_command_line_with_no_such_option_fails(self):
        # A script (a tuner's run on a build without its constants) sees it.
        proc = subprocess.run(engine_command() + ["setoption name Hash2 value 64", "go depth 1"], timeout=60,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout.decode(), "info string No such option: Hash2\n")

    def test_spsa_lists_the_tuning_constants_or_says_there_are_none(self):
        def spsa(eng):
            eng.send("spsa")
            eng.send("isready")
            return eng.read_until("readyok\n").splitlines()[:-1]
        with UciEngine() as eng:
            lines = spsa(eng)
            if lines == ["info string no tunable constants: this build is not a tuning build (MOORVANTLE_TUNE)"]:
                return
            # A tuning build: OpenBench's SPSA lines, each constant a spin option that setoption moves in range only.
            table = {}
            for line in lines:
                m = re.fullmatch(r"([A-Z][A-Z0-9_]*), int, (-?\d+), (-?\d+), (-?\d+), ([0-9.e+-]+), ([0-9.e+-]+)", line)
                self.assertIsNotNone(m, line)
                value, lo, hi = (int(x) for x in m.group(2, 3, 4))
                self.assertTrue(lo <= value <= hi and float(m.group(5)) > 0 and float(m.group(6)) > 0, line)
                self.assertIn("option name %s type spin default %d min %d max %d\n" % (m.group(1), value, lo, hi),
                              eng.id_block)
                table[m.group(1)] = (value, lo, hi)
            name, (value, lo, hi) = next(iter(table.items()))
            moved = hi if value != hi else lo
            for line, expected in [("setoption name %s value %d" % (name, moved), moved),
                                   ("setoption name %s value %d" % (name, hi + 1), value),
                                   ("setoption name %s value %d" % (name.lower(), moved), moved)]:
                eng.send(line)
                self.assertIn("%s, int, %d," % (name, expected), "\n".join(spsa(eng)), line)

    def test_memory_that_cannot_be_had(self):
        # under an address-space limit a table of 2048 or 4096 MiB cannot be had
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))
        try:
            proc = subprocess.run(engine_command(), preexec_fn=limit, timeout=60,
                                  input=b"uci\nsetoption name Hash value 2048\nsetoption name Hash value 4096\n"
                                        b"go depth 3\nquit\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except subprocess.TimeoutExpired:
            self.fail("engine hung under an address-space limit")
        out = proc.stdout.decode()
        if "uciok" not in out:   # a sanitizer build cannot run under such a limit at all
            self.skipTest("engine cannot start under an address-space limit")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        self.assertIn("info string could not allocate 2048 MiB for the hash table, keeping 32 MiB\n", out)
        self.assertIn("info string could not allocate 4096 MiB for the hash table, keeping 32 MiB\n", out)
        self.assertIn("\nbestmove ", out)


if __name__ == "__main__":
    unittest.main()
