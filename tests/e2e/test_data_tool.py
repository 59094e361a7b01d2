"""The data tool (moorvantle-data) through its real binary, on a small file of
the engine's own self-play: the check finds a truncated and a corrupted file
and says where, the figures add up, merge drops duplicates, shuffle repeats
for a seed, split keeps games whole, and nothing is written over an input."""

import os
import re
import shlex
import subprocess
import tempfile
import unittest

from engine import Engine, FolderFiles

RECORD = 32


def tool_command():
    command = os.environ.get("MOORVANTLE_DATA")
    if not command:
        raise unittest.SkipTest("set MOORVANTLE_DATA to the data tool's binary or command")
    return [command] if os.path.exists(command) else shlex.split(command)


def run_tool(*args):
    done = subprocess.run(tool_command() + list(args), capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def game_starts(data):
    """Indexes of the records that start a game: the ply does not rise or the result changes."""
    starts, last = [], None
    for i in range(0, len(data), RECORD):
        ply = int.from_bytes(data[i + 28:i + 30], "little")
        result = data[i + 26]
        if last is None or ply <= last[0] or result != last[1]:
            starts.append(i // RECORD)
        last = (ply, result)
    return starts


class DataTool(FolderFiles, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tool_command()
        cls.dir = tempfile.TemporaryDirectory()
        cls.data = os.path.join(cls.dir.name, "games.bin")
        with Engine() as eng:
            eng.send("datagen positions 1500 nodes 200 threads 1 random 8 seed 7 out " + cls.data)
            eng.read_until(lambda line: line.startswith("info string datagen done"), timeout=300)
        cls.bytes = read_bytes(cls.data)
        cls.records = len(cls.bytes) // RECORD

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_check_says_where_a_file_is_damaged(self):
        n = self.records
        corrupt = bytearray(self.bytes)
        corrupt[5 * RECORD + 26] = 9             # record 5: a result that does not exist
        corrupt[9 * RECORD:9 * RECORD + 8] = b"\xff" * 8   # record 9: 64 pieces
        cases = [
            (self.data, 0, "%s: %d records, ok" % (self.data, n)),
            (self.write("cut.bin", self.bytes[:-11]), 1,
             "%s: %d records, truncated: 21 bytes of a cut-off record at byte %d"
             % (self.path("cut.bin"), n - 1, (n - 1) * RECORD)),
            (self.write("bad.bin", bytes(corrupt)), 1,
             "%s: %d records, 2 malformed, the first is record 5 at byte 160" % (self.path("bad.bin"), n)),
            (self.write("empty.bin", b""), 0, "%s: 0 records, ok" % self.path("empty.bin")),
            (self.dir.name, 1, "%s: %s is not a regular file" % (self.dir.name, self.dir.name)),
            (self.path("absent.bin"), 1, "%s: %s does not exist" % (self.path("absent.bin"), self.path("absent.bin"))),
        ]
        for path, status, line in cases:
            with self.subTest(path=os.path.basename(path)):
                code, out, _ = run_tool("check", path)
                self.assertEqual(code, status)
                self.assertEqual(out.strip(), line)

    def test_stats_add_up(self):
        code, out, _ = run_tool("stats", self.data)
        self.assertEqual(code, 0, out)
        lines = out.splitlines()
        self.assertEqual(lines[0], "positions %d" % self.records)
        games = len(game_starts(self.bytes))
        self.assertRegex(lines[1], r"^games     %d \(\d+\.\d positions a game\)$" % games)
        self.assertRegex(lines[2], r"^results   white wins \d+\.\d%, draws \d+\.\d%, black wins \d+\.\d%$")
        self.assertRegex(lines[3], r"^mean \|score\| \d+ cp$")
        bands = [l for l in lines if re.match(r"^ +\S.*? +\d+ +\d+\.\d%$", l)]
        self.assertEqual(len(bands), 9 + 6)   # nine score bands, six phase bands
        self.assertEqual(sum(int(l.split()[-2]) for l in bands[:9]), self.records)
        self.assertEqual(sum(int(l.split()[-2]) for l in bands[9:]), self.records)

    def test_merge_drops_malformed_records_and_duplicates(self):
        corrupt = bytearray(self.bytes)
        corrupt[3 * RECORD + 27] = 7
        bad = self.write("merge-in.bin", bytes(corrupt) + b"\x01\x02\x03")
        out = self.path("merged.bin")
        code, text, err = run_tool("merge", "--dedup", "--out", out, self.data, bad)
        self.assertEqual(code, 0, err)
        merged = read_bytes(out)
        unique = {self.bytes[i:i + 24] + self.bytes[i + 27:i + 28] for i in range(0, len(self.bytes), RECORD)}
        self.assertEqual(len(merged), len(unique) * RECORD)
        self.assertEqual(text.strip(), "merge: read %d, wrote %d to %s, dropped 1 malformed, dropped %d duplicates"
                         % (2 * self.records, len(unique), out, 2 * self.records - 1 - len(unique)))
        code, text, _ = run_tool("merge", "--out", out, self.data, self.data)   # without --dedup, a plain join
        self.assertEqual(read_bytes(out), self.bytes + self.bytes)

    def test_shuffle_repeats_for_a_seed_and_keeps_every_record(self):
        a, b, c = self.path("s1.bin"), self.path("s2.bin"), self.path("s3.bin")
        for out, seed in ((a, "5"), (b, "5"), (c, "6")):
            code, _, err = run_tool("shuffle", "--seed", seed, "--out", out, self.data)
            self.assertEqual(code, 0, err)
        self.assertEqual(read_bytes(a), read_bytes(b))
        self.assertNotEqual(read_bytes(a), read_bytes(c))
        split = lambda data: sorted(data[i:i + RECORD] for i in range(0, len(data), RECORD))
        self.assertEqual(split(read_bytes(a)), split(self.bytes))

    def test_split_keeps_games_whole(self):
        prefix = self.path("part")
        code, out, err = run_tool("split", "--parts", "3", "--out", prefix, self.data)
        self.assertEqual(code, 0, err)
        parts = [read_bytes("%s-%d.bin" % (prefix, k)) for k in (1, 2, 3)]
        self.assertEqual(b"".join(parts), self.bytes)
        starts = set(game_starts(self.bytes))
        boundary = 0
        for part in parts[:-1]:
            boundary += len(part) // RECORD
            self.assertIn(boundary, starts)
            self.assertGreater(len(part), 0)
        for k, part in enumerate(parts, 1):
            self.assertIn("  %s-%d.bin %d records" % (prefix, k, len(part) // RECORD), out)

    def test_refusals_write_nothing(self):
        copy = self.write("copy.bin", self.bytes)
        cases = [
            (("merge", "--out", copy, self.data, copy), 1, "is also an input"),
            (("shuffle", "--out", self.path("x.bin"), self.dir.name), 1, "is not a regular file"),
            (("split", "--parts", "0", "--out", self.path("p"), self.data), 2, "--parts wants a number"),
            (("shuffle", "--seed", "-3", "--out", self.path("x.bin"), self.data), 2, "--seed wants a whole number"),
            (("merge", "--out", os.path.join(self.dir.name, "no", "such", "dir.bin"), self.data), 1, "cannot write"),
            (("frobnicate", self.data), 2, "usage:"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args[0] + " " + message):
                code, _, err = run_tool(*args)
                self.assertEqual(code, status)
                self.assertIn(message, err)
        self.assertEqual(read_bytes(copy), self.bytes)
        self.assertFalse(os.path.exists(self.path("x.bin")))
        self.assertFalse([f for f in os.listdir(self.dir.name) if f.endswith(".part")])


if __name__ == "__main__":
    unittest.main()
