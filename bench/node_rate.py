#!/usr/bin/env python3
"""Bench node rates of several builds, measured side by side in one run.

Each round runs every binary's bench once, in the order given, with the same
engine arguments; the first binary is the reference. Taking the rounds in turn
lets whatever else the machine does weigh on all of them alike, and the ratio
to the reference is taken round by round before its median is printed. Prints
every round, then each binary's node count (which must be the same every
round: a bench is a signature), its median, least and greatest nodes/s, and
the median of its ratios to the reference. Timing only: nothing is asserted.

    bench/node_rate.py [--rounds N] NAME=BINARY... [-- ENGINE ARGUMENTS...]

The engine arguments go before "bench" on the binary's command line, e.g.
  bench/node_rate.py old=/path/old new=build/moorvantle -- \\
      "setoption name Search value Enhanced" "setoption name Use NNUE value true" bench
(without them: "bench", the classic search's default bench).
"""

import argparse
import re
import statistics
import subprocess
import sys

NODES = re.compile(r"^Nodes searched  : (\d+)$", re.M)
RATE = re.compile(r"^Nodes/second    : (\d+)$", re.M)


def run_bench(binary, arguments):
    out = subprocess.run([binary, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, check=True).stdout
    nodes, rate = NODES.search(out), RATE.search(out)
    if not nodes or not rate:
        sys.exit("%s printed no bench figures" % binary)
    return int(nodes.group(1)), int(rate.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("binaries", nargs="+", help="NAME=BINARY, the first one the reference")
    argv = sys.argv[1:]
    engine = ["bench"]
    if "--" in argv:
        engine = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    args = parser.parse_args(argv)
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    builds = []
    for item in args.binaries:
        name, sep, path = item.partition("=")
        if not sep or not name or not path:
            sys.exit("expected NAME=BINARY, got %r" % item)
        builds.append((name, path))

    rates = {name: [] for name, _ in builds}
    nodes = {name: set() for name, _ in builds}
    for r in range(args.rounds):
        line = []
        for name, path in builds:
            n, rate = run_bench(path, engine)
            nodes[name].add(n)
            rates[name].append(rate)
            line.append("%s %d" % (name, rate))
        print("round %2d: %s" % (r + 1, "  ".join(line)), flush=True)

    reference = builds[0][0]
    for name, _ in builds:
        ratios = [a / b for a, b in zip(rates[name], rates[reference])]
        counts = ",".join(str(n) for n in sorted(nodes[name]))
        print("%-10s nodes %s  median %d n/s (least %d, greatest %d)  ratio to %s %.3f"
              % (name, counts, statistics.median(rates[name]), min(rates[name]), max(rates[name]), reference,
                 statistics.median(ratios)))


if __name__ == "__main__":
    main()
