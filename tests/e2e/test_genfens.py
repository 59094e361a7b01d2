"""genfens, as testing frameworks call it for openings: N lines
"info string genfens FEN" of playable positions, the same for the same seed
and book, from the initial position or from a book's positions."""

import os
import re
import subprocess
import tempfile
import unittest

from engine import Engine, engine_command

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

    def test_bad_requests(self):
        cases = [
            (("x",), "info string genfens needs: genfens N seed S book <None|file> (N from 1 to 10000000)"),
            (("5", "seed", "1"), "info string genfens needs: genfens N seed S book <None|file> (N from 1 to 10000000)"),
            (("5", "seed", "1", "book", "/nonexistent/book.epd"), "info string genfens cannot open /nonexistent/book.epd"),
        ]
        for args, message in cases:
            code, lines = genfens(*args)
            self.assertEqual(code, 0)
            self.assertEqual(lines, [message], args)


if __name__ == "__main__":
    unittest.main()
