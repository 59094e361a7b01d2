"""bench/spsa.py, the SPSA tuner: its reading of OpenBench's input lines, its
schedule's end points, and whole runs against a stand-in for fastchess whose
games the plus side always wins, so that every update and the resumption
from the log can be checked exactly."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "bench", "spsa.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import spsa  # noqa: E402

# Prints two finished games of one pair, both won by the engine named "plus".
FAKE_FASTCHESS = r'''#!/usr/bin/env python3
import sys
with open(sys.argv[0] + ".calls", "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\n")
print("Finished game 1 (plus vs minus): 1-0 {White mates}")
print("Finished game 2 (minus vs plus): 0-1 {Black mates}")
'''


def read(path):
    with open(path) as f:
        return f.read()


class Inputs(unittest.TestCase):
    def test_good_and_bad_lines(self):
        good = "A_DEPTH, int, 7, 3, 12, 1, 0.002\n\n# comment\nB_MARGIN,int,90,30,250,8,0.002\n"
        params = spsa.parse_inputs(good)
        self.assertEqual([(p["name"], p["value"], p["min"], p["max"], p["c_end"], p["r_end"]) for p in params],
                         [("A_DEPTH", 7, 3, 12, 1, 0.002), ("B_MARGIN", 90, 30, 250, 8, 0.002)])
        for bad in ["A, int, 7, 3, 12, 1", "A, bool, 7, 3, 12, 1, 0.002", "A, int, 13, 3, 12, 1, 0.002",
                    "A, int, 7, 3, 12, 0, 0.002", "A, int, 7, 3, 12, 1, -1", "A, int, x, 3, 12, 1, 0.002"]:
            with self.assertRaises(ValueError, msg=bad):
                spsa.parse_inputs(bad)

    def test_schedule_ends_at_c_end_and_r_end(self):
        p = dict(c_end=8.0, r_end=0.002)
        for n in (10, 1000, 50000):
            c_k, r_k = spsa.schedule(p, n - 1, n)
            self.assertAlmostEqual(c_k, 8.0, places=9)
            self.assertAlmostEqual(r_k, 0.002, places=12)
            c_0, _ = spsa.schedule(p, 0, n)
            self.assertGreater(c_0, c_k)

    def test_values_sent_are_rounded_into_range(self):
        p = dict(kind="int", min=3, max=12)
        self.assertEqual([spsa.engine_value(p, x) for x in (2.2, 3.4, 7.6, 12.9)], [3, 3, 8, 12])


class Run(unittest.TestCase):
    def run_spsa(self, *extra):
        cmd = [sys.executable, SCRIPT, "--fastchess", self.fake, "--engine", "/bin/true", "--inputs", self.inputs,
               "--log", self.log, "--concurrency", "1", "--iterations", "4", "--openings", "/dev/null"] + list(extra)
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.fake = os.path.join(self.dir.name, "fastchess")
        with open(self.fake, "w") as f:
            f.write(FAKE_FASTCHESS)
        os.chmod(self.fake, 0o755)
        self.inputs = os.path.join(self.dir.name, "inputs.txt")
        with open(self.inputs, "w") as f:
            f.write("A_DEPTH, int, 7, 3, 12, 1, 0.002\nB_MARGIN, int, 90, 30, 250, 8, 0.002\n")
        self.log = os.path.join(self.dir.name, "log.jsonl")

    def tearDown(self):
        self.dir.cleanup()

    def test_updates_follow_the_plus_side_and_a_run_resumes_from_its_log(self):
        self.run_spsa("--batch", "2")
        self.run_spsa()            # resumes at iteration 2, ends at 4
        out = self.run_spsa()      # nothing left to play
        records = [json.loads(line) for line in read(self.log).splitlines()]
        self.assertEqual([r["type"] for r in records], ["start"] + ["iteration"] * 4)
        its = records[1:]
        self.assertEqual([r["k"] for r in its], [0, 1, 2, 3])
        theta = {"A_DEPTH": 7.0, "B_MARGIN": 90.0}
        params = records[0]["params"]
        for r in its:
            self.assertEqual((r["w"], r["l"], r["d"]), (2, 0, 0))
            for p in params:
                name = p["name"]
                c_k, r_k = spsa.schedule(p, r["k"], 4)
                sign = 1 if r["plus"][name] > r["minus"][name] else -1
                self.assertEqual(r["plus"][name], spsa.engine_value(p, theta[name] + sign * c_k), name)
                theta[name] += r_k * c_k * 2 * sign
                self.assertAlmostEqual(r["theta"][name], theta[name], places=9)
        calls = read(self.fake + ".calls").splitlines()
        self.assertEqual(len(calls), 4)
        self.assertIn("option.A_DEPTH=", calls[0])
        self.assertIn("option.Use NNUE=true", calls[0])
        self.assertIn("iterations 4 of 4, games 8 (plus side W 8 L 0 D 0)", out)
        self.assertIn("A_DEPTH, int, ", out)

    def test_a_failing_match_leaves_theta_unchanged(self):
        with open(self.fake, "w") as f:
            f.write("#!/bin/sh\necho 'no games'\n")
        out = self.run_spsa()
        self.assertIn("iterations 0 of 4", out)
        self.assertEqual(len(read(self.log).splitlines()), 1)


if __name__ == "__main__":
    unittest.main()
