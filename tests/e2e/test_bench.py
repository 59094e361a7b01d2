"""The bench as engine-testing frameworks run it: `moorvantle bench` on the
command line, and "bench" in the console and in UCI mode. With no option set
it prints two blocks: the classic search's, whose total node count is the
engine's signature and must equal the value recorded in
tests/data/bench_signature, then the strongest settings' (the enhanced search
with the embedded network), whose count is recorded in
tests/data/bench_signature_strongest and whose figures come last, where
OpenBench reads them. A change that means to alter the search updates those
files in the same commit, saying why. The enhanced search has a signature of
its own, tests/data/bench_signature_enhanced: the bench run after
"setoption name Search value Enhanced", which measures the settings as set in
one block."""

import re
import subprocess
import unittest

from engine import Engine, data_path, engine_command, recorded_signature
from uci_peer import UciEngine

POSITION_LINE = re.compile(r"^Position +(\d+)/(\d+): nodes +(\d+) time +\d+ ms  (\S.*)$")
TIMEOUT = 900   # the default bench under the sanitizers
CLASSIC_SETTINGS = "Settings: Search Classic, Use NNUE false"
STRONGEST_SETTINGS = "Settings: Search Enhanced, Use NNUE true, EvalFile embedded"
STRONGEST_OPTIONS = ("setoption name Search value Enhanced", "setoption name Use NNUE value true")


def uci_bench(search, *args):
    """The text a bench prints in UCI mode with the "Search" option set."""
    with UciEngine(search=search) as eng:
        eng.send(" ".join(("bench",) + args))
        eng.send("isready")
        text = eng.read_until("readyok\n", timeout=TIMEOUT)
    return text[:-len("readyok\n")]


