"""A UCI engine driven through its pipes, one line at a time: what the bench
scripts need of the engine or of a reference engine (send a line, read up to
a line that starts with a prefix, quit)."""

import subprocess


class UciPipe:
    def __init__(self, command, name="the engine"):
        self.name = name
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read_until(self, prefix):
        """The lines read, up to and with the first that starts with prefix."""
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("%s ended early" % self.name)
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def close(self, timeout=None):
        self.send("quit")
        self.proc.stdin.close()
        self.proc.wait(timeout=timeout)
