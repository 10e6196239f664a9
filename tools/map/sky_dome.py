#!/usr/bin/env python3
"""The sky dome of a given radius, built in float32 from the ring table.

Usage: sky_dome.py RADIUS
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


def main():
    f = np.float32
    radius = f(float(sys.argv[1]))
    i = np.arange(PER_RING, dtype=np.float32)
    angle = f(2 * np.pi) * i / f(PER_RING - 1)
    c, s = np.cos(angle), np.sin(angle)
    out = []
    for h, r, v in RINGS:
        grey = int(max(f(1), (f(1) - v) * (f(1) - v) * f(255)))
        color = 0xFF000000 | grey << 16 | grey << 8 | grey
        x, y = c * (r * radius), s * (r * radius)
        z = -h * radius
        u = f(1) - i / f(PER_RING - 1)
        for k in range(PER_RING):
            out.append("v %r %r %r %d %r %r" % (float(x[k]), float(y[k]), float(z), color, float(u[k]), float(v)))
    k = np.arange(len(RINGS) - 1)[:, None] * PER_RING
    j = np.arange(PER_RING - 1)[None, :]
    a = np.stack([k + j, k + PER_RING + j + 1, k + j + 1], -1)
    b = np.stack([k + j, k + PER_RING + j, k + PER_RING + j + 1], -1)
    tris = np.stack([a, b], 2).reshape(-1, 3)
    out += ["t %d %d %d" % tuple(t) for t in tris]
    print("\n".join(out))


main()
