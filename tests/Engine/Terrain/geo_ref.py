#!/usr/bin/env python3
"""Float32 reference of a terrain chunk's vertex data.

Written from the description alone. Grid vertex (x, y), x = 0..W, y = 0..H,
lies at (x0 + 96 x, y1 - 96 y, h(x, y)); column W and row H repeat the last
column and row of the heights. Its normal is ((h(x+1, y) - h(x-1, y)) *
0.010416667, (h(x, y-1) - h(x, y+1)) * 0.010416667, -2), a neighbour
outside the grid being the vertex itself.
Far vertex of lattice point (i, j): position, normal, (t[i], t[j]) with
t[k] = 1/2048 + (k/32)(2047/2048 - 1/2048), stored at its lattice number.
Near vertices: per cell (i, j) row by row the corners NW, NE, SW, SE, each
with the position and normal of its grid vertex and set 3 = (i'/32, j'/32)
of that corner (sets 0..2 are not computed here).

Usage: geo_ref.py HEIGHTS W H X0 Y1 CX CY LATTICE OUT_FAR OUT_NEAR
  HEIGHTS: f32 tile-major (32 x 32 tiles, row-major), W x H samples.
  LATTICE: 1089 u32, the lattice number of (i, j) at i + 33 j.
  OUT_FAR: 1089 x 8 f32. OUT_NEAR: 4096 x 8 f32 (position, normal, set 3).
"""
import sys

import numpy as np

F = np.float32


def main():
    heights, w, h, x0, y1, cx, cy, lattice, out_far, out_near = sys.argv[1:]
    w, h, cx, cy = int(w), int(h), int(cx), int(cy)
    x0, y1 = F(float(x0)), F(float(y1))
    tiles = np.fromfile(heights, dtype="<f4").reshape(h // 32, w // 32, 32, 32)
    grid = tiles.transpose(0, 2, 1, 3).reshape(h, w)
    grid = np.concatenate([grid, grid[:, -1:]], axis=1)
    grid = np.concatenate([grid, grid[-1:, :]], axis=0)  # (H + 1) x (W + 1), [y, x]
    inv = F(0.010416667)

    def h_at(x, y):
        return grid[y, x]

    def vertex(x, y):
        west, east = max(x - 1, 0), min(x + 1, w)
        north, south = max(y - 1, 0), min(y + 1, h)
        return [x0 + F(x * 96), y1 - F(y * 96), h_at(x, y),
                F(h_at(east, y) - h_at(west, y)) * inv, F(h_at(x, north) - h_at(x, south)) * inv, F(-2.0)]

    t0, t32 = F(1.0 / 2048), F(2047.0 / 2048)
    t = [F(t0 + F(F(k / 32.0) * F(t32 - t0))) for k in range(33)]
    order = np.fromfile(lattice, dtype="<u4")
    far = np.zeros((1089, 8), dtype=F)
    for j in range(33):
        for i in range(33):
            far[order[i + 33 * j]] = vertex(32 * cx + i, 32 * cy + j) + [t[i], t[j]]
    near = np.zeros((4096, 8), dtype=F)
    n = 0
    for j in range(32):
        for i in range(32):
            for di, dj in ((0, 0), (1, 0), (0, 1), (1, 1)):
                near[n] = vertex(32 * cx + i + di, 32 * cy + j + dj) + [F((i + di) / 32.0), F((j + dj) / 32.0)]
                n += 1
    far.astype("<f4").tofile(out_far)
    near.astype("<f4").tofile(out_near)


if __name__ == "__main__":
    main()
