"""bench/strength_calibration.py as a user's clone runs it, with a stand-in
for its --match that records every match asked of it and reports a result:
the matches its defaults play (the anchors, the top, the chain, the slower
clock) and the table it prints from them, ratings carried along the chain."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from engine import engine_command, native_engine

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "bench", "strength_calibration.py")

# Appends its arguments (ENGINE_A ENGINE_B GAMES TC CONCURRENCY) as one line
# beside itself; a level against itself one step up loses by 200, any other
# match wins by 10.
FAKE_MATCH = r'''#!/usr/bin/env python3
import sys
with open(sys.argv[0] + ".log", "a") as f:
    f.write("\t".join(sys.argv[1:]) + "\n")
chain = "stockfish" not in sys.argv[2]
print("Elo: %s +/- %s, nElo: 0 +/- 0" % (("-200.00", "50.00") if chain else ("10.00", "60.00")))
print("Games: %s, Wins: 30, Losses: 20, Draws: %d, Points: 1 (50 %%)" % (sys.argv[3], int(sys.argv[3]) - 50))
'''


@unittest.skipUnless(native_engine(), "the script starts the engine itself")
class Calibration(unittest.TestCase):
    def test_defaults_play_every_row_and_carry_the_chain(self):
        engine = engine_command()[0]
        top = int(re.search(r"UCI_Elo type spin default \d+ min \d+ max (\d+)",
                            subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True,
                                           timeout=30).stdout).group(1))
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "match")
            with open(fake, "w") as f:
                f.write(FAKE_MATCH)
            os.chmod(fake, 0o755)
            out = subprocess.run([sys.executable, SCRIPT, "--engine", engine, "--match", fake, "--concurrency", "2",
                                  "--stockfish", "stockfish"], capture_output=True, text=True, timeout=60,
                                 env=dict(os.environ, MATCH_OUT=folder))
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(fake + ".log") as f:
                played = [line.rstrip("\n").split("\t") for line in f]

        level = lambda words: int(re.search(r"UCI_Elo=(\d+)", words).group(1))
        asked = sorted((level(a), level(b), "stockfish" in b, games, tc) for a, b, games, tc, _ in played)
        expected = sorted([(elo, elo, True, "100", "10+0.1") for elo in (1400, 1600, 1800, 2000, 2200)]
                          + [(top, top, True, "100", "10+0.1")]
                          + [(low, low + 200, False, "200", "10+0.1") for low in (800, 1000, 1200)]
                          + [(elo, elo, True, "60", "60+0.6") for elo in (1600, 2200)])
        self.assertEqual(asked, expected)
        # the light levels (up to 1400) play more games at once than the others
        concurrency = {(level(a), "stockfish" in b, tc): int(n) for a, b, _, tc, n in played}
        self.assertEqual(concurrency[(1800, True, "10+0.1")], 2)
        self.assertGreater(concurrency[(1400, True, "10+0.1")], 2)

        rows = re.findall(r"^\| (.+?) \| (.+?) \| (\S+) \| (\d+) \| (\d+/\d+/\d+) \| (\S+) ± (\S+) \| (\d+) ± (\d+) \|$",
                          out.stdout, re.M)
        table = {(row[0], row[2]): row for row in rows}
        self.assertEqual(len(rows), len(expected))
        self.assertEqual(table[("1400", "10+0.1")][3:], ("100", "30/20/50", "+10.0", "60.0", "1410", "60"))
        self.assertEqual(table[("%d (full strength)" % top, "10+0.1")][7], str(top + 10))
        # 1200 is 200 below 1400's 1410, its error the two matches' in quadrature
        self.assertEqual(table[("1200", "10+0.1")][7:], ("1210", "78"))
        self.assertEqual(table[("800", "10+0.1")][7:], ("810", "105"))
        self.assertEqual(table[("2200", "60+0.6")][3:5], ("60", "30/20/10"))


if __name__ == "__main__":
    unittest.main()
