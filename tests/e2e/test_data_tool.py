"""The data tool (moorvantle-data) through its real binary, on a small file of
the engine's own self-play: the check finds a truncated and a corrupted file
and says where, the figures add up, merge drops duplicates, shuffle repeats
for a seed (in memory and in chunks), split keeps games whole, and nothing
is written over an input: an output is replaced only whole, by its own
temporary, never when it is an input under another name or no regular file,
and temporaries of killed runs are named."""

import os
import re
import shlex
import signal
import stat
import subprocess
import tempfile
import unittest

from engine import Engine, FolderFiles, game_starts, native_engine

try:
    import resource   # POSIX only
except ImportError:
    resource = None

RECORD = 32


def tool_command():
    command = os.environ.get("MOORVANTLE_DATA")
    if not command:
        raise unittest.SkipTest("set MOORVANTLE_DATA to the data tool's binary or command")
    return [command] if os.path.exists(command) else shlex.split(command)


def run_tool(*args, preexec_fn=None):
    done = subprocess.run(tool_command() + list(args), capture_output=True, text=True, timeout=120,
                          preexec_fn=preexec_fn)
    return done.returncode, done.stdout, done.stderr


def native_tool():
    return native_engine(os.environ.get("MOORVANTLE_DATA"))


def dead_process_id():
    """The number of a process that has ended (a run that was killed)."""
    child = subprocess.Popen(tool_command(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child.wait()
    return child.pid


def records_of(data):
    return sorted(data[i:i + RECORD] for i in range(0, len(data), RECORD))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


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
        cut = self.write("stats-cut.bin", self.bytes[:-1])
        code, out, _ = run_tool("stats", cut)
        self.assertEqual(code, 0, out)
        self.assertIn("%s: truncated: 31 bytes of a cut-off record at byte %d (skipped)\n"
                      % (cut, len(self.bytes) - RECORD), out)
        self.assertIn("positions %d\n" % (self.records - 1), out)
        code, out, _ = run_tool("stats", self.data)
        self.assertEqual(code, 0, out)
        self.assertNotIn("truncated", out)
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
        # Out of game order the plies say nothing about where games start.
        shuffled = self.path("stats-shuffled.bin")
        self.assertEqual(run_tool("shuffle", "--seed", "3", "--out", shuffled, self.data)[0], 0)
        code, out, _ = run_tool("stats", shuffled)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.splitlines()[1],
                         "games     not counted (the records are not in game order, as after a shuffle)")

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
        self.assertEqual(records_of(read_bytes(a)), records_of(self.bytes))

    def test_shuffle_beyond_its_memory_goes_in_chunks(self):
        # About 1.5 MiB of records in 1 MiB of memory: chunk files beside
        # the output, the same order for a seed, every record once, and
        # nothing of the chunks left behind.
        folder = self.path("chunks")
        os.mkdir(folder)
        many = self.write("chunks/many.bin", self.bytes * (1 + (3 << 19) // len(self.bytes)))
        outs = [os.path.join(folder, name) for name in ("c1.bin", "c2.bin", "c3.bin")]
        for out, seed in zip(outs, ("5", "5", "6")):
            code, text, err = run_tool("shuffle", "--seed", seed, "--memory", "1", "--out", out, many)
            self.assertEqual(code, 0, err)
            self.assertEqual(text.strip(), "shuffle: read %d, wrote %d to %s"
                             % (os.path.getsize(many) // RECORD, os.path.getsize(many) // RECORD, out))
        shuffled = read_bytes(outs[0])
        self.assertEqual(shuffled, read_bytes(outs[1]))
        self.assertNotEqual(shuffled, read_bytes(outs[2]))
        self.assertEqual(records_of(shuffled), records_of(read_bytes(many)))
        self.assertEqual(sorted(os.listdir(folder)), ["c1.bin", "c2.bin", "c3.bin", "many.bin"])
        for bad, message in (("0", "--memory wants a number of MiB from 1 to"), ("x", "--memory wants a number")):
            code, _, err = run_tool("shuffle", "--memory", bad, "--out", self.path("m.bin"), self.data)
            self.assertEqual((code, message in err), (2, True), err)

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
        self.assertFalse([f for f in os.listdir(self.dir.name) if ".part" in f])

    def test_an_input_is_never_emptied_under_another_name(self):
        # Inputs named like the output's temporary, and the output as a link
        # to an input: compared by what they are, not by their names.
        folder = self.path("names")
        os.mkdir(folder)
        out = os.path.join(folder, "big.bin")
        part = self.write("names/big.bin.part", self.bytes)
        code, _, err = run_tool("merge", "--out", out, part)
        self.assertEqual(code, 0, err)
        self.assertEqual(read_bytes(part), self.bytes)
        self.assertEqual(read_bytes(out), self.bytes)
        os.remove(part)
        copy = self.write("names/copy.bin", self.bytes)
        os.symlink(copy, part)   # a link to an input under the output's name and ".part"
        code, _, err = run_tool("shuffle", "--out", out, part)
        self.assertEqual(code, 0, err)
        self.assertEqual(read_bytes(copy), self.bytes)
        os.remove(out)
        os.symlink(copy, out)   # the output is an input under another name
        for command in ("merge", "shuffle"):
            code, _, err = run_tool(command, "--out", out, copy)
            self.assertEqual((code, err.strip()), (1, "the output %s is also an input (%s): choose another name"
                                                    % (out, copy)))
        self.assertEqual(read_bytes(copy), self.bytes)
        self.assertEqual(sorted(os.listdir(folder)), ["big.bin", "big.bin.part", "copy.bin"])

    @unittest.skipUnless(native_tool(), "FIFOs of this host")
    def test_an_output_that_is_no_regular_file_is_refused(self):
        # A FIFO of the test's own stands for a device too: a tool that
        # replaced it would replace /dev/null as well, which no test risks.
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        for out in (fifo, self.dir.name):
            for args in (("merge", "--out", out, self.data), ("shuffle", "--out", out, self.data)):
                with self.subTest(out=out, command=args[0]):
                    code, _, err = run_tool(*args)
                    self.assertEqual(code, 1)
                    self.assertRegex(err.strip(), r"^the output %s is (not a regular file \(a device, pipe or socket\)|"
                                     r"a directory): only a regular file is replaced$" % re.escape(out))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_temporaries_of_killed_runs_are_named(self):
        folder = self.path("stale")
        os.mkdir(folder)
        out = self.write("stale/out.bin", self.bytes)
        stale = os.path.join(folder, "out.bin.part-%d-0" % dead_process_id())
        with open(stale, "wb") as f:
            f.write(self.bytes[:100])
        line = "stale temporary %s, left by a run that was killed: remove it" % stale
        code, text, _ = run_tool("check", out)
        self.assertEqual((code, text.splitlines()), (0, ["%s: %d records, ok" % (out, self.records), line]))
        code, text, err = run_tool("merge", "--out", out, self.data)
        self.assertEqual((code, err.splitlines()), (0, [line]))
        self.assertEqual(read_bytes(out), self.bytes)
        self.assertTrue(os.path.exists(stale))   # named, left to the user

    def test_runs_writing_one_output_at_once_leave_one_of_them_whole(self):
        folder = self.path("race")
        os.mkdir(folder)
        # Two inputs of about 8 MiB, so that four runs at once overlap: each
        # run writes a temporary of its own, and the output is one of them whole.
        data = self.bytes * (1 + (8 << 20) // len(self.bytes))
        a = self.write("race/a.bin", data)
        b = self.write("race/b.bin", b"".join(reversed([data[i:i + RECORD] for i in range(0, len(data), RECORD)])))
        expected = {read_bytes(a), read_bytes(b)}   # the same records in another order
        out = os.path.join(folder, "out.bin")
        for _ in range(3):
            runs = [subprocess.Popen(tool_command() + ["merge", "--out", out, src], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE) for src in (a, b, a, b)]
            for run in runs:
                run.communicate(timeout=120)
                self.assertEqual(run.returncode, 0)
            self.assertIn(read_bytes(out), expected)
        self.assertEqual(sorted(os.listdir(folder)), ["a.bin", "b.bin", "out.bin"])

    @unittest.skipUnless(native_tool() and resource, "a file size limit of this host")
    def test_a_full_disk_leaves_the_old_output(self):
        # The output may grow to 20000 bytes, as a disk that fills up: the
        # run fails, the old output stays as it was and no temporary is left.
        folder = self.path("full")
        os.mkdir(folder)
        out = self.write("full/out.bin", self.bytes[:640])
        many = self.write("full/many.bin", self.bytes * 24)   # beyond 1 MiB: shuffled in chunks

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        for args in (("merge", "--out", out, self.data), ("shuffle", "--out", out, self.data),
                     ("shuffle", "--memory", "1", "--out", out, many)):
            with self.subTest(args=" ".join(args[:-3])):
                code, _, err = run_tool(*args, preexec_fn=limit)
                self.assertEqual(code, 1)
                self.assertRegex(err.strip(), r"^cannot write %s\.part-\d+-\d+: File too large$" % re.escape(out))
                self.assertEqual(read_bytes(out), self.bytes[:640])
                self.assertEqual(sorted(os.listdir(folder)), ["many.bin", "out.bin"])


if __name__ == "__main__":
    unittest.main()
