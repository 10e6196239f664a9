#!/usr/bin/env python3
"""Expected vertices of the overhead bar, written from its description
alone; one case a line, `bar FRACTION MODE : 16 x (x y z s0 t0 s1 t1)`.

The bar is four quads {position start p, texture start q, width c, row r}:
left cap {0, 0, w, 2}, middle {w, w, f - 2w, 2}, right cap {f - w, 1 - w,
w, 2}, rest {f, f, 1 - f, 3}, with w = f / 2 below 2/63 and 1/63 above.
Each quad's vertices run (left, top), (left, bottom), (right, top),
(right, bottom); y spans 27 units around 0, z is 1.5 at the top and -1.5 at
the bottom; s0 starts at (252 q + 2) / 256, s1 at (252 p + 2) / 256, both
growing by 252 c / 256 to the right; t0 is (32 r + 2) / 128 on top and
0.21875 more below, t1 the same with the mode as the row.

Arithmetic is single precision.
"""
import sys

import numpy as np

f32 = np.float32


def quad(p, q, c, r, mode):
    p, q, c, r = f32(p), f32(q), f32(c), f32(r)
    left = f32(27) * p - f32(13.5)
    right = f32(27) * f32(p + c) - f32(13.5)
    s0 = f32(f32(252) * q + f32(2)) / f32(256)
    s1 = f32(f32(252) * p + f32(2)) / f32(256)
    span = f32(252) * c / f32(256)
    t0 = f32(f32(32) * r + f32(2)) / f32(128)
    t1 = f32(f32(32) * f32(mode) + f32(2)) / f32(128)
    out = []
    for right_edge in (False, True):
        for low in (False, True):
            out.append((
                f32(0),
                right if right_edge else left,
                f32(-1.5) if low else f32(1.5),
                f32(s0 + span) if right_edge else s0,
                f32(t0 + f32(0.21875)) if low else t0,
                f32(s1 + span) if right_edge else s1,
                f32(t1 + f32(0.21875)) if low else t1,
            ))
    return out


def bar(f, mode):
    f = f32(f)
    w = f / f32(2) if f < f32(0.031746034) else f32(0.015873017)
    v = []
    v += quad(0, 0, w, 2, mode)
    v += quad(w, w, f32(f - f32(2) * w), 2, mode)
    v += quad(f32(f - w), f32(f32(1) - w), w, 2, mode)
    v += quad(f, f, f32(f32(1) - f), 3, mode)
    return v


def main():
    lines = []
    for f in (0.0, 0.02, 0.5, 1.0, 0.031746034, 0.75):
        for mode in (0, 1):
            words = " ".join(repr(float(x)) for vert in bar(f, mode) for x in vert)
            lines.append("bar %r %d : %s" % (float(f32(f)), mode, words))
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
