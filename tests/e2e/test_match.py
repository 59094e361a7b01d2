"""bench/match.py and bench/spsa.py as a user's clone runs them: fastchess
from $FASTCHESS or PATH, the repository's balanced book unless $OPENINGS
names another, the engines' settings passed whole; checked against a stand-in
for fastchess that records its arguments and reports a result."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MATCH = os.path.join(REPO, "bench", "match.py")
SPSA = os.path.join(REPO, "bench", "spsa.py")
BOOK = os.path.join(REPO, "bench", "openbench", "moorvantle-balanced.epd")

# Writes its arguments, one a line, beside itself, then a result as fastchess prints it.
FAKE_FASTCHESS = r'''#!/usr/bin/env python3
import sys
with open(sys.argv[0] + ".args", "w") as f:
    f.write("\n".join(sys.argv[1:]) + "\n")
print("Finished game 1 (a_A vs b_B): 1-0 {White mates}")
print("Elo: 191.85 +/- 200.00, nElo: 191.85 +/- 200.00")
print("Games: 2, Wins: 1, Losses: 0, Draws: 1, Points: 1.5 (75.00 %)")
'''


class Match(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.dir.name, "bin")
        os.mkdir(self.bin)
        self.fake = os.path.join(self.bin, "fastchess")
        with open(self.fake, "w") as f:
            f.write(FAKE_FASTCHESS)
        os.chmod(self.fake, 0o755)

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self, args, path=None, **env):
        environment = {k: v for k, v in os.environ.items() if k not in ("FASTCHESS", "OPENINGS", "MATCH_SEED")}
        environment.update(PATH=path if path is not None else self.bin + os.pathsep + "/usr/bin:/bin",
                           MATCH_OUT=self.dir.name, **env)
        return subprocess.run([sys.executable, *args], capture_output=True, text=True, env=environment, timeout=60)

    def arguments(self, fake=None):
        with open((fake or self.fake) + ".args") as f:
            return f.read().split("\n")[:-1]

    def test_fastchess_from_path_with_the_repository_book(self):
        result = self.run_script([MATCH, "eng/one 'option.Use NNUE=true' option.Hash=16", "two", "3", "1+0.01", "2",
                                  "--", "-sprt", "elo0=0"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Elo: 191.85 +/- 200.00", result.stdout)
        self.assertIn("Games: 2, Wins: 1, Losses: 0, Draws: 1", result.stdout)
        args = self.arguments()
        start = args.index("-engine")
        self.assertEqual(args[start:start + 10],
                         ["-engine", "cmd=eng/one", "name=one_A", "option.Use NNUE=true", "option.Hash=16",
                          "-engine", "cmd=two", "name=two_B", "-each", "tc=1+0.01"])
        for expected in (["-rounds", "2"], ["-concurrency", "2"], ["-srand", "1"],
                         ["-openings", "file=" + BOOK, "format=epd", "order=random"], ["-sprt", "elo0=0"]):
            at = args.index(expected[0])
            self.assertEqual(args[at:at + len(expected)], expected)

    def test_environment_names_fastchess_the_book_and_the_seed(self):
        other = os.path.join(self.dir.name, "fc")
        with open(other, "w") as f:
            f.write(FAKE_FASTCHESS)
        os.chmod(other, 0o755)
        book = os.path.join(self.dir.name, "book.epd")
        with open(book, "w") as f:
            f.write("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -\n")
        result = self.run_script([MATCH, "a", "b", "2"], FASTCHESS=other, OPENINGS=book, MATCH_SEED="7")
        self.assertEqual(result.returncode, 0, result.stderr)
        args = self.arguments(other)
        self.assertIn("file=" + book, args)
        self.assertEqual(args[args.index("-srand") + 1], "7")
        self.assertFalse(os.path.exists(self.fake + ".args"))   # the one on PATH was not used

    def test_missing_tools_and_bad_arguments_are_told(self):
        cases = [
            ([MATCH, "a", "b"], "", {}, "match: no fastchess: put it on PATH or name it in $FASTCHESS"),
            ([MATCH, "a", "b"], None, {"OPENINGS": "/nonexistent/book.epd"},
             "match: no opening book at /nonexistent/book.epd"),
            ([MATCH, "a", "b", "many"], None, {}, "match: GAMES and CONCURRENCY are whole numbers"),
            ([MATCH, "a"], None, {}, "bench/match.py ENGINE_A ENGINE_B"),
            ([MATCH, "a 'b", "c"], None, {}, "match: cannot read the engine"),
            ([SPSA, "--log", os.path.join(self.dir.name, "log.jsonl")], "", {},
             "no fastchess at 'fastchess': put it on PATH, or give --fastchess or $FASTCHESS"),
        ]
        for args, path, env, message in cases:
            result = self.run_script(args, path=path, **env)
            self.assertNotEqual(result.returncode, 0, args)
            self.assertIn(message, result.stderr, args)
        self.assertFalse(os.path.exists(self.fake + ".args"))


if __name__ == "__main__":
    unittest.main()
