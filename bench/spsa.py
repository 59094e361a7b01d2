#!/usr/bin/env python3
"""SPSA tuning of the enhanced search's constants with fastchess, on local cores.

    python3 bench/spsa.py --engine build-tune/moorvantle --log spsa.jsonl \\
        --iterations 1000 --tc 2+0.02 --concurrency 4 [--params A,B,...] [--until 15:20]

The engine is a tuning build (cmake -DMOORVANTLE_TUNE=ON, or make TUNE=ON): its "spsa" command
prints the parameters in OpenBench's SPSA input format, one a line,

    NAME, int, value, min, max, c_end, r_end

which this script reads (or --inputs FILE in the same format, e.g. to resume
a run's values on another machine); the same lines pasted into an OpenBench
SPSA tune run the same schedule on many machines.

Every iteration k draws a random sign d_i for each parameter and plays one
small match (--pairs game pairs, each opening with both colours) between the
engine with theta + c_k d and with theta - c_k d (fastchess from --fastchess,
$FASTCHESS or PATH; the openings from --openings, $OPENINGS or the
repository's bench/openbench/moorvantle-balanced.epd); then, with W and L the
wins and losses of the plus side,

    theta_i += r_k * c_k * (W - L) * d_i

OpenBench's schedule: c_k = c_end N^g / (k+1)^g, a_k = r_end c_end^2 (A+N)^a
/ (A+k+1)^a, r_k = a_k / c_k^2, with N iterations, A = N/10, a = 0.602,
g = 0.101. --concurrency workers play iterations side by side, each from the
theta of its start (as OpenBench's workers do); values sent to the engine are
rounded and kept in [min, max].

Each finished iteration is appended to the log as a JSON line (its k, the
values played, W/L/D, theta after it); started again with the same log, the
script resumes from the last theta and iteration count. --report prints the
log's summary (iterations, games, each parameter from its start to now) and
the current theta as OpenBench input lines, without playing.
"""

import argparse
import datetime
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# fastchess: --fastchess, else $FASTCHESS, else the one on PATH; the openings:
# --openings, else $OPENINGS, else the repository's own balanced book.
FASTCHESS = os.environ.get("FASTCHESS") or "fastchess"
OPENINGS = os.environ.get("OPENINGS") or os.path.join(HERE, "openbench", "moorvantle-balanced.epd")
ALPHA = 0.602
GAMMA = 0.101


def parse_inputs(text):
    """OpenBench SPSA input lines -> list of parameter dicts, in order."""
    params = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#") or line.startswith("info"):
            continue
        fields = [f.strip() for f in line.split(",")]
        if len(fields) != 7 or fields[1] not in ("int", "float"):
            raise ValueError("line %d is not 'NAME, int, value, min, max, c_end, r_end': %r" % (number, line))
        name, kind = fields[0], fields[1]
        value, lo, hi, c_end, r_end = (float(f) for f in fields[2:])
        if not lo <= value <= hi or c_end <= 0 or r_end <= 0:
            raise ValueError("line %d: value out of [min, max] or c_end, r_end not positive: %r" % (number, line))
        params.append(dict(name=name, kind=kind, value=value, min=lo, max=hi, c_end=c_end, r_end=r_end))
    return params


def engine_inputs(engine):
    out = subprocess.run([engine, "spsa"], capture_output=True, text=True, timeout=60).stdout
    params = parse_inputs(out)
    if not params:
        sys.exit("%s lists no tunable constants: build it with -DMOORVANTLE_TUNE=ON" % engine)
    return params


def schedule(param, k, iterations):
    """c_k and r_k of a parameter at iteration k (0-based) of a run of `iterations`."""
    big_a = iterations / 10.0
    c = param["c_end"] * iterations ** GAMMA
    a_end = param["r_end"] * param["c_end"] ** 2
    a = a_end * (big_a + iterations) ** ALPHA
    c_k = c / (k + 1) ** GAMMA
    a_k = a / (big_a + k + 1) ** ALPHA
    return c_k, a_k / (c_k * c_k)


def engine_value(param, x):
    x = min(max(x, param["min"]), param["max"])
    return int(round(x)) if param["kind"] == "int" else x


