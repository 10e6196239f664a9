#!/usr/bin/env python3
"""The sky dome and the cloud disc, built in float32 from their ring tables.

Usage: sky_dome.py dome RADIUS | sky_dome.py disc
Prints one line per vertex, "v x y z color u v" (color as 0xAARRGGBB in
decimal), then one line per triangle, "t a b c".
"""
import sys

import numpy as np

RINGS = np.array([
    (0, 1, 1), (0.03125, 1, 0.96875), (0.0625, 1, 0.9375), (0.125, 1, 0.875),
    (0.25, 1, 0.75), (1, 1, 0.25), (1, 0.5, 0.125), (1, 0.25, 0.0625),
    (1, 0.125, 0.03125), (1, 0.0625, 0.015625), (1, 0, 0.001953),
], dtype=np.float32)
PER_RING = 24


def triangles(rings):
    k = np.arange(rings - 1)[:, None] * PER_RING
    j = np.arange(PER_RING - 1)[None, :]
    a = np.stack([k + j, k + PER_RING + j + 1, k + j + 1], -1)
    b = np.stack([k + j, k + PER_RING + j, k + PER_RING + j + 1], -1)
    return ["t %d %d %d" % tuple(t) for t in np.stack([a, b], 2).reshape(-1, 3)]


def line(x, y, z, color, u, v):
    return "v %r %r %r %d %r %r" % (float(x), float(y), float(z), color, float(u), float(v))


def dome(radius, i, c, s):
    f = np.float32
    out = []
    for h, r, v in RINGS:
        grey = int(max(f(1), (f(1) - v) * (f(1) - v) * f(255)))
        color = 0xFF000000 | grey << 16 | grey << 8 | grey
        x, y = c * (r * radius), s * (r * radius)
        u = f(1) - i / f(PER_RING - 1)
        out += [line(x[k], y[k], -h * radius, color, u[k], v) for k in range(PER_RING)]
    return out + triangles(len(RINGS))


def disc(c, s):
    f = np.float32
    out = []
    for k in range(7):
        d = f(k) / f(6)
        color = int((f(1) - d * d) * f(255)) << 24 | 0xFFFFFF
        out += [line(c[n] * d * f(28072), s[n] * d * f(28072), 0, color, c[n] * d * f(0.5), s[n] * d * f(0.5))
                for n in range(PER_RING)]
    return out + triangles(7)


def main():
    f = np.float32
    i = np.arange(PER_RING, dtype=np.float32)
    angle = f(2 * np.pi) * i / f(PER_RING - 1)
    c, s = np.cos(angle), np.sin(angle)
    out = dome(f(float(sys.argv[2])), i, c, s) if sys.argv[1] == "dome" else disc(c, s)
    print("\n".join(out))


main()
