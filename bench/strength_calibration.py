#!/usr/bin/env python3
"""Calibrates the UCI_Elo scale by matches and prints the README's table.

Anchored points: the engine limited to UCI_Elo E against Debian's Stockfish
limited to its own UCI_Elo E (Stockfish's scale, anchored to the CCRL blitz
list; its range is 1350 to 2850), and the top of the engine's UCI_Elo range,
its full strength, against Stockfish at --top-opponent (default: the same
UCI_Elo). An anchor at or above
the top of the range is the full strength itself: the top's row stands for it.
Levels below the lowest anchor are tied to it by a chain: each level against
the next one up, whose rating is known by then.

    bench/strength_calibration.py [--games 100] [--tc 10+0.1] [--concurrency N]
        [--anchors 1400,1600,1800,2000,2200] [--top-opponent ELO] [--chain 1200,1000,800]
        [--chain-games 200] [--slow 1600,2200] [--slow-tc 60+0.6] [--slow-games 60]
        [--light-concurrency N] [--light-at-once] [--known 1400=1395:45]
        [--engine build/moorvantle] [--stockfish /usr/games/stockfish]
        [--match bench/match.py]

--known gives a level's rating (and error) measured before, so that the chain
can run on its own: --anchors "" --top-opponent 0 --slow "" --known 1400=1395:45.

--slow names the levels checked again at the slower clock --slow-tc against
Stockfish at the same UCI_Elo; their rows follow the others'.

The levels up to 1400 spend a few milliseconds of a move's time computing and
wait out the rest, as a person would: their matches (the chain and the 1400
anchor) may run more games at once (--light-concurrency, default twice
--concurrency) on the same cores without taking time from the opponent, and
with --light-at-once all of them at the same time, beside the others (the
table is printed when every match has ended).

Each match is played by --match (default: the repository's bench/match.py,
which takes fastchess from $FASTCHESS or PATH and the openings from
$OPENINGS or the repository's balanced book) with the arguments ENGINE_A
ENGINE_B GAMES TC CONCURRENCY; its log and PGN go to $MATCH_OUT (default
/tmp/strength-calibration).
A rating is the opponent's rating plus the measured difference; its error bar
is the match's, added in quadrature along a chain.
"""

import argparse
import concurrent.futures
import math
import os
import re
import shlex
import subprocess
import sys

ELO_LINE = re.compile(r"^Elo: (\S+) \+/- ([^,\s]+)", re.M)   # inf and nan too, after one-sided matches
GAMES_LINE = re.compile(r"Games: (\d+), Wins: (\d+), Losses: (\d+), Draws: (\d+)")


def run_match(match, a, b, games, tc, concurrency):
    """(elo difference of a over b, error, "games, wins/losses/draws", the lines the match printed)."""
    out = subprocess.run([match, a, b, str(games), tc, str(concurrency)], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=True).stdout
    elos = ELO_LINE.findall(out)
    played = GAMES_LINE.findall(out)
    if not elos or not played:
        raise RuntimeError("the match printed no result:\n" + out)
    diff, error = elos[-1]
    return float(diff), float(error), "%s | %s/%s/%s" % played[-1], out


