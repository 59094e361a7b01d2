"""The engine against itself, as two GUI-driven processes on a short clock.

A third process, in console mode, referees: every "bestmove" must be legal
in the game position, no move may arrive after the mover's clock ran out,
each "go" gets exactly one "bestmove", and both players exit cleanly with
"quit" at the end. Games are adjudicated after a fixed number of plies. The
games are played once with one search thread a player and once with two, and
once more with the enhanced search (its own time use) on both sides.

The clock is scaled to the build's speed, because a search notices its time
target only between batches of 65536 nodes: a sanitizer build needs a longer
clock than an optimised one to play the same kind of game."""

import re
import time
import unittest
import warnings

from uci_peer import Referee, UciEngine, bestmove

MAX_PLIES = 30
POLL_NODES = 65536
OPENINGS = [
    ("startpos", []),
    ("startpos", ["e2e4", "c7c5", "g1f3", "d7d6"]),
    ("fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8", []),
]


def search_speed():
    """Nodes per millisecond of this build, from a short search."""
    with UciEngine() as eng:
        out = eng.go("go movetime 300")
        eng.send("quit")
        eng.wait()
    m = re.findall(r" time (\d+) nodes (\d+) ", out)
    ms, nodes = int(m[-1][0]), int(m[-1][1])
    return max(nodes / max(ms, 1), 1.0)


class SelfPlay(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_games_on_a_short_clock(self):
        self.play_games(threads=1)

    def test_games_with_two_threads_a_player(self):
        self.play_games(threads=2)

    def test_games_with_the_enhanced_search(self):
        self.play_games(threads=1, search="Enhanced")

    def play_games(self, threads, search=None):
        poll_ms = POLL_NODES / search_speed()          # the longest a search may run past its target
        base = int(max(1000, 40 * poll_ms))
        increment = int(max(50, 2 * poll_ms))
        players = [UciEngine(search=search), UciEngine(search=search)]
        referee = Referee()
        try:
            for player in players:
                player.send("setoption name Threads value %d" % threads)
            for game, (start, opening) in enumerate(OPENINGS):
                self.play_game(players if game % 2 == 0 else players[::-1], referee, start, opening,
                               base, increment, "game %d" % (game + 1))
            for player in players:
                self.assertNotIn("bestmove", player.pending())
                player.send("quit")
                self.assertEqual(player.wait(timeout=10), 0)
                self.assertEqual(player.stderr_text(), "")
        finally:
            for player in players:
                player.kill()
            referee.close()

    def play_game(self, players, referee, start, opening, base, increment, name):
        if start == "startpos":
            referee.setboard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        else:
            referee.setboard(start[4:])
        moves = list(opening)
        for move in moves:
            self.assertTrue(referee.play(move), move)
        clock = [base, base]     # by colour: players[0] holds White, players[1] Black
        for player in players:
            player.send("ucinewgame")
            player.send("isready")
            self.assertEqual(player.read_line(), "readyok")
        for ply in range(MAX_PLIES):
            legal = referee.legal_moves()
            if not legal:
                return   # mate or stalemate
            colour = 0 if referee.fen().split()[1] == "w" else 1
            player = players[colour]
            player.send("position %s%s" % (start, " moves " + " ".join(moves) if moves else ""))
            sent = time.monotonic()
            out = player.go("go wtime %d btime %d winc %d binc %d" % (clock[0], clock[1], increment, increment),
                            timeout=clock[colour] / 1000 + 30)
            used = (time.monotonic() - sent) * 1000
            where = "%s ply %d: %s" % (name, ply + 1, " ".join(moves))
            self.assertEqual(len(re.findall(r"^bestmove ", out, re.M)), 1, where)
            move = bestmove(out)
            self.assertIn(move, legal, where)
            self.assertLess(used, clock[colour], "%s: lost on time (%.0f ms of %d)" % (where, used, clock[colour]))
            clock[colour] += increment - int(used)
            self.assertTrue(referee.play(move), where)
            moves.append(move)


if __name__ == "__main__":
    unittest.main()
