#!/usr/bin/env python3
"""Float32 reference of the terrain's chunk analysis.

Written from the description alone: for each of the 341 quadtree boxes of
2 cells and more (box 0 the chunk, children of c 4c+1 north-west, 4c+2
north-east, 4c+3 south-west, 4c+4 south-east) the squared perpendicular
distances of its (s + 1)^2 lattice points, 96 units apart, from the planes
of its corner triangles (TL, TR, BL) and, past the diagonal from TR to BL,
(TR, BR, BL), summed row by row; roughness = min(255, round(4 sqrt(sum) /
(s + 1)^2)) with the program's table root and reciprocal. Lowest vertex of
a 2-cell box: the first least of its nine heights in row order; of a larger
box: the first least of its four children's. Every operation is rounded to
float32 in the written order.

Usage: analysis_ref.py HEIGHTS CELLS_X CELLS_Y SQRT RECIP OUT
  HEIGHTS: f32 tile-major (32 x 32 tiles, row-major); the lattice's last
  column and row repeat the grid's last ones.
  SQRT, RECIP: the 256 u32 rows of the program's tables (the root's result
  bits are row + ((bits >> 24) + 63) << 23 with row index bits 16..23; the
  reciprocal's are row - (bits & 0xFF800000) + 0x7E800001 with index bits
  15..22).
  OUT, per chunk row-major: 341 roughness bytes, 341 (u, v) byte pairs,
  f32 greatest and least height.
"""
import struct
import sys

import numpy as np

F = np.float32
MASK = 0xFFFFFFFF


def boxes():
    size, origin = [32], [(0, 0)]
    for c in range(341):
        s = size[c] // 2
        u, v = origin[c]
        for du, dv in ((0, 0), (s, 0), (0, s), (s, s)):
            size.append(s)
            origin.append((u + du, v + dv))
    return size, origin


def bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def from_bits(b):
    return np.array([b & MASK], dtype=np.uint32).view(np.float32)[0]


def fast_sqrt(x, rows):
    b = bits(x)
    return from_bits(rows[(b >> 16) & 0xFF] + ((((b >> 24) + 63) << 23) & MASK))


def fast_recip(x, rows):
    b = bits(x)
    return from_bits(rows[(b >> 15) & 0xFF] - (b & 0xFF800000) + 0x7E800001)


def round_unsigned(x):
    return bits(F(x) + F(12582912.0)) & 0x3FFFFF


def squared_sum(h, u0, v0, s):
    tl, tr = h[v0, u0], h[v0, u0 + s]
    bl, br = h[v0 + s, u0], h[v0 + s, u0 + s]
    run = F(96) * F(s)
    a1, b1 = (tr - tl) / run, (bl - tl) / run
    a2, b2 = (br - bl) / run, (br - tr) / run
    k1 = F(1) / (F(1) + a1 * a1 + b1 * b1)
    k2 = F(1) / (F(1) + a2 * a2 + b2 * b2)
    j, i = np.mgrid[0:s + 1, 0:s + 1]
    i, j = i.ravel(), j.ravel()
    z = h[v0 + j, u0 + i]
    first = i + j <= s
    di, dj = F(96) * i.astype(F), F(96) * j.astype(F)
    ri, rj = F(96) * (s - i).astype(F), F(96) * (s - j).astype(F)
    e = np.where(first, z - ((tl + a1 * di) + b1 * dj), z - ((br - a2 * ri) - b2 * rj)).astype(F)
    terms = (e * e) * np.where(first, k1, k2).astype(F)
    return np.add.accumulate(terms.astype(F), dtype=F)[-1]


def roughness(total, s, sqrt_rows, recip_rows):
    if total == 0:
        return 0
    r = (F(4) * fast_sqrt(total, sqrt_rows)) * fast_recip(F((s + 1) * (s + 1)), recip_rows)
    if not r < F(255):
        return 255
    return round_unsigned(r)


def analyse(h, sqrt_rows, recip_rows, size, origin):
    rough = bytearray(341)
    for k in range(341):
        u, v = origin[k]
        rough[k] = roughness(squared_sum(h, u, v, size[k]), size[k], sqrt_rows, recip_rows)
    lowest = [None] * 341
    for k in range(85, 341):
        u0, v0 = origin[k]
        best = (u0, v0)
        for v in range(v0, v0 + 3):
            for u in range(u0, u0 + 3):
                if h[v, u] < h[best[1], best[0]]:
                    best = (u, v)
        lowest[k] = best
    for k in range(84, -1, -1):
        best = lowest[4 * k + 1]
        for c in range(4 * k + 2, 4 * k + 5):
            if h[lowest[c][1], lowest[c][0]] < h[best[1], best[0]]:
                best = lowest[c]
        lowest[k] = best
    pairs = bytes(b for p in lowest for b in p)
    return bytes(rough) + pairs + struct.pack("<2f", float(h.max()), float(h.min()))


def main(argv):
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    cx, cy = int(argv[2]), int(argv[3])
    flat = np.fromfile(argv[1], dtype="<f4")
    tiles = flat.reshape(cy // 32, cx // 32, 32, 32)
    grid = tiles.transpose(0, 2, 1, 3).reshape(cy, cx)
    grid = np.concatenate([grid, grid[:, -1:]], axis=1)
    grid = np.concatenate([grid, grid[-1:, :]], axis=0).astype(F)
    sqrt_rows = list(struct.unpack("<256I", open(argv[4], "rb").read()))
    recip_rows = list(struct.unpack("<256I", open(argv[5], "rb").read()))
    size, origin = boxes()
    out = bytearray()
    for y in range(cy // 32):
        for x in range(cx // 32):
            out += analyse(grid[32 * y:32 * y + 33, 32 * x:32 * x + 33], sqrt_rows, recip_rows, size, origin)
    open(argv[6], "wb").write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
