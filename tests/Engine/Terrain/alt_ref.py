#!/usr/bin/env python3
"""Brute-force float64 reference of the terrain's disc altitude and ray queries.

Written from the description alone. Grid vertex (c, r) lies at
(x0 + 96 c, y1 - 96 r, h(c, r)); column W and row H repeat the last column
and row of the heights. Without a triangle list every cell gives (TL, TR, BL)
and (TR, BR, BL).

Disc {x, y, radius} (radius below 1 counts as 1) against one triangle A, B, C
(clockwise seen from above, relative to the disc's centre):
- an edge whose two ends are strictly inside offers both ends; an edge that
  crosses the rim offers the heights where it crosses;
- no edge touched: a vertex strictly inside offers the three vertex heights;
  otherwise the triangle counts only when it holds the centre;
- a touched triangle offers its plane's least height on the rim when that rim
  point lies in the triangle (always when no edge touched);
- the normal is the sum of the touched triangles' unit normals, made unit.
The answer is the least height offered; the floor (z = 0) caps it with the
floor flag. Nothing touched: 0.

Ray: segment start -> end against every triangle, one-sided (hit only when it
runs against the upward normal), the nearest hit; within the cell of the
nearest hit the upper-left triangle wins when it is hit at all.

Usage:
  alt_ref.py alt HEIGHTS W H X0 Y1 FLOOR DISCS TRIS OUT
    DISCS: N x 3 f32; TRIS: u32 count then count x 6 u32 vertex (c, r)
    triples, or "-" for the full grid. OUT: N x 6 f64 (result, altitude,
    normal, no number where the disc misses the terrain's bounds; the
    normal's error bound from the fast unit normals).
  alt_ref.py ray HEIGHTS W H X0 Y1 FLOOR SEGMENTS OUT
    SEGMENTS: N x 6 f32. OUT: N x 2 f64 (result, fraction).
"""
import sys

import numpy as np


