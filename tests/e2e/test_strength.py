"""Playing at a person's level: UCI_LimitStrength, UCI_Elo and Skill Level
through the real binary. The options and their ranges, every limit answered
with a legal move at a limited strength, choices that vary from game to game
and repeat for a seed, no absurd move at the middle levels, and mate against a
bare king at the lowest level."""

import os
import re
import unittest

from uci_peer import Referee, UciEngine, bestmove

OPTION = re.compile(r"^option name (UCI_LimitStrength|UCI_Elo|Skill Level|Random Seed) type (\w+) default (\S+)(.*)$",
                    re.M)
TOP_ELO = 2400   # the engine's full strength on the calibrated scale: the top of UCI_Elo's range
FINAL_SCORE = re.compile(r"^info depth \d+ seldepth \d+ score (cp|mate) (-?\d+) .* pv (.*)$", re.M)


def limited(eng, elo, seed=None):
    eng.send("setoption name UCI_LimitStrength value true")
    eng.send("setoption name UCI_Elo value %d" % elo)
    if seed is not None:
        eng.send("setoption name Random Seed value %d" % seed)


def final_score(out):
    """(kind, value) of the last report before bestmove."""
    found = FINAL_SCORE.findall(out)
    return (found[-1][0], int(found[-1][1])) if found else None


class Options(unittest.TestCase):
    def test_listed_with_their_ranges(self):
        with UciEngine() as eng:
            listed = {m[0]: m[1:] for m in OPTION.findall(eng.id_block)}
            self.assertEqual(listed["UCI_LimitStrength"], ("check", "false", ""))
            kind, default, rest = listed["UCI_Elo"]
            low, high = map(int, re.fullmatch(r" min (\d+) max (\d+)", rest).groups())
            self.assertEqual(kind, "spin")
            self.assertLessEqual(low, 800)
            self.assertTrue(low <= int(default) <= high)
            self.assertEqual(listed["Skill Level"], ("spin", "20", " min 0 max 20"))
            self.assertEqual(high, TOP_ELO)

    def test_out_of_range_values_play_as_the_nearest_end(self):
        # A GUI may send any number: it must play as the end of the range it
        # passed, not as some other level (nor as full strength below the bottom).
        with UciEngine() as eng:
            eng.send("setoption name Info Strings value false")

            def play(limit, elo, skill):
                eng.send("setoption name UCI_LimitStrength value %s" % limit)
                eng.send("setoption name UCI_Elo value %s" % elo)
                eng.send("setoption name Skill Level value %s" % skill)
                eng.send("setoption name Random Seed value 9")
                eng.send("ucinewgame")
                eng.send("position startpos moves e2e4 e7e5")
                out = eng.go("go depth 6")
                return bestmove(out), re.findall(r" nodes (\d+) ", out)[-1], "multipv" in out

            for given, end in ((("true", "-5", "20"), ("true", "800", "20")),
                               (("true", "99999", "20"), ("true", str(TOP_ELO), "20")),
                               (("false", "1500", "-3"), ("false", "1500", "0")),
                               (("false", "1500", "40"), ("false", "1500", "20"))):
                self.assertEqual(play(*given), play(*end), given)
            # the top of the range is the full strength, one line searched; the bottom is limited
            self.assertFalse(play("true", "99999", "20")[2])
            self.assertTrue(play("true", "-5", "20")[2])

    def test_full_strength_by_default_and_at_skill_level_20(self):
        with UciEngine() as eng:
            plain = eng.go("go depth 6")
            eng.send("setoption name Skill Level value 20")
            eng.send("setoption name UCI_Elo value 1000")   # has no effect while the limit is off
            eng.send("ucinewgame")
            again = eng.go("go depth 6")
        nodes = lambda out: re.findall(r" nodes (\d+) ", out)[-1]
        self.assertEqual(nodes(plain), nodes(again))
        self.assertNotIn("multipv", again)

    def test_the_top_of_uci_elo_is_the_strongest_settings(self):
        # the calibrated full strength is the enhanced search with the network,
        # whatever the other options say
        with UciEngine() as eng:
            eng.send("setoption name Search value Enhanced")
            eng.send("setoption name Use NNUE value true")
            strongest = eng.go("go depth 6")
            eng.send("setoption name Search value Classic")
            eng.send("setoption name Use NNUE value false")
            eng.send("setoption name UCI_LimitStrength value true")
            eng.send("setoption name UCI_Elo value %d" % TOP_ELO)
            eng.send("ucinewgame")
            top = eng.go("go depth 6")
            eng.send("setoption name UCI_LimitStrength value false")
            eng.send("ucinewgame")
            chosen = eng.go("go depth 6")   # the options chosen are in force again
        nodes = lambda out: re.findall(r" nodes (\d+) ", out)[-1]
        self.assertEqual(nodes(top), nodes(strongest))
        self.assertNotIn("multipv", top)
        self.assertNotEqual(nodes(chosen), nodes(strongest))


class LevelsNetwork(unittest.TestCase):
    LEVELS_NET = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                               "nets", "net2.nnue"))

    def play(self, evalfile, level):
        with UciEngine() as eng:
            if evalfile:
                eng.send("setoption name EvalFile value " + evalfile)
            eng.send("setoption name Search value Enhanced")
            eng.send("setoption name Use NNUE value true")
            if level:
                limited(eng, level, seed=9)
            eng.send("position startpos moves e2e4 e7e5")
            out = eng.go("go depth 6")
        return re.findall(r" nodes (\d+) ", out), bestmove(out)

    def test_levels_play_with_their_own_networks_whatever_is_loaded(self):
        # The levels were measured with the networks they embed (up to 2000
        # nets/net2.nnue, above it nets/net5.nnue): a new default network, or
        # an EvalFile, must leave them as they were, while the full strength
        # plays with the network loaded.
        for level in (1400, 2000, 2200, TOP_ELO - 1):
            with self.subTest(level=level):
                self.assertEqual(self.play(None, level), self.play(self.LEVELS_NET, level))
        self.assertNotEqual(self.play(None, None), self.play(self.LEVELS_NET, None))


