#!/usr/bin/env python3
"""Checks stamped footprints against their description, with shapely.

Input, one footprint a block:
  fp PX PY PZ NX NY NZ WX WY WZ SIZE VARIANT HALF
  v X Y Z S T          (each vertex)
  i A B C              (each triangle)
  end

The terrain is piecewise linear over 96-unit squares, each split along its
rising diagonal (from the square's low corner to its high corner), with the
heights of terrain_height() at the grid points.

For each footprint: the union of the triangles covers exactly the quad the
inputs describe, without overlaps; every triangle lies inside one terrain
triangle; every vertex sits 1 unit above the terrain (z grows downward);
texture coordinates are the quad's affine map, mirrored for variants 1 and 3;
no triangle is degenerate.
Prints "ok N" and exits 0, or lists the failures and exits 1.
"""
import math
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union

GRID = 96.0


def terrain_height(i, j):
    return 30.0 * math.sin(0.9 * i + 0.3 * j) + 20.0 * math.cos(0.7 * j - 0.2 * i) + 5.0 * i


def terrain_triangle(x, y):
    i, j = math.floor(x / GRID), math.floor(y / GRID)
    u, v = x / GRID - i, y / GRID - j
    if v <= u:
        pts = [(i, j), (i + 1, j), (i + 1, j + 1)]
    else:
        pts = [(i, j), (i, j + 1), (i + 1, j + 1)]
    return pts


def altitude(x, y):
    i, j = math.floor(x / GRID), math.floor(y / GRID)
    u, v = x / GRID - i, y / GRID - j
    h00, h11 = terrain_height(i, j), terrain_height(i + 1, j + 1)
    if v <= u:
        h10 = terrain_height(i + 1, j)
        return h00 + u * (h10 - h00) + v * (h11 - h10)
    h01 = terrain_height(i, j + 1)
    return h00 + v * (h01 - h00) + u * (h11 - h01)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def check(fp, verts, tris):
    px, py, pz, nx, ny, nz, wx, wy, wz, size, variant, half = fp
    variant, half = int(variant), int(half)
    n, w = (nx, ny, nz), (wx, wy, wz)
    f = cross(n, cross(w, n))
    fl = math.sqrt(sum(c * c for c in f))
    f = tuple(c / fl for c in f)
    side = tuple(c * 3.5 * size for c in cross(n, f))
    f = tuple(c * 7.0 * size for c in f)
    quad = Polygon([(px - side[0] + f[0], py - side[1] + f[1]),
                    (px + side[0] + f[0], py + side[1] + f[1]),
                    (px + side[0] - f[0], py + side[1] - f[1]),
                    (px - side[0] - f[0], py - side[1] - f[1])])
    errors = []
    scale = max(1.0, abs(px), abs(py))
    eps = 4e-7 * scale * 8
    polys = [Polygon([verts[k][:2] for k in t]) for t in tris]
    if not polys:
        return ["no triangles"]
    union = unary_union(polys)
    if union.symmetric_difference(quad).area > 1e-4 * quad.area + eps:
        errors.append("union differs from the quad by %g of %g"
                      % (union.symmetric_difference(quad).area, quad.area))
    total = sum(p.area for p in polys)
    if abs(total - quad.area) > 1e-4 * quad.area + eps:
        errors.append("triangles overlap: %g against %g" % (total, quad.area))
    for t, p in zip(tris, polys):
        if p.area < 1e-7:
            errors.append("triangle %s has no area" % (t,))
            continue
        c = p.centroid
        ground = Polygon([(a * GRID, b * GRID) for a, b in terrain_triangle(c.x, c.y)])
        if not ground.buffer(eps * 4 + 1e-3).contains(p):
            errors.append("triangle %s crosses a terrain edge" % (t,))
    for k, (x, y, z, s, t) in enumerate(verts):
        if abs(z - (altitude(x, y) - 1.0)) > 2e-2:
            errors.append("vertex %d at z %g, terrain %g" % (k, z, altitude(x, y)))
    # Texture: s runs across the width, t along the length.
    det = side[0] * f[1] - side[1] * f[0]
    base = 0.5 if variant < 2 else 0.0
    mirrored = variant in (1, 3)
    t_a, t_b = (0.5, 1.0) if half else (0.0, 0.5)
    fits = []
    for r in (0, 1):
        s0 = base + 0.25 * r
        s_a, s_b = (s0 + 0.25, s0) if mirrored else (s0, s0 + 0.25)
        ok = True
        for (x, y, z, s, t) in verts:
            dx, dy = x - px, y - py
            a = (dx * f[1] - dy * f[0]) / det
            b = (side[0] * dy - side[1] * dx) / det
            if abs(s - (s_a + (a + 1) / 2 * (s_b - s_a))) > 1e-3 or \
               abs(t - (t_a + (1 - b) / 2 * (t_b - t_a))) > 1e-3:
                ok = False
                break
        fits.append(ok)
    if not any(fits):
        errors.append("texture coordinates off the quad's map")
    return errors


def main():
    count, failed = 0, 0
    fp, verts, tris = None, [], []
    with open(sys.argv[1]) as src:
        for line in src:
            word = line.split()
            if not word:
                continue
            if word[0] == "fp":
                fp, verts, tris = [float(x) for x in word[1:]], [], []
            elif word[0] == "v":
                verts.append(tuple(float(x) for x in word[1:]))
            elif word[0] == "i":
                tris.append(tuple(int(x) for x in word[1:]))
            elif word[0] == "end":
                count += 1
                errors = check(fp, verts, tris)
                if errors:
                    failed += 1
                    if failed <= 10:
                        print("footprint %d %s: %s" % (count, fp, "; ".join(errors[:4])))
    if failed:
        print("%d of %d footprints failed" % (failed, count))
        return 1
    print("ok %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
