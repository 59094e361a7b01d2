#!/usr/bin/env python3
"""Moorvantle's speed as a multiple of Stockfish's, measured in one run.

Three figures, each taken from both programs in turn, round after round, so
that whatever else the machine does weighs on both alike:

  perft 6 from the start position   wall seconds, from sending the command
  perft 5 on Kiwipete                 to the count (our console prompt after
                                      "perft N", Stockfish's "Nodes searched"
                                      after "go perft N")
  bench                               "Nodes/second" of `moorvantle bench` and
                                      of `stockfish bench` (one thread)

Prints every round, then the medians and the ratios: our perft time over
Stockfish's (below 1 is faster) and our bench rate over Stockfish's (above 1
is faster), each beside the aim it is held to. Checks that the perft counts
agree and that our bench prints the same node count every round; timing only,
correctness is the tests' business.

Usage: bench/compare_stockfish.py [--engine PATH] [--stockfish PATH] [--core N]
                                  [--runs N] [--only perft6,kiwipete5,bench]
The engine defaults to $MOORVANTLE, else build/moorvantle of this checkout (a
Release build). --core pins this script and both programs to one CPU.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from engine import Engine, engine_command  # noqa: E402  (the shared pipe driver of the end-to-end tests)

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
TIMEOUT = 600

# name: (what, fen, depth, aim); aim is the largest time ratio that meets the goal.
PERFTS = {
    "perft6": ("start perft 6", START, 6, 0.5),
    "kiwipete5": ("Kiwipete perft 5", KIWIPETE, 5, 1.0),
}
BENCH_AIM = 4.0   # the least bench rate ratio that meets the goal


def perft_ours(engine, fen, depth):
    with Engine(binary=engine, timeout=TIMEOUT) as eng:
        eng.command("setboard " + fen)
        began = time.perf_counter()
        lines = eng.command("perft %d" % depth)
        seconds = time.perf_counter() - began
        eng.close()
    match = re.match(r"^(\d+) nodes", lines[0]) if lines else None
    if not match:
        raise RuntimeError("unexpected perft output: %r" % lines)
    return seconds, int(match.group(1))


def perft_stockfish(stockfish, fen, depth):
    with Engine(binary=[stockfish], read_banner=False, timeout=TIMEOUT) as sf:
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


def figure(name, text):
    match = re.search(r"^%s\s*:\s*(\d+)" % re.escape(name), text, re.MULTILINE)
    if not match:
        raise RuntimeError("no %r in the output:\n%s" % (name, text))
    return int(match.group(1))


def bench_ours(engine):
    result = subprocess.run(engine + ["bench"], capture_output=True, text=True, timeout=TIMEOUT)
    return figure("Nodes/second", result.stdout), figure("Nodes searched", result.stdout)


def bench_stockfish(stockfish):
    result = subprocess.run([stockfish, "bench"], capture_output=True, text=True, timeout=TIMEOUT)
    text = result.stdout + result.stderr
    return figure("Nodes/second", text), figure("Nodes searched", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.environ.get("MOORVANTLE",
                                                           os.path.join(HERE, "..", "build", "moorvantle")))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--core", type=int, default=None, help="the CPU to run on")
    parser.add_argument("--runs", type=int, default=5, help="rounds; the medians are of these")
    parser.add_argument("--only", default="perft6,kiwipete5,bench", help="comma-separated figures to take")
    args = parser.parse_args()
    targets = [t for t in args.only.split(",") if t]
    for target in targets:
        if target not in PERFTS and target != "bench":
            sys.exit("unknown figure %r (perft6, kiwipete5, bench)" % target)
    if args.runs < 1:
        sys.exit("--runs must be at least 1")
    engine = engine_command(args.engine)
    if not os.access(args.stockfish, os.X_OK):
        sys.exit("no stockfish at %s" % args.stockfish)
    if args.core is not None:
        os.sched_setaffinity(0, {args.core})   # inherited by both programs

    ours = {t: [] for t in targets}
    theirs = {t: [] for t in targets}
    counts = {}
    for run in range(1, args.runs + 1):
        cells = []
        for target in targets:
            if target == "bench":
                # Alternate which program goes first, so neither always runs on a warm machine.
                order = (0, 1) if run % 2 else (1, 0)
                for who in order:
                    nps, nodes = bench_ours(engine) if who == 0 else bench_stockfish(args.stockfish)
                    (ours if who == 0 else theirs)[target].append(nps)
                    if who == 0:
                        if counts.setdefault("bench", nodes) != nodes:
                            raise RuntimeError("bench node count changed: %d, %d" % (counts["bench"], nodes))
                cells.append("bench %d / %d nps" % (ours[target][-1], theirs[target][-1]))
            else:
                _, fen, depth, _ = PERFTS[target]
                order = (0, 1) if run % 2 else (1, 0)
                for who in order:
                    if who == 0:
                        seconds, nodes = perft_ours(engine, fen, depth)
                    else:
                        seconds, nodes = perft_stockfish(args.stockfish, fen, depth)
                    (ours if who == 0 else theirs)[target].append(seconds)
                    if counts.setdefault(target, nodes) != nodes:
                        raise RuntimeError("%s counts differ: %d, %d" % (target, counts[target], nodes))
                cells.append("%s %.3f / %.3f s" % (target, ours[target][-1], theirs[target][-1]))
        print("run %d: %s" % (run, "; ".join(cells)), flush=True)

    print("medians of %d runs (moorvantle / stockfish)%s:" % (args.runs,
          "" if args.core is None else ", on CPU %d" % args.core))
    all_met = True
    for target in targets:
        mine, ref = statistics.median(ours[target]), statistics.median(theirs[target])
        if target == "bench":
            ratio = mine / ref
            met = ratio >= BENCH_AIM
            print("  %-18s %10d / %10d nps   ratio %.2f (aim: at least %.1f) %s"
                  % ("bench", mine, ref, ratio, BENCH_AIM, "met" if met else "MISSED"))
            print("  %-18s signature %d nodes" % ("", counts["bench"]))
        else:
            what, _, _, aim = PERFTS[target]
            ratio = mine / ref
            met = ratio <= aim
            print("  %-18s %10.3f / %10.3f s     ratio %.2f (aim: at most %.1f) %s  [%d nodes]"
                  % (what, mine, ref, ratio, aim, "met" if met else "MISSED", counts[target]))
        all_met = all_met and met
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
