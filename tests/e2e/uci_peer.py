"""Helpers for tests that speak UCI with the engine the way a GUI does.

    from uci_peer import UciEngine, Referee

    with UciEngine() as eng:          # console started, "uci" sent, "uciok" read
                                      # (UciEngine(search="Enhanced"): that search)
        eng.id_block                  # everything printed after "uci" up to "uciok"
        out = eng.go("go depth 3")    # send a go line; text up to and including
                                      # the "bestmove" line
        bestmove(out)                 # the move of the last "bestmove" line

    with Referee() as ref:            # a console process that knows the rules
        ref.legal_moves()             # legal moves of its position (coordinates)
        ref.play("e2e4")              # play a move; False when it is not legal
        ref.fen()                     # its position as FEN
        ref.setboard(fen)
"""

import re

from engine import Engine


def bestmove(text):
    """The move named by the last "bestmove" line of text, or None."""
    found = re.findall(r"^bestmove (\S+)", text, re.M)
    return found[-1] if found else None


def target_time(text):
    """The search's time target from its "targettime" statistics line."""
    m = re.search(r"^info string targettime (-?\d+) elapsedtime (-?\d+)", text, re.M)
    return int(m.group(1)) if m else None


def elapsed_time(text):
    m = re.search(r"^info string targettime (-?\d+) elapsedtime (-?\d+)", text, re.M)
    return int(m.group(2)) if m else None


def searched_fen(text):
    """The FEN of the position a "go" searched, from its "info string fen:" line."""
    m = re.search(r"^info string fen: (.*)$", text, re.M)
    return m.group(1) if m else None


class UciEngine(Engine):
    """search: the value of the "Search" option to set after "uciok"; None keeps the default."""

    def __init__(self, timeout=60.0, search=None, **kwargs):
        super().__init__(read_banner=True, timeout=timeout, **kwargs)
        self.send("uci")
        self.id_block = self.read_until("uciok\n")
        if search:
            self.send("setoption name Search value " + search)

    def go(self, line, timeout=None):
        self.send(line)
        return self.read_until(lambda l: l.startswith("bestmove"), timeout)


class Referee(Engine):
    """A console process used only to answer questions about positions."""

    def __init__(self, **kwargs):
        super().__init__(read_banner=True, **kwargs)

    def setboard(self, fen):
        out = self.command("setboard " + fen)
        if out:
            raise AssertionError("referee refused %r: %r" % (fen, out))

    def legal_moves(self):
        text = "\n".join(self.command("moves"))
        m = re.search(r"(\d+) legal moves:\n?(.*)$", text, re.S)
        if not m:
            raise AssertionError("no legal move listing in %r" % text)
        moves = m.group(2).split()
        if len(moves) != int(m.group(1)):
            raise AssertionError("listing count differs: %r" % text)
        return moves

    def play(self, move):
        if not re.fullmatch(r"[a-h][1-8][a-h][1-8][qrbn]?", move or ""):
            return False
        return self.command(move) == []

    def fen(self):
        return self.command("showfen")[0]
