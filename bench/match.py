#!/usr/bin/env python3
"""Plays two UCI engines against each other with fastchess and prints the result.

    bench/match.py ENGINE_A ENGINE_B [GAMES] [TC] [CONCURRENCY] [-- extra fastchess options]

ENGINE_* is a path to a UCI engine, optionally followed, inside the same
quotes, by fastchess engine settings, e.g. "build/moorvantle option.Threads=4";
quote a setting whose option name has spaces:
"build/moorvantle 'option.Use NNUE=true'". GAMES defaults to 200, TC to
10+0.1, CONCURRENCY to half the cores. Every opening is played with both
colours, in an order drawn from $MATCH_SEED (default 1).

fastchess (https://github.com/Disservin/fastchess) is $FASTCHESS, else the
`fastchess` on PATH. The openings are $OPENINGS (an EPD file), else the
repository's own balanced book, bench/openbench/moorvantle-balanced.epd
(made by the engine: bench/make_book.py). For a sequential probability ratio
test add, after "--": -sprt elo0=0 elo1=10 alpha=0.05 beta=0.05

Prints fastchess's Elo, game and pentanomial lines and any illegal move, time
loss, disconnect or crash it saw. The full log and the PGN go to $MATCH_OUT
(default: the system's temporary folder), as match-PID.log and match-PID.pgn.
Exit status: 0 when fastchess reported a result (whatever the games were), 1
when it reported none, 2 for a usage error or a missing fastchess or book.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BOOK = os.path.join(HERE, "openbench", "moorvantle-balanced.epd")
SHOWN = re.compile(r"Elo:|Games:|Ptnml|LLR|illegal|disconnect|loses on time|crash|stall")


def usage(message=None):
    if message:
        print("match: " + message, file=sys.stderr)
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    sys.exit(2)


def engine_arguments(text, tag):
    """"path opt=... 'option.Name With Spaces=value'" -> fastchess's -engine words."""
    try:
        words = shlex.split(text)
    except ValueError as error:
        usage("cannot read the engine %r: %s" % (text, error))
    if not words:
        usage("an engine is empty")
    return ["-engine", "cmd=" + words[0], "name=%s_%s" % (os.path.basename(words[0]), tag)] + words[1:]


def find_fastchess():
    given = os.environ.get("FASTCHESS")
    if given:
        return given
    found = shutil.which("fastchess")
    if not found:
        usage("no fastchess: put it on PATH or name it in $FASTCHESS")
    return found


def main(argv):
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    if not 2 <= len(argv) <= 5:
        usage()
    a, b = argv[0], argv[1]
    try:
        games = int(argv[2]) if len(argv) > 2 else 200
        concurrency = int(argv[4]) if len(argv) > 4 else max(1, (os.cpu_count() or 2) // 2)
    except ValueError:
        usage("GAMES and CONCURRENCY are whole numbers")
    if games < 1 or concurrency < 1:
        usage("GAMES and CONCURRENCY must be at least 1")
    tc = argv[3] if len(argv) > 3 else "10+0.1"
    book = os.environ.get("OPENINGS") or BOOK
    if not os.path.isfile(book):
        usage("no opening book at %s: set $OPENINGS to an EPD file" % book)
    fastchess = find_fastchess()

    out_dir = os.environ.get("MATCH_OUT") or tempfile.gettempdir()
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, "match-%d" % os.getpid())
    command = ([fastchess] + engine_arguments(a, "A") + engine_arguments(b, "B")
               + ["-each", "tc=" + tc, "-rounds", str((games + 1) // 2), "-games", "2", "-repeat",
                  "-concurrency", str(concurrency),
                  "-openings", "file=" + book, "format=epd", "order=random",
                  "-srand", os.environ.get("MATCH_SEED", "1"), "-pgnout", "file=" + out + ".pgn"] + extra)
    with open(out + ".log", "w") as log:
        try:
            code = subprocess.call(command, stdout=log, stderr=subprocess.STDOUT)
        except OSError as error:
            usage("cannot run %s: %s" % (fastchess, error))
    with open(out + ".log", errors="replace") as log:
        text = log.read().splitlines()
    for line in [line for line in text if SHOWN.search(line)][-12:]:
        print(line)
    warnings = {}
    for line in text:
        if "Warning" in line:
            warnings[line] = warnings.get(line, 0) + 1
    for line, count in sorted(warnings.items())[:5]:
        print("%7d %s" % (count, line))
    print("log: %s.log  pgn: %s.pgn" % (out, out))
    if not any(line.startswith("Games:") for line in text):
        print("match: fastchess reported no result (exit status %d), see the log" % code, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
