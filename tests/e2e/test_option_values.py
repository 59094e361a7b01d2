"""Option values through the real binary: a value the engine does not take
as given (out of range, not a whole number, not one of a check's or a
combo's words) is answered with one "info string" naming what is used
instead, control characters shown escaped; names match in any case, and a
name no option has is answered with one "info string" too. A seed that a
limited strength repeats its games with is never turned into the clock's
seed."""

import unittest

from engine import Engine

CASES = [
    # (setoption line, the answer; "" for none)
    ("setoption name UCI_LimitStrength value TRUEISH",
     "info string UCI_LimitStrength: 'TRUEISH' is neither true nor false; false (the default) is used"),
    ("setoption name UCI_LimitStrength value true", ""),
    ("setoption name Search value enhancedXYZ",
     "info string Search: 'enhancedXYZ' is neither Classic nor Enhanced; Classic (the default) is used"),
    ("setoption name Search value enhanced", ""),
    ("setoption name Random Seed value -1",
     "info string Random Seed: '-1' is not a number from 0 to 2147483647; the seed in force is used"),
    ("setoption name Random Seed value 18446744073709551616",
     "info string Random Seed: '18446744073709551616' is not a number from 0 to 2147483647; the seed in force is used"),
    ("setoption name UCI_Elo value 5000", "info string UCI_Elo: '5000' is not a number from 800 to 2400; 2400 is used"),
    ("setoption name Hash value 99999", "info string Hash: '99999' is not a number from 1 to 4096; 32 (the default) is used"),
    ("setoption name NNUE SIMD value portables",
     "info string NNUE SIMD: 'portables' is not auto, avx2 or portable; auto (the default) is used"),
    ("setoption name multipv value 2", ""),   # a name in any case
    ("setoption name MultiPV value 2", ""),
    # A value that is not a whole number gives the default, never what a
    # scan of its first characters reads.
    ("setoption name Move Overhead value abc",
     "info string Move Overhead: 'abc' is not a number from 0 to 5000; 10 (the default) is used"),
    ("setoption name Hash value 5abc", "info string Hash: '5abc' is not a number from 1 to 4096; 32 (the default) is used"),
    ("setoption name MultiPV value 2.5", "info string MultiPV: '2.5' is not a number from 1 to 255; 1 (the default) is used"),
    ("setoption name UCI_Elo value 900x", "info string UCI_Elo: '900x' is not a number from 800 to 2400; 1500 (the default) is used"),
    ("setoption name Ponder value maybe",
     "info string Ponder: 'maybe' is neither true nor false; false (the default) is used"),
    ("setoption name Ponder value true", ""),
    # Control characters inside the line are echoed escaped, never raw.
    ("setoption name Hash value 5\r6", "info string Hash: '5\\r6' is not a number from 1 to 4096; 32 (the default) is used"),
    ("setoption name Search value En\x07hanced",
     "info string Search: 'En\\x07hanced' is neither Classic nor Enhanced; Classic (the default) is used"),
    # Names match whole: one that only begins with a real name is no option.
    ("setoption name Hash2 value 5", "info string No such option: Hash2"),
    ("setoption name hashing value 64", "info string No such option: hashing"),
    ("setoption name Has value 4", "info string No such option: Has"),
    ("setoption name Multi PV value 3", "info string No such option: Multi PV"),
    ("setoption name Contempt", "info string No such option: Contempt"),
    ("setoption name Ha\rsh value 5", "info string No such option: Ha\\rsh"),
    ("setoption name", "info string setoption needs an option name"),
]


class OptionValues(unittest.TestCase):
    def test_every_value_not_taken_as_given_is_reported(self):
        with Engine() as eng:
            eng.send("uci")
            eng.read_until("uciok\n")
            for line, answer in CASES:
                eng.send(line)
                eng.send("isready")
                got = eng.read_until("readyok\n")[:-len("readyok\n")]
                self.assertEqual(got, answer + "\n" if answer else "", line)

    def test_a_refused_seed_keeps_the_games_repeatable(self):
        # The same seed gives the same limited-strength move; a refused seed
        # in between leaves the generator where a repeat of the seed puts it.
        def moves(extra):
            with Engine() as eng:
                eng.send("uci")
                eng.read_until("uciok\n")
                for line in ["setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 800",
                             "setoption name Info Strings value false", "setoption name Random Seed value 5"] + extra:
                    eng.send(line)
                out = []
                for _ in range(3):
                    eng.send("position startpos")
                    eng.send("go nodes 2000")
                    out.append(eng.read_until(lambda l: l.startswith("bestmove")).strip().split("\n")[-1])
                return out
        self.assertEqual(moves(["setoption name Random Seed value -1"]), moves([]))


if __name__ == "__main__":
    unittest.main()
