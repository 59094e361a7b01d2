#!/usr/bin/env python3
"""Chess960 perft of Moorvantle against Stockfish, position by position.

Counts, with both programs, the perft of
  - all 960 Chess960 starting positions (X-FEN, KQkq) to --start-depth (4),
  - --dfrc double-Chess960 starting positions (different back ranks, Shredder-FEN) to the same depth,
  - --games positions from random Chess960 games (--min-plies to --max-plies random
    legal moves from a random start, as Stockfish writes their FEN: Shredder-FEN)
    to --game-depth (5),
and prints each disagreement, then the totals. Ours is counted through the
console ("setboard FEN", "perft N"), Stockfish's with "setoption name
UCI_Chess960 value true", "position fen FEN", "go perft N". The random games'
moves are chosen from Stockfish's "go perft 1" list, so that they are not ours.
Exits with status 1 when any count differs.

Usage: bench/chess960_perft.py [--engine COMMAND] [--stockfish PATH] [--seed N]
           [--start-depth N] [--game-depth N] [--games N] [--dfrc N] [--quick]
The engine defaults to $MOORVANTLE, else build/moorvantle of this checkout.
"""

import argparse
import os
import random
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from engine import Engine, engine_command  # noqa: E402  (the shared pipe driver of the end-to-end tests)
from uci_pipe import UciPipe  # noqa: E402

TIMEOUT = 900

# The knights' places among the five squares the bishops and the queen leave,
# by the start number's last factor (0..9).
KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(number):
    """The back rank (files a..h, upper case) of Chess960 start number 0..959."""
    rank = [None] * 8
    number, light = divmod(number, 4)
    rank[2 * light + 1] = "B"
    number, dark = divmod(number, 4)
    rank[2 * dark] = "B"
    number, queen = divmod(number, 6)
    free = [i for i in range(8) if rank[i] is None]
    rank[free[queen]] = "Q"
    free = [i for i in range(8) if rank[i] is None]
    for index in KNIGHT_PLACES[number]:
        rank[free[index]] = "N"
    free = [i for i in range(8) if rank[i] is None]
    for square, piece in zip(free, "RKR"):
        rank[square] = piece
    return "".join(rank)


def start_fen(white, black, shredder=False):
    """The FEN of a start with White's back rank `white` and Black's `black`."""
    if shredder:
        rights = ""
        for rank, lower in ((white, False), (black, True)):
            rooks = [i for i, p in enumerate(rank) if p == "R"]
            letters = "".join(chr(ord("A") + f) for f in (rooks[1], rooks[0]))
            rights += letters.lower() if lower else letters
    else:
        rights = "KQkq"
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1" % (black.lower(), white, rights)


class Stockfish(UciPipe):
    def __init__(self, path):
        super().__init__([path], "stockfish")
        self.send("uci")
        self.read_until("uciok")
        self.send("setoption name UCI_Chess960 value true")
        self.send("setoption name Threads value 1")

    def perft(self, fen, depth):
        self.send("position fen " + fen)
        self.send("go perft %d" % depth)
        lines = self.read_until("Nodes searched")
        return int(lines[-1].split(":")[1]), [l.split(":")[0] for l in lines if re.match(r"^[a-h][1-8][a-h][1-8]", l)]

    def fen_after(self, fen, moves):
        self.send("position fen %s moves %s" % (fen, " ".join(moves)))
        self.send("d")
        for line in self.read_until("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]
        raise RuntimeError("no Fen line")

    def close(self):
        super().close(timeout=10)


def ours(eng, fen, depth):
    eng.command("setboard " + fen)
    lines = eng.command("perft %d" % depth)
    match = re.match(r"^(\d+) nodes", lines[0])
    if not match:
        raise RuntimeError("unexpected perft output for %s: %r" % (fen, lines))
    return int(match.group(1))


def board_of(fen):
    """The pieces of a FEN by square name."""
    board = {}
    for row, text in enumerate(fen.split()[0].split("/")):
        file = 0
        for c in text:
            if c.isdigit():
                file += int(c)
            else:
                board["%s%d" % ("abcdefgh"[file], 8 - row)] = c
                file += 1
    return board


def is_castling(board, move):
    """Stockfish writes Chess960 castling as the king taking its own rook."""
    king, rook = board.get(move[:2], ""), board.get(move[2:4], "")
    return king in "Kk" and king != "" and rook == ("R" if king == "K" else "r")


def random_game_fen(sf, rng, min_plies, max_plies):
    """A position after random legal moves from a random start (one in five
    with different back ranks); None when the game ended early. Castling is
    chosen half the times it is legal, so that rights are used as well as lost."""
    white = back_rank(rng.randrange(960))
    black = back_rank(rng.randrange(960)) if rng.random() < 0.2 else white
    fen = start_fen(white, black, shredder=True)
    current = fen
    moves = []
    for _ in range(rng.randint(min_plies, max_plies)):
        _, legal = sf.perft(current, 1)
        if not legal:
            return None
        board = board_of(current)
        castles = [m for m in legal if is_castling(board, m)]
        moves.append(rng.choice(castles) if castles and rng.random() < 0.5 else rng.choice(legal))
        current = sf.fen_after(fen, moves)
    return current


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.environ.get("MOORVANTLE", os.path.join(HERE, "..", "build", "moorvantle")))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--seed", type=int, default=960)
    parser.add_argument("--start-depth", type=int, default=4)
    parser.add_argument("--game-depth", type=int, default=5)
    parser.add_argument("--games", type=int, default=60)
    parser.add_argument("--dfrc", type=int, default=40)
    parser.add_argument("--min-plies", type=int, default=6)
    parser.add_argument("--max-plies", type=int, default=30)
    parser.add_argument("--quick", action="store_true", help="every tenth start, 10 games, depths 3 and 4")
    args = parser.parse_args()
    if args.quick:
        args.start_depth, args.game_depth, args.games, args.dfrc = 3, 4, 10, 10
    rng = random.Random(args.seed)
    sf = Stockfish(args.stockfish)
    began = time.time()
    cases = []
    numbers = range(0, 960, 10) if args.quick else range(960)
    cases += [("start %d" % n, start_fen(back_rank(n), back_rank(n)), args.start_depth) for n in numbers]
    for _ in range(args.dfrc):
        cases.append(("dfrc", start_fen(back_rank(rng.randrange(960)), back_rank(rng.randrange(960)), True),
                      args.start_depth))
    games = 0
    while games < args.games:
        fen = random_game_fen(sf, rng, args.min_plies, args.max_plies)
        if fen is None:
            continue
        cases.append(("game %d" % games, fen, args.game_depth))
        games += 1

    failures = 0
    totals = {}
    with Engine(binary=engine_command(args.engine), timeout=TIMEOUT) as eng:
        for name, fen, depth in cases:
            theirs, _ = sf.perft(fen, depth)
            mine = ours(eng, fen, depth)
            kind = name.split()[0]
            count, nodes = totals.get((kind, depth), (0, 0))
            totals[(kind, depth)] = (count + 1, nodes + theirs)
            if mine != theirs:
                failures += 1
                print("DIFFERS %s: %s depth %d: ours %d, Stockfish %d" % (name, fen, depth, mine, theirs))
        eng.close()
    sf.close()
    for (kind, depth), (count, nodes) in totals.items():
        print("%-5s positions: %4d at depth %d, %d nodes in all" % (kind, count, depth, nodes))
    print("%d of %d counts equal to Stockfish's (%.0f s)" % (len(cases) - failures, len(cases), time.time() - began))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