def load_grid(path, w, h):
    tiles = np.fromfile(path, dtype="<f4").reshape(h // 32, w // 32, 32, 32)
    grid = tiles.transpose(0, 2, 1, 3).reshape(h, w).astype(np.float64)
    grid = np.concatenate([grid, grid[:, -1:]], axis=1)
    return np.concatenate([grid, grid[-1:, :]], axis=0)  # [r, c]


def full_triangles(w, h):
    c, r = np.meshgrid(np.arange(w), np.arange(h))
    c, r = c.ravel(), r.ravel()
    upper = np.stack([c, r, c + 1, r, c, r + 1], axis=1)
    lower = np.stack([c + 1, r, c + 1, r + 1, c, r + 1], axis=1)
    return np.concatenate([upper, lower])


def world(tris, grid, x0, y1):
    """n x 3 x 3 world points, made clockwise."""
    c = tris[:, 0::2]
    r = tris[:, 1::2]
    p = np.stack([x0 + 96.0 * c, y1 - 96.0 * r, grid[r, c]], axis=2)
    a, b, cc = p[:, 0], p[:, 1], p[:, 2]
    ccw = (b[:, 0] - a[:, 0]) * (cc[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (cc[:, 0] - a[:, 0]) > 0
    p[ccw, 1], p[ccw, 2] = cc[ccw].copy(), b[ccw].copy()
    return p


def side(a, b, px, py):
    return (b[:, 0] - a[:, 0]) * (py - a[:, 1]) - (b[:, 1] - a[:, 1]) * (px - a[:, 0])


def disc(points, x, y, radius, want_normal):
    r = max(radius, 1.0)
    p = points - np.array([x, y, 0.0])
    n = len(p)
    inf = np.inf
    local = np.full(n, inf)
    edges = np.zeros(n, bool)
    r2 = r * r
    inside = (p[:, :, 0] ** 2 + p[:, :, 1] ** 2) < r2
    for i, j in ((0, 1), (1, 2), (2, 0)):
        s, e = p[:, i], p[:, j]
        d = e - s
        both = inside[:, i] & inside[:, j]
        local = np.where(both, np.minimum(local, np.minimum(s[:, 2], e[:, 2])), local)
        qa = d[:, 0] ** 2 + d[:, 1] ** 2
        qb = 2 * (s[:, 0] * d[:, 0] + s[:, 1] * d[:, 1])
        qc = s[:, 0] ** 2 + s[:, 1] ** 2 - r2
        dis = qb * qb - 4 * qa * qc
        q = np.sqrt(np.maximum(dis, 0))
        hit = both.copy()
        for t in ((q - qb) / (2 * qa), (-qb - q) / (2 * qa)):
            ok = ~both & (dis >= 0) & (t >= 0) & (t <= 1)
            local = np.where(ok, np.minimum(local, s[:, 2] + t * d[:, 2]), local)
            hit |= ok
        edges |= hit
    a, b, c = p[:, 0], p[:, 1], p[:, 2]
    vin = ~edges & inside.any(axis=1)
    centre = (side(a, b, 0, 0) <= 0) & (side(b, c, 0, 0) <= 0) & (side(c, a, 0, 0) <= 0)
    plane = ~edges & ~vin & centre
    touched = edges | vin | plane
    nv = np.cross(c - b, a - b)
    nu = nv / np.linalg.norm(nv, axis=1)[:, None]
    dd = -(nu * a).sum(axis=1)
    flat = np.hypot(nu[:, 0], nu[:, 1])
    with np.errstate(divide="ignore", invalid="ignore"):
        rim = -dd / nu[:, 2] - r * flat / np.abs(nu[:, 2])
        sgn = np.where(nu[:, 2] > 0, 1.0, -1.0)
        rx = np.where(flat > 0, sgn * r * nu[:, 0] / flat, 0)
        ry = np.where(flat > 0, sgn * r * nu[:, 1] / flat, 0)
    rim_in = (side(a, b, rx, ry) <= 0) & (side(b, c, rx, ry) <= 0) & (side(c, a, rx, ry) <= 0)
    rim = np.where(flat > 0, rim, a[:, 2])
    cand = np.full(n, inf)
    cand = np.where(vin, np.minimum(np.minimum(a[:, 2], b[:, 2]), c[:, 2]), cand)
    cand = np.where(plane, rim, cand)
    cand = np.where(edges, np.minimum(local, np.where((flat == 0) | rim_in, rim, inf)), cand)
    if not touched.any():
        return 0, np.inf, np.zeros(3), 0.0
    alt = cand[touched].min()
    normal = np.zeros(3)
    slack = 0.0
    if want_normal:
        s = nu[touched].sum(axis=0)
        normal = s / np.linalg.norm(s)
        # A fast unit normal is off in length only, by 0.4 % at most.
        slack = 0.004 * touched.sum() / np.linalg.norm(s)
    return 1, alt, normal, slack


def run_alt(args):
    heights, w, h, x0, y1, floor, discs, tris, out = args
    w, h, x0, y1, floor = int(w), int(h), float(x0), float(y1), int(floor)
    grid = load_grid(heights, w, h)
    if tris == "-":
        tri = full_triangles(w, h)
    else:
        raw = np.fromfile(tris, dtype="<u4")
        tri = raw[1:].reshape(int(raw[0]), 6).astype(np.int64)
    pts = world(tri, grid, x0, y1)
    lo, hi = pts[:, :, :2].min(axis=1), pts[:, :, :2].max(axis=1)
    bx0, bx1, by0, by1 = x0, x0 + 96.0 * w, y1 - 96.0 * h, y1
    rows = []
    for x, y, radius in np.fromfile(discs, dtype="<f4").reshape(-1, 3).astype(np.float64):
        r = max(radius, 1.0)
        left, right = max(x - r, bx0), min(x + r, bx1)
        bottom, top = max(y - r, by0), min(y + r, by1)
        if not (left < right and top > bottom):
            rows.append([0, 0, np.nan, np.nan, np.nan, 0])  # the normal is left alone
            continue
        near = (lo[:, 0] <= x + r) & (hi[:, 0] >= x - r) & (lo[:, 1] <= y + r) & (hi[:, 1] >= y - r)
        res, alt, normal, slack = disc(pts[near], x, y, radius, tris == "-")
        if floor and alt > 0:  # untouched counts as +infinity here
            res, alt, normal, slack = 1, 0.0, np.array([0, 0, -1.0]), 0.0
        if not res:
            alt, normal = 0.0, np.zeros(3)
        rows.append([res, alt, *normal, slack])
    np.array(rows, dtype="<f8").tofile(out)


def run_ray(args):
    heights, w, h, x0, y1, floor, segs, out = args
    w, h, x0, y1, floor = int(w), int(h), float(x0), float(y1), int(floor)
    grid = load_grid(heights, w, h)
    tri = full_triangles(w, h)
    pts = world(tri, grid, x0, y1)
    a, b, c = pts[:, 0], pts[:, 1], pts[:, 2]
    nv = np.cross(c - b, a - b)  # upward for clockwise triangles
    nu = nv / np.linalg.norm(nv, axis=1)[:, None]
    dd = -(nu * a).sum(axis=1)
    cells = len(tri) // 2
    upper = np.arange(len(tri)) < cells
    cell = np.arange(len(tri)) % cells
    bx0, bx1, by0, by1 = x0, x0 + 96.0 * w, y1 - 96.0 * h, y1
    rows = []
    for s in np.fromfile(segs, dtype="<f4").reshape(-1, 6).astype(np.float64):
        p0, p1 = s[:3], s[3:]
        d = p1 - p0
        g = nu @ p0 + dd
        l = nu @ p1 + dd
        facing = (nu @ d) <= 0
        cross = ~((g > 0) & (l > 0)) & ~((g < 0) & (l < 0))
        with np.errstate(divide="ignore", invalid="ignore"):
            t = np.where(g == l, 0.0, g / (g - l))
        px, py = p0[0] + t * d[0], p0[1] + t * d[1]
        inside = (side(a, b, px, py) <= 0) & (side(b, c, px, py) <= 0) & (side(c, a, px, py) <= 0)
        hit = facing & cross & inside & (t >= 0)
        best = None
        if hit.any():
            k = np.argmin(np.where(hit, t, np.inf))
            same = hit & (cell == cell[k]) & upper
            best = t[same][0] if same.any() else t[k]
        if floor and d[2] >= 0 and p0[2] <= 0 <= p1[2]:
            tf = 0.0 if p1[2] == p0[2] else -p0[2] / (p1[2] - p0[2])
            fx, fy = p0[0] + tf * d[0], p0[1] + tf * d[1]
            if bx0 <= fx < bx1 and by0 <= fy < by1 and (best is None or tf < best):
                best = tf
        rows.append([0, 0] if best is None else [1, best])
    np.array(rows, dtype="<f8").tofile(out)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "alt":
        run_alt(args)
    elif mode == "ray":
        run_ray(args)
    else:
        sys.exit("unknown mode %r" % mode)


if __name__ == "__main__":
    main()
