#!/usr/bin/env python3
"""The skill bar's shape, written from the bar's description.

Input lines:
  grid W H style         -> columns rows cell
  dock x y w h pw ph     -> side
  art side variant l b r t -> left bottom right top (the drawn rectangle)
  slot W H style i       -> x y size (slot i's place)
Numbers are printed with %.4f.
"""
import sys

ART = [
    ((16, 11, 16, 7), 0), ((11, 16, 7, 16), 0), ((7, 16, 11, 16), 1), ((16, 7, 16, 11), 2),
]


def f32(v):
    import struct
    return struct.unpack("f", struct.pack("f", v))[0]


def grid(w, h, style):
    if h == 0:
        return 8, 1, 0.0
    if style & 0x4000:
        return 8, 1, min(f32(w / 8), h)
    want = f32(w / h)
    best, gap = 1, float("inf")
    for c in (1, 2, 4, 8):
        g = abs(c * c / 8 - want)
        if g < gap:  # strictly closer replaces: the smaller count wins ties
            best, gap = c, g
    rows = 8 // best
    return best, rows, min(f32(w / best), f32(h / rows))


def dock(x, y, w, h, pw, ph):
    if h > w:
        return 2 if x + w / 2 > pw / 2 else 1
    return 3 if y + h / 2 > ph / 2 else 0


def art(side, variant, rect):
    (ol, ob, orr, ot), flip = ART[side]
    l, b, r, t = rect
    out = [l - ol, b - ob, r + orr, t + ot]
    if flip & 1:
        out[0], out[2] = out[2], out[0]
    if flip & 2:
        out[1], out[3] = out[3], out[1]
    return out


def main():
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        v = [float(x) for x in p[1:]]
        if p[0] == "grid":
            c, r, cell = grid(v[0], v[1], int(v[2]))
            print("%d %d %.4f" % (c, r, cell))
        elif p[0] == "dock":
            print(dock(*v))
        elif p[0] == "art":
            print(" ".join("%.4f" % x for x in art(int(v[0]), int(v[1]), v[2:6])))
        elif p[0] == "slot":
            c, r, cell = grid(v[0], v[1], int(v[2]))
            i = int(v[3])
            print("%.4f %.4f %.4f" % ((i % c) * cell, v[1] - (i // c + 1) * cell, cell))
        else:
            sys.exit("unknown line: " + line)


main()
