"""Endgame tables through the real binary: the options' messages (the tables
found, every kind of bad path and file), tbhits in the reports, go mate and
MultiPV with tables, and whole endings played against Stockfish: a won
KQvK, KRvK and KRPvKR is won within the tables' distance to zeroing, a drawn
KRvKR is never lost.

The five 3-piece tables are in tests/data/syzygy; the full test set (every
3- and 4-piece table and KRPvKR) is the folder $MOORVANTLE_SYZYGY_TABLES
names (CI sets it). Tests that need the full set,
Stockfish (/usr/games/stockfish) or the reference prober (/usr/games/fathom)
are skipped with a message when it is missing, and all of them in a build
without the probing library."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from engine import Engine, data_path, native_engine

FIXTURE = os.path.abspath(data_path("syzygy"))
FULL = os.environ.get("MOORVANTLE_SYZYGY_TABLES", "")
STOCKFISH = "/usr/games/stockfish"
FATHOM = "/usr/games/fathom"
NO_LIBRARY = "info string SyzygyPath: this build reads no tables (built without the Syzygy probing library)"


def have_full():
    return os.path.exists(os.path.join(FULL, "KRPvKR.rtbw")) and os.path.exists(os.path.join(FULL, "KRvKR.rtbz"))


class UciEngine(Engine):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.send("uci")
        self.read_until("uciok\n")

    def answer(self, line):
        """What a line prints before the next readyok."""
        self.send(line)
        self.send("isready")
        return self.read_until("readyok\n")[:-len("readyok\n")]

    def go(self, command):
        """The lines of a search, up to its bestmove line."""
        self.send(command)
        return self.read_until(lambda l: l.startswith("bestmove")).strip().split("\n")


def built_with_tables():
    with UciEngine() as eng:
        return eng.answer("setoption name SyzygyPath value " + FIXTURE) != NO_LIBRARY + "\n"


WITH_TABLES = built_with_tables()


def fathom(fen):
    """The reference prober's WDL word for the side to move, or None."""
    out = subprocess.run([FATHOM, "--path=" + FULL, fen], capture_output=True, text=True).stdout
    m = re.search(r'\[WDL "(\w+)"\]', out)
    return m.group(1) if m else None