class LimitedSearches(unittest.TestCase):
    POSITIONS = (
        "startpos",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "fen 4k3/8/8/8/8/8/4q3/4K3 w - - 0 1",                      # in check, one way out
        "fen rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2",   # mate in one on the board
    )
    LIMITS = ("go depth 2", "go nodes 300", "go movetime 60", "go wtime 2000 btime 2000 winc 20 binc 20",
              "go wtime 30 btime 30", "go movestogo 1 wtime 500 btime 500")

    def test_every_limit_answers_a_legal_move_and_claims_no_false_mate(self):
        with UciEngine() as eng, Referee() as ref:
            eng.send("setoption name Info Strings value false")
            for elo in (800, 1600):
                limited(eng, elo, seed=3)
                for position in self.POSITIONS:
                    ref.setboard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
                                 if position == "startpos" else position[4:])
                    legal = ref.legal_moves()
                    for limit in self.LIMITS:
                        eng.send("position " + position)
                        out = eng.go(limit, timeout=30)
                        case = (elo, position, limit)
                        self.assertIn(bestmove(out), legal, case)
                        kind, value = final_score(out)
                        if kind == "mate":   # the one mate on the board is the only real one
                            self.assertEqual((position, value, bestmove(out)), (self.POSITIONS[3], 1, "d8h4"), case)

    def test_stop_and_ponderhit_end_a_limited_search(self):
        with UciEngine() as eng:
            limited(eng, 1200)
            eng.send("position startpos")
            eng.send("go infinite")
            eng.send("stop")
            self.assertRegex(bestmove(eng.read_until(lambda l: l.startswith("bestmove"), 10)), r"^[a-h][1-8]")
            eng.send("go ponder wtime 100000 btime 100000")
            eng.send("ponderhit")
            self.assertRegex(bestmove(eng.read_until(lambda l: l.startswith("bestmove"), 30)), r"^[a-h][1-8]")
            # a long think is cut short by stop
            eng.send("go movetime 100000")
            eng.send("stop")
            self.assertRegex(bestmove(eng.read_until(lambda l: l.startswith("bestmove"), 10)), r"^[a-h][1-8]")


class Choices(unittest.TestCase):
    def game(self, eng, plies=12):
        moves = []
        eng.send("ucinewgame")
        for _ in range(plies):
            eng.send("position startpos moves " + " ".join(moves))
            moves.append(bestmove(eng.go("go nodes 100000")))
        return moves

    def test_vary_between_games_and_repeat_for_a_seed(self):
        with UciEngine() as eng:
            eng.send("setoption name Info Strings value false")
            limited(eng, 900, seed=7)
            first, second = self.game(eng), self.game(eng)
            limited(eng, 900, seed=7)
            self.assertEqual(self.game(eng), first)
            self.assertEqual(self.game(eng), second)
        self.assertNotEqual(first, second)


class NoAbsurdMoves(unittest.TestCase):
    # (position, the moves that are not absurd, what the others would be)
    CASES = (
        ("rnb1kbnr/pppp1ppp/8/4p3/3qP3/2P5/PP1P1PPP/RNBQKBNR b KQkq - 0 3", "d4", "the queen left hanging"),
        ("r1bqkbnr/pppp1ppp/2B5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 0 4", ("d7c6", "b7c6"),
         "the bishop not taken back"),
        ("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", ("d1d8",), "mate in one missed"),
    )

    def test_middle_levels_never_pick_them(self):
        with UciEngine() as eng:
            eng.send("setoption name Info Strings value false")
            for elo in (1200, 1600, 2000):
                limited(eng, elo, seed=11)
                for fen, good, what in self.CASES:
                    for attempt in range(6):
                        eng.send("position fen " + fen)
                        move = bestmove(eng.go("go nodes 1000000"))
                        ok = move.startswith(good) if isinstance(good, str) else move in good
                        self.assertTrue(ok, "%s at %d: %s (%s)" % (what, elo, move, fen))


class BareKing(unittest.TestCase):
    POSITIONS = ("8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "8/8/3k4/8/8/8/8/R3K3 w - - 0 1",
                 "7k/8/8/8/2K5/8/8/7Q w - - 0 1")

    def test_the_lowest_level_mates_within_the_fifty_moves(self):
        with UciEngine() as attacker, UciEngine() as defender:
            for eng in (attacker, defender):
                eng.send("setoption name Info Strings value false")
            limited(attacker, 800, seed=5)
            for fen in self.POSITIONS:
                moves, result = [], None
                for ply in range(100):
                    eng = attacker if ply % 2 == 0 else defender
                    eng.send("position fen %s moves %s" % (fen, " ".join(moves)))
                    out = eng.go("go nodes 20000" if eng is defender else "go nodes 1000000")
                    move = bestmove(out)
                    if move == "(none)":
                        result = final_score(out)
                        break
                    moves.append(move)
                self.assertEqual(result, ("mate", 0), "%s: no mate in %s" % (fen, " ".join(moves)))


if __name__ == "__main__":
    unittest.main()
