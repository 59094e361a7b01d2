#!/usr/bin/env python3
"""Calibrates the UCI_Elo scale by matches and prints the README's table.

Anchored points: the engine limited to UCI_Elo E against Debian's Stockfish
limited to its own UCI_Elo E (Stockfish's scale, anchored to the CCRL blitz
list; its range is 1350 to 2850), and the engine at full strength against
Stockfish at --top-opponent. Levels below the lowest anchor are tied to it by
a chain: each level against the next one up, whose rating is known by then.

    bench/strength_calibration.py [--games 200] [--tc 10+0.1] [--concurrency N]
        [--anchors 1400,1800,2200] [--chain 1200,1000,800] [--top-opponent 2400]
        [--engine build/moorvantle] [--stockfish /usr/games/stockfish]
        [--match ../shared/tools/match]

Each match's log and PGN go to $MATCH_OUT (default /tmp/strength-calibration).
A rating is the opponent's rating plus the measured difference; its error bar
is the match's, added in quadrature along a chain.
"""

import argparse
import math
import os
import re
import shlex
import subprocess
import sys

ELO_LINE = re.compile(r"^Elo: (\S+) \+/- ([^,\s]+)", re.M)   # inf and nan too, after one-sided matches
GAMES_LINE = re.compile(r"Games: (\d+), Wins: (\d+), Losses: (\d+), Draws: (\d+)")


def run_match(match, a, b, games, tc, concurrency):
    """(elo difference of a over b, error, games, the lines the match printed)."""
    out = subprocess.run([match, a, b, str(games), tc, str(concurrency)], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=True).stdout
    elos = ELO_LINE.findall(out)
    played = GAMES_LINE.findall(out)
    if not elos or not played:
        raise RuntimeError("the match printed no result:\n" + out)
    diff, error = elos[-1]
    return float(diff), float(error), int(played[-1][0]), out


def limited(command, elo):
    return "%s option.UCI_LimitStrength=true option.UCI_Elo=%d" % (command, elo)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--tc", default="10+0.1")
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--anchors", default="1400,1800,2200")
    parser.add_argument("--chain", default="1200,1000,800")
    parser.add_argument("--top-opponent", type=int, default=2400)
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "moorvantle"))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--match", default=os.path.join(here, "..", "..", "shared", "tools", "match"))
    args = parser.parse_args()
    os.environ.setdefault("MATCH_OUT", "/tmp/strength-calibration")
    engine = shlex.quote(os.path.abspath(args.engine))

    rows = []   # (setting, opponent, games, diff, error, rating, rating error)
    ratings = {}

    def report(row):
        rows.append(row)
        print("| %s | %s | %d | %+.1f ± %.1f | %.0f ± %.0f |" % row, flush=True)

    print("| UCI_Elo set | opponent | games | Elo ± error | rating ± error |")
    print("|---|---|---|---|---|")
    for elo in (int(x) for x in args.anchors.split(",") if x):
        diff, error, games, _ = run_match(args.match, limited(engine, elo), limited(args.stockfish, elo), args.games,
                                          args.tc, args.concurrency)
        ratings[elo] = (elo + diff, error)
        report((str(elo), "Stockfish UCI_Elo %d" % elo, games, diff, error, elo + diff, error))
    diff, error, games, _ = run_match(args.match, engine, limited(args.stockfish, args.top_opponent), args.games,
                                      args.tc, args.concurrency)
    report(("full strength", "Stockfish UCI_Elo %d" % args.top_opponent, games, diff, error,
            args.top_opponent + diff, error))
    upper = min(ratings) if ratings else None
    for elo in (int(x) for x in args.chain.split(",") if x):
        if upper is None:
            break
        diff, error, games, _ = run_match(args.match, limited(engine, elo), limited(engine, upper), args.games,
                                          args.tc, args.concurrency)
        base, base_error = ratings[upper]
        ratings[elo] = (base + diff, math.hypot(base_error, error))
        report((str(elo), "itself at UCI_Elo %d" % upper, games, diff, error, *ratings[elo]))
        upper = elo
    return 0


if __name__ == "__main__":
    sys.exit(main())