class Options(unittest.TestCase):
    def test_without_the_library_one_message(self):
        if WITH_TABLES:
            self.skipTest("this build reads tables")
        with UciEngine() as eng:
            self.assertEqual(eng.answer("setoption name SyzygyPath value " + FIXTURE), NO_LIBRARY + "\n")
            bestmove = eng.go("go depth 3")[-1]
            self.assertRegex(bestmove, r"^bestmove [a-h][1-8][a-h][1-8]")

    def test_loads_and_every_bad_input_answer_one_clear_message(self):
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")
        with tempfile.TemporaryDirectory() as folder:
            damaged = os.path.join(folder, "damaged")
            os.mkdir(damaged)
            with open(os.path.join(FIXTURE, "KQvK.rtbw"), "rb") as f:
                table = f.read()
            with open(os.path.join(damaged, "KQvK.rtbw"), "wb") as f:
                f.write(os.urandom(len(table)))
            empty = os.path.join(folder, "empty")
            os.mkdir(empty)
            plain = os.path.join(folder, "plain")
            with open(plain, "w") as f:
                f.write("not a folder")
            found = "info string SyzygyPath: 5 tables found (5 with DTZ), largest 3 pieces\n"
            cases = [
                (FIXTURE, found),
                (folder + "/missing", "info string SyzygyPath: %s/missing: no such folder; it is not used\n"
                 "info string SyzygyPath: 0 tables found (0 with DTZ), largest 0 pieces\n" % folder),
                (plain, "info string SyzygyPath: %s: not a folder; it is not used\n"
                 "info string SyzygyPath: 0 tables found (0 with DTZ), largest 0 pieces\n" % plain),
                (empty, "info string SyzygyPath: %s: no table files there\n"
                 "info string SyzygyPath: 0 tables found (0 with DTZ), largest 0 pieces\n" % empty),
                (damaged + ":" + FIXTURE,
                 "info string SyzygyPath: %s: KQvK.rtbw is not a WDL table (wrong magic number)\n"
                 "info string SyzygyPath: %s holds damaged tables; it is not used\n" % (damaged, damaged) + found),
                (FIXTURE + ":" + FIXTURE,
                 "info string SyzygyPath: %s names a folder already in the path; it is read once\n" % FIXTURE + found),
                ("/" + "x" * 5000, "info string SyzygyPath: /%s...: the folder's name is too long (5001 "
                 "characters, at most 4000); it is not used\n" % ("x" * 76)
                 + "info string SyzygyPath: 0 tables found (0 with DTZ), largest 0 pieces\n"),
                ("<empty>", "info string SyzygyPath: no tables in use\n"),
            ]
            with UciEngine() as eng:
                for path, expected in cases:
                    self.assertEqual(eng.answer("setoption name SyzygyPath value " + path), expected, path[:100])
                    # and the engine plays on: a legal move in a table position
                    eng.send("position fen 8/8/8/8/3k4/8/8/KQ6 w - - 0 1")
                    bestmove = eng.go("go depth 4")[-1]
                    self.assertRegex(bestmove, r"^bestmove (a1|b1)[a-h][1-8]", path[:100])
                self.assertEqual(eng.close(), 0)

    def test_a_table_damaged_inside_is_caught_by_the_trial(self):
        # A right header and size with other bytes after it passes the file
        # checks; the trial in a process of its own meets the damage, and no
        # table is used. The engine goes on.
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")
        if not native_engine():
            self.skipTest("the trial runs in a child process on POSIX systems only")
        import random
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(FIXTURE, "KPvK.rtbw"), "rb") as f:
                table = f.read()
            noise = random.Random(5)
            with open(os.path.join(folder, "KPvK.rtbw"), "wb") as f:
                f.write(table[:64] + bytes(noise.randrange(256) for _ in range(len(table) - 64)))
            for name in ("KQvK.rtbw", "KQvK.rtbz"):
                shutil.copy(os.path.join(FIXTURE, name), folder)
            with UciEngine() as eng:
                self.assertEqual(eng.answer("setoption name SyzygyPath value " + folder),
                                 "info string SyzygyPath: the tables crashed the probing library in a trial "
                                 "(a damaged table?); none is used\n")
                eng.send("position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1")
                lines = eng.go("go depth 6")
                self.assertRegex(lines[-1], r"^bestmove e1[a-h][1-8]")
                self.assertTrue(all(" tbhits " not in l for l in lines), lines)   # no table in use
                # good tables load as before
                self.assertEqual(eng.answer("setoption name SyzygyPath value " + FIXTURE),
                                 "info string SyzygyPath: 5 tables found (5 with DTZ), largest 3 pieces\n")
                self.assertEqual(eng.close(), 0)

    def test_tbhits_in_every_report_only_with_tables(self):
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")
        with UciEngine() as eng:
            eng.send("setoption name Info Strings value false")
            eng.send("position fen 8/8/8/3k4/8/1r6/8/KQ6 w - - 0 1")
            without = [l for l in eng.go("go depth 5") if l.startswith("info depth")]
            self.assertTrue(without)
            self.assertTrue(all(" tbhits " not in l for l in without), without)
            eng.answer("setoption name SyzygyPath value " + FIXTURE)
            eng.send("position fen 8/8/8/3k4/8/1r6/8/KQ6 w - - 0 1")
            lines = eng.go("go depth 5")
            reports = [l for l in lines if l.startswith("info depth")]
            self.assertTrue(reports)
            for line in reports:
                self.assertRegex(line, r" hashfull \d+ tbhits [1-9]\d* pv ")
                self.assertNotIn("score mate", line)   # a table win is no mate
            self.assertEqual(lines[-1].split()[:2], ["bestmove", "b1b3"])   # into the table's won KQvK


