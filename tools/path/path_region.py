#!/usr/bin/env python3
"""The walkable region of one plane, the oracle of the plane builder: the
faces of the arrangement of the walls that hold a seed, computed by Shapely.

Input file (text):
  walls  N, then N lines "x0 y0 x1 y1"
  seeds  N, then N lines "x y"
  points N, then N lines "x y"
Output: the region's area on the first line, then one line a point: 1 when
the point lies in the region, else 0.

Usage: path_region.py INPUT
"""
import sys

from shapely.geometry import LineString, Point
from shapely.ops import polygonize, unary_union
from shapely.prepared import prep


def read(path):
    with open(path) as f:
        words = f.read().split()
    at = 0

    def block(width):
        nonlocal at
        n = int(words[at])
        at += 1
        rows = []
        for _ in range(n):
            rows.append([float(w) for w in words[at:at + width]])
            at += width
        return rows

    return block(4), block(2), block(2)


def region(walls, seeds):
    lines = [LineString([(a, b), (c, d)]) for a, b, c, d in walls if (a, b) != (c, d)]
    faces = list(polygonize(unary_union(lines)))
    # A seed on no bounded face is outside every wall loop: no region.
    hit = []
    for x, y in seeds:
        p = Point(x, y)
        for f in faces:
            if f.contains(p) and f not in hit:
                hit.append(f)
    return unary_union(hit) if hit else None


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    walls, seeds, points = read(argv[1])
    r = region(walls, seeds)
    out = ["%.6f" % (r.area if r is not None else 0.0)]
    inside = prep(r) if r is not None else None
    for x, y in points:
        out.append("1" if inside is not None and inside.contains(Point(x, y)) else "0")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
