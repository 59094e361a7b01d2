"""Drive the built engine through its standard input and output.

Shared by the end-to-end tests. The engine is started as a child process with
pipes; a background thread collects everything it writes, so reading never
blocks forever: every read has a timeout and raises EngineTimeout (with the
text received so far) when the expected output does not come.

Interface:

    from engine import Engine, data_path

    with Engine() as eng:                  # starts $MOORVANTLE, reads the banner
        eng.banner                         # banner text up to the first prompt
        lines = eng.command("showfen")     # send a line, return the output lines
                                           # up to the next console prompt
        eng.send("uci")                    # send one line (a newline is added)
        eng.read_until("uciok")            # text up to and including a substring
        eng.read_until(lambda line: line.startswith("bestmove"))
                                           # text up to and including the first
                                           # complete line the predicate accepts
        eng.read_line()                    # the next complete line, no newline
        eng.read_lines_until_prompt()      # output lines before the next prompt
        eng.read_all()                     # everything up to end of output
        eng.pending()                      # output received but not read yet (no wait)
        eng.send_raw("text")               # send text exactly as given
        code = eng.close()                 # close stdin, wait, return exit code
        code = eng.wait()                  # wait for an exit the engine makes itself ("quit")

    Engine(read_banner=False) leaves the banner unread; Engine(binary=path) starts
    another program (the benchmarks drive Stockfish with it; a list of words is
    a command with its arguments); timeout=seconds sets the default wait of
    every read (30 s); cpus={n, ...} pins the program and all its threads to
    those cores (Linux; see can_pin).
    Engine.run(text) feeds a whole input at once and returns (stdout, exit code).

The engine is taken from the environment variable MOORVANTLE: the binary's
path, or a command such as "wine build-windows/moorvantle.exe" (see
engine_command). Test data files come from TEST_DATA_DIR (see data_path).
Output is decoded as UTF-8 with replacement, so stray bytes cannot break a
test.
"""

import os
import shlex
import subprocess
import threading
import time

PROMPT = "moorvantle > "
DEFAULT_TIMEOUT = 30.0


class EngineTimeout(AssertionError):
    """The engine did not produce the expected output in time."""


def engine_command(binary=None):
    """The engine's command line as a list of words. binary, if given, is a
    list of words or a text like $MOORVANTLE; else $MOORVANTLE is used. That
    text is the binary's path (blanks and all), or a command split as a shell
    would ("wine build-windows/moorvantle.exe")."""
    if isinstance(binary, (list, tuple)):
        return list(binary)
    command = binary or os.environ.get("MOORVANTLE")
    if not command:
        raise RuntimeError("set MOORVANTLE to the engine binary or its command")
    if os.path.exists(command):
        return [command]
    return shlex.split(command)


def native_engine(binary=None):
    """Whether the engine runs natively on this POSIX host (not a Windows
    build under Wine), so that host files such as FIFOs and /dev/stdin mean to
    it what they mean here."""
    word = os.path.basename(engine_command(binary)[0])
    return os.name == "posix" and not word.startswith("wine") and not word.startswith("pipe_host")


