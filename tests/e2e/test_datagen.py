"""Data generation through the real binary: its lines in their formats, whole
32-byte records that decode to legal-looking boards, appending to a file
(a partial record at its end cut off first), a resumed run going on with the
games after those in the file (a kill and a resume give the file of one
uninterrupted run), "stop" during a run keeping what was written, and bad
arguments refused with the engine still usable."""

import os
import re
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from engine import Engine, engine_command, game_starts, native_engine

try:
    import resource   # POSIX only
except ImportError:
    resource = None

STARTED = re.compile(r"^info string datagen writing to (\S+): nodes (\d+) threads (\d+) random (\d+) seed (\d+)$")
PROGRESS = re.compile(r"^info string datagen (progress|done) games (\d+) positions (\d+) time (\d+) "
                      r"positions/s (\d+)( left \d+)?$")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def decode(path):
    """The records of a file as (pieces, score, result, side, ply)."""
    data = read_bytes(path)
    assert len(data) % 32 == 0, "a partial record was written"
    records = []
    for i in range(0, len(data), 32):
        occupied, = struct.unpack_from("<Q", data, i)
        squares = [s for s in range(64) if occupied >> s & 1]
        nibbles = []
        for b in data[i + 8:i + 24]:
            nibbles += [b & 15, b >> 4]
        pieces = dict(zip(squares, nibbles))
        score, = struct.unpack_from("<h", data, i + 24)
        ply, = struct.unpack_from("<H", data, i + 28)
        records.append((pieces, score, data[i + 26], data[i + 27], ply))
    return records