class RootScores(unittest.TestCase):
    def test_a_root_in_the_tables_shows_their_result(self):
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")
        cases = [
            # (FEN, the score shown at every depth): a win as the tree scores one at
            # the root's children, a draw as 0 whatever the material says
            ("8/8/8/8/3k4/8/8/KQ6 w - - 0 1", "cp 32509"),
            ("8/8/8/8/3k4/8/8/KQ6 b - - 0 1", "cp -32509"),
            ("8/8/8/4k3/8/8/8/4KN2 w - - 0 1", "cp 0"),
            ("6k1/8/6K1/8/8/8/8/Q7 w - - 0 1", "mate 1"),   # a mate the search proves stays one
        ]
        for kind in ("Classic", "Enhanced"):
            with UciEngine() as eng:
                eng.answer("setoption name SyzygyPath value " + FIXTURE)
                eng.send("setoption name Search value " + kind)
                eng.send("setoption name UCI_ShowWDL value true")
                for fen, score in cases:
                    eng.send("position fen " + fen)
                    reports = [l for l in eng.go("go depth 4") if l.startswith("info depth")]
                    self.assertTrue(reports, fen)
                    for line in reports:
                        self.assertIn(" score %s " % score, line, "%s %s" % (kind, fen))
                    if score == "cp 32509":
                        self.assertIn(" wdl 1000 0 0 ", reports[-1])


class MateAndMultiPV(unittest.TestCase):
    def setUp(self):
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")

    def test_go_mate_finds_the_mate(self):
        for kind in ("Classic", "Enhanced"):
            with UciEngine() as eng:
                eng.answer("setoption name SyzygyPath value " + FIXTURE)
                eng.send("setoption name Search value " + kind)
                eng.send("position fen 6k1/8/6K1/8/8/8/8/Q7 w - - 0 1")
                lines = eng.go("go mate 1")
                last = [l for l in lines if l.startswith("info depth")][-1]
                self.assertIn(" score mate 1 ", last, kind)
                self.assertIn(lines[-1].split()[1], ("a1a8", "a1g7"), kind)

    def test_multipv_lines_are_winning_moves(self):
        winning = {"a1a2", "a1b2", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1", "b1a2", "b1b2", "b1c2", "b1b3",
                   "b1b4", "b1b5", "b1f5", "b1b6", "b1g6", "b1b7", "b1h7", "b1b8"}
        for kind in ("Classic", "Enhanced"):
            with UciEngine() as eng:
                eng.answer("setoption name SyzygyPath value " + FIXTURE)
                eng.send("setoption name Search value " + kind)
                eng.send("setoption name MultiPV value 3")
                eng.send("setoption name Info Strings value false")
                eng.send("position fen 8/8/8/8/3k4/8/8/KQ6 w - - 0 1")
                lines = eng.go("go depth 6")
                final = [l for l in lines if l.startswith("info depth 6 ")][-3:]
                self.assertEqual([int(re.search(r" multipv (\d+) ", l).group(1)) for l in final], [1, 2, 3], kind)
                moves = [l.split(" pv ")[1].split()[0] for l in final]
                self.assertEqual(len(set(moves)), 3, final)
                self.assertTrue(set(moves) <= winning, moves)
                self.assertIn(lines[-1].split()[1], winning)


def play(eng, sf, fen, plies, engine_nodes=20000):
    """Plays fen between the engine (the side to move) and Stockfish for at
    most `plies` half-moves; returns the moves and whether the last one mated
    (the side to move has no move)."""
    moves = []
    for ply in range(plies):
        position = "position fen %s%s" % (fen, " moves " + " ".join(moves) if moves else "")
        player = eng if ply % 2 == 0 else sf
        player.send(position)
        lines = player.go("go nodes %d" % (engine_nodes if ply % 2 == 0 else 20000))
        move = lines[-1].split()[1]
        if move == "(none)":
            return moves, True
        moves.append(move)
    return moves, False


def zeroing(fen, moves):
    """The indexes of the moves that capture or push a pawn, worked out from
    the board as a FEN's piece placement gives it."""
    board = {}
    rows = fen.split()[0].split("/")
    for r, row in enumerate(rows):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board[chr(ord("a") + f) + str(8 - r)] = c
                f += 1
    found = []
    for i, m in enumerate(moves):
        src, dst = m[:2], m[2:4]
        piece = board.pop(src, None)
        if dst in board or (piece or "").lower() == "p":
            found.append(i)
        if piece and piece.lower() == "p" and src[0] != dst[0] and dst not in board:   # en passant
            board.pop(dst[0] + src[1], None)
        board[dst] = piece
    return found


