#!/usr/bin/env python3
"""Shapely's answers for the zone tests.

Input: f32 x0, y0, x1, y1 (map bounds), u32 polygon count; per polygon u32
V, V x {f32 x, f32 y}, u32 P, P x {f32 x, f32 y, f32 radius}.
Output per polygon: i32 x0, y0, x1, y1 (the coverage rectangle), one byte
per cell row by row from y0 (the code, 255 where the boundary passes within
0.05 of the cell's corners or a vertex within 0.05 of its edges: rounding
may go either way there), then per point u8 inside and f32 distance to the
boundary.

Usage: zn_ref.py IN OUT
"""
import os
import struct
import sys

import numpy as np
from shapely.geometry import LineString, Point, Polygon
from shapely.vectorized import contains

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools', 'zones'))
import zn_build  # noqa: E402

NEAR = 0.05


def segment_distances(px, py, verts):
    """Distance of every point to the closed polygon boundary."""
    a = verts
    b = np.roll(verts, -1, axis=0)
    d = b - a
    best = np.full(px.shape, np.inf)
    for (ax, ay), (dx, dy) in zip(a, d):
        ll = dx * dx + dy * dy
        t = np.clip(((px - ax) * dx + (py - ay) * dy) / ll, 0.0, 1.0) if ll > 0 else np.zeros_like(px)
        best = np.minimum(best, np.hypot(px - (ax + t * dx), py - (ay + t * dy)))
    return best


def ambiguous(poly, verts, x, y):
    c = zn_build.CELL
    fx, fy = x * c, y * c
    corners = [(fx, fy), (fx + c, fy), (fx, fy + c), (fx + c, fy + c)]
    if any(poly.exterior.distance(Point(p)) < NEAR for p in corners):
        return True
    ring = LineString(corners[:2] + [corners[3], corners[2], corners[0]])
    return any(ring.distance(Point(v)) < NEAR for v in verts)


def main(argv):
    data = open(argv[1], 'rb').read()
    at = 0

    def take(fmt):
        nonlocal at
        v = struct.unpack_from('<' + fmt, data, at)
        at += struct.calcsize('<' + fmt)
        return v
    bounds = list(take('4f'))
    (count,) = take('I')
    out = bytearray()
    for _ in range(count):
        (n,) = take('I')
        verts = np.array(take('%df' % (2 * n)), dtype=np.float64).reshape(n, 2)
        (p,) = take('I')
        pts = np.array(take('%df' % (3 * p)), dtype=np.float64).reshape(p, 3)
        poly = Polygon(verts)
        if not poly.is_valid:
            sys.stderr.write('zn_ref: polygon %d of %d vertices is not simple\n' % (len(out), n))
        rect = zn_build.coverage_rect(verts.tolist(), bounds)
        out += struct.pack('<4i', *rect)
        for y in range(rect[1], rect[3]):
            for x in range(rect[0], rect[2]):
                out.append(255 if ambiguous(poly, verts, x, y) else zn_build.cell_code(poly, x, y))
        inside = contains(poly, pts[:, 0], pts[:, 1])
        dist = segment_distances(pts[:, 0], pts[:, 1], verts)
        for i in range(p):
            out += struct.pack('<Bf', int(inside[i]), dist[i])
    with open(argv[2], 'wb') as f:
        f.write(out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
