"""What a testing framework such as OpenBench takes from a clone of the
repository: the engine's description (bench/openbench/Moorvantle.json), the
opening book beside it, the tuning build that a branch makes by flipping one
line of the Makefile, and committed files that name no folder of the machine
they were written on, so that the scripts and commands run from any clone."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from engine import engine_command, native_engine, recorded_signature

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
OPENBENCH = os.path.join(REPO, "bench", "openbench")
DESCRIPTION = os.path.join(OPENBENCH, "Moorvantle.json")
BOOK = os.path.join(OPENBENCH, "moorvantle-balanced.epd")
TUNE_LINE = "TUNE ?= OFF"
SPSA_LINE = re.compile(r"([A-Z][A-Z0-9_]*), int, (-?\d+), (-?\d+), (-?\d+), ([0-9.e+-]+), ([0-9.e+-]+)")
# OpenBench splits an option string into words, a double-quoted text one word
# ("Use NNUE=true"), and gives each to fastchess as option.WORD.
OPTION_WORD = re.compile(r'"[^"]*"|\S+')


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout, **kwargs)


def uci_options(command):
    """The engine's options as "uci" lists them: name -> the rest of the line."""
    out = run([*command, "uci", "quit"]).stdout
    return dict(re.findall(r"^option name (.+?) type (.*)$", out, re.M))


def node_counts(out):
    return [int(n) for n in re.findall(r"^Nodes searched  : (\d+)$", out, re.M)]


class Description(unittest.TestCase):
    def setUp(self):
        with open(DESCRIPTION) as f:
            self.conf = json.load(f)

    def test_the_build_a_worker_makes(self):
        conf = self.conf
        self.assertIs(conf["private"], False)
        self.assertIsInstance(conf["nps"], int)
        self.assertGreater(conf["nps"], 0)
        build = conf["build"]
        self.assertTrue(os.path.isfile(os.path.join(REPO, build["path"], "Makefile")), build["path"])
        self.assertTrue(build["compilers"] and set(build["compilers"]) <= {"g++", "clang++"}, build["compilers"])
        self.assertEqual(build["cpuflags"], [])   # the network's AVX2 loops are chosen at run time
        self.assertTrue(build["systems"] and set(build["systems"]) <= {"Linux", "Windows", "Darwin"})

    def test_presets_name_the_book_and_options_the_engine_has(self):
        options = uci_options(engine_command())
        values = {"Threads": "1", "Hash": "16", "Search": "Enhanced", "Use NNUE": "true"}
        presets = [(kind, name, preset) for kind in ("test_presets", "tune_presets", "datagen_presets")
                   for name, preset in self.conf[kind].items()]
        self.assertTrue(all(self.conf[kind].get("default") for kind in ("test_presets", "tune_presets")))
        for kind, name, preset in presets:
            if "book_name" in preset:
                self.assertTrue(os.path.isfile(os.path.join(OPENBENCH, preset["book_name"])), (kind, name))
            for key in ("both_options", "dev_options", "base_options"):
                if key not in preset:
                    continue
                words = [w.strip('"') for w in OPTION_WORD.findall(preset[key])]
                self.assertTrue(all("=" in w for w in words), (kind, name, words))
                given = dict(w.split("=", 1) for w in words)
                self.assertIn("Threads", given, (kind, name))   # OpenBench needs both
                self.assertIn("Hash", given, (kind, name))
                for option, value in given.items():
                    self.assertIn(option, options, (kind, name))
                    if option in values and option != "Hash":
                        self.assertEqual(value, values[option], (kind, name, option))


class Book(unittest.TestCase):
    def test_positions_are_whole_distinct_and_playable(self):
        with open(BOOK) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "")   # every line ends with a newline
        lines = lines[:-1]
        self.assertTrue(1000 <= len(lines) <= 10000, len(lines))
        self.assertEqual(len(set(lines)), len(lines))
        for line in lines:
            fields = line.split(" ")
            self.assertEqual(len(fields), 4, line)
            self.assertIn(fields[1], ("w", "b"), line)
        # The engine reads every line as a position: a line it cannot play would be summed up as skipped.
        out = run([*engine_command(), "genfens 8 seed 1 book " + BOOK], timeout=300).stdout
        self.assertEqual(len(re.findall(r"^info string genfens \S+", out, re.M)), 8, out)
        self.assertNotIn("skipped", out)


@unittest.skipUnless(native_engine() and shutil.which("make") and shutil.which("cmake")
                     and shutil.which(os.environ.get("CXX", "g++")), "make, cmake and a native compiler")
class TuningBuild(unittest.TestCase):
    def test_flipping_the_one_line_makes_a_tuning_build(self):
        with open(os.path.join(REPO, "Makefile")) as f:
            makefile = f.read()
        self.assertEqual(makefile.split("\n").count(TUNE_LINE), 1)
        with tempfile.TemporaryDirectory() as folder:
            # the tuning branch's Makefile, and the worker's plain make with only EXE given (the build
            # folder kept out of the source tree)
            tuning = os.path.join(folder, "Makefile")
            with open(tuning, "w") as f:
                f.write(makefile.replace(TUNE_LINE, "TUNE ?= ON"))
            exe = os.path.join(folder, "engines", "moorvantle")   # a folder that make creates
            result = run(["make", "-f", tuning, "-C", REPO, "-j4", "EXE=" + exe, "BUILD=" + os.path.join(folder, "b")],
                         timeout=900)
            self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
            lines = run([exe, "spsa"]).stdout.splitlines()
            self.assertGreater(len(lines), 0)
            options = uci_options([exe])
            for line in lines:
                m = SPSA_LINE.fullmatch(line)
                self.assertIsNotNone(m, line)
                name, value, lo, hi = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
                self.assertTrue(lo <= value <= hi and float(m.group(5)) > 0 and float(m.group(6)) > 0, line)
                self.assertEqual(options.get(name), "spin default %d min %d max %d" % (value, lo, hi), name)
            # the tuning build searches as the normal one: the same signatures
            self.assertEqual(node_counts(run([exe, "bench"], timeout=300).stdout),
                             [recorded_signature("bench_signature"), recorded_signature("bench_signature_strongest")])

    def test_a_switch_that_is_neither_on_nor_off_is_refused(self):
        result = run(["make", "-C", REPO, "TUNE=yes", "EXE=/nonexistent/moorvantle"])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("TUNE must be ON or OFF, not 'yes'", result.stderr)


class PortablePaths(unittest.TestCase):
    # Spelled in pieces, so that this file does not name them itself.
    MACHINE_PATHS = ("/" + "work/", ".." + "/shared")

    def test_no_committed_file_names_a_folder_of_the_machine_it_was_made_on(self):
        if not shutil.which("git"):
            self.skipTest("no git")
        listed = run(["git", "-C", REPO, "ls-files", "-z"])
        if listed.returncode != 0:
            self.skipTest("not a git checkout")
        found = []
        for name in listed.stdout.split("\0"):
            path = os.path.join(REPO, name)
            if not name or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            for number, line in enumerate(data.split(b"\n"), 1):
                if any(p.encode() in line for p in self.MACHINE_PATHS):
                    found.append("%s:%d: %s" % (name, number, line.decode(errors="replace").strip()[:120]))
        self.assertEqual(found, [], "\n".join(found))


if __name__ == "__main__":
    unittest.main()
