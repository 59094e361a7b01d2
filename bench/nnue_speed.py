#!/usr/bin/env python3
"""Node rates of the two evaluations: the bench with the material evaluation,
with the network on its portable loops and with the network on AVX2 (when the
CPU has it), alternating, each run pinned to one CPU; prints the medians, each
network rate as a share of the material one, and the node counts (each
configuration's signature).

    bench/nnue_speed.py [--binary PATH] [--core N] [--runs N] [--depth N] [--search NAME]
                        [--evalfile PATH]... [--avx2-only]

--search runs every configuration with that search (Classic by default, or
Enhanced). --evalfile, given more than once, measures each network file
beside the others (the embedded one first), so that networks of other
architectures are compared run by run on the same machine state.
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
    parser.add_argument("--evalfile", action="append", default=[])
    parser.add_argument("--search", default="Classic")
    parser.add_argument("--avx2-only", action="store_true", help="leave out the portable loops")
    args = parser.parse_args()
    configs = [CONFIGS[0]]
    networks = args.evalfile if len(args.evalfile) <= 1 else ["embedded"] + args.evalfile
    for network in networks or [None]:
        for name, options in CONFIGS[1:]:
            if args.avx2_only and "portable" in name:
                continue
            if network:
                name, options = "%s, %s" % (name, network), ["setoption name EvalFile value " + network] + options
            configs.append((name, options))
    search = ["setoption name Search value " + args.search]
    results = {name: [] for name, _ in configs}
    nodes = {}
    for _ in range(args.runs):
        for name, options in configs:
            result = bench(args.binary, args.core, search + options, args.depth)
            if result:
                nodes[name] = result[0]
                results[name].append(result[1])
    material = statistics.median(results["material"])
    width = max(len(name) for name, _ in configs)
    for name, _ in configs:
        if not results[name]:
            print("%-*s  (not supported on this CPU)" % (width, name))
            continue
        rate = statistics.median(results[name])
        print("%-*s  %9d nodes/s  %5.1f%% of material  (bench %d: %d nodes)"
              % (width, name, rate, 100.0 * rate / material, args.depth, nodes[name]))


if __name__ == "__main__":
    main()
