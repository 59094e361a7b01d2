#!/usr/bin/env python3
"""Makes the balanced opening book for matches and OpenBench from the engine's own games.

    bench/make_book.py [--engine build/moorvantle] [--out bench/openbench/moorvantle-balanced.epd]
        [--count 4000] [--seed 1] [--nodes 20000] [--max-score 50] [--jobs 4]

Candidates come from the engine's "genfens" (8 or 9 random legal plies from
the initial position, kept when the side to move is not in check and a short
search scores them within 300 centipawns), made with the strongest settings
(Search Enhanced, Use NNUE true, the embedded network). Each candidate is then
searched again, from an empty table, to --nodes nodes with the same settings,
and kept when that search scores it within --max-score centipawns for either
side (no mate). The first --count positions kept, in the order genfens gave
them and without repeats, are written as EPD lines (the four FEN fields).

Everything is reproducible: genfens gives the same candidates for the same
seed, and each search to a node count from an empty table gives the same
score, so the same engine build and arguments write the same file, whatever
--jobs is. A run prints how many candidates it searched and kept, and the
spread of the kept scores.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

from uci_pipe import UciPipe

HERE = os.path.dirname(os.path.abspath(__file__))
STRONGEST = ["setoption name Search value Enhanced", "setoption name Use NNUE value true"]
SCORE = re.compile(r"^info depth \d+ .*?score (cp|mate) (-?\d+)")


def candidates(engine, count, seed):
    """count positions from genfens, in its order, with the strongest settings."""
    out = subprocess.run([engine, *STRONGEST, "genfens %d seed %d book None" % (count, seed)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True).stdout
    fens = [line[len("info string genfens "):] for line in out.splitlines()
            if line.startswith("info string genfens ")]
    if len(fens) != count:
        sys.exit("genfens gave %d of %d positions:\n%s" % (len(fens), count, out[-2000:]))
    return fens


class Scorer(UciPipe):
    """One engine in UCI mode that scores positions one at a time."""

    def __init__(self, engine, nodes):
        super().__init__([engine])
        self.nodes = nodes
        self.send("uci")
        self.read_until("uciok")
        for line in STRONGEST + ["setoption name Info Strings value false"]:
            self.send(line)

    def score(self, fen):
        """The search's last score in centipawns from the side to move, or None for a mate."""
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("go nodes %d" % self.nodes)
        kind, value = None, None
        for line in self.read_until("bestmove"):
            m = SCORE.match(line)
            if m:
                kind, value = m.group(1), int(m.group(2))
        return value if kind == "cp" else None



def score_all(engine, nodes, fens, jobs):
    """Each position's score, in the order given, by jobs engines side by side."""
    parts = [fens[i::jobs] for i in range(jobs)]

    def run(part):
        scorer = Scorer(engine, nodes)
        try:
            return [scorer.score(fen) for fen in part]
        finally:
            scorer.close()

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run, parts))
    scores = [None] * len(fens)
    for i, part_scores in enumerate(results):
        scores[i::jobs] = part_scores
    return scores


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(HERE, "..", "build", "moorvantle"))
    parser.add_argument("--out", default=os.path.join(HERE, "openbench", "moorvantle-balanced.epd"))
    parser.add_argument("--count", type=int, default=4000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--nodes", type=int, default=20000)
    parser.add_argument("--max-score", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--batch", type=int, default=4000, help="candidates asked of genfens at a time")
    args = parser.parse_args()
    if args.count < 1 or args.nodes < 1 or args.jobs < 1 or args.batch < 1 or args.max_score < 0:
        sys.exit("--count, --nodes, --jobs and --batch must be positive, --max-score not negative")

    kept, seen, searched, seed = [], set(), 0, args.seed
    while len(kept) < args.count:
        # genfens draws its positions from the seed, so each batch has a seed of its own
        fens = candidates(args.engine, args.batch, seed)
        seed += 1
        for fen, score in zip(fens, score_all(args.engine, args.nodes, fens, args.jobs)):
            searched += 1
            epd = " ".join(fen.split()[:4])
            if score is None or abs(score) > args.max_score or epd in seen:
                continue
            seen.add(epd)
            kept.append((epd, score))
            if len(kept) == args.count:
                break
        print("searched %d candidates, kept %d" % (searched, len(kept)), flush=True)

    with open(args.out, "w") as f:
        for epd, _ in kept:
            f.write(epd + "\n")
    # the spread from White's side, so that a lean of the whole book shows
    scores = sorted(score if epd.split()[1] == "w" else -score for epd, score in kept)
    print("wrote %d positions to %s: White's scores from %d to %d, median %d, mean %.1f"
          % (len(kept), args.out, scores[0], scores[-1], scores[len(scores) // 2], sum(scores) / len(scores)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
