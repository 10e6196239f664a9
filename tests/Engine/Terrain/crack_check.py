#!/usr/bin/env python3
"""Checks the triangles of the loaded terrain chunks for cracks.

Input (little-endian): u32 chunk count; per chunk u32 column, u32 row,
u32 triangle count, then per triangle three (i32 u, i32 v) corners in cells
of the whole terrain (u east, v south).

Fails (exit 1, one line per fault, at most 20) when
- a corner of any triangle lies inside an edge of another (a T-junction,
  within a chunk or across the border between two chunks), or
- a chunk's triangles do not cover each of its 32 x 32 cells exactly once
  (sample points inside the cells, and the total area).
"""
import struct
import sys
from math import gcd

import numpy as np


def read(path):
    data = open(path, "rb").read()
    (n,) = struct.unpack_from("<I", data, 0)
    pos = 4
    chunks = []
    for _ in range(n):
        col, row, count = struct.unpack_from("<3I", data, pos)
        pos += 12
        tris = np.frombuffer(data, dtype="<i4", count=count * 6, offset=pos).reshape(count, 3, 2)
        pos += count * 24
        chunks.append((col, row, tris.astype(np.int64)))
    if pos != len(data):
        raise SystemExit("crack_check: trailing bytes")
    return chunks


def main():
    chunks = read(sys.argv[1])
    faults = []
    vertices = set()
    for _, _, tris in chunks:
        vertices.update(map(tuple, tris.reshape(-1, 2).tolist()))

    # T-junctions: lattice points strictly inside an edge that are corners.
    for col, row, tris in chunks:
        seen = set()
        for tri in tris.tolist():
            for a, b in ((0, 1), (1, 2), (2, 0)):
                p, q = tuple(tri[a]), tuple(tri[b])
                key = (p, q) if p < q else (q, p)
                if key in seen:
                    continue
                seen.add(key)
                du, dv = q[0] - p[0], q[1] - p[1]
                g = gcd(abs(du), abs(dv))
                for k in range(1, g):
                    m = (p[0] + du // g * k, p[1] + dv // g * k)
                    if m in vertices:
                        faults.append(f"chunk {col},{row}: vertex {m} inside edge {p}-{q}")

    # Coverage: a point in each quarter of every cell (cut by both
    # diagonals); every edge runs along cell sides or diagonals, so each
    # quarter is wholly inside or outside a triangle. Triangles are tested
    # against the points of their bounding square only, in quarter cells.
    quarters = np.array([(1, 2), (3, 2), (2, 1), (2, 3)], dtype=np.int64)
    for col, row, tris in chunks:
        t = tris - np.array([32 * col, 32 * row])
        a, b, c = t[:, 0], t[:, 1], t[:, 2]
        area2 = (b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0])
        if np.abs(area2).sum() != 2 * 1024:
            faults.append(f"chunk {col},{row}: triangles cover {np.abs(area2).sum() / 2} cells")
        if np.any(area2 == 0):
            faults.append(f"chunk {col},{row}: a triangle without area")
        low, high = t.min(axis=1), t.max(axis=1)
        if low.min() < 0 or high.max() > 32:
            faults.append(f"chunk {col},{row}: a triangle outside the chunk")
            continue
        span = (high - low).max(axis=1)
        hits = np.zeros((32, 32, 4), dtype=np.int64)
        for s in np.unique(span):
            sel = span == s
            q = t[sel] * 4
            gu, gv = np.meshgrid(np.arange(s), np.arange(s), indexing="xy")
            cells = np.stack([gu.ravel(), gv.ravel()], axis=1)
            offs = (cells[:, None, :] * 4 + quarters[None, :, :]).reshape(-1, 2)
            pts = low[sel][:, None, :] * 4 + offs[None, :, :]
            px, py = pts[:, :, 0], pts[:, :, 1]

            def side(p0, p1):
                return ((p1[:, 0] - p0[:, 0])[:, None] * (py - p0[:, 1][:, None])
                        - (p1[:, 1] - p0[:, 1])[:, None] * (px - p0[:, 0][:, None]))
            s0, s1, s2 = side(q[:, 0], q[:, 1]), side(q[:, 1], q[:, 2]), side(q[:, 2], q[:, 0])
            inside = ((s0 > 0) & (s1 > 0) & (s2 > 0)) | ((s0 < 0) & (s1 < 0) & (s2 < 0))
            ti, pi = np.nonzero(inside)
            cu, cv = pts[ti, pi, 0] // 4, pts[ti, pi, 1] // 4
            np.add.at(hits, (cu, cv, pi % 4), 1)
        bad = np.argwhere(hits != 1)
        if len(bad):
            u, v, k = bad[0]
            faults.append(f"chunk {col},{row}: cell {u},{v} quarter {k} covered {hits[u, v, k]} times")
    for f in faults[:20]:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
