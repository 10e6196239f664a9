"""Reference of the continent map view's geometry in single precision,
written from its description.

Input lines, one operation each:
  T x0 y0 x1 y1 columns rows tw th overlap
      the tiled model: a line a cell "x0 y0 x1 y1 u0 v0 u1 v1" (its quad)
  E bx0 by0 bx1 by1 vx0 vy0 vx1 vy1 w
      the edge shading: 16 lines "x y u v", then one line of 48 indices
  W cx0 cy0 cx1 cy1 bx0 by0 bx1 by1 bcols brows
      the view's band (continent in map pixels, bounds in graphics space):
      "x0 y0 x1 y1 w"
  R rx0 ry0 rx1 ry1 columns rows cell...
      the trail of a grid over a region: a line a mark "x0 y0 x1 y1" (its
      quad in graphics space), row by row
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def out(values):
    print(" ".join("%.4f" % v for v in values))


def tiled(a):
    x0, y0, x1, y1 = (f32(float(v)) for v in a[:4])
    cols, rows, tw, th, ov = (int(v) for v in a[4:9])
    p = f32(f32(x1 - x0) / f32(cols * tw))
    o = 1 if ov else 0
    w = f32((tw - o) * p)
    h = f32((th - o) * p)
    u0 = 0.5 / tw
    v0 = 0.5 / th
    for r in range(rows):
        for c in range(cols):
            left = f32(x0 + f32(c * w))
            top = f32(y1 - f32(r * h))
            out([left, f32(top - h), f32(left + w), top, u0, v0, 1 - u0, 1 - v0])


def edge(a):
    bx0, by0, bx1, by1, vx0, vy0, vx1, vy1, w = (f32(float(v)) for v in a)
    e = 1 / 64
    g = 63 / 64
    pts = [(bx0, by1, e), (bx0 + w, by1, g), (bx0, by0, e), (bx0 + w, by0, g),
           (bx1 - w, by1, g), (bx1, by1, e), (bx1 - w, by0, g), (bx1, by0, e),
           (bx0, by1 - w, g), (bx1, by1 - w, g), (bx0, by0 + w, g), (bx1, by0 + w, g),
           (vx0, vy1, e), (vx1, vy1, e), (vx0, vy0, e), (vx1, vy0, e)]
    for x, y, t in pts:
        out([f32(x), f32(y), t, t])
    tris = [(0, 1, 3), (0, 3, 2), (4, 5, 7), (4, 7, 6), (0, 5, 9), (0, 9, 8), (10, 11, 7),
            (10, 7, 2), (12, 0, 2), (12, 2, 14), (13, 15, 5), (5, 15, 7), (12, 13, 5),
            (12, 5, 0), (14, 2, 15), (2, 7, 15)]
    print(" ".join(str(i) for t in tris for i in t))


def band(a):
    cx0, cy0, cx1, cy1, bx0, by0, bx1, by1 = (f32(float(v)) for v in a[:8])
    bc, br = int(a[8]), int(a[9])
    k = 4 * (max(bc, br) - 1)
    # The continent in graphics space.
    gx0, gy0, gx1, gy1 = cx0, -cy1, cx1, -cy0
    overlap = max(gx0, bx0) < min(gx1, bx1) and max(gy0, by0) < min(gy1, by1)
    out([bx0 + k, by0 + k, bx1 - k, by1 - k, 85 if overlap else 16])


def trail(a):
    rx0, ry0, rx1, ry1 = (int(v) for v in a[:4])
    cols, rows = int(a[4]), int(a[5])
    cells = [int(v) for v in a[6:]]
    for i in range(rows):
        for j in range(cols):
            c = cells[i * cols + j]
            if not c:
                continue
            fx = f32((c & 63) / 63)
            fy = f32(((c >> 6) & 63) / 63)
            x = f32(rx0 + f32((j + fx) * 12))
            y = f32(ry1 - f32((i + fy) * 12))
            out([x - 4, -y - 4, x + 4, -y + 4])


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    {"T": tiled, "E": edge, "W": band, "R": trail}[parts[0]](parts[1:])