def top_of_range(command):
    """The largest UCI_Elo the engine lists: its calibrated full strength."""
    out = subprocess.run(shlex.split(command), input="uci\nquit\n", stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    return int(re.search(r"^option name UCI_Elo type spin default \d+ min \d+ max (\d+)", out, re.M).group(1))


def limited(command, elo):
    return "%s option.UCI_LimitStrength=true option.UCI_Elo=%d" % (command, elo)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--tc", default="10+0.1")
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--anchors", default="1400,1600,1800,2000,2200")
    parser.add_argument("--chain", default="1200,1000,800")
    parser.add_argument("--top-opponent", type=int, default=-1, help="default: the top of the range; 0: none")
    parser.add_argument("--chain-games", type=int, default=200, help="games per link of the chain")
    parser.add_argument("--slow", default="1600,2200", help="levels checked again at --slow-tc")
    parser.add_argument("--slow-tc", default="60+0.6")
    parser.add_argument("--slow-games", type=int, default=60)
    parser.add_argument("--light-concurrency", type=int, default=0)
    parser.add_argument("--light-at-once", action="store_true",
                        help="play the matches of the levels up to 1400 side by side, beside the others")
    parser.add_argument("--known", action="append", default=[], help="ELO=RATING:ERROR, a level measured before")
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "moorvantle"))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--match", default=os.path.join(here, "match.py"))
    args = parser.parse_args()
    os.environ.setdefault("MATCH_OUT", "/tmp/strength-calibration")
    engine = shlex.quote(os.path.abspath(args.engine))
    top = top_of_range(engine)
    if args.top_opponent < 0:
        args.top_opponent = top
    light = args.light_concurrency or 2 * args.concurrency
    chain_games = args.chain_games

    rows = []   # (setting, opponent, games, diff, error, rating, rating error)
    ratings = {}
    for known in args.known:
        elo, rating = known.split("=")
        rating, error = rating.split(":")
        ratings[int(elo)] = (float(rating), float(error))

    def report(row):
        rows.append(row)
        print("| %s | %s | %s | %s | %+.1f ± %.1f | %.0f ± %.0f |" % row, flush=True)

    # Every match is known before any is played: each link of the chain
    # plays its two levels, whatever their ratings turn out to be, so with
    # --light-at-once the light matches (those of the levels up to 1400) all
    # run side by side, and the others one after another beside them.
    anchors = [int(x) for x in args.anchors.split(",") if x and int(x) < top]
    chain = [int(x) for x in args.chain.split(",") if x]
    first = min(anchors) if anchors else (max(ratings) if ratings else None)
    links = list(zip(chain, [first] + chain[:-1])) if first is not None else []
    slow = [int(x) for x in args.slow.split(",") if x and int(x) < top]
    matches = {}   # key -> (a, b, games, tc, concurrency, light)
    for elo in anchors:
        matches[("anchor", elo)] = (limited(engine, elo), limited(args.stockfish, elo), args.games, args.tc,
                                    light if elo <= 1400 else args.concurrency, elo <= 1400)
    if args.top_opponent:
        matches[("top",)] = (limited(engine, top), limited(args.stockfish, args.top_opponent), args.games,
                             args.tc, args.concurrency, False)
    for elo, upper in links:
        matches[("link", elo, upper)] = (limited(engine, elo), limited(engine, upper), chain_games, args.tc,
                                         light, True)
    for elo in slow:
        matches[("slow", elo)] = (limited(engine, elo), limited(args.stockfish, elo), args.slow_games, args.slow_tc,
                                  light if elo <= 1400 else args.concurrency, elo <= 1400)

    def play(key):
        a, b, games, tc, concurrency, _ = matches[key]
        return run_match(args.match, a, b, games, tc, concurrency)

    results = {}
    if args.light_at_once:
        light_keys = [k for k in matches if matches[k][5]]
        heavy_keys = [k for k in matches if not matches[k][5]]
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(light_keys) + 1) as pool:
            futures = {k: pool.submit(play, k) for k in light_keys}
            for k in heavy_keys:
                results[k] = play(k)
            for k, future in futures.items():
                results[k] = future.result()
    else:
        for k in matches:
            results[k] = play(k)

    print("| UCI_Elo set | opponent | clock | games | W/L/D | Elo ± error | rating ± error |")
    print("|---|---|---|---|---|---|---|")
    for elo in anchors:
        diff, error, games, _ = results[("anchor", elo)]
        ratings[elo] = (elo + diff, error)
        report((str(elo), "Stockfish UCI_Elo %d" % elo, args.tc, games, diff, error, elo + diff, error))
    if args.top_opponent:
        diff, error, games, _ = results[("top",)]
        report(("%d (full strength)" % top, "Stockfish UCI_Elo %d" % args.top_opponent, args.tc, games, diff, error,
                args.top_opponent + diff, error))
    for elo, upper in links:
        diff, error, games, _ = results[("link", elo, upper)]
        base, base_error = ratings[upper]
        ratings[elo] = (base + diff, math.hypot(base_error, error))
        report((str(elo), "itself at UCI_Elo %d" % upper, args.tc, games, diff, error, *ratings[elo]))
    for elo in slow:
        diff, error, games, _ = results[("slow", elo)]
        report((str(elo), "Stockfish UCI_Elo %d" % elo, args.slow_tc, games, diff, error, elo + diff, error))
    return 0


if __name__ == "__main__":
    sys.exit(main())
