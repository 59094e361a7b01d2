#!/usr/bin/env python3
"""Speed and time to depth of the threaded search, side by side.

Runs the engine's bench (a fixed list of positions searched to a fixed depth,
each from an empty table) in UCI mode once for each thread count, one after
the other in one run, and prints for each the total time (the time to reach
the depth in every position), the nodes of all threads, the speed and the
ratios to one thread. With more than one thread the node count is no
signature: the threads race, and each run differs a little.

    bench/threads_bench.py [--binary PATH] [--threads 1,2,4,8] [--depth N] [--hash MiB] [--search Enhanced]
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def find_binary():
    root = os.path.dirname(HERE)
    candidates = [os.path.join(root, e, "moorvantle") for e in sorted(os.listdir(root)) if e.startswith("build")]
    candidates = [c for c in candidates if os.access(c, os.X_OK)]
    return max(candidates, key=os.path.getmtime) if candidates else None


def bench(binary, threads, depth, hash_mib, search):
    script = "uci\nsetoption name Search value %s\nsetoption name Threads value %d\nisready\nbench %d %d\nquit\n" % (
        search, threads, depth, hash_mib)
    out = subprocess.run([binary], input=script, capture_output=True, text=True, check=True).stdout
    millis = int(re.search(r"^Total time \(ms\) : (\d+)", out, re.M).group(1))
    nodes = int(re.search(r"^Nodes searched  : (\d+)", out, re.M).group(1))
    return millis, nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=find_binary())
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--depth", type=int, default=10)
    parser.add_argument("--hash", type=int, default=64)
    parser.add_argument("--search", default="Classic", help="the Search option: Classic or Enhanced")
    args = parser.parse_args()
    if not args.binary:
        sys.exit("no built moorvantle found; give --binary")
    counts = [int(t) for t in args.threads.split(",")]
    print("bench depth %d, hash %d MiB, Search %s, %s" % (args.depth, args.hash, args.search, args.binary))
    print("%8s %12s %14s %12s %10s %10s" % ("threads", "time (ms)", "nodes", "nps", "nps x", "speed-up"))
    base = None
    for threads in counts:
        millis, nodes = bench(args.binary, threads, args.depth, args.hash, args.search)
        nps = nodes * 1000 // max(millis, 1)
        if base is None:
            base = (millis, nps)
        print("%8d %12d %14d %12d %10.2f %10.2f" % (threads, millis, nodes, nps, nps / base[1], base[0] / max(millis, 1)))


if __name__ == "__main__":
    main()
