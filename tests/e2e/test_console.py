"""The debugging console, driven through its standard input: the banner and
prompt, the exact output of print, showfen, moves, eval, perft, divide and
perftsuite, typed moves, and input that must leave the engine usable."""

import errno
import os
import re
import tempfile
import unittest

from engine import Engine, PROMPT, data_path

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
START_MOVES = ("b1a3 b1c3 g1f3 g1h3 a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 "
               "e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 ")
EMPTY_STATS = ("info string hash entries 262144 filled: 0 (0.00%) evictions: 0 hits: 0 (0.00%) "
               "misses: 0 (0.00%) alpha: 0 beta: 0 exact: 0")
STATS = re.compile(r"^info string hash entries 262144 filled: \d+ \(\d+\.\d\d%\) evictions: \d+ "
                   r"hits: \d+ \(\d+\.\d\d%\) misses: \d+ \(\d+\.\d\d%\) alpha: \d+ beta: \d+ exact: \d+$")
WARNING = re.compile(r"^position\.cpp:\d+: warning: (.*) `false'$")
SUITE_TIMEOUT = 300


def warning_text(line):
    match = WARNING.match(line)
    return match.group(1) if match else None


class Banner(unittest.TestCase):
    def test_banner_lines_and_prompt(self):
        with Engine() as eng:
            lines = eng.banner.split("\n")
            self.assertEqual(len(lines), 5, eng.banner)
            self.assertRegex(lines[0], r"^Moorvantle \S+, by \S.*$")
            self.assertRegex(lines[1], r"^Compiled [A-Z][a-z]{2} +\d{1,2} \d{4} \d\d:\d\d:\d\d, using:$")
            self.assertTrue(lines[2].strip())
            self.assertEqual(lines[3], "")
            self.assertEqual(lines[4], PROMPT)

    def test_end_of_input_exits_zero_right_after_the_prompt(self):
        out, code = Engine.run("")
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith("\n" + PROMPT), repr(out[-40:]))
        out, code = Engine.run("showfen\n")
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(START_FEN + "\n" + PROMPT), repr(out[-120:]))
        # A last line without its newline is still a command.
        out, code = Engine.run("showfen")
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(START_FEN + "\n" + PROMPT), repr(out[-120:]))

    def test_quit_ends_at_once_with_status_zero(self):
        for word in ("quit", "QUIT", "quitting now"):
            out, code = Engine.run(word + "\nshowfen\n")
            self.assertEqual(code, 0, word)
            self.assertTrue(out.endswith(PROMPT), word)
            self.assertNotIn(START_FEN, out, word)


