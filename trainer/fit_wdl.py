#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to its own games.

    trainer/fit_wdl.py DATA [MAX_RECORDS]

Reads data generator records (32 bytes, see the README), from the side to
move's view: score s (centipawns) and the game's result, and the material m on
the board (pawn 1, knight and bishop 3, rook 5, queen 9, both sides: 0..78).
The model is
    win  = sigmoid((s - a) / b),   loss = sigmoid((-s - a) / b),   draw = 1 - win - loss
with a = a0 + a1 * m / 78 and b = b0 + b1 * m / 78, fitted by maximum likelihood
over bins of (m, s). Prints the four parameters and the fit's figures.
"""
import math
import struct
import sys

VALUES = {1: 1, 2: 3, 3: 3, 4: 5, 5: 9, 6: 0}
SCORE_BIN = 10
SCORE_LIMIT = 1500


def read_bins(path, limit):
    bins = {}
    with open(path, "rb") as f:
        data = f.read()
    total = len(data) // 32
    stride = max(1, total // limit)
    used = 0
    for i in range(0, total, stride):
        r = data[i * 32:(i + 1) * 32]
        occupied, = struct.unpack_from("<Q", r, 0)
        count = bin(occupied).count("1")
        material = 0
        for k in range(count):
            b = r[8 + k // 2]
            code = b >> 4 if k & 1 else b & 15
            material += VALUES.get(code & 7, 0)
        score, = struct.unpack_from("<h", r, 24)
        result, side = r[26], r[27]
        if side == 1:
            score, result = -score, 2 - result
        if abs(score) > SCORE_LIMIT:
            continue
        key = (material, int(round(score / SCORE_BIN)) * SCORE_BIN)
        counts = bins.setdefault(key, [0, 0, 0])
        counts[2 - result] += 1   # [wins, draws, losses]
        used += 1
    return bins, used


def sigmoid(x):
    if x < -60:
        return 0.0
    if x > 60:
        return 1.0
    return 1.0 / (1.0 + math.exp(-x))


def log_likelihood(params, bins):
    a0, a1, b0, b1 = params
    total = 0.0
    for (m, s), (w, d, l) in bins.items():
        a = a0 + a1 * m / 78
        b = max(1.0, b0 + b1 * m / 78)
        pw = sigmoid((s - a) / b)
        pl = sigmoid((-s - a) / b)
        pd = max(1e-9, 1 - pw - pl)
        total += w * math.log(max(pw, 1e-9)) + d * math.log(pd) + l * math.log(max(pl, 1e-9))
    return total


def fit(bins):
    params = [150.0, 100.0, 80.0, 60.0]
    step = [20.0, 20.0, 10.0, 10.0]
    best = log_likelihood(params, bins)
    # Coordinate search with shrinking steps: four parameters, a smooth surface.
    while max(step) > 0.05:
        improved = False
        for i in range(4):
            for sign in (1, -1):
                trial = list(params)
                trial[i] += sign * step[i]
                value = log_likelihood(trial, bins)
                if value > best:
                    params, best, improved = trial, value, True
                    break
        if not improved:
            step = [x / 2 for x in step]
    return params, best


def main():
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    bins, used = read_bins(path, limit)
    params, best = fit(bins)
    wins = sum(c[0] for c in bins.values())
    draws = sum(c[1] for c in bins.values())
    losses = sum(c[2] for c in bins.values())
    print("records %d bins %d wins %d draws %d losses %d" % (used, len(bins), wins, draws, losses))
    print("a0 %.1f a1 %.1f b0 %.1f b1 %.1f" % tuple(params))
    print("mean log-likelihood %.4f (outcome frequencies alone: %.4f)" % (
        best / used, sum(n * math.log(n / used) for n in (wins, draws, losses) if n) / used))


if __name__ == "__main__":
    main()
