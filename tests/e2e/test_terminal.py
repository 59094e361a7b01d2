"""The engine typed at in a terminal, as a person does: standard input is a
terminal (a console window under Windows), where a line reaches the program
only once Return is pressed. During a search, half a typed line must neither
stop the search nor make it wait for the rest of the line; a whole "stop" line
stops it at once.

The engine runs on a pseudo-terminal, started by $MOORVANTLE_TERMINAL if set
(the Windows build: Wine without the pipe host, so that Wine gives it a
console), else by $MOORVANTLE. What it shows is read with the terminal's
control sequences and carriage returns taken out, cursor moves to the right
read as blanks (Wine's console draws through such sequences)."""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time
import unittest

from engine import engine_command

CURSOR_FORWARD = re.compile(rb"\x1b\[(\d*)C")   # how Wine's console draws blanks
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]|\r")
COLUMNS = 1000   # wide enough that no line of ours is wrapped


class Terminal:
    def __init__(self):
        command = engine_command(os.environ.get("MOORVANTLE_TERMINAL"))
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvp(command[0], command)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, COLUMNS, 0, 0))
        self.raw = b""
        self.read_from = 0   # what read_until has handed out
        self.wine = os.path.basename(command[0]).startswith("wine")

    def settle(self, timeout=30.0):
        """Wine's console takes the terminal into raw mode some time after
        the start, and keys typed before that would be cooked by the terminal
        (Return arriving as Ctrl-J): wait for it. A native program keeps the
        terminal's line mode."""
        deadline = time.monotonic() + timeout
        while self.wine and termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("Wine's console never took the terminal into raw mode")
            time.sleep(0.05)

    def text(self):
        shown = CURSOR_FORWARD.sub(lambda m: b" " * int(m.group(1) or 1), self.raw)
        return CONTROL.sub(b"", shown).decode("utf-8", errors="replace")

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def read_until(self, pattern, timeout=30.0):
        """Shown text up to and including the first match of pattern after
        what earlier calls returned; fails after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.text()
            found = re.search(pattern, text[self.read_from:])
            if found:
                start, self.read_from = self.read_from, self.read_from + found.end()
                return text[start:self.read_from]
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("no %r on the terminal; it shows %r" % (pattern, text[-2000:]))
            ready, _, _ = select.select([self.fd], [], [], min(remaining, 0.1))
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("terminal closed before %r; it shows %r" % (pattern, text[-2000:]))
                self.raw += chunk

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


class TypedDuringASearch(unittest.TestCase):
    def setUp(self):
        self.term = Terminal()
        self.addCleanup(self.term.close)
        self.term.read_until(r"moorvantle > ")
        self.term.settle()
        self.term.type("uci\r")
        self.term.read_until(r"uciok")

    def test_half_a_line_neither_stops_nor_stalls_the_search(self):
        self.term.type("position startpos moves d2d4 d7d5\r")
        self.term.type("go depth 10\r")
        self.term.read_until(r"info depth 1 ")
        self.term.type("sto")            # no Return yet
        out = self.term.read_until(r"bestmove \S+", timeout=60)
        self.assertIn("info depth 10 ", out)
        self.term.type("p\r")            # "stop" between searches changes nothing
        self.term.type("isready\r")
        self.term.read_until(r"readyok")
        self.assertNotIn("bestmove", self.term.text()[self.term.read_from:])

    def test_a_typed_stop_ends_an_infinite_search(self):
        self.term.type("go infinite\r")
        self.term.read_until(r"info depth 8 ")
        self.assertNotIn("bestmove", self.term.text())
        typed = time.monotonic()
        self.term.type("stop\r")
        self.term.read_until(r"bestmove \S+", timeout=10)
        self.assertLess(time.monotonic() - typed, 3.0)
        self.term.type("quit\r")
        _, status = os.waitpid(self.term.pid, 0)
        self.term.pid = None
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)


if __name__ == "__main__":
    unittest.main()
