"""The network evaluation through the real binary: "EvalFile" loads a network
written to the documented format by this script (version 1, version 2
of each activation and bucket count, and version 3 of king buckets, of 256
and 512 hidden neurons, scoring
as this script's own forward pass says), refuses every damaged or mismatched file with an info string and
keeps the network in use, and "eval" shows the network's score once "Use
NNUE" selects it. "UCI_ShowWDL" puts
"wdl W D L" after the score of every report."""

import os
import random
import re
import struct
import tempfile
import unittest

from engine import Engine, native_engine

INPUTS, QA, QB, SCALE = 768, 255, 64, 400
# The hidden size of this script's networks unless one says otherwise (the
# engine loads 256, 512, 768 and 1024; another is refused).
HIDDEN = 256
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


def network_file(weights, output_bias, hidden=HIDDEN, version=1, activation=0, buckets=1, king_buckets=1):
    """A network file of the given int16 weights (first layer, its biases,
    output weights of every bucket, in file order) and output bias (a list,
    one a bucket, or one number), its checksum right. Version 1 has no
    activation or bucket fields, version 2 no king bucket field."""
    biases = output_bias if isinstance(output_bias, list) else [output_bias]
    payload = struct.pack("<%dh" % len(weights), *weights) + struct.pack("<%di" % len(biases), *biases)
    if version == 3:
        payload = struct.pack("<I", king_buckets) + payload
    if version != 1:
        payload = struct.pack("<2I", activation, buckets) + payload
    return b"MVNN" + struct.pack("<7I", version, INPUTS, hidden, QA, QB, SCALE, fnv1a(payload)) + payload


PIECES = "PNBRQK"


def king_bucket(square):
    """The king bucket of a view's king on a view-relative square of files a-d."""
    return (0 if square % 8 < 2 else 1) if square < 8 else 2 if square < 16 else 3


