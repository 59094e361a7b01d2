#!/usr/bin/env python3
"""Node rates of the two evaluations: the bench with the material evaluation,
with the network on its portable loops and with the network on AVX2 (when the
CPU has it), alternating, each run pinned to one CPU; prints the medians, each
network rate as a share of the material one, and the node counts (each
configuration's signature).

    bench/nnue_speed.py [--binary PATH] [--core N] [--runs N] [--depth N] [--evalfile PATH]
"""

import argparse
import os
import re
import statistics
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIGS = [
    ("material", []),
    ("network, portable", ["setoption name Use NNUE value true", "setoption name NNUE SIMD value portable"]),
    ("network, AVX2", ["setoption name Use NNUE value true", "setoption name NNUE SIMD value avx2"]),
]


def bench(binary, core, options, depth):
    command = ["taskset", "-c", str(core), binary, *options, "bench", str(depth)]
    out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True).stdout.decode()
    if "no AVX2" in out:
        return None
    nodes = int(re.search(r"Nodes searched  : (\d+)", out).group(1))
    rate = int(re.search(r"Nodes/second    : (\d+)", out).group(1))
    return nodes, rate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(HERE), "build", "moorvantle"))
    parser.add_argument("--core", type=int, default=0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--evalfile")
    args = parser.parse_args()
    results = {name: [] for name, _ in CONFIGS}
    nodes = {}
    for _ in range(args.runs):
        for name, options in CONFIGS:
            if args.evalfile and options:
                options = ["setoption name EvalFile value " + args.evalfile] + options
            result = bench(args.binary, args.core, options, args.depth)
            if result:
                nodes[name] = result[0]
                results[name].append(result[1])
    material = statistics.median(results["material"])
    for name, _ in CONFIGS:
        if not results[name]:
            print("%-18s  (not supported on this CPU)" % name)
            continue
        rate = statistics.median(results[name])
        print("%-18s  %9d nodes/s  %5.1f%% of material  (bench %d: %d nodes)"
              % (name, rate, 100.0 * rate / material, args.depth, nodes[name]))


if __name__ == "__main__":
    main()