class Datagen(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "data.bin")

    def tearDown(self):
        self.dir.cleanup()

    def run_datagen(self, eng, args):
        eng.send("datagen " + args)
        text = eng.read_until(lambda line: line.startswith("info string datagen done"), timeout=300)
        lines = [l for l in text.split("\n") if l.startswith("info string datagen")]
        self.assertRegex(lines[0], STARTED)
        for line in lines[1:]:
            self.assertRegex(line, PROGRESS)
        return [int(x) for x in PROGRESS.match(lines[-1]).group(2, 3)]

    def check_records(self, records, min_ply=4):
        for pieces, score, result, side, ply in records:
            codes = sorted(pieces.values())
            self.assertEqual(codes.count(6), 1)
            self.assertEqual(codes.count(14), 1)
            self.assertTrue(all(c in (1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14) for c in codes))
            self.assertTrue(not any(pieces.get(s) in (1, 9) for s in list(range(8)) + list(range(56, 64))))
            self.assertIn(result, (0, 1, 2))
            self.assertIn(side, (0, 1))
            self.assertLess(abs(score), 32000)   # mate scores are not kept
            self.assertGreaterEqual(ply, min_ply)

    def test_writes_whole_records_and_appends(self):
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            games, positions = self.run_datagen(eng, "positions 300 nodes 400 threads 2 random 4 seed 5 report 1 out "
                                                + self.out)
            self.assertGreaterEqual(positions, 300)
            first = read_bytes(self.out)
            self.assertEqual(len(first), 32 * positions)
            self.check_records(decode(self.out))
            with open(self.out, "ab") as f:
                f.write(b"\1\2\3\4\5")   # a writer killed in the middle of a record
            eng.send("datagen games 3 nodes 400 random 4 seed 6 out " + self.out)
            self.assertEqual(eng.read_line(), "info string datagen %s ended in a partial record: 5 bytes cut off"
                             % self.out)
            text = eng.read_until(lambda line: line.startswith("info string datagen done"), timeout=300)
            games2, positions2 = [int(x) for x in PROGRESS.search(text.strip().split("\n")[-1]).group(2, 3)]
            self.assertEqual(games2, 3)
            data = read_bytes(self.out)
            self.assertEqual(data[:len(first)], first)
            self.assertEqual(len(data), 32 * (positions + positions2))
            self.check_records(decode(self.out))

    def test_chess960_starts(self):
        # Each game from its own Chess960 start: the first record of a game
        # (plies decrease where the next begins) still shows its back ranks,
        # unlike the initial position's; with frc Black's mirrors White's.
        standard = {0: 4, 1: 2, 2: 3, 3: 5, 4: 6, 5: 3, 6: 2, 7: 4}
        for word in ("frc", "dfrc"):
            with self.subTest(word=word), Engine() as eng:
                out = os.path.join(self.dir.name, word + ".bin")
                eng.send("datagen games 6 nodes 300 random 1 seed 9 %s out %s" % (word, out))
                self.assertEqual(eng.read_line(), "info string datagen writing to %s: nodes 300 threads 1 random 1 "
                                 "seed 9 %s" % (out, word))
                eng.read_until(lambda line: line.startswith("info string datagen done"), timeout=300)
                records = decode(out)
                self.check_records(records, min_ply=1)
                firsts = [r for i, r in enumerate(records) if i == 0 or r[4] < records[i - 1][4]]
                self.assertEqual(len(firsts), 6)
                unlike = [sum(1 for f in range(8) if f in p and p[f] != standard[f]) >= 2 for p, *_ in firsts]
                self.assertGreaterEqual(sum(unlike), 4)
                mirrored = [sum(1 for f in range(8) if f in p and f + 56 in p and p[f + 56] == p[f] + 8) >= 4
                            for p, *_ in firsts]
                self.assertEqual(sum(mirrored) >= 4, word == "frc")

    def test_a_resumed_run_goes_on_after_the_games_in_the_file(self):
        # One thread, so that the games are written in their order: a run
        # stopped (by its target, or killed mid-write) and run again on its
        # file makes the file of one run that was never stopped.
        command = [*engine_command(), "datagen", "nodes", "300", "random", "6", "seed", "11"]

        def datagen(out, games, **popen):
            return subprocess.Popen(command + ["games", str(games), "out", out], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, **popen)
        whole = os.path.join(self.dir.name, "whole.bin")
        self.assertEqual(datagen(whole, 8).wait(timeout=300), 0)
        expected = read_bytes(whole)
        starts = game_starts(expected)
        self.assertEqual(len(starts), 8)
        # By its target: 3 games, then 5 more.
        self.assertEqual(datagen(self.out, 3).wait(timeout=300), 0)
        resumed = datagen(self.out, 5)
        lines = resumed.communicate(timeout=300)[0].decode().split("\n")
        self.assertEqual(lines[0], "info string datagen %s holds 3 games: going on from game 4" % self.out)
        self.assertEqual(read_bytes(self.out), expected)
        # Killed: after some games, at whatever point of a write; the partial
        # record is cut off and the games go on from those the file holds.
        killed = os.path.join(self.dir.name, "killed.bin")
        run = datagen(killed, 8)
        while not os.path.exists(killed) or os.path.getsize(killed) < 32 * starts[3]:
            time.sleep(0.002)
            self.assertIsNone(run.poll(), "the run ended before it was killed")
        run.kill()
        run.wait()
        held = len(game_starts(read_bytes(killed)[:os.path.getsize(killed) // 32 * 32]))
        self.assertGreaterEqual(held, 3)
        if held < 8:
            self.assertEqual(datagen(killed, 8 - held).wait(timeout=300), 0)
        self.assertEqual(read_bytes(killed), expected)

    def test_stop_during_a_run(self):
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            eng.send("datagen positions 100000000 nodes 2000 threads 2 report 1 out " + self.out)
            self.assertRegex(eng.read_line(timeout=30), STARTED)
            eng.read_until(lambda line: line.startswith("info string datagen progress"), timeout=60)
            eng.send("isready")
            self.assertEqual(eng.read_until("readyok\n").strip().split("\n")[-1], "readyok")
            eng.send("stop")
            text = eng.read_until(lambda line: line.startswith("info string datagen done"), timeout=60)
            positions = int(PROGRESS.search(text.strip().split("\n")[-1]).group(3))
            self.assertEqual(os.path.getsize(self.out), 32 * positions)
            eng.send("isready")
            eng.read_until("readyok\n")

    def test_command_line(self):
        result = subprocess.run([*engine_command(), "datagen", "games", "2", "nodes", "300", "out", self.out],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=300)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().strip().split("\n")
        self.assertRegex(lines[0], STARTED)
        self.assertRegex(lines[-1], PROGRESS)
        self.assertEqual(PROGRESS.match(lines[-1]).group(2), "2")
        self.assertEqual(os.path.getsize(self.out), 32 * int(PROGRESS.match(lines[-1]).group(3)))

    def test_bad_arguments_are_refused(self):
        cases = [
            ("nodes x", "datagen: 'nodes' needs a value in range"),
            ("nodes 0", "datagen: 'nodes' needs a value in range"),
            ("threads 999", "datagen: 'threads' needs a value in range"),
            ("colour white", "datagen: unknown word 'colour' (positions, games, nodes, threads, random, seed, out, report, "
                             "frc, dfrc)"),
            ("out", "datagen: 'out' needs a value in range"),
        ]
        with Engine() as eng:
            for args, message in cases:
                self.assertEqual(eng.command("datagen " + args), [message], args)
            self.assertEqual(eng.command("datagen games 1 nodes 100 out %s seed 18446744073709551616" % self.out),
                             ["datagen: 'seed' needs a value in range"])
            self.assertEqual(eng.command("datagen games 1 nodes 100 out /nonexistent/dir/data.bin"),
                             ["info string datagen cannot open /nonexistent/dir/data.bin for appending: "
                              "No such file or directory"])
            self.assertEqual(eng.command("datagen games 1 nodes 100 out " + self.dir.name),
                             ["info string datagen cannot write to %s: it is a directory" % self.dir.name])
            if native_engine():
                self.assertEqual(eng.command("datagen games 1 nodes 100 out /dev/full"),
                                 ["info string datagen cannot write to /dev/full: it is not a regular file "
                                  "(a device, pipe or socket)"])
            self.assertEqual(eng.command("showfen"), ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"])

    def test_command_line_failures_exit_non_zero(self):
        # A script (OpenBench, a pipeline) sees a command that failed: the
        # run ends there with exit 1, the lines after it not run.
        cases = [
            (["datagen", "threads", "0"], "datagen: 'threads' needs a value in range"),
            (["datagen", "games", "1", "out", self.dir.name],
             "info string datagen cannot write to %s: it is a directory" % self.dir.name),
            (["genfens", "0", "seed", "1", "book", "None"], "info string genfens needs:"),
            (["setoption name EvalFile value /nonexistent/net.nnue", "bench", "1"],
             "info string EvalFile: /nonexistent/net.nnue refused: cannot open"),
        ]
        for args, message in cases:
            result = subprocess.run([*engine_command(), *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    timeout=60)
            out = result.stdout.decode()
            self.assertEqual(result.returncode, 1, args)
            self.assertTrue(out.startswith(message), "%s: %r" % (args, out))
            self.assertNotIn("Nodes searched", out, args)

    @unittest.skipUnless(native_engine(), "a file size limit of this host")
    def test_a_full_disk_stops_the_run_with_a_true_count(self):
        # The file may grow to 10000 bytes (312.5 records), as a disk that
        # fills up: the game that cannot be written is cut off, and the count
        # reported is what the file holds.
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        result = subprocess.run([*engine_command(), "datagen", "positions", "100000", "nodes", "300", "random", "4",
                                 "out", self.out], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=300,
                                preexec_fn=limit)
        lines = result.stdout.decode().strip().split("\n")
        self.assertEqual(result.returncode, 1, lines)
        self.assertEqual(lines[-1], "info string datagen could not write to %s: File too large; stopped" % self.out)
        positions = int(PROGRESS.match(lines[-2]).group(3))
        self.assertGreater(positions, 0)
        self.assertEqual(os.path.getsize(self.out), 32 * positions)
        self.check_records(decode(self.out))

    def test_the_end_of_input_ends_a_run(self):
        # Under UCI and in the console the end of input (the GUI or the person
        # gone) ends a run as it ends a search, with or without a target
        # (positions 0: no limit); from the command line only a run without a
        # target ends there, and one with a target goes on to it.
        for mode, target in (("uci", "positions 0"), ("uci", "positions 100000000"), ("console", "games 0")):
            with Engine() as eng:
                if mode == "uci":
                    eng.send("uci")
                    eng.read_until("uciok\n")
                eng.send("datagen %s nodes 300 out %s" % (target, self.out))
                eng.read_until(lambda line: line.startswith("info string datagen writing"))
                code = eng.close(timeout=60)
                self.assertEqual(code, 0, (mode, target))
        result = subprocess.run([*engine_command(), "datagen", "positions", "0", "nodes", "300", "out", self.out],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode().strip().split("\n")[-1], PROGRESS)
        self.assertEqual(os.path.getsize(self.out) % 32, 0)


if __name__ == "__main__":
    unittest.main()