def play_pairs(args, plus, minus, seed, workdir):
    """One fastchess match of args.pairs pairs, plus against minus: (W, L, D, time losses)."""
    common = ["option.%s" % o for o in args.option]
    engines = []
    for name, values in (("plus", plus), ("minus", minus)):
        engines += ["-engine", "cmd=" + args.engine, "name=" + name]
        engines += ["option.%s=%s" % (n, v) for n, v in values.items()]
    pgn = os.path.join(workdir, "iter-%d.pgn" % seed)
    cmd = [args.fastchess] + engines + ["-each", "tc=" + args.tc] + common + [
        "-rounds", str(args.pairs), "-games", "2", "-repeat", "-concurrency", "1",
        "-openings", "file=" + args.openings, "format=epd", "order=random", "-srand", str(seed),
        "-pgnout", "file=" + pgn]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    try:
        os.remove(pgn)
    except OSError:
        pass
    wins = losses = draws = 0
    for white, black, result in re.findall(r"Finished game \d+ \((\w+) vs (\w+)\): (1-0|0-1|1/2-1/2)", out):
        if result == "1/2-1/2":
            draws += 1
        elif (result == "1-0") == (white == "plus"):
            wins += 1
        else:
            losses += 1
    time_losses = len(re.findall(r"loses on time", out))
    if wins + losses + draws != 2 * args.pairs:
        raise RuntimeError("fastchess played %d of %d games:\n%s" % (wins + losses + draws, 2 * args.pairs, out[-2000:]))
    return wins, losses, draws, time_losses


def read_log(path):
    records = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line:
                    records.append(json.loads(line))
    return records