def data_path(name):
    """Path of a file in the test data directory."""
    base = os.environ.get("TEST_DATA_DIR",
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
    return os.path.join(base, name)


def game_starts(data):
    """Indexes of the training records (32 bytes each) that start a game: the
    ply does not rise or the result changes. A partial record at the end is
    not read."""
    starts, last = [], None
    for i in range(0, len(data) - len(data) % 32, 32):
        ply, result = int.from_bytes(data[i + 28:i + 30], "little"), data[i + 26]
        if last is None or ply <= last[0] or result != last[1]:
            starts.append(i // 32)
        last = (ply, result)
    return starts


def recorded_signature(name="bench_signature"):
    """The node count recorded in a bench signature file of the test data (its first word)."""
    with open(data_path(name)) as f:
        return int(f.read().split()[0])


class FolderFiles:
    """For a test case with a temporary folder in self.dir: its paths, and
    files written there."""

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


def can_pin():
    """Whether Engine(cpus=...) can pin the engine to cores here."""
    return hasattr(os, "sched_setaffinity")


class Engine:
    def __init__(self, read_banner=True, timeout=DEFAULT_TIMEOUT, binary=None, cpus=None):
        self.timeout = timeout
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.proc = subprocess.Popen(engine_command(binary),
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     preexec_fn=pin)
        self._buffer = ""
        self._eof = False
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()
        self._stderr_chunks = []
        self._err_reader = threading.Thread(target=self._collect_stderr, daemon=True)
        self._err_reader.start()
        self.banner = None
        if read_banner:
            self.banner = self.read_until(PROMPT)

    # -- context manager -------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if self.proc.poll() is None:
            try:
                self.close(timeout=5)
            except Exception:
                self.kill()
        return False

    # -- background readers ----------------------------------------------
    def _collect(self):
        fd = self.proc.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self._eof = True
                    self._cond.notify_all()
                    return
                self._buffer += chunk.decode("utf-8", errors="replace")
                self._cond.notify_all()

    def _collect_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read(4096), b""):
            self._stderr_chunks.append(chunk)

    def stderr_text(self):
        """What the engine wrote to standard error so far."""
        return b"".join(self._stderr_chunks).decode("utf-8", errors="replace")

    # -- writing ---------------------------------------------------------
    def send(self, line):
        """Send one line of input; a newline is appended."""
        self.send_raw(line + "\n")

    def send_raw(self, text):
        """Send text exactly as given (no newline added)."""
        self.proc.stdin.write(text.encode("utf-8"))
        self.proc.stdin.flush()

    # -- reading ---------------------------------------------------------
    def _wait_for(self, find, timeout, what):
        """Wait until find(buffer) returns an end index; consume and return
        the buffer up to it."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        with self._cond:
            while True:
                end = find(self._buffer)
                if end is not None:
                    text, self._buffer = self._buffer[:end], self._buffer[end:]
                    return text
                remaining = deadline - time.monotonic()
                if self._eof:
                    raise EngineTimeout("output ended before %s; got %r" % (what, self._buffer[-2000:]))
                if remaining <= 0:
                    raise EngineTimeout("timed out waiting for %s; got %r" % (what, self._buffer[-2000:]))
                self._cond.wait(remaining)

    def read_until(self, marker, timeout=None):
        """Return unread output up to and including marker.

        marker is a substring, or a predicate called with each complete
        line (without its newline); then the text through that line's
        newline is returned."""
        if callable(marker):
            def find(buf):
                start = 0
                while True:
                    nl = buf.find("\n", start)
                    if nl < 0:
                        return None
                    if marker(buf[start:nl].rstrip("\r")):
                        return nl + 1
                    start = nl + 1
            return self._wait_for(find, timeout, "a matching line")

        def find_sub(buf):
            i = buf.find(marker)
            return None if i < 0 else i + len(marker)
        return self._wait_for(find_sub, timeout, repr(marker))

    def read_line(self, timeout=None):
        """The next complete output line, without its newline."""
        return self.read_until(lambda line: True, timeout)[:-1].rstrip("\r")

    def read_lines_until_prompt(self, timeout=None):
        """Output lines before the next console prompt (prompt consumed)."""
        text = self.read_until(PROMPT, timeout)[:-len(PROMPT)]
        if not text:
            return []
        lines = text.split("\n")
        if lines[-1] == "":
            lines.pop()
        return lines

    def command(self, line, timeout=None):
        """Send a console command and return its output lines."""
        self.send(line)
        return self.read_lines_until_prompt(timeout)

    def read_all(self, timeout=None):
        """Everything the engine writes until it closes its output."""
        return self._wait_for(lambda buf: len(buf) if self._eof else None, timeout, "end of output")

    def pending(self):
        """Output received but not yet read (does not wait)."""
        with self._cond:
            return self._buffer

    # -- ending ----------------------------------------------------------
    def close(self, timeout=None):
        """Close standard input and wait for the exit; return the exit code.
        Raises EngineTimeout (after killing the engine) if it does not end."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        return self.wait(timeout, "engine did not exit after end of input")

    def wait(self, timeout=None, failure="engine did not exit"):
        """Wait for the engine to exit by itself (e.g. after "quit")."""
        try:
            code = self.proc.wait(self.timeout if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise EngineTimeout(failure)
        self._finish()
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._finish()

    def _finish(self):
        """Collect the last output and release the pipes of an ended engine."""
        self._reader.join(5)
        self._err_reader.join(5)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass

    @staticmethod
    def run(text, timeout=DEFAULT_TIMEOUT, binary=None):
        """Feed text as the whole input; return (stdout text, exit code)."""
        result = subprocess.run(engine_command(binary), input=text.encode("utf-8"),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return result.stdout.decode("utf-8", errors="replace"), result.returncode