class Commands(unittest.TestCase):
    def setUp(self):
        self.eng = Engine()

    def tearDown(self):
        self.assertEqual(self.eng.close(), 0)

    def fen(self):
        return self.eng.command("showfen")

    def test_print_start_position(self):
        lines = self.eng.command("print")
        self.assertEqual(lines[0], "fen: " + START_FEN)
        self.assertRegex(lines[1], r"^hash: [1-9a-f][0-9a-f]*$")
        self.assertEqual(lines[2:], [
            "r n b q k b n r ",
            "p p p p p p p p ",
            ". . . . . . . . ",
            ". . . . . . . . ",
            ". . . . . . . . ",
            ". . . . . . . . ",
            "P P P P P P P P ",
            "R N B Q K B N R ",
            "",   # no captures, promotions or checks
        ])

    def test_print_matches_its_word_by_its_first_letters_in_any_case(self):
        expected = self.eng.command("print")
        for line in ("PRINT", "Print", "printer", "  print me", "\tprint"):
            self.assertEqual(self.eng.command(line), expected, line)

    def test_print_lists_the_quiescence_moves(self):
        self.assertEqual(self.eng.command("setboard 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"), [])
        lines = self.eng.command("print")
        self.assertEqual(lines[0], "fen: 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1")
        self.assertEqual(lines[3], ". P . . . . . . ")
        self.assertEqual(lines[-1], "b8=Q+ ")
        # The key follows the position.
        hash_before = lines[1]
        self.eng.command("e1e2")
        self.assertNotEqual(self.eng.command("print")[1], hash_before)

    def test_showfen_after_typed_moves(self):
        self.assertEqual(self.eng.command("   e2e4"), [])
        self.assertEqual(self.fen(), ["rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"])
        self.assertEqual(self.eng.command("E7E5"), [])
        self.assertEqual(self.fen(), ["rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"])
        self.assertEqual(self.eng.command("showfen and more"),
                         ["rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"])

    def test_chess960_fens_in_both_forms(self):
        # X-FEN (KQkq, a file letter for an inner rook) and Shredder-FEN are
        # written back as read; castling is typed as the king's step, and
        # "moves" lists it so, after the other moves.
        for fen in ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1",
                    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
                    "1rr1k3/8/8/8/8/8/8/1RR1K3 w Cb - 0 1"):
            self.assertEqual(self.eng.command("setboard " + fen), [])
            self.assertEqual(self.fen(), [fen])
        self.assertEqual(self.eng.command("setboard rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1"), [])
        moves = self.eng.command("moves")
        self.assertTrue(moves[1].endswith(" b1g1 b1c1 24 legal moves:"), moves)
        self.assertEqual(self.eng.command("b1g1"), [])
        self.assertEqual(self.fen(), ["rk5r/8/8/8/8/8/8/R4RK1 b ha - 1 1"])

    def test_lines_that_are_no_command_and_no_legal_move(self):
        for line in ("", "   ", "\t", "e2e5", "e7e5", "hello", "i2i4", "(none)", "\x01\x02\x7f", "ü"):
            self.assertEqual(self.eng.command(line), ["unrecognized command"], repr(line))
        self.assertEqual(self.fen(), [START_FEN])

    def test_promotion_needs_its_letter(self):
        self.eng.command("setboard 2k5/4P3/8/8/8/8/8/K7 w - - 0 1")
        self.assertEqual(self.eng.command("e7e8"), ["unrecognized command"])
        self.assertEqual(self.eng.command("e7e8k"), ["unrecognized command"])
        self.assertEqual(self.eng.command("e7e8q"), [])
        self.assertEqual(self.fen(), ["2k1Q3/8/8/8/8/8/8/K7 b - - 0 1"])

    def test_undo_is_not_implemented(self):
        self.eng.command("e2e4")
        self.assertEqual(self.eng.command("undo"), ["not implemented"])
        self.assertEqual(self.fen(), ["rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"])

    def test_moves_lists_pseudo_legal_and_legal_moves(self):
        expected = ["20 pseduo-legal moves:", START_MOVES + "20 legal moves:", START_MOVES]
        self.assertEqual(self.eng.command("moves"), expected)
        self.assertEqual(self.eng.command("MOVES whatever"), expected)
        # A pinned knight: its moves are pseudo-legal only.
        self.eng.command("setboard 4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1")
        self.assertEqual(self.eng.command("moves"), [
            "10 pseduo-legal moves:",
            "e1d1 e1f1 e1d2 e1f2 e2c1 e2g1 e2c3 e2g3 e2d4 e2f4 4 legal moves:",
            "e1d1 e1f1 e1d2 e1f2 "])
        # Checkmate: no legal move at all.
        self.eng.command("setboard 4k2R/8/4K3/8/8/8/8/8 b - - 0 1")
        self.assertEqual(self.eng.command("moves"),
                         ["5 pseduo-legal moves:", "e8d7 e8e7 e8f7 e8d8 e8f8 0 legal moves:"])

    def test_eval(self):
        self.assertEqual(self.eng.command("eval"),
                         ["evaluation: 0", "material: (24000,24000)", "piece square: (-85,-85)"])
        self.eng.command("e2e4")
        self.assertEqual(self.eng.command("EVAL now"),
                         ["evaluation: -40", "material: (24000,24000)", "piece square: (-45,-85)"])

    def test_perft_output(self):
        lines = self.eng.command("perft 0")
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^1 nodes, 0 transpositions, elapsed time \d+ ms$")
        self.assertEqual(lines[1], EMPTY_STATS)
        lines = self.eng.command("perft 3")
        self.assertRegex(lines[0], r"^8902 nodes, 0 transpositions, elapsed time \d+ ms$")
        self.assertRegex(lines[1], STATS)
        lines = self.eng.command("perft     4")
        match = re.match(r"^197281 nodes, (\d+) transpositions, elapsed time \d+ ms$", lines[0])
        self.assertTrue(match, lines[0])
        self.assertGreater(int(match.group(1)), 0)
        self.assertRegex(lines[1], STATS)
        self.eng.command("setboard " + KIWIPETE)
        self.assertRegex(self.eng.command("perft 3")[0], r"^97862 nodes, \d+ transpositions, elapsed time \d+ ms$")
        self.assertEqual(self.fen(), [KIWIPETE])

    def test_divide_output(self):
        lines = self.eng.command("divide 1")
        self.assertEqual(len(lines), 22, lines)
        self.assertEqual(lines[:20], ["%s:        1        0" % move for move in START_MOVES.split()])
        self.assertRegex(lines[20], r"^20 moves, 20 nodes, 0 transpositions, elapsed time \d+ ms$")
        self.assertRegex(lines[21], STATS)
        lines = self.eng.command("divide 3")
        self.assertEqual(lines[0], "b1a3:      400        0")
        self.assertRegex(lines[20], r"^20 moves, 8902 nodes, 0 transpositions, elapsed time \d+ ms$")
        self.assertEqual(sum(int(line.split()[1]) for line in lines[:20]), 8902)

    def test_perftsuite_runs_the_data_file(self):
        path = data_path("perftsuite.epd")
        with open(path) as suite:
            fens = [line.split(";")[0] for line in suite if line.strip()]
        self.eng.command("setboard " + KIWIPETE)
        lines = self.eng.command("perftsuite " + path, timeout=SUITE_TIMEOUT)
        tests = [line for line in lines if line.startswith("Test ")]
        self.assertEqual(tests, ["Test %d: %s" % (i + 1, fen) for i, fen in enumerate(fens)])
        depths = [line for line in lines if line.startswith("\t")]
        self.assertGreater(len(depths), len(fens))
        for line in depths:
            self.assertRegex(line, r"^\tDepth \d+: [ \d]{15} -- SUCCESS / \d+\.\d\ds$")
            self.assertRegex(line, r": +\d+ --")
        self.assertRegex(lines[-1], r"^Tests completed. %d/%d tests passed in \d+\.\d\ds\.$" % (len(fens), len(fens)))
        self.assertEqual(len(lines), len(fens) + len(depths) + 1)
        self.assertEqual(self.fen(), [KIWIPETE])   # the suite has a position of its own

    def run_suite(self, text, command="perftsuite "):
        """The console's lines for a perft suite file holding text."""
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "suite.epd")
            with open(path, "w") as suite:
                suite.write(text)
            return self.eng.command(command + path)

    def test_perftsuite_skips_depths_below_1_and_above_64(self):
        lines = self.run_suite(START_FEN + " ;D-1 5 ;D0 1 ;D99 1 ;D1 20\n")
        self.assertEqual(lines[1:4], ["\tskipped entry: depth -1 is below 1",
                                      "\tskipped entry: depth 0 is below 1",
                                      "\tskipped entry: depth 99 is above 64"])
        self.assertRegex(lines[4], r"^\tDepth 1:              20 -- SUCCESS / \d+\.\d\ds$")
        self.assertRegex(lines[5], r"^Tests completed. 0/1 tests passed in \d+\.\d\ds\.$")
        self.assertEqual(len(lines), 6)

    def test_perftsuite_failures_and_missing_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "suite.epd")
            with open(path, "w") as suite:
                suite.write(START_FEN + " ;D1 20 ;D2 401 ;D3 8902\n")
            lines = self.eng.command("perftsuite   " + path)
            self.assertEqual(lines[0], "Test 1: " + START_FEN + " ")
            self.assertRegex(lines[1], r"^\tDepth 1:              20 -- SUCCESS / \d+\.\d\ds$")
            self.assertRegex(lines[2], r"^\tDepth 2:             400 expected             401 -- FAIL / \d+\.\d\ds$")
            self.assertRegex(lines[3], r"^\tDepth 3:            8902 -- SUCCESS / \d+\.\d\ds$")
            self.assertRegex(lines[4], r"^Tests completed. 0/1 tests passed in \d+\.\d\ds\.$")
            missing = os.path.join(tmp, "missing.epd")
            self.assertEqual(self.eng.command("perftsuite " + missing),
                             ["Couldn't open perft test file %s: No such file or directory" % missing])
            # A directory is no suite.
            self.assertEqual(self.eng.command("perftsuite " + tmp),
                             ["Couldn't open perft test file %s: %s" % (tmp, os.strerror(errno.EISDIR))])
            self.assertEqual(self.eng.command("epd " + tmp),
                             ["Couldn't open epd test file %s: %s" % (tmp, os.strerror(errno.EISDIR))])
        self.assertEqual(self.eng.command("perftsuite"),
                         ["Couldn't open perft test file : No such file or directory"])
        self.assertEqual(self.fen(), [START_FEN])


