#!/usr/bin/env python3
"""Search speed against a reference.

Runs the engine's own bench (`moorvantle bench`: a fixed list of positions
searched to a fixed depth) and prints its node count (the engine's signature)
and speed; then, when Debian's stockfish is installed, runs its own "bench"
command once as a speed reference and prints both figures and their ratio.
Without stockfish the reference is skipped with a note.

    bench/search_bench.py [--binary PATH] [--stockfish PATH] [bench arguments...]

Bench arguments: "quick" (depth 5), "depth N", or the engine's own
"[depth [hash MiB]]" numbers, passed on to `moorvantle bench`.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_STOCKFISH = "/usr/games/stockfish"


QUICK_DEPTH = 5


def find_binary():
    root = os.path.dirname(HERE)
    candidates = []
    for entry in sorted(os.listdir(root)):
        path = os.path.join(root, entry, "moorvantle")
        if entry.startswith("build") and os.access(path, os.X_OK):
            candidates.append(path)
    # The most recently built one.
    return max(candidates, key=os.path.getmtime) if candidates else None


def engine_arguments(args):
    """The benchmark's arguments in the engine's form: bench [depth [hash]]."""
    numbers = []
    i = 0
    while i < len(args):
        if args[i] == "quick":
            numbers[:1] = [str(QUICK_DEPTH)]
        elif args[i] == "depth" and i + 1 < len(args):
            i += 1
            numbers[:1] = [args[i]]
        elif args[i] == "verbose":
            pass   # the engine's bench prints its positions' figures anyway
        else:
            numbers.append(args[i])
        i += 1
    return ["bench"] + numbers


def figure(pattern, text):
    m = re.search(pattern + r"\s*:\s*(\d+)", text)
    return int(m.group(1)) if m else None


def run_ours(binary, args):
    result = subprocess.run([binary] + engine_arguments(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True)
    if result.returncode != 0:
        sys.exit("moorvantle bench failed:\n" + result.stdout + result.stderr)
    sys.stdout.write(result.stdout)
    return figure("Nodes searched", result.stdout), figure("Nodes/second", result.stdout)


def run_stockfish(path):
    """Stockfish's own bench (its default settings); its figures go to stderr."""
    try:
        result = subprocess.run([path, "bench"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True, timeout=600)
    except (OSError, subprocess.TimeoutExpired) as error:
        print("stockfish bench could not run: %s" % error)
        return None, None
    text = result.stdout + result.stderr
    return figure("Nodes searched", text), figure("Nodes/second", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", help="path of the engine (default: the newest build*/moorvantle)")
    parser.add_argument("--stockfish", default=None, help="path of the reference engine")
    options, bench_args = parser.parse_known_args()

    binary = options.binary or find_binary()
    if not binary:
        sys.exit("no engine found: build it first (cmake -S . -B build && cmake --build build)")
    nodes, nps = run_ours(binary, bench_args)
    if nodes is None or nps is None:
        sys.exit("moorvantle bench printed no figures")

    stockfish = options.stockfish or (DEFAULT_STOCKFISH if os.access(DEFAULT_STOCKFISH, os.X_OK)
                                      else shutil.which("stockfish"))
    print()
    print("Moorvantle  signature %d nodes, %d nodes/second" % (nodes, nps))
    if not stockfish or not os.access(stockfish, os.X_OK):
        print("stockfish   not installed: reference skipped")
        return
    sf_nodes, sf_nps = run_stockfish(stockfish)
    if not sf_nps:
        print("stockfish   printed no speed: reference skipped")
        return
    print("stockfish   bench %d nodes, %d nodes/second (%s)" % (sf_nodes or 0, sf_nps, stockfish))
    print("ratio       %.2f x stockfish's speed" % (nps / sf_nps))


if __name__ == "__main__":
    main()
