#!/usr/bin/env python3
"""The water's generated textures in numpy, every mip level (width and
height halving, not below 1), written one after another:

  water_textures.py OUTDIR   writes fresnel.bin (8-bit alpha, 256 x 4),
                             highlight.bin (8-bit luminance, 256 x 256) and
                             bump.bin (two signed 8-bit channels, 256 x 256,
                             first channel first)

Fresnel: texel i of a level of width n = floor(255 / (1 + i/n)^8).
Highlight: x = j/n - 0.5, y = i/m - 0.5, r = sqrt(x^2 + y^2),
floor(clip(255 (1 - 1.6666666 r)^8, 0, 255)).
Bump: b = i/m - 0.5 (row), c = j/n - 0.5 (column); a1 = (0.85c - b) 150,
a2 = (0.85b - c) 80, a3 = (c + b) 140, a4 = (c + b) 55; the nearest integer
to (24 cos a3 + 32 cos a2 + 24 cos a1 + 32 cos a4) s and the same with
sines; s = 0.75 per level below the top.
"""
import os
import sys

import numpy as np


def levels(w, h):
    while True:
        yield w, h
        if w == 1 and h == 1:
            return
        w, h = max(1, w // 2), max(1, h // 2)


def eighth(t):
    # Three squarings, as the engine computes the power.
    t2 = t * t
    t4 = t2 * t2
    return t4 * t4


def fresnel(n, m):
    i = np.arange(n, dtype=np.float64)
    row = np.floor(255.0 / eighth(1.0 + i / n)).astype(np.uint8)
    return np.tile(row, (m, 1))


def highlight(n, m):
    i, j = np.meshgrid(np.arange(m, dtype=np.float64), np.arange(n, dtype=np.float64), indexing="ij")
    x, y = j / n - 0.5, i / m - 0.5
    r = np.sqrt(x * x + y * y)
    return np.floor(np.clip(255.0 * eighth(1.0 - r * 1.6666666), 0, 255)).astype(np.uint8)


def bump(n, m, level):
    s = 0.75 ** level
    i, j = np.meshgrid(np.arange(m, dtype=np.float64), np.arange(n, dtype=np.float64), indexing="ij")
    b, c = i / m - 0.5, j / n - 0.5
    a1, a2, a3, a4 = (0.85 * c - b) * 150, (0.85 * b - c) * 80, (c + b) * 140, (c + b) * 55
    u = 24 * np.cos(a3) + 32 * np.cos(a2) + 24 * np.cos(a1) + 32 * np.cos(a4)
    v = 24 * np.sin(a3) + 32 * np.sin(a2) + 24 * np.sin(a1) + 32 * np.sin(a4)
    return np.stack([np.rint(u * s), np.rint(v * s)], axis=-1).astype(np.int8)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "fresnel.bin"), "wb") as f:
        for n, m in levels(256, 4):
            f.write(fresnel(n, m).tobytes())
    with open(os.path.join(out, "highlight.bin"), "wb") as f:
        for n, m in levels(256, 256):
            f.write(highlight(n, m).tobytes())
    with open(os.path.join(out, "bump.bin"), "wb") as f:
        for level, (n, m) in enumerate(levels(256, 256)):
            f.write(bump(n, m, level).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