def forward_pass(data, fen):
    """The network's score of a position, side to move's view, read from a
    version 2 or 3 file of any hidden size (no accumulator overflows)."""
    version, _, n = struct.unpack_from("<3I", data, 4)
    activation, buckets = struct.unpack_from("<2I", data, 32)
    kings, header = (struct.unpack_from("<I", data, 40)[0], 44) if version == 3 else (1, 40)
    first = struct.unpack_from("<%dh" % (kings * INPUTS * n), data, header)
    bias = struct.unpack_from("<%dh" % n, data, header + 2 * kings * INPUTS * n)
    at = header + 2 * (kings * INPUTS * n + n)
    output = struct.unpack_from("<%dh" % (buckets * 2 * n), data, at)
    output_bias = struct.unpack_from("<%di" % buckets, data, at + 2 * buckets * 2 * n)
    board, side = fen.split()[:2]
    pieces = []
    for r, row in enumerate(board.split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                pieces.append(("w" if c.isupper() else "b", PIECES.index(c.upper()), (7 - r) * 8 + f))
                f += 1
    sums = {}
    for view in "wb":
        acc = list(bias)
        # With king buckets the view's board is mirrored left-right when its king is on files e-h.
        king = [square ^ 56 if view == "b" else square for color, kind, square in pieces if color == view and kind == 5][0]
        mirror = 7 if kings > 1 and king % 8 >= 4 else 0
        offset = king_bucket(king ^ mirror) * INPUTS if kings > 1 else 0
        for color, kind, square in pieces:
            index = offset + (0 if color == view else 384) + kind * 64 + ((square ^ 56 if view == "b" else square) ^ mirror)
            row = first[index * n:(index + 1) * n]
            acc = [a + w for a, w in zip(acc, row)]
        sums[view] = acc
    bucket = min(buckets - 1, max(0, (len(pieces) - 2) * buckets // 32))
    w = output[bucket * 2 * n:(bucket + 1) * 2 * n]
    values = [min(max(v, 0), QA) for v in sums[side] + sums["b" if side == "w" else "w"]]
    if activation == 1:
        raw = sum(v * v * x for v, x in zip(values, w))
        total = raw // QA if raw >= 0 else -((-raw) // QA)   # truncating, as the engine's
    else:
        total = sum(v * x for v, x in zip(values, w))
    total += output_bias[bucket]
    score = abs(total) * SCALE // (QA * QB) * (1 if total >= 0 else -1)
    return max(-10000, min(10000, score))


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


def with_weight(data, index, value, header=32):
    """data with its index-th int16 weight set to value and the checksum fixed
    (header: 32 bytes in version 1, 40 in version 2)."""
    payload = bytearray(data[header:])
    struct.pack_into("<h", payload, 2 * index, value)
    return checksum_fixed(data[:header] + bytes(payload))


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
            ("unsupported size", self.write("other.nnue", network_bytes(2, hidden=384)),
             "architecture 768x384, expected 768x256, 768x512, 768x768 or 768x1024"),
            ("other version", self.write("v4.nnue", network_bytes(3, version=4)), "version 4, expected 1, 2 or 3"),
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

    def test_version_two_and_three_networks_score_as_their_format_says_and_bad_ones_are_refused(self):
        rng = random.Random(9)
        first = [rng.randint(-30, 30) for _ in range(FEATURE_WEIGHTS)] + [rng.randint(20, 120) for _ in range(HIDDEN)]
        positions = [
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",      # 32 pieces
            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",   # 26
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",                      # 10
            "8/8/8/4k3/8/8/3K4/4NQRB b - - 0 1",                              # 6
            "8/8/8/4k3/8/8/3K4/5QRB w - - 0 1",                               # 5
            "4k3/8/8/8/8/8/3K4/4nqrb w - - 0 1",                              # 6, Black the stronger
            "2kr3r/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 b - - 0 1",                  # kings castled apart
        ]
        networks = {}
        for activation, buckets in ((0, 1), (0, 8), (1, 8)):
            outputs = [rng.randint(-100, 100) for _ in range(buckets * 2 * HIDDEN)]
            biases = [rng.randint(-20000, 20000) for _ in range(buckets)]
            networks[(activation, buckets)] = network_file(first + outputs, biases, version=2, activation=activation,
                                                           buckets=buckets)
        # Four king buckets (version 3): each its own first layer.
        king_first = [rng.randint(-30, 30) for _ in range(3 * FEATURE_WEIGHTS)] + first
        networks[(0, 8, 4)] = network_file(king_first + outputs, biases, version=3, activation=0, buckets=8,
                                           king_buckets=4)
        # And of 512 hidden neurons, the same file format with the other size in its header.
        wide = 512
        wide_first = [rng.randint(-30, 30) for _ in range(4 * INPUTS * wide)] + [rng.randint(20, 120) for _ in range(wide)]
        wide_outputs = [rng.randint(-100, 100) for _ in range(8 * 2 * wide)]
        for activation in (0, 1):
            networks[(activation, 8, 4, wide)] = network_file(wide_first + wide_outputs, biases, hidden=wide, version=3,
                                                              activation=activation, buckets=8, king_buckets=4)
        good = networks[(1, 8)]
        header_fixed = lambda data, at, value: checksum_fixed(data[:at] + struct.pack("<I", value) + data[at + 4:])
        last_bucket = FEATURE_WEIGHTS + HIDDEN + 7 * 2 * HIDDEN
        bias_at = 40 + 2 * (FEATURE_WEIGHTS + HIDDEN + 8 * 2 * HIDDEN) + 4 * 7
        bad = [
            ("activation code", header_fixed(good, 32, 2), "unknown activation code 2"),
            ("no buckets", header_fixed(good, 36, 0), "output bucket count 0, expected 1 to 8"),
            ("nine buckets", header_fixed(good, 36, 9), "output bucket count 9"),
            ("bucket count for another size", header_fixed(good, 36, 4), "too long: %d bytes" % len(good)),
            ("truncated", good[:-1], "truncated"),
            ("activation flipped", good[:32] + struct.pack("<I", 0) + good[36:], "checksum mismatch"),
            ("two king buckets", header_fixed(networks[(0, 8, 4)], 40, 2), "king bucket count 2, expected 1 or 4"),
            ("one king bucket in four's room", header_fixed(networks[(0, 8, 4)], 40, 1), "too long"),
            ("last bucket's output weight", with_weight(good, last_bucket + 9, -MAX_OUTPUT_WEIGHT - 1, header=40),
             "bucket 7 output weight 9 is beyond +/-%d" % MAX_OUTPUT_WEIGHT),
            ("last bucket's bias", checksum_fixed(good[:bias_at] + struct.pack("<i", MAX_OUTPUT_BIAS + 1)),
             "bucket 7 output bias %d is beyond" % (MAX_OUTPUT_BIAS + 1)),
        ]
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            eng.send("setoption name Use NNUE value true")
            for architecture, data in networks.items():
                path = self.write("net-%s.nnue" % "-".join(map(str, architecture)), data)
                eng.send("setoption name EvalFile value " + path)
                self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % path)
                for fen in positions:
                    eng.send("position fen " + fen)
                    self.assertEqual(self.network_eval(eng), (forward_pass(data, fen), path), (architecture, fen))
            # A narrow network after the wide ones scores as its file says (nothing of theirs stays).
            path = self.write("narrow-again.nnue", networks[(0, 8, 4)])
            eng.send("setoption name EvalFile value " + path)
            self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % path)
            for fen in positions:
                eng.send("position fen " + fen)
                self.assertEqual(self.network_eval(eng), (forward_pass(networks[(0, 8, 4)], fen), path), fen)
            path = self.write("net-1-8-4-512.nnue", networks[(1, 8, 4, 512)])
            eng.send("setoption name EvalFile value " + path)
            self.assertEqual(eng.read_line(), "info string EvalFile: network %s loaded" % path)
            for label, data, reason in bad:
                path = self.write("bad.nnue", data)
                eng.send("setoption name EvalFile value " + path)
                self.assertRegex(eng.read_line(), r"^info string EvalFile: %s refused: .*%s.*; the network in use stays"
                                 % (re.escape(path), re.escape(reason)), label)
                self.assertEqual(self.network_eval(eng)[1], os.path.join(self.dir.name, "net-1-8-4-512.nnue"), label)
            eng.send("go depth 4")
            self.assertRegex(eng.read_until(lambda l: l.startswith("bestmove")), r"bestmove \S+")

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
