"""The network evaluation through the real binary: "EvalFile" loads a network
written to the documented format by this script, refuses every damaged or
mismatched file with an info string and keeps the network in use, and "eval"
shows the network's score once "Use NNUE" selects it. "UCI_ShowWDL" puts
"wdl W D L" after the score of every report."""

import os
import random
import re
import struct
import tempfile
import unittest

from engine import Engine, native_engine

INPUTS, QA, QB, SCALE = 768, 255, 64, 400
# The build's hidden size (CTest passes it); a network of any other is refused.
HIDDEN = int(os.environ.get("MOORVANTLE_NNUE_HIDDEN", "256"))
OTHER_HIDDEN = 512 if HIDDEN != 512 else 256
NETWORK_EVAL = re.compile(r"^network evaluation: (-?\d+) \((.*)\)$", re.M)


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def network_bytes(seed, hidden=HIDDEN, version=1):
    rng = random.Random(seed)
    count = INPUTS * hidden + hidden + 2 * hidden
    return network_file([rng.randint(-40, 40) for _ in range(count)], 5000, hidden, version)


def network_file(weights, output_bias, hidden=HIDDEN, version=1):
    """A network file of the given int16 weights (first layer, its biases,
    output weights, in file order) and output bias, its checksum right."""
    payload = struct.pack("<%dh" % len(weights), *weights) + struct.pack("<i", output_bias)
    return b"MVNN" + struct.pack("<7I", version, INPUTS, hidden, QA, QB, SCALE, fnv1a(payload)) + payload


# The most a network may score, in centipawns, and the largest weights a
# file may hold (the trainer's clip keeps inside them).
SCORE_LIMIT = 10000
MAX_FEATURE_WEIGHT, MAX_OUTPUT_WEIGHT, MAX_OUTPUT_BIAS = 2 * QA, 2 * QB, SCORE_LIMIT // SCALE * QA * QB
FEATURE_WEIGHTS = INPUTS * HIDDEN


def extreme_network(first=0, bias=0, output=0, output_bias=0):
    """Every first-layer weight `first`, bias `bias`, output weight `output`."""
    weights = [first] * FEATURE_WEIGHTS + [bias] * HIDDEN + [output] * (2 * HIDDEN)
    return network_file(weights, output_bias)


def checksum_fixed(data):
    return data[:28] + struct.pack("<I", fnv1a(data[32:])) + data[32:]


def with_weight(data, index, value):
    """data with its index-th int16 weight set to value and the checksum fixed."""
    payload = bytearray(data[32:])
    struct.pack_into("<h", payload, 2 * index, value)
    return checksum_fixed(data[:32] + bytes(payload))


class EvalFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def fifo(self, name):
        path = os.path.join(self.dir.name, name)
        os.mkfifo(path)
        return path

    def write_sized(self, name, data, size):
        """data followed by zeros up to size bytes (a sparse file)."""
        path = self.write(name, data)
        os.truncate(path, size)
        return path

    def network_eval(self, eng):
        eng.send("eval")
        text = eng.read_until(lambda line: line.startswith("network evaluation"))
        match = NETWORK_EVAL.search(text)
        self.assertIsNotNone(match, text)
        return int(match.group(1)), match.group(2)

    def test_every_bad_file_is_refused_and_the_network_stays(self):
        good = network_bytes(1)
        good_path = self.write("good.nnue", good)
        damaged_payload = bytearray(good)
        damaged_payload[10000] ^= 0x40
        cases = [
            ("missing", os.path.join(self.dir.name, "none.nnue"), "cannot open"),
            ("empty", self.write("empty.nnue", b""), "too short"),
            ("truncated", self.write("truncated.nnue", good[:len(good) // 2]), "truncated"),
            ("corrupt", self.write("corrupt.nnue", bytes(damaged_payload)), "checksum mismatch"),
            ("other size", self.write("other.nnue", network_bytes(2, hidden=OTHER_HIDDEN)),
             "architecture 768x%d, expected 768x%d" % (OTHER_HIDDEN, HIDDEN)),
            ("other version", self.write("v2.nnue", network_bytes(3, version=2)), "version 2"),
            ("not a network", self.write("text.nnue", b"position startpos\n" * 100), "bad magic"),
            # Checksums right, weights no trainer writes: scores of millions
            # that the search took for mates.
            ("output bias 2^31-1", self.write("bias.nnue", checksum_fixed(good[:-4] + struct.pack("<i", 2**31 - 1))),
             "weights out of range: output bias 2147483647 is beyond +/-%d" % MAX_OUTPUT_BIAS),
            ("output bias just beyond", self.write("bias2.nnue", extreme_network(output_bias=-MAX_OUTPUT_BIAS - 1)),
             "output bias %d" % (-MAX_OUTPUT_BIAS - 1)),
            ("first-layer weight", self.write("w1.nnue", with_weight(good, 12345, -MAX_FEATURE_WEIGHT - 1)),
             "first-layer weight 12345 is beyond +/-%d" % MAX_FEATURE_WEIGHT),
            ("first-layer bias", self.write("b1.nnue", with_weight(good, FEATURE_WEIGHTS + 7, 32767)),
             "first-layer bias 7 is beyond"),
            ("output weight", self.write("w2.nnue", with_weight(good, FEATURE_WEIGHTS + HIDDEN + 3, MAX_OUTPUT_WEIGHT + 1)),
             "output weight 3 is beyond +/-%d" % MAX_OUTPUT_WEIGHT),
            # Not a regular file: nothing is read, and the engine's own input
            # is left alone.
            ("a directory", self.dir.name, "is a directory, not a network file"),
            # The size given is the file's, not what was read of it.
            ("118 MB", self.write_sized("huge.nnue", good, 118000000),
             "too long: 118000000 bytes, expected %d" % len(good)),
        ]
        if native_engine():
            cases += [
                ("a FIFO", self.fifo("net.fifo"), "is not a regular file"),
                ("the engine's input", "/dev/stdin", "is not a regular file"),
            ]
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            eng.send("setoption name EvalFile value " + good_path)
            self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % good_path)
            eng.send("setoption name Use NNUE value true")
            score, name = self.network_eval(eng)
            self.assertEqual(name, good_path)
            for label, path, reason in cases:
                eng.send("setoption name EvalFile value " + path)
                line = eng.read_line()
                self.assertRegex(line, r"^info string EvalFile: %s refused: .*%s.*; the network in use stays \(%s\)$"
                                 % (re.escape(path), re.escape(reason), re.escape(good_path)), label)
                self.assertEqual(self.network_eval(eng), (score, good_path), label)
            eng.send("go depth 3")
            self.assertRegex(eng.read_until(lambda l: l.startswith("bestmove")), r"bestmove \S+")
            eng.send("setoption name EvalFile value embedded")
            self.assertEqual(eng.read_line(), "info string EvalFile: network embedded loaded")

    def test_an_extreme_network_scores_within_the_limit_and_never_mates(self):
        # Every neuron at the top of its range, the largest weights a file
        # may hold: unclamped the start position scores 419600 centipawns.
        path = self.write("extreme.nnue", extreme_network(bias=MAX_FEATURE_WEIGHT, output=MAX_OUTPUT_WEIGHT,
                                                          output_bias=MAX_OUTPUT_BIAS))
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            eng.send("setoption name EvalFile value " + path)
            self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % path)
            eng.send("setoption name Use NNUE value true")
            self.assertEqual(self.network_eval(eng), (SCORE_LIMIT, path))
            for search in ("Classic", "Enhanced"):
                eng.send("setoption name Search value " + search)
                eng.send("go depth 4")
                out = eng.read_until(lambda l: l.startswith("bestmove"))
                scores = re.findall(r"^info depth \d+ .*?score (cp|mate) (-?\d+)", out, re.M)
                self.assertTrue(scores, out)
                for kind, value in scores:
                    self.assertEqual(kind, "cp", out)
                    self.assertLessEqual(abs(int(value)), SCORE_LIMIT, out)

    def test_eval_shows_the_network_only_when_selected(self):
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            eng.send("eval")
            eng.send("isready")
            self.assertNotIn("network evaluation", eng.read_until("readyok"))
            eng.send("setoption name Use NNUE value true")
            eng.send("eval")
            eng.send("isready")
            self.assertRegex(eng.read_until("readyok"), r"network evaluation: -?\d+ \(embedded\)")


REPORT = re.compile(r"^info depth \d+ seldepth \d+ (multipv \d+ )?score (cp|mate) -?\d+ ((lower|upper)bound )?"
                    r"(wdl (\d+) (\d+) (\d+) )?time \d+ nodes \d+ .* pv .*$")


class ShowWdl(unittest.TestCase):
    def reports(self, *options):
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            for option in options:
                eng.send("setoption name " + option)
            eng.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1")
            eng.send("go depth 6")
            text = eng.read_until(lambda line: line.startswith("bestmove"))
        return [REPORT.match(line) for line in text.split("\n") if line.startswith("info depth")]

    def test_wdl_follows_the_score_when_asked_for(self):
        for match in self.reports("UCI_ShowWDL value true", "MultiPV value 2"):
            self.assertIsNotNone(match)
            self.assertIsNotNone(match.group(5), match.group(0))
            self.assertEqual(sum(int(match.group(k)) for k in (6, 7, 8)), 1000, match.group(0))
        last = self.reports("UCI_ShowWDL value true")[-1]
        self.assertEqual(last.group(2, 6, 7, 8), ("mate", "1000", "0", "0"))   # a back-rank mate in 1

    def test_no_wdl_by_default(self):
        matches = self.reports()
        self.assertTrue(matches)
        for match in matches:
            self.assertIsNotNone(match)
            self.assertIsNone(match.group(5))


if __name__ == "__main__":
    unittest.main()