class EndingsAgainstStockfish(unittest.TestCase):
    def setUp(self):
        if not WITH_TABLES:
            self.skipTest("this build reads no tables (no libfathom)")
        if not os.path.exists(STOCKFISH):
            self.skipTest(STOCKFISH + " is missing (Debian's stockfish package)")

    def stockfish(self):
        sf = UciEngine(read_banner=False, binary=[STOCKFISH])
        sf.answer("setoption name Threads value 1")
        return sf

    def test_won_endings_are_won_within_the_distance_to_zeroing(self):
        cases = [
            # (FEN, its DTZ, the tables to use, whether the win ends in mate: else in a zeroing move)
            ("8/8/8/8/3k4/8/8/KQ6 w - - 0 1", 13, FIXTURE, True),
            ("8/8/8/4k3/8/8/8/KR6 w - - 0 1", 29, FIXTURE, True),
            ("R2K4/8/P7/2k5/8/8/8/5r2 b - - 0 1", 12, FULL, False),
        ]
        for fen, dtz, tables, mates in cases:
            if tables == FULL and not have_full():
                print("skipped %s: the full test tables are not at %s" % (fen, FULL))
                continue
            for kind in ("Classic", "Enhanced"):
                with UciEngine() as eng, self.stockfish() as sf:
                    eng.answer("setoption name SyzygyPath value " + tables)
                    eng.send("setoption name Search value " + kind)
                    eng.send("setoption name Info Strings value false")
                    moves, mated = play(eng, sf, fen, dtz + 1)
                    if mates:
                        self.assertTrue(mated, "%s %s: no mate within %d plies: %s" % (kind, fen, dtz, moves))
                        self.assertLessEqual(len(moves), dtz, moves)
                        self.assertEqual(len(moves) % 2, 1, moves)   # the engine gave the mate
                    else:
                        ours = [i for i in zeroing(fen, moves) if i % 2 == 0]
                        self.assertTrue(ours and ours[0] < dtz, "%s %s: no zeroing move within %d plies: %s"
                                        % (kind, fen, dtz, moves))
                        if os.path.exists(FATHOM):
                            # the position after it is still won, for the engine's side
                            eng.send("position fen %s moves %s" % (fen, " ".join(moves[:ours[0] + 1])))
                            eng.send("setoption name Info Strings value true")
                            shown = [l for l in eng.go("go depth 1") if l.startswith("info string fen: ")]
                            self.assertEqual(fathom(shown[0][len("info string fen: "):]), "Loss", moves)

    def test_a_drawn_krvkr_is_never_lost(self):
        if not have_full():
            self.skipTest("the full test tables are not at %s" % FULL)
        if not os.path.exists(FATHOM):
            self.skipTest(FATHOM + " is missing (Debian's fathom package)")
        fen = "8/8/4k3/8/2r5/8/3R4/4K3 w - - 0 1"
        for kind in ("Classic", "Enhanced"):
            with UciEngine() as eng, self.stockfish() as sf:
                eng.answer("setoption name SyzygyPath value " + FULL)
                eng.send("setoption name Search value " + kind)
                moves, mated = play(eng, sf, fen, 40)
                self.assertFalse(mated and len(moves) % 2 == 0, moves)   # never mated
                # after each of the engine's moves the position is no win for Stockfish
                eng.send("setoption name Info Strings value true")
                for i in range(0, len(moves), 2):
                    eng.send("position fen %s moves %s" % (fen, " ".join(moves[:i + 1])))
                    shown = [l for l in eng.go("go depth 1") if l.startswith("info string fen: ")]
                    after = shown[0][len("info string fen: "):]
                    self.assertNotIn(fathom(after), ("Win", "CursedWin"), "%s: %s after %s" % (kind, after, moves[:i + 1]))


if __name__ == "__main__":
    unittest.main()
