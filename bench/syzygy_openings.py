#!/usr/bin/env python3
"""Openings for a match about endgame tables: positions of 6 to 8 pieces from
the engine's own games (a datagen file), so that the games soon reach
positions of 5 pieces and fewer.

    bench/syzygy_openings.py DATAGEN.bin OUT.epd [COUNT] [MAX_SCORE]

Takes at most one position a game: the first one with 6 to 8 pieces (kings
and pawns counted) whose search score is within MAX_SCORE centipawns
(default 400) either way, so that the game is still open; writes COUNT of
them (default 100) as EPD lines. Records are those of src/eval/training_data.h.
"""
import struct
import sys

PIECE_LETTERS = {1: "P", 2: "N", 3: "B", 4: "R", 5: "Q", 6: "K"}


def record_fen(record):
    occupied = struct.unpack_from("<Q", record, 0)[0]
    board = ["."] * 64
    slot = 0
    for square in range(64):
        if occupied >> square & 1:
            byte = record[8 + slot // 2]
            code = byte & 15 if slot % 2 == 0 else byte >> 4
            letter = PIECE_LETTERS[code & 7]
            board[square] = letter.lower() if code & 8 else letter
            slot += 1
    rows = []
    for rank in range(7, -1, -1):
        row, gap = "", 0
        for file in range(8):
            c = board[rank * 8 + file]
            if c == ".":
                gap += 1
                continue
            if gap:
                row += str(gap)
            gap = 0
            row += c
        rows.append(row + (str(gap) if gap else ""))
    side = "b" if record[27] else "w"
    return "/".join(rows) + " " + side + " - -", bin(occupied).count("1")


def main():
    source, target = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    max_score = int(sys.argv[4]) if len(sys.argv) > 4 else 400
    data = open(source, "rb").read()
    chosen, last_ply, taken = [], -1, False
    for offset in range(0, len(data) - 31, 32):
        record = data[offset:offset + 32]
        score = struct.unpack_from("<h", record, 24)[0]
        ply = struct.unpack_from("<H", record, 28)[0]
        if ply <= last_ply:
            taken = False   # a new game
        last_ply = ply
        fen, pieces = record_fen(record)
        if not taken and 6 <= pieces <= 8 and abs(score) <= max_score:
            chosen.append(fen)
            taken = True
            if len(chosen) == count:
                break
    with open(target, "w") as out:
        for fen in chosen:
            out.write(fen + "\n")
    print("%d openings written to %s" % (len(chosen), target))


if __name__ == "__main__":
    main()
