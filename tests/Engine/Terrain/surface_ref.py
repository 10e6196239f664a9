#!/usr/bin/env python3
"""Float64 checks of ground lines and overlay selections against a list of
displayed triangles (alt_ref.py's grid and triangle forms).

Written from the description alone. A point lies on a triangle when its
(x, y) is inside it (within 0.02 units) and its z on the triangle's plane
(within 0.05 + 1e-5 |z|).

Line: every point but the first lies on some triangle (the first has its
own altitude and is held to x, y only); each two consecutive points lie on
one triangle together, in x and y within 0.3 (a point within 0.1 of its
successor gives way to it, and a run of such points to the last).

Overlay, circle (x, y, r): a triangle is taken when an edge touches the
disc (both ends strictly inside, or meeting the rim), a vertex lies
strictly inside, or the centre lies in it (borders included). Quad (four
corners, clockwise): when a quad edge crosses a triangle edge (parallel
edges never do), the first corner lies strictly inside the triangle, or a
vertex lies strictly right of every quad edge.

Usage:
  surface_ref.py line HEIGHTS W H X0 Y1 TRIS LINES OUT
    LINES: u32 line count, then per line u32 n and n x 3 f32.
    OUT: per line 2 i32: first point off the triangles, first pair
    sharing none (-1: none).
  surface_ref.py geo HEIGHTS W H X0 Y1 TRIS SHAPES OUT
    SHAPES: N x 9 f32: kind (0 circle, 1 quad), then x, y, r or the
    corners. OUT: per shape u32 n, then n x 6 u32 vertex (c, r) triples,
    each sorted, the list sorted.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alt_ref  # noqa: E402


def load(heights, w, h, x0, y1, tris):
    w, h, x0, y1 = int(w), int(h), float(x0), float(y1)
    grid = alt_ref.load_grid(heights, w, h)
    raw = np.fromfile(tris, dtype="<u4")
    tri = raw[1:].reshape(int(raw[0]), 6).astype(np.int64)
    return tri, alt_ref.world(tri, grid, x0, y1)


def on_triangles(pts, p, with_z, reach=0.02):
    """[point, triangle]: whether each point lies on each triangle."""
    a, b, c = pts[None, :, 0], pts[None, :, 1], pts[None, :, 2]
    x, y = p[:, None, 0], p[:, None, 1]
    ok = np.ones((len(p), len(pts)), bool)
    for s, e in ((a, b), (b, c), (c, a)):
        d = e - s
        length = np.hypot(d[..., 0], d[..., 1])
        ok &= ((d[..., 0] * (y - s[..., 1]) - d[..., 1] * (x - s[..., 0])) / length) <= reach
    n = np.cross(c - b, a - b)
    z = a[..., 2] - (n[..., 0] * (x - a[..., 0]) + n[..., 1] * (y - a[..., 1])) / n[..., 2]
    ok &= ~with_z[:, None] | (np.abs(z - p[:, None, 2]) <= 0.05 + 1e-5 * np.abs(p[:, None, 2]))
    return ok


def run_line(args):
    heights, w, h, x0, y1, tris, lines, out = args
    _, pts = load(heights, w, h, x0, y1, tris)
    raw = np.fromfile(lines, dtype="<u4")
    count, at, chunks = int(raw[0]), 1, []
    for _ in range(count):
        n = int(raw[at])
        chunks.append(raw[at + 1:at + 1 + 3 * n].view("<f4").reshape(n, 3).astype(np.float64))
        at += 1 + 3 * n
    line_of = np.concatenate([np.full(len(c), i) for i, c in enumerate(chunks)])
    first = np.concatenate([np.arange(len(c)) == 0 for c in chunks])
    p = np.concatenate(chunks)
    # Triangles by blocks of 768 units (their bounds widened by a unit); a
    # point is looked for in its block, a pair in the block of its middle.
    x0, y1 = float(x0), float(y1)
    lo = (pts[:, :, :2].min(axis=1) - 1.0)
    hi = (pts[:, :, :2].max(axis=1) + 1.0)
    bx0 = np.floor((lo[:, 0] - x0) / 768).astype(int)
    bx1 = np.floor((hi[:, 0] - x0) / 768).astype(int)
    by0 = np.floor((y1 - hi[:, 1]) / 768).astype(int)
    by1 = np.floor((y1 - lo[:, 1]) / 768).astype(int)
    blocks = {}
    for k in range(len(pts)):
        for bx in range(bx0[k], bx1[k] + 1):
            for by in range(by0[k], by1[k] + 1):
                blocks.setdefault((bx, by), []).append(k)

    def block_of(q):
        return (np.floor((q[:, 0] - x0) / 768).astype(int), np.floor((y1 - q[:, 1]) / 768).astype(int))

    pair = line_of[:-1] == line_of[1:]
    mid = (p[:-1] + p[1:]) / 2
    pbx, pby = block_of(p)
    mbx, mby = block_of(mid)
    on_any = np.zeros(len(p), bool)
    shared = np.zeros(len(p) - 1, bool)
    for (bx, by), tris in blocks.items():
        mine = pts[np.array(tris)]
        sel = np.nonzero((pbx == bx) & (pby == by))[0]
        if len(sel):
            on_any[sel] = on_triangles(mine, p[sel], ~first[sel]).any(axis=1)
        sel = np.nonzero((mbx == bx) & (mby == by) & pair)[0]
        if len(sel):
            none = np.zeros(len(sel), bool)
            m0 = on_triangles(mine, p[sel], none, 0.3)
            m1 = on_triangles(mine, p[sel + 1], none, 0.3)
            shared[sel] = (m0 & m1).any(axis=1)
    rows = []
    start = 0
    for c in chunks:
        n = len(c)
        bad = np.nonzero(~on_any[start:start + n])[0]
        badp = np.nonzero(~shared[start:start + n - 1])[0]
        rows.append([bad[0] if len(bad) else -1, badp[0] if len(badp) else -1])
        start += n
    np.array(rows, dtype="<i4").tofile(out)


def circle_touches(p, x, y, r):
    rel = p - np.array([x, y, 0.0])
    a, b, c = rel[:, 0], rel[:, 1], rel[:, 2]
    r2 = r * r
    inside = rel[:, :, 0] ** 2 + rel[:, :, 1] ** 2 < r2
    hit = inside.any(axis=1)
    for i, j in ((0, 1), (1, 2), (2, 0)):
        s, d = rel[:, i], rel[:, j] - rel[:, i]
        qa = d[:, 0] ** 2 + d[:, 1] ** 2
        qb = 2 * (s[:, 0] * d[:, 0] + s[:, 1] * d[:, 1])
        qc = s[:, 0] ** 2 + s[:, 1] ** 2 - r2
        dis = qb * qb - 4 * qa * qc
        q = np.sqrt(np.maximum(dis, 0))
        for t in ((q - qb) / (2 * qa), (-qb - q) / (2 * qa)):
            hit |= (dis >= 0) & (t >= 0) & (t <= 1)
    centre = (alt_ref.side(a, b, 0, 0) <= 0) & (alt_ref.side(b, c, 0, 0) <= 0) & (alt_ref.side(c, a, 0, 0) <= 0)
    return hit | centre


def cross2(u, v):
    return u[..., 0] * v[..., 1] - u[..., 1] * v[..., 0]


def quad_touches(p, quad):
    tri = p[:, :, :2]
    hit = np.zeros(len(p), bool)
    for k in range(4):
        qa, qd = quad[k], quad[(k + 1) % 4] - quad[k]
        for i, j in ((0, 1), (1, 2), (2, 0)):
            ta, td = tri[:, i], tri[:, j] - tri[:, i]
            den = cross2(qd, td)
            w = ta - qa
            with np.errstate(divide="ignore", invalid="ignore"):
                s = cross2(w, td) / den
                t = cross2(w, qd) / den
            hit |= (den != 0) & (s >= 0) & (s <= 1) & (t >= 0) & (t <= 1)
    a, b, c = p[:, 0], p[:, 1], p[:, 2]
    q0 = quad[0]
    hit |= (alt_ref.side(a, b, q0[0], q0[1]) < 0) & (alt_ref.side(b, c, q0[0], q0[1]) < 0) & \
           (alt_ref.side(c, a, q0[0], q0[1]) < 0)
    for v in range(3):
        inside = np.ones(len(p), bool)
        for k in range(4):
            e = quad[(k + 1) % 4] - quad[k]
            inside &= cross2(e, tri[:, v] - quad[k]) < 0
        hit |= inside
    return hit


def run_geo(args):
    heights, w, h, x0, y1, tris, shapes, out = args
    tri, pts = load(heights, w, h, x0, y1, tris)
    lo, hi = pts[:, :, :2].min(axis=1), pts[:, :, :2].max(axis=1)
    words = []
    for s in np.fromfile(shapes, dtype="<f4").reshape(-1, 9).astype(np.float64):
        if s[0] == 0:
            box = np.array([s[1] - s[3], s[2] - s[3], s[1] + s[3], s[2] + s[3]])
        else:
            q = s[1:9].reshape(4, 2)
            box = np.array([q[:, 0].min(), q[:, 1].min(), q[:, 0].max(), q[:, 1].max()])
        near = np.nonzero((lo[:, 0] <= box[2] + 1) & (hi[:, 0] >= box[0] - 1) & (lo[:, 1] <= box[3] + 1) &
                          (hi[:, 1] >= box[1] - 1))[0]
        if s[0] == 0:
            take = circle_touches(pts[near], s[1], s[2], s[3]) if s[3] > 0 else np.zeros(len(near), bool)
        else:
            take = quad_touches(pts[near], s[1:9].reshape(4, 2))
        chosen = sorted(tuple(sorted(((t[0], t[1]), (t[2], t[3]), (t[4], t[5])))) for t in tri[near[take]].tolist())
        words.append(len(chosen))
        for t in chosen:
            words.extend(v for pair in t for v in pair)
    np.array(words, dtype="<u4").tofile(out)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "line":
        run_line(args)
    elif mode == "geo":
        run_geo(args)
    else:
        sys.exit("unknown mode %r" % mode)


if __name__ == "__main__":
    main()
