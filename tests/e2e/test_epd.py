"""The console's "epd" runner on small files: a pass, a fail, a parse error,
a missing name, the default time, and a file that cannot be opened."""

import re
import unittest
import warnings

from engine import Engine, data_path

RESULT = re.compile(r"^(OK|--) / (\d+\.\d\d)s$", re.M)
HEADER = re.compile(r"^(\d+): (.*?)\t", re.M)
SUMMARY = re.compile(r"^Tests completed\. (\d+)/(\d+) tests passed in (\d+\.\d\d)s\.$", re.M)


def run_epd(args, timeout=60):
    with Engine() as eng:
        eng.send("epd " + args)    # standard input stays open: a closed one would stop each search
        out = eng.read_until(lambda l: l.startswith("Tests completed.") or l.startswith("Couldn't open")
                             or l.startswith("epd "), timeout)
        eng.close()
    return out


class Epd(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_pass_fail_parse_error_and_missing_name(self):
        out = run_epd(data_path("epd_small.epd") + " 1")
        headers = HEADER.findall(out)
        self.assertEqual(headers, [("1", "back rank mate"), ("2", "a move the engine does not play"),
                                   ("3", "unreadable best move"), ("4", "")])
        self.assertIn("\n4: \t", out)   # no id: an empty name
        self.assertIn("3: unreadable best move\tparse error: couldn't read best move\n", out)
        results = RESULT.findall(out)
        self.assertEqual([r[0] for r in results], ["OK", "--", "OK"])
        self.assertEqual(len(re.findall(r"^bestmove ", out, re.M)), 3)
        self.assertEqual(len(re.findall(r"^info string targettime 1000 ", out, re.M)), 3)
        passed, tests, total = SUMMARY.search(out).groups()
        self.assertEqual((passed, tests), ("2", "4"))
        times = sum(float(r[1]) for r in results)
        self.assertAlmostEqual(times, float(total), delta=0.011 * len(results) + 0.001)
        # each position is shown in the console form before its test
        self.assertIn("fen: 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 ", out)

    def test_a_script_whose_input_ends_still_runs_every_search_to_its_time(self):
        out, code = Engine.run("epd %s 1\n" % data_path("epd_small.epd"))
        self.assertEqual(code, 0)
        self.assertEqual(SUMMARY.search(out).groups()[:2], ("2", "4"))
        spent = [int(t) for t in re.findall(r"^info string targettime 1000 elapsedtime (\d+)$", out, re.M)]
        self.assertEqual(len(spent), 3)
        # The mates end early; the quiet test used its time instead of stopping
        # at the first look at the ended input.
        self.assertGreaterEqual(max(spent), 500, out[-300:])

    def test_first_of_several_best_moves_empty_line_and_default_time(self):
        out = run_epd(data_path("epd_edge.epd"))
        self.assertEqual(HEADER.findall(out), [("1", "two best moves"), ("2", ""), ("3", "")])
        self.assertIn("2: \tparse error: couldn't read best move\n", out)
        self.assertEqual([r[0] for r in RESULT.findall(out)], ["OK", "OK"])
        self.assertEqual(len(re.findall(r"^info string targettime 5000 ", out, re.M)), 2)
        self.assertEqual(SUMMARY.search(out).groups()[:2], ("2", "3"))

    def test_file_that_cannot_be_opened(self):
        out = run_epd("no-such-file.epd 1")
        self.assertTrue(out.endswith("Couldn't open epd test file no-such-file.epd: No such file or directory\n"), out)

    def test_missing_file_name(self):
        with Engine() as eng:
            self.assertEqual(eng.command("epd"), ["epd needs a file name and optionally the seconds per test"])
            self.assertEqual(eng.command("epd " + "x" * 300), ["epd file name longer than 255 characters"])


if __name__ == "__main__":
    unittest.main()