def run_command_line(*args):
    result = subprocess.run([*engine_command(), *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIMEOUT)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def summary(text):
    """(nodes, nodes per second) from the last two lines, which must be in Stockfish's form."""
    lines = text.rstrip("\n").split("\n")
    nodes = re.fullmatch(r"Nodes searched  : (\d+)", lines[-2])
    speed = re.fullmatch(r"Nodes/second    : (\d+)", lines[-1])
    if not nodes or not speed:
        raise AssertionError("bench does not end with its figures: %r" % lines[-2:])
    return int(nodes.group(1)), int(speed.group(1))


def blocks(text):
    """The bench's blocks in order, each (its "Settings: ..." line or None,
    its position lines' matches, its summary's lines from the rule on): a
    block ends with its "Nodes/second" line."""
    found, heading, positions, tail = [], None, [], None
    for line in text.rstrip("\n").split("\n"):
        if tail is not None:
            tail.append(line)
            if line.startswith("Nodes/second"):
                found.append((heading, positions, tail))
                heading, positions, tail = None, [], None
        elif line.startswith("Settings: "):
            heading = line
        elif line == "===========================":
            tail = [line]
        elif POSITION_LINE.match(line):
            positions.append(POSITION_LINE.match(line))
    return found


def counts(text):
    """Each block's node count, from its summary."""
    return [summary("\n".join(tail))[0] for _, _, tail in blocks(text)]


class Signature(unittest.TestCase):
    def check_block(self, block, depth, heading):
        """A block's heading, its positions numbered in order, its summary's
        lines and a node count that is its positions' sum; its count."""
        found_heading, positions, tail = block
        self.assertEqual(found_heading, heading)
        self.assertGreaterEqual(len(positions), 40)
        self.assertEqual([int(m.group(1)) for m in positions], list(range(1, len(positions) + 1)))
        nodes, speed = summary("\n".join(tail))
        self.assertEqual(tail[:3], ["===========================", "Depth           : %d" % depth, "Hash (MiB)      : 16"])
        self.assertRegex(tail[3], r"^Total time \(ms\) : \d+$")
        self.assertEqual(sum(int(m.group(3)) for m in positions), nodes)
        self.assertGreater(speed, 0)
        return nodes

    def test_default_bench_counts_the_recorded_nodes(self):
        code, out, err = run_command_line("bench")
        self.assertEqual((code, err), (0, ""))
        found = blocks(out)
        self.assertEqual(len(found), 2, out)
        self.assertEqual(out.split("\n")[0], CLASSIC_SETTINGS)
        self.assertEqual(self.check_block(found[0], 8, CLASSIC_SETTINGS), recorded_signature(),
                         "the bench signature changed: if the search is meant to change, record the new "
                         "count in tests/data/bench_signature and say why in the commit")
        strongest = self.check_block(found[1], 8, STRONGEST_SETTINGS)
        self.assertEqual(strongest, recorded_signature("bench_signature_strongest"),
                         "the strongest settings' bench signature changed: if the enhanced search or the network "
                         "is meant to change, record the new count in tests/data/bench_signature_strongest and "
                         "say why in the commit")
        self.assertEqual(summary(out)[0], strongest)   # the last pair, which OpenBench reads
        self.assertIn("\n\n" + STRONGEST_SETTINGS + "\nPosition  1/40: ", out)
        self.assertNotIn("bestmove", out)   # the searches themselves print nothing
        self.assertNotIn("info ", out)
        # the second block is the bench of those options set
        code, set_out, err = run_command_line(*STRONGEST_OPTIONS, "bench")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual([b[0] for b in blocks(set_out)], [None])
        self.assertEqual(summary(set_out)[0], strongest)

    def test_enhanced_bench_counts_its_recorded_nodes(self):
        out = uci_bench("Enhanced")
        nodes, speed = summary(out)
        positions = [m for m in map(POSITION_LINE.match, out.split("\n")) if m]
        self.assertEqual(len(positions), 40)
        self.assertEqual(sum(int(m.group(3)) for m in positions), nodes)
        self.assertEqual(nodes, recorded_signature("bench_signature_enhanced"),
                         "the enhanced bench signature changed: if the enhanced search is meant to change, record "
                         "the new count in tests/data/bench_signature_enhanced and say why in the commit")
        self.assertNotEqual(nodes, recorded_signature())
        # the command-line form gives the same count
        code, line_out, err = run_command_line("setoption name Search value Enhanced", "bench")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(summary(line_out)[0], nodes)
        # and back to the classic search, its own signature: the first block of the bench with no option set
        classic = uci_bench("Classic", "4")
        self.assertEqual(len(blocks(classic)), 1)
        self.assertEqual(summary(classic)[0], summary("\n".join(blocks(run_command_line("bench", "4")[1])[0][2]))[0])
        self.assertNotIn("bestmove", out)


    def test_network_bench_counts_its_recorded_nodes_on_both_simd_paths(self):
        # The embedded network's own signature (tests/data/bench_signature_nnue,
        # "depth nodes"): recorded again whenever nets/default.nnue changes.
        with open(data_path("bench_signature_nnue")) as f:
            depth, expected = f.read().split()[:2]
        for path in ("portable", "auto"):
            code, out, err = run_command_line("setoption name Use NNUE value true",
                                              "setoption name NNUE SIMD value " + path, "bench", depth)
            self.assertEqual(code, 0, err)
            self.assertEqual(summary(out)[0], int(expected),
                             "the network's bench signature changed (%s loops): a new net or search records "
                             "its count in tests/data/bench_signature_nnue" % path)


class FrontEnds(unittest.TestCase):
    DEPTH = "4"

    def test_console_uci_and_command_line_agree_whatever_ran_before(self):
        code, out, err = run_command_line("bench", self.DEPTH)
        self.assertEqual(code, 0, err)
        expected = counts(out)   # the classic block's, then the strongest settings'
        self.assertEqual(len(expected), 2)
        with Engine() as eng:
            eng.command("setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
            eng.command("search 6", timeout=120)   # a full table and permuted piece lists
            lines = eng.command("bench " + self.DEPTH, timeout=TIMEOUT)
            self.assertEqual(counts("\n".join(lines)), expected)
            # the console is still there, its position untouched
            self.assertEqual(eng.command("showfen"),
                             ["r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"])
        with UciEngine() as eng:
            eng.send("setoption name Hash value 64")
            eng.send("position startpos moves e2e4")
            before = eng.go("go depth 7")
            eng.send("bench " + self.DEPTH)
            eng.send("isready")
            text = eng.read_until("readyok\n", timeout=TIMEOUT)
            self.assertEqual(counts(text[:-len("readyok\n")]), expected[:1])   # an option set: the classic block alone
            # nothing stays behind: the same position, an empty table of the size set,
            # so the search repeats the one before the bench exactly
            after = eng.go("go depth 7")
        self.assertIn("info string fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", after)
        entries = lambda out: re.search(r"hash entries (\d+) ", out).group(1)
        self.assertEqual(entries(after), entries(before))
        nodes = lambda out: re.findall(r" nodes (\d+) ", out)[-1]
        self.assertEqual(nodes(after), nodes(before))

    def test_hash_size_argument(self):
        small = [run_command_line("bench", self.DEPTH, size) for size in ("1", "1")]
        self.assertEqual(small[0][0], 0, small[0][2])
        self.assertEqual(summary(small[0][1])[0], summary(small[1][1])[0])
        self.assertIn("Hash (MiB)      : 1\n", small[0][1])

    def test_bad_arguments(self):
        for args in (["bench", "0"], ["bench", "65"], ["bench", "x"], ["bench", "4", "0"], ["bench", "4", "4097"],
                     ["bench", "4", "16", "extra"]):
            code, out, err = run_command_line(*args)
            self.assertEqual(code, 2, args)
            self.assertRegex(out, r"^bench: ", args)
            self.assertNotIn("Nodes searched", out, args)
        for args in (["perft"], ["--help"], ["8", "bench"], ["benchmark"]):
            code, out, err = run_command_line(*args)
            self.assertEqual((code, out), (2, ""), args)
            self.assertIn("usage: ", err)
        with Engine() as eng:
            self.assertEqual(eng.command("bench 99"), ["bench: the depth must be a number from 1 to 64"])
            self.assertEqual(eng.command("showfen"), ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"])


class CommandLine(unittest.TestCase):
    """Arguments run as UCI command lines in order, then the program ends: an
    argument that starts with a command word begins a line, the others belong
    to the line before them."""

    def test_forms_that_test_frameworks_use(self):
        expected = counts(run_command_line("bench", "3")[1])   # no option set: the classic block, the strongest one
        self.assertEqual(len(expected), 2)
        for args in (["bench", "3"], ["bench 3"], ["BENCH", "3", "16"], ["setoption name Hash value 1", "bench", "3"],
                     ["setoption", "name", "Threads", "value", "2", "bench", "3", "quit"],
                     ["setoption name Threads value 2", "bench 3", "quit", "bench 99"],
                     ["uci", "isready", "bench", "3"]):
            code, out, err = run_command_line(*args)
            self.assertEqual((code, err), (0, ""), args)
            found = counts(out)
            if "Threads" in " ".join(args):
                self.assertEqual(len(found), 1, args)   # nothing after "quit" runs
                self.assertGreater(found[0], 0, args)   # several threads: a count of their own
            elif "setoption" in args[0]:
                self.assertEqual(found, expected[:1], args)   # an option set: those settings alone
            else:
                self.assertEqual(found, expected, args)

    def test_searches_run_to_their_limits_without_standard_input(self):
        code, out, err = run_command_line("position startpos moves e2e4", "go depth 5")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"\ninfo depth 5 .* pv e7e5|\ninfo depth 5 ")
        self.assertRegex(out.rstrip("\n").split("\n")[-1], r"^bestmove [a-h][1-8][a-h][1-8] ponder ")
        code, out, err = run_command_line("go", "infinite")   # no limit: ends with the input
        self.assertEqual(code, 0, err)
        self.assertRegex(out.rstrip("\n").split("\n")[-1], r"^bestmove [a-h][1-8][a-h][1-8]")


if __name__ == "__main__":
    unittest.main()
