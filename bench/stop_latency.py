#!/usr/bin/env python3
"""How fast "stop" is answered.

Starts the engine in UCI mode, and for each trial sends "go infinite" on one of
a few positions, waits a moment, sends "stop" and measures the time until the
"bestmove" line arrives. Prints the median and the worst of the trials; with
--reference the same is measured for another UCI engine (Debian's stockfish by
default) in the same run, alternating trials.

    bench/stop_latency.py [--binary PATH] [--trials N] [--reference PATH]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from engine import Engine  # noqa: E402

POSITIONS = [
    "startpos",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
]


class UciProcess:
    def __init__(self, path, console):
        self.eng = Engine(binary=path, read_banner=console, timeout=30)
        self.eng.send("uci")
        self.eng.read_until("uciok\n")
        self.eng.send("isready")
        self.eng.read_until("readyok\n")

    def trial(self, position, pause):
        self.eng.send("position " + position)
        self.eng.send("go infinite")
        time.sleep(pause)
        start = time.monotonic()
        self.eng.send("stop")
        self.eng.read_until(lambda line: line.startswith("bestmove"))
        took = time.monotonic() - start
        self.eng.send("isready")
        self.eng.read_until("readyok\n")
        return took * 1000.0

    def close(self):
        self.eng.send("quit")
        self.eng.wait()


def main():
    parser = argparse.ArgumentParser()
    root = os.path.dirname(HERE)
    parser.add_argument("--binary", default=os.path.join(root, "build", "moorvantle"))
    parser.add_argument("--trials", type=int, default=40)
    parser.add_argument("--reference", default="/usr/games/stockfish")
    args = parser.parse_args()
    engines = [("moorvantle", UciProcess(args.binary, True))]
    if args.reference and os.access(args.reference, os.X_OK):
        engines.append((os.path.basename(args.reference), UciProcess(args.reference, False)))
    rng = random.Random(1)
    times = {name: [] for name, _ in engines}
    for i in range(args.trials):
        position = POSITIONS[i % len(POSITIONS)]
        pause = rng.uniform(0.05, 0.3)
        for name, proc in engines:
            times[name].append(proc.trial(position, pause))
    for name, proc in engines:
        proc.close()
        t = sorted(times[name])
        print("%-12s stop answered in: median %.2f ms, worst %.2f ms (%d trials)"
              % (name, statistics.median(t), t[-1], len(t)))


if __name__ == "__main__":
    main()
