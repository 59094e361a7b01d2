"""The trainer through its real binary: every setting out of range, every
data file it cannot train on and an --out it cannot write are refused before
any training, each with its reason, a non-zero exit and no network written;
a good run on the same command line writes a network of the architecture
asked for (one of king buckets loads in the engine and evaluates) and says
its header's checksum, a cut-off record is named, a failed write keeps the
network there was, and a start network of another architecture is refused."""

import os
import random
import re
import signal
import struct
import subprocess
import tempfile
import unittest

try:
    import resource   # POSIX only
except ImportError:
    resource = None

from engine import Engine, FolderFiles, data_path, engine_command, native_engine

SAMPLE = data_path("training_sample.bin")   # 2048 records of the engine's own games
# Seconds any refusal may take: each is immediate, the limit only keeps a
# run that waits or trains from stalling the suite.
PROMPT_EXIT = 60


def trainer_command():
    return engine_command(os.environ.get("MOORVANTLE_TRAINER"))


class Refusals(FolderFiles, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "net.nnue")

    def tearDown(self):
        self.dir.cleanup()

    def run_trainer(self, args, preexec_fn=None):
        env = dict(os.environ)
        # Under AddressSanitizer an allocation too large fails as it does
        # in an ordinary build (std::bad_alloc) instead of ending the program.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
        return subprocess.run(trainer_command() + args, capture_output=True, text=True, timeout=PROMPT_EXIT, env=env,
                              preexec_fn=preexec_fn)

    def assert_refused(self, label, args, code, reason):
        result = self.run_trainer(args)
        self.assertEqual(result.returncode, code, "%s: %s%s" % (label, result.stdout, result.stderr))
        # A sanitizer's own note of a refused allocation ("==PID==WARNING...") is not the trainer's.
        said = [line for line in result.stderr.split("\n") if line and not line.startswith("==")]
        self.assertEqual(len(said), 1, "%s: one line: %r" % (label, result.stderr))
        self.assertIn(reason, said[0], label)
        self.assertNotIn("epoch", result.stdout, label)
        self.assertFalse(os.path.exists(self.out), "%s: a network was written" % label)

    def test_settings_out_of_range_are_refused(self):
        cases = [
            ("--lr", "nan"), ("--lr", "inf"), ("--lr", "-1"), ("--lr", "0"), ("--lr", "1e6"), ("--lr", "abc"),
            ("--lambda", "nan"), ("--lambda", "-0.5"), ("--lambda", "1.5"),
            ("--validation", "1"), ("--validation", "nan"),
            ("--batch", "2000000000"), ("--batch", "0"), ("--batch", "12x"),
            ("--epochs", "0"), ("--epochs", "ten"), ("--threads", "0"),
            ("--seed", "18446744073709551616"), ("--seed", "-1"),
            ("--activation", "relu"), ("--activation", ""), ("--output-buckets", "0"), ("--output-buckets", "9"),
            ("--king-buckets", "2"), ("--king-buckets", "0"),
            ("--hidden", "384"), ("--hidden", "0"), ("--hidden", "2048"), ("--hidden", "512x"),
            ("--schedule", "linear"), ("--warmup", "-1"), ("--decay-epochs", "0"), ("--decay", "0"),
            ("--decay", "1.5"), ("--keep", "first"),
        ]
        for name, value in cases:
            self.assert_refused("%s %s" % (name, value), [name, value, "--out", self.out, SAMPLE], 2,
                                "moorvantle-trainer: %s must be " % name)

    def test_data_it_cannot_train_on_is_refused(self):
        rng = random.Random(23)
        with open(SAMPLE, "rb") as f:
            ten_records = f.read(320)
        cases = [
            ("missing", self.path("none.bin"), "cannot open"),
            ("empty", self.write("empty.bin", b""), "no usable records (0 read, 0 malformed)"),
            ("under one record", self.write("short.bin", b"\x01" * 31), "no usable records (0 read"),
            ("a directory", self.dir.name, "is a directory, not a record file"),
            ("random bytes", self.write("random.bin", bytes(rng.getrandbits(8) for _ in range(100000))),
             "no usable records (3125 read, 3125 malformed)"),
            ("too few for validation", self.write("ten.bin", ten_records),
             "10 usable records are too few for a validation share of 0.02 (at least 51 needed"),
        ]
        native = native_engine(trainer_command())
        if native:
            fifo = self.path("data.fifo")
            os.mkfifo(fifo)
            cases.append(("a FIFO", fifo, "is not a regular file, not a record file"))
        # The data streams a chunk at a time, so size alone refuses nothing: a
        # file of two chunks of zeros is read through and holds nothing usable.
        zeros = self.write("zeros.bin", b"")
        os.truncate(zeros, 64 << 20)
        cases.append(("two chunks of zeros", zeros, "no usable records (2097152 read, 2097152 malformed)"))
        for label, data, reason in cases:
            self.assert_refused(label, ["--epochs", "1", "--out", self.out, data], 1, reason)

    def test_an_out_it_cannot_write_is_refused_before_training(self):
        cases = [
            ("missing folder", os.path.join(self.dir.name, "no", "net.nnue"), "No such file or directory"),
            ("a directory", self.dir.name, "is a directory"),
        ]
        # A data file as --out (by its own name or a link's) is data, not a network.
        data = self.write("data.bin", open(SAMPLE, "rb").read())
        link = self.path("link.nnue")
        os.symlink(data, link)
        cases += [("a data file", data, "it is one of the data files (%s)" % data),
                  ("a link to a data file", link, "it is one of the data files (%s)" % data)]
        if native_engine(trainer_command()):
            # Refused by what it is, without being opened (opening a FIFO waits for a writer).
            fifo = self.path("out.fifo")
            os.mkfifo(fifo)
            cases.append(("a FIFO", fifo, "is not a regular file (a device, pipe or socket)"))
        for label, out, reason in cases:
            self.assert_refused(label, ["--epochs", "1", "--out", out, data], 1, "cannot write %s: %s" % (out, reason))
        self.assertEqual(open(data, "rb").read(), open(SAMPLE, "rb").read())

    @unittest.skipUnless(native_engine(trainer_command()) and resource, "a file size limit of this host")
    def test_a_failed_write_keeps_the_network_there_was(self):
        # The network may grow to 100000 bytes, as a disk that fills up: the
        # run fails and the network written before stays whole.
        before = self.write("net.nnue", b"an earlier network")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        result = self.run_trainer(["--epochs", "1", "--out", before, SAMPLE], preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertRegex(result.stderr.strip(), r"^moorvantle-trainer: cannot write %s\.part-\d+-\d+: File too large; "
                         r"no network written$" % re.escape(before))
        self.assertEqual(open(before, "rb").read(), b"an earlier network")
        self.assertEqual(os.listdir(self.dir.name), ["net.nnue"])

    def test_a_cut_off_record_is_named(self):
        sample = open(SAMPLE, "rb").read()
        cut = self.write("cut.bin", sample + sample[:31])
        result = self.run_trainer(["--epochs", "1", "--out", self.out, cut])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("\n%s: truncated: 31 bytes of a cut-off record at byte %d (skipped)\n" % (cut, len(sample)),
                      result.stdout)
        self.assertIn("records %d " % (len(sample) // 32), result.stdout)

    def test_a_good_run_writes_a_network(self):
        for architecture, activation, buckets, kings, hidden in (
                ([], 0, 1, 1, 256), (["--activation", "screlu", "--output-buckets", "8"], 1, 8, 1, 256),
                (["--activation", "crelu", "--output-buckets", "3"], 0, 3, 1, 256),
                (["--output-buckets", "8", "--king-buckets", "4"], 0, 8, 4, 256),
                (["--output-buckets", "8", "--king-buckets", "4", "--hidden", "512", "--schedule", "step",
                  "--warmup", "3", "--keep", "best"], 0, 8, 4, 512)):
            result = self.run_trainer(["--epochs", "1", "--batch", "1048576", "--seed", "18446744073709551615",
                                       "--out", self.out, SAMPLE] + architecture)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("hidden %d activation %s output-buckets %d king-buckets %d\n"
                          % (hidden, ("crelu", "screlu")[activation], buckets, kings), result.stdout)
            with open(self.out, "rb") as f:
                data = f.read()
            self.assertIn("network written to %s (%d bytes, checksum %08x)\n"
                          % (self.out, len(data), struct.unpack_from("<I", data, 28)[0]), result.stdout)
            header = 40 if kings == 1 else 44
            self.assertEqual(len(data), header + 2 * (kings * 768 * hidden + hidden + buckets * 2 * hidden) + 4 * buckets)
            self.assertEqual(struct.unpack_from("<3I", data, 4), (2 if kings == 1 else 3, 768, hidden))
            self.assertEqual(struct.unpack_from("<2I", data, 32), (activation, buckets))
            if kings > 1:
                self.assertEqual(struct.unpack_from("<I", data, 40)[0], kings)
                # The engine takes it and scores with it, a search too.
                with Engine() as eng:
                    eng.send("uci")
                    eng.read_until("uciok\n")
                    eng.send("setoption name Use NNUE value true")
                    eng.send("setoption name EvalFile value " + self.out)
                    self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % self.out)
                    eng.send("eval")
                    eng.send("isready")
                    self.assertRegex(eng.read_until("readyok"), r"network evaluation: -?\d+ \(%s\)" % re.escape(self.out))
                    eng.send("go depth 5")
                    self.assertRegex(eng.read_until(lambda l: l.startswith("bestmove")), r"bestmove \S+")
            os.rename(self.out, self.path("net-%d-%d-%d.nnue" % (activation, buckets, kings)))

    def test_a_start_network_of_another_architecture_is_refused(self):
        one = self.path("one.nnue")
        result = self.run_trainer(["--epochs", "1", "--out", one, SAMPLE])
        self.assertEqual(result.returncode, 0, result.stderr)
        eight = self.path("eight.nnue")
        result = self.run_trainer(["--epochs", "1", "--init", one, "--output-buckets", "8", "--out", eight, SAMPLE])
        self.assertEqual(result.returncode, 0, result.stderr)   # one bucket starts any number
        self.assertIn("activation crelu output-buckets 8 king-buckets 1\n", result.stdout)
        wide = self.path("wide.nnue")
        result = self.run_trainer(["--epochs", "1", "--init", one, "--hidden", "512", "--out", wide, SAMPLE])
        self.assertEqual(result.returncode, 0, result.stderr)   # a network widens
        self.assertIn("hidden 512 activation crelu output-buckets 1 king-buckets 1\n", result.stdout)
        cases = [
            ("activation", ["--init", one, "--activation", "screlu"], "--activation screlu does not match %s's crelu" % one),
            ("buckets", ["--init", eight, "--output-buckets", "4"], "--output-buckets 4 does not match %s's 8" % eight),
            ("hidden size", ["--init", wide, "--hidden", "256"], "--hidden 256 is narrower than %s's 512" % wide),
        ]
        for label, args, reason in cases:
            self.assert_refused(label, ["--epochs", "1", "--out", self.out, SAMPLE] + args, 2, reason)

if __name__ == "__main__":
    unittest.main()