class BadInput(unittest.TestCase):
    """Input that must neither crash nor hang the engine, nor change the position."""

    def setUp(self):
        self.eng = Engine()

    def tearDown(self):
        self.assertEqual(self.eng.command("showfen"), [self.expected_fen])
        self.assertEqual(self.eng.close(), 0)

    expected_fen = START_FEN

    def test_perft_and_divide_depths(self):
        for command in ("perft", "divide"):
            refusal = ["%s needs a depth of at most 64" % command]
            for args in ("", " ", " abc", " 65", " 2147483648", " 99999999999999999999999", " 1000000"):
                self.assertEqual(self.eng.command(command + args), refusal, command + args)
        lines = self.eng.command("perft -5")
        self.assertRegex(lines[0], r"^1 nodes, 0 transpositions, elapsed time \d+ ms$")
        lines = self.eng.command("perft -99999999999999999999")
        self.assertRegex(lines[0], r"^1 nodes, 0 transpositions, elapsed time \d+ ms$")
        for depth in ("-1", "-2147483648", "-99999999999"):
            lines = self.eng.command("divide " + depth)
            self.assertEqual(lines[:20], ["%s:        1        0" % move for move in START_MOVES.split()], depth)
        lines = self.eng.command("perft 2x")
        self.assertRegex(lines[0], r"^400 nodes")

    def test_setboard_refuses_unplayable_positions_and_keeps_the_old_one(self):
        self.eng.command("setboard " + KIWIPETE)
        refusals = [
            ("rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid FEN string"),
            ("4k4/8/8/8/8/8/8/4K3 w - - 0 1", "Invalid FEN string"),
            ("rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid FEN string"),
            ("4k3/8/8/8/8/8/8/4K3/8/8/8 w - - 0 1", "Invalid FEN string"),
            ("nnnnnnnn/nnnnnnnn/n7/8/8/8/8/K6k w - - 0 1", "Invalid FEN string"),
            ("rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Illegal character in FEN string"),
            ("4k3/8/8/8/8/8/8/4K3 x - - 0 1", "Illegal side to move in FEN string"),
            ("", "Illegal position: White must have exactly one king"),
            ("8/8/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: Black must have exactly one king"),
            ("4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "Illegal position: White must have exactly one king"),
            ("P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: pawn on the first or last rank"),
            ("4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "Illegal position: pawn on the first or last rank"),
            ("4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1", "Illegal position: the side not to move is in check"),
        ]
        for fen, message in refusals:
            lines = self.eng.command("setboard " + fen)
            self.assertEqual(len(lines), 1, (fen, lines))
            self.assertEqual(warning_text(lines[0]), message, (fen, lines))
            self.assertEqual(self.fen(), [KIWIPETE], fen)
        lines = self.eng.command("setboard")
        self.assertEqual([warning_text(line) for line in lines], ["Illegal position: White must have exactly one king"])
        # Text after a complete FEN is ignored.
        self.assertEqual(self.eng.command("setboard 4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra words"), [])
        self.assertEqual(self.fen(), ["4k3/8/8/8/8/8/8/4K3 w - - 0 1"])
        self.eng.command("setboard " + KIWIPETE)
        # The engine still counts from the old position.
        self.assertRegex(self.eng.command("perft 2")[0], r"^2039 nodes")
        self.eng.command("setboard " + START_FEN)

    def fen(self):
        return self.eng.command("showfen")

    def test_overlong_lines_are_refused_whole(self):
        refused = ["line too long: a console command has at most 4095 characters"]
        # No tail of a long line is ever run as a command of its own.
        for line in ("x" * 4095 + "e2e4", "x" * 5000, "setboard " + "8/" * 2500, "perft " + "9" * 4995):
            self.assertEqual(self.eng.command(line), refused)
        # The longest line that fits is still a command.
        self.assertEqual(self.eng.command("showfen" + " " * 4088), [START_FEN])
        self.assertEqual(self.eng.command("x" * 4095), ["unrecognized command"])
        self.assertEqual(self.eng.command("perftsuite " + "a" * 4000)[0][:36], "Couldn't open perft test file aaaaaa")
        self.assertEqual(self.eng.command("print")[0], "fen: " + START_FEN)

    def test_odd_bytes(self):
        self.assertEqual(self.eng.command("showfen\x00garbage"), [START_FEN])
        lines = self.eng.command("setboard \xff\xfe")
        self.assertEqual([warning_text(line) for line in lines], ["Illegal character in FEN string"])
        self.assertEqual(self.eng.command("\r"), ["unrecognized command"])
        self.assertEqual(self.eng.command("showfen\r"), [START_FEN])


class Uci(unittest.TestCase):
    def test_uci_leaves_the_console_for_good(self):
        for word in ("uci", "UCIok"):
            out, code = Engine.run(word + "\nshowfen\nquit\n")
            self.assertEqual(code, 0, word)
            after = out.split(PROMPT)[-1]
            self.assertEqual(out.count(PROMPT), 1, out)
            self.assertNotIn(START_FEN, after)


if __name__ == "__main__":
    unittest.main()
