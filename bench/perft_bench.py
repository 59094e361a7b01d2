#!/usr/bin/env python3
"""Perft speed of Moorvantle against Stockfish, side by side.

Times "perft 6" from the start position and "perft 5" on Kiwipete through the
engine's real console (from sending the command to the next prompt), and the
same counts with Stockfish's "go perft N" (from sending it to the "Nodes
searched" line), each several times in the same run. Prints the best and the
median wall time of each, the node counts, and the ratio of our time to
Stockfish's. Stockfish is only a speed reference; when it is not installed its
columns are left empty. Correctness is the tests' business; this script only
checks that both programs agree on the counts.

Usage: bench/perft_bench.py [--engine COMMAND] [--stockfish PATH] [--runs N] [--quick]
The engine defaults to $MOORVANTLE, else build/moorvantle of this checkout
(build it in Release first); like $MOORVANTLE it may be a command such as
"wine build-windows/moorvantle.exe".
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from engine import Engine, engine_command  # noqa: E402  (the shared pipe driver of the end-to-end tests)

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
CASES = [("start position", START, 6), ("Kiwipete", KIWIPETE, 5)]
QUICK_CASES = [("start position", START, 5), ("Kiwipete", KIWIPETE, 4)]
TIMEOUT = 600


def time_ours(binary, fen, depth):
    """Wall seconds of one perft through the console, and its node count."""
    with Engine(binary=binary, timeout=TIMEOUT) as eng:
        eng.command("setboard " + fen)
        began = time.perf_counter()
        lines = eng.command("perft %d" % depth)
        seconds = time.perf_counter() - began
        eng.close()
    match = re.match(r"^(\d+) nodes", lines[0])
    if not match:
        raise RuntimeError("unexpected perft output: %r" % lines)
    return seconds, int(match.group(1))


def time_stockfish(binary, fen, depth):
    with Engine(binary=binary, read_banner=False, timeout=TIMEOUT) as sf:
        sf.send("uci")
        sf.read_until(lambda line: line == "uciok")
        sf.send("position fen " + fen)
        sf.send("isready")
        sf.read_until(lambda line: line == "readyok")
        began = time.perf_counter()
        sf.send("go perft %d" % depth)
        text = sf.read_until(lambda line: line.startswith("Nodes searched"))
        seconds = time.perf_counter() - began
        sf.send("quit")
        sf.wait()
    return seconds, int(re.search(r"Nodes searched: (\d+)", text).group(1))


def measure(timer, binary, fen, depth, runs):
    times, nodes = [], None
    for _ in range(runs):
        seconds, count = timer(binary, fen, depth)
        times.append(seconds)
        if nodes is not None and count != nodes:
            raise RuntimeError("node count changed between runs: %d, %d" % (nodes, count))
        nodes = count
    return min(times), statistics.median(times), nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.environ.get("MOORVANTLE",
                                                           os.path.join(HERE, "..", "build", "moorvantle")))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="one ply less on each position")
    args = parser.parse_args()
    engine = engine_command(args.engine)
    if not shutil.which(engine[0]):
        sys.exit("no engine binary at %s (build it, or pass --engine)" % engine[0])
    have_stockfish = os.access(args.stockfish, os.X_OK)
    if not have_stockfish:
        print("stockfish not found at %s: timing Moorvantle alone" % args.stockfish)

    print("perft, wall time in seconds: best / median of %d runs" % args.runs)
    print("%-16s %5s %12s %17s %17s %13s" % ("position", "depth", "nodes", "moorvantle", "stockfish",
                                           "ratio"))
    agree = True
    for name, fen, depth in (QUICK_CASES if args.quick else CASES):
        ours_best, ours_median, ours_nodes = measure(time_ours, engine, fen, depth, args.runs)
        sf_text, ratio_text = "-", "-"
        if have_stockfish:
            sf_best, sf_median, sf_nodes = measure(time_stockfish, args.stockfish, fen, depth, args.runs)
            sf_text = "%7.3f / %7.3f" % (sf_best, sf_median)
            ratio_text = "%5.2f / %5.2f" % (ours_best / sf_best, ours_median / sf_median)
            if sf_nodes != ours_nodes:
                agree = False
                print("node counts differ on %s: moorvantle %d, stockfish %d" % (name, ours_nodes, sf_nodes))
        print("%-16s %5d %12d %17s %17s %13s" % (name, depth, ours_nodes,
                                                 "%7.3f / %7.3f" % (ours_best, ours_median), sf_text, ratio_text))
    print("ratio = moorvantle time / stockfish time (best / median); below 1 means faster")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
