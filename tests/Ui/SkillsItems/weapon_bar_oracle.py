#!/usr/bin/env python3
"""The weapon bar's shape, written from the bar's description.

Input lines:
  shape W H   -> columns rows cell desiredW desiredH
  slot W H i  -> x y size (where slot i lies)
Numbers are printed with %.3f; sizes are computed in single precision.
"""
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def shape(w, h):
    if h == 0:
        return 4, 1, 0.0
    ratio = f32(w / h)
    best, gap = 1, None
    for d in (1, 2, 4):
        g = abs(ratio - d * d / 4)
        if gap is None or g < gap:  # the first wins ties
            best, gap = d, g
    rows = 4 // best
    cell = min(f32(w / f32(best - (best - 1) * 0.25)), f32(h / f32(rows - (rows - 1) * 0.25)))
    return best, rows, cell


def desired(c, r, cell):
    return c * cell - (c - 1) * cell * 0.25, r * cell - (r - 1) * cell * 0.25


def main():
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        w, h = float(p[1]), float(p[2])
        c, r, cell = shape(w, h)
        if p[0] == "shape":
            dw, dh = desired(c, r, cell)
            print("%d %d %.3f %.3f %.3f" % (c, r, cell, dw, dh))
        elif p[0] == "slot":
            i = int(p[3])
            s = 0.75 * cell
            y = f32(h - f32((i // c) * f32(s)) - cell)
            print(("%.3f %.3f %.3f" % ((i % c) * s, y, cell)).replace("-0.000", "0.000"))


main()
