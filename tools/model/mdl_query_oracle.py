#!/usr/bin/env python3
"""Shape queries of placed models answered by brute force with numpy, from
the rules alone: the placement maps a local point q to R (s q) + p, rows of R
being r1 = (-F.x, F.y, -F.z), r2 = (-U.x, U.y, -U.z), r0 = r1 x r2. Shapes
are drawn from both sides here, so the facing of a triangle does not matter.
- A segment query tests shape 1, 2, ... with the limit min(input distance,
  segment length); the first shape whose nearest hit lies below the limit
  answers with its number and the hit distance.
- An altitude query sends a ray down (+z) from 12000 above the point; the
  answer is the height of the nearest hit.
Cases whose answer would hang on rounding (a hit near a triangle edge or near
the limit) are not written.

Usage: mdl_query_oracle.py OUT_DIR -- writes query_<i>.s2 (bloated model
streams built with mdl_build) and query.txt:
  model <i> <shape count> <position xyz> <forward xyz> <up xyz> <scale>
  ray <start xyz> <end xyz> <input distance or inf> <shape> <distance>
  alt <point xyz> <shape> <hit 0/1> <z>
It also reads the builder's impostor picture back through Pillow into
ui.rgba (width x height RGBA bytes, rows from the top).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mdl_build  # noqa: E402

EDGE = 2e-3     # smallest barycentric weight of a hit that is written
MARGIN = 0.05   # smallest gap between a hit and the limit
PROBE = 12000.0


def unit(v):
    return v / np.linalg.norm(v)


def random_shape(rng):
    """A few triangles over a tilted plane, each written in both windings."""
    a, b = rng.uniform(-0.5, 0.5, size=2)
    c = rng.uniform(-200, 200)
    tris = []
    for _ in range(rng.integers(1, 4)):
        xy = rng.uniform(-300, 300, size=(3, 2))
        z = a * xy[:, 0] + b * xy[:, 1] + c + rng.uniform(-20, 20, size=3)
        tris.append(np.column_stack([xy, z]).astype(np.float32))
    positions, indices = [], []
    for t in tris:
        base = len(positions)
        positions += [tuple(float(x) for x in v) for v in t]
        indices += [base, base + 1, base + 2, base, base + 2, base + 1]
    return {"indices": indices, "positions": positions}, tris


def placement(rng):
    f = unit(rng.normal(size=3))
    u = unit(np.cross(f, unit(rng.normal(size=3))))
    p = rng.uniform(-5000, 5000, size=3).astype(np.float32)
    s = np.float32(rng.uniform(0.5, 2.0))
    f, u = f.astype(np.float32), u.astype(np.float32)
    sign = np.array([-1, 1, -1], dtype=np.float64)
    r1, r2 = f * sign, u * sign
    r0 = np.cross(r1, r2)
    return p, f, u, s, np.array([r0, r1, r2], dtype=np.float64)


def hit(tri, start, d):
    """(distance along unit d, smallest barycentric weight) or None."""
    e1, e2 = tri[1] - tri[0], tri[2] - tri[0]
    h = np.cross(d, e2)
    det = np.dot(e1, h)
    if abs(det) < 1e-9:
        return None
    s = start - tri[0]
    u = np.dot(s, h) / det
    q = np.cross(s, e1)
    v = np.dot(d, q) / det
    w = 1 - u - v
    t = np.dot(e2, q) / det
    return t, min(u, v, w)


def nearest(tris, start, d):
    """Nearest hit distance (inf for none), or None when it is unsafe to write."""
    best = np.inf
    for tri in tris:
        r = hit(tri, start, d)
        if r is None:
            continue
        t, m = r
        if abs(m) < EDGE:
            return None
        if m > 0 and t >= 0:
            best = min(best, t)
    return best


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261214)
    lines = []
    for i in range(12):
        count = int(rng.integers(1, 4))
        shapes, local = zip(*(random_shape(rng) for _ in range(count)))
        d = mdl_build.minimal()
        d["geo"] = dict(d["geo"], shapes=list(shapes))
        with open(os.path.join(out, "query_%d.s2" % i), "wb") as fh:
            fh.write(mdl_build.stream2(d))
        p, f, u, s, rot = placement(rng)
        world = [[(rot @ (s * t.astype(np.float64)).T).T + p for t in ts] for ts in local]
        lines.append("model %d %d %s %s %s %.9g" % (i, count, " ".join("%.9g" % x for x in p),
                                                    " ".join("%.9g" % x for x in f),
                                                    " ".join("%.9g" % x for x in u), s))
        written = 0
        while written < 12:
            shape = int(rng.integers(0, count))
            tri = world[shape][int(rng.integers(0, len(world[shape])))]
            bary = rng.dirichlet([2, 2, 2])
            target = bary @ tri
            if rng.uniform() < 0.2:
                target = target + rng.uniform(-800, 800, size=3)
            d = unit(rng.normal(size=3))
            start = (target - d * rng.uniform(2500, 3500)).astype(np.float32).astype(np.float64)
            end = (target + d * rng.uniform(-1000, 2000)).astype(np.float32).astype(np.float64)
            seg = end - start
            length = np.linalg.norm(seg)
            dn = seg / length
            given = np.inf if rng.uniform() < 0.5 else rng.uniform(1500, 5000)
            limit = min(given, length)
            answer, distance, safe = 0, 0.0, True
            for k in range(count):
                t = nearest(world[k], start, dn)
                if t is None or abs(t - limit) < MARGIN * 40:
                    safe = False
                    break
                if t < limit:
                    answer, distance = k + 1, t
                    break
            if not safe:
                continue
            lines.append("ray %s %s %s %d %.9g" % (" ".join("%.9g" % x for x in start),
                                                   " ".join("%.9g" % x for x in end),
                                                   "inf" if given == np.inf else "%.9g" % np.float32(given),
                                                   answer, distance))
            written += 1
        written = 0
        while written < 8:
            shape = int(rng.integers(0, count))
            tri = world[shape][int(rng.integers(0, len(world[shape])))]
            point = rng.dirichlet([2, 2, 2]) @ tri + np.array([0, 0, rng.uniform(-500, 500)])
            if rng.uniform() < 0.2:
                point[:2] += rng.uniform(-600, 600, size=2)
            point = point.astype(np.float32).astype(np.float64)
            start = point - np.array([0, 0, PROBE])
            t = nearest(world[shape], start, np.array([0.0, 0.0, 1.0]))
            if t is None:
                continue
            found = t != np.inf
            lines.append("alt %s %d %d %.9g" % (" ".join("%.9g" % x for x in point), shape + 1,
                                                 int(found), start[2] + t if found else 0.0))
            written += 1
    with open(os.path.join(out, "query.txt"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    import io
    from PIL import Image
    with Image.open(io.BytesIO(mdl_build.UI_BMP)) as picture:
        rgba = picture.convert("RGBA")
        with open(os.path.join(out, "ui.rgba"), "wb") as fh:
            fh.write(rgba.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