def summary(records):
    start = next(r for r in records if r["type"] == "start")
    its = [r for r in records if r["type"] == "iteration"]
    theta = its[-1]["theta"] if its else {p["name"]: p["value"] for p in start["params"]}
    w = sum(r["w"] for r in its); l = sum(r["l"] for r in its); d = sum(r["d"] for r in its)
    tl = sum(r.get("time_losses", 0) for r in its)
    lines = ["iterations %d of %d, games %d (plus side W %d L %d D %d), time losses %d, tc %s"
             % (len(its), start["iterations"], w + l + d, w, l, d, tl, start["tc"])]
    for p in start["params"]:
        lines.append("  %-24s %8g -> %9.2f  (plays %g)" % (p["name"], p["value"], theta[p["name"]],
                                                           engine_value(p, theta[p["name"]])))
    lines.append("OpenBench input at the current values:")
    for p in start["params"]:
        v = engine_value(p, theta[p["name"]])
        lines.append("%s, %s, %s, %g, %g, %g, %g" % (p["name"], p["kind"], v, p["min"], p["max"], p["c_end"], p["r_end"]))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default=os.path.join(HERE, "..", "build-tune", "moorvantle"))
    ap.add_argument("--log", required=True, help="JSON-lines log; the run resumes from it")
    ap.add_argument("--inputs", help="OpenBench SPSA input file instead of the engine's 'spsa' list")
    ap.add_argument("--params", help="comma-separated names to tune (default: all listed)")
    ap.add_argument("--iterations", type=int, default=1000, help="N of the schedule")
    ap.add_argument("--pairs", type=int, default=1, help="game pairs per iteration")
    ap.add_argument("--tc", default="2+0.02")
    ap.add_argument("--concurrency", type=int, default=4, help="iterations played side by side")
    ap.add_argument("--r-end-scale", type=float, default=1.0,
                    help="multiplies every r_end (a short local run moves too little at OpenBench's 0.002)")
    ap.add_argument("--option", action="append",
                    default=["Search=Enhanced", "Use NNUE=true", "Hash=16"],
                    help="UCI option NAME=VALUE for both sides (repeatable; replaces none of the defaults)")
    ap.add_argument("--until", help="UTC time HH:MM after which no iteration starts")
    ap.add_argument("--batch", type=int, help="play at most this many iterations in this run (resume for more)")
    ap.add_argument("--fastchess", default=FASTCHESS)
    ap.add_argument("--openings", default=OPENINGS)
    ap.add_argument("--report", action="store_true", help="print the log's summary and stop")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    records = read_log(args.log)
    if args.report:
        if not records:
            sys.exit("no run in %s" % args.log)
        print(summary(records))
        return
    if not shutil.which(args.fastchess):
        sys.exit("no fastchess at %r: put it on PATH, or give --fastchess or $FASTCHESS" % args.fastchess)
    if not os.path.exists(args.openings):
        sys.exit("no opening book at %r: give --openings or $OPENINGS" % args.openings)

    if records:
        start = next(r for r in records if r["type"] == "start")
        params = start["params"]
        args.iterations = start["iterations"]
        its = [r for r in records if r["type"] == "iteration"]
        theta = dict(its[-1]["theta"]) if its else {p["name"]: p["value"] for p in params}
        next_k = max((r["k"] for r in its), default=-1) + 1
        print("resuming %s at iteration %d" % (args.log, next_k), flush=True)
    else:
        text = open(args.inputs).read() if args.inputs else None
        params = parse_inputs(text) if text is not None else engine_inputs(args.engine)
        if args.params:
            wanted = [n.strip() for n in args.params.split(",") if n.strip()]
            known = {p["name"] for p in params}
            unknown = [n for n in wanted if n not in known]
            if unknown:
                sys.exit("unknown parameters: %s" % ", ".join(unknown))
            params = [p for p in params if p["name"] in wanted]
        for p in params:
            p["r_end"] *= args.r_end_scale
        theta = {p["name"]: p["value"] for p in params}
        next_k = 0
        with open(args.log, "a") as f:
            f.write(json.dumps(dict(type="start", params=params, iterations=args.iterations, tc=args.tc,
                                    pairs=args.pairs, options=args.option, engine=os.path.abspath(args.engine),
                                    started=datetime.datetime.utcnow().isoformat() + "Z")) + "\n")

    deadline = None
    if args.until:
        hh, mm = (int(x) for x in args.until.split(":"))
        now = datetime.datetime.utcnow()
        deadline = now.replace(hour=hh, minute=mm, second=0, microsecond=0)
        if deadline < now:
            deadline += datetime.timedelta(days=1)

    lock = threading.Lock()
    state = dict(k=next_k, done=0, failed=0)
    last_k = args.iterations if args.batch is None else min(args.iterations, next_k + args.batch)
    rng = random.Random(args.seed * 1000003 + next_k)
    workdir = tempfile.mkdtemp(prefix="spsa-")
    began = time.time()

    def worker():
        while True:
            with lock:
                if state["k"] >= last_k or state["failed"] >= 5:
                    return
                if deadline and datetime.datetime.utcnow() >= deadline:
                    return
                k = state["k"]; state["k"] += 1
                deltas, steps, plus, minus = {}, {}, {}, {}
                for p in params:
                    c_k, r_k = schedule(p, k, args.iterations)
                    d = rng.choice((-1, 1))
                    deltas[p["name"]] = d
                    steps[p["name"]] = (c_k, r_k)
                    x = theta[p["name"]]
                    plus[p["name"]] = engine_value(p, x + c_k * d)
                    minus[p["name"]] = engine_value(p, x - c_k * d)
            try:
                w, l, d, tl = play_pairs(args, plus, minus, args.seed * 100000 + k, workdir)
            except Exception as e:   # a failed match leaves theta as it was
                print("iteration %d failed: %s" % (k, e), file=sys.stderr, flush=True)
                with lock:
                    state["failed"] += 1
                continue
            with lock:
                for p in params:
                    c_k, r_k = steps[p["name"]]
                    x = theta[p["name"]] + r_k * c_k * (w - l) * deltas[p["name"]]
                    theta[p["name"]] = min(max(x, p["min"]), p["max"])
                state["done"] += 1
                with open(args.log, "a") as f:
                    f.write(json.dumps(dict(type="iteration", k=k, w=w, l=l, d=d, time_losses=tl,
                                            plus=plus, minus=minus, theta=theta)) + "\n")
                if state["done"] % 25 == 0:
                    rate = 2 * args.pairs * state["done"] / (time.time() - began) * 60
                    print("%s iteration %d, %.0f games/min" % (time.strftime("%H:%M:%S"), k, rate), flush=True)

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.concurrency))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(summary(read_log(args.log)), flush=True)


if __name__ == "__main__":
    main()
