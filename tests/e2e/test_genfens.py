"""genfens, as testing frameworks call it for openings: N lines
"info string genfens FEN" of playable positions, the same for the same seed
and book, from the initial position or from a book's positions."""

import os
import re
import subprocess
import tempfile
import unittest

from engine import Engine, engine_command, native_engine

LINE = re.compile(r"^info string genfens ([pnbrqkPNBRQK1-8/]+ [wb] (K?Q?k?q?|-) (-|[a-h][36]) \d+ \d+)$")


def genfens(*args):
    result = subprocess.run([*engine_command(), "genfens", *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            timeout=300)
    return result.returncode, result.stdout.decode().strip().split("\n")


class Genfens(unittest.TestCase):
    def check_playable(self, fens):
        with Engine() as eng:
            for fen in fens:
                self.assertEqual(eng.command("setboard " + fen), [], fen)
                self.assertEqual(eng.command("showfen"), [fen])

    def test_from_the_initial_position_repeatable_for_a_seed(self):
        code, lines = genfens("20", "seed", "42", "book", "None")
        self.assertEqual(code, 0)
        self.assertEqual(len(lines), 20)
        fens = [LINE.match(line).group(1) for line in lines]
        self.assertEqual(len(set(fens)), 20)
        self.assertEqual(genfens("20", "seed", "42", "book", "None")[1], lines)
        self.assertNotEqual(genfens("20", "seed", "43", "book", "None")[1], lines)
        self.check_playable(fens)

    def test_from_a_book(self):
        book_fens = ["rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
                     "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"]
        with tempfile.TemporaryDirectory() as folder:
            book = os.path.join(folder, "book.epd")
            with open(book, "w") as f:
                f.write("\n".join(book_fens) + "\n\n")
            code, lines = genfens("6", "seed", "1", "book", book, "extra", "words")
        self.assertEqual(code, 0)
        self.assertEqual(len(lines), 6)
        fens = [LINE.match(line).group(1) for line in lines]
        self.check_playable(fens)
        # two or three plies after a book position of move 2
        self.assertTrue(all(fen.split()[-1] in ("3", "4") for fen in fens), fens)

    def test_chess960_starts(self):
        # Rights in Shredder-FEN (rook files); "frc" the same back rank for
        # both sides, "dfrc" one of each side's own; two or three plies played.
        shredder = re.compile(r"^info string genfens ([pnbrqkPNBRQK1-8/]+ [wb] ([A-H]{0,2}[a-h]{0,2}|-) "
                              r"(-|[a-h][36]) \d+ [12])$")
        for kind in ("frc", "dfrc"):
            code, lines = genfens("12", "seed", "7", "book", "None", kind)
            self.assertEqual(code, 0)
            self.assertEqual(genfens("12", "seed", "7", "book", "None", kind)[1], lines)
            fens = [shredder.match(line).group(1) for line in lines]
            self.check_playable(fens)
            rights = [fen.split()[2] for fen in fens]
            same = [r.upper() == r.upper()[:len(r) // 2] * 2 for r in rights if len(r) == 4]
            if kind == "frc":
                self.assertTrue(all(same), rights)
            else:
                self.assertFalse(all(same), rights)
            self.assertNotEqual(lines, genfens("12", "seed", "7", "book", "None")[1])

    def test_bad_requests(self):
        # Each a failed command: exit 1, so that a script sees it.
        usage = ("info string genfens needs: genfens N seed S book <None|file> (N from 1 to 10000000, "
                 "S from 0 to 18446744073709551615)")
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                (("x",), usage),
                (("5", "seed", "1"), usage),
                (("0", "seed", "1", "book", "None"), usage),
                (("5", "seed", "18446744073709551616", "book", "None"), usage),   # beyond 64 bits
                (("5", "seed", "1", "book", "/nonexistent/book.epd"),
                 "info string genfens cannot open /nonexistent/book.epd: No such file or directory"),
                (("5", "seed", "1", "book", folder),
                 "info string genfens book %s is not a regular file (a directory)" % folder),
            ]
            if native_engine():
                cases.append((("5", "seed", "1", "book", "/dev/zero"),
                              "info string genfens book /dev/zero is not a regular file (a device, pipe or socket)"))
            for args, message in cases:
                code, lines = genfens(*args)
                self.assertEqual(code, 1, args)
                self.assertEqual(lines, [message], args)

    def test_bad_book_lines_are_summed_up(self):
        good = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
        late = "8/8/4k3/8/8/4K3/4P3/8 w - - 0 50"
        with tempfile.TemporaryDirectory() as folder:
            garbage = os.path.join(folder, "garbage.epd")
            with open(garbage, "w") as f:
                f.write("".join("garbage line %d ~~~\n" % i for i in range(173)) + good + "\n")
            # A line too long for the reader: its tail (a playable position)
            # must not be read as a line of its own.
            long_line = os.path.join(folder, "long.epd")
            with open(long_line, "w") as f:
                f.write(good + "\n" + " " * 4095 + late + "\n")
            cases = [
                (garbage, "173 of 174 lines skipped (the first, line 1: Illegal character in FEN string)"),
                (long_line, "1 of 2 lines skipped (the first, line 2: longer than 4095 characters)"),
            ]
            for book, summary in cases:
                code, lines = genfens("4", "seed", "3", "book", book)
                self.assertEqual(code, 0, lines)
                self.assertEqual(lines[0], "info string genfens book %s: %s" % (book, summary))
                self.assertEqual(len(lines), 5, lines)
                fens = [LINE.match(line).group(1) for line in lines[1:]]
                self.assertTrue(all(fen.split()[-1] in ("3", "4") for fen in fens), fens)
            self.assertEqual(genfens("4", "seed", "3", "book", os.path.join(folder, "none.epd"))[0], 1)


if __name__ == "__main__":
    unittest.main()
