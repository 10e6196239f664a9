"""Reference of the map window camera in single precision, written from its
description. Unsigned rectangle words are given as unsigned numbers.

Input lines (answers one line each):
  K whole bx0 by0 bx1 by1 itype a0 a1 a2 a3 b0 b1 b2 b3 tagx tagy w0 w1 w2 w3
      construction: region (4), clamp (4), follow point (2)
  L cx0 cy0 cx1 cy1 vw vh zoom px py      the clamped centre
  I cx cy vw vh zoom px py margin          1 when the point is in view
  P rx0 ry0 rx1 ry1 bx0 by0 bx1 by1 wx wy  world to pixel, and that pixel back
  F sx sy cx cy r0 r1 r2 r3               the fixed fit: size, centre
  U cx cy vw vh zoom u v                   frame point to pixel
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def u32(x):
    return x & 0xFFFFFFFF


def mid(a, b):
    return f32((a + b) / 2.0)


def pixels(units):
    p = f32(math.floor(f32(units / 96.0)))
    if not p > 0:
        return 0
    return min(int(p), 0xFFFFFF00)


def clamp_axis(value, low, high, view, half):
    if f32(u32(high - low)) > view:
        return max(min(value, f32(f32(high) - half)), f32(f32(low) + half))
    return mid(low, high)


def out(*values):
    print(" ".join("%.9g" % v if isinstance(v, float) else str(v) for v in values))


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    op, a = f[0], f[1:]
    if op == "K":
        whole = int(a[0])
        b = [f32(float(x)) for x in a[1:5]]
        itype = int(a[5])
        ra = [int(x) for x in a[6:10]]
        rb = [int(x) for x in a[10:14]]
        tag = [int(x) for x in a[14:16]]
        w = [int(x) for x in a[16:20]]
        if whole:
            region = [0, 0, pixels(f32(b[2] - b[0])), pixels(f32(b[3] - b[1]))]
            clamp = list(region)
        else:
            if itype == 1:
                r = ra if rb == [0, 0, 0, 0] else rb
            else:
                r = rb if ra == [0, 0, 0, 0] else ra
            if r == [0, 0, 0, 0]:
                r = [tag[0], tag[1], tag[0], tag[1]]
            region = [u32(v) for v in r]
            clamp = [u32(v) for v in w]
            if (max(region[0], clamp[0]) >= min(region[2], clamp[2])
                    or max(region[1], clamp[1]) >= min(region[3], clamp[3])):
                clamp = list(region)
        out(*(region + clamp + [mid(region[0], region[2]), mid(region[1], region[3])]))
    elif op == "L":
        c = [int(x) for x in a[0:4]]
        vw, vh, zoom, px, py = (f32(float(x)) for x in a[4:9])
        sw, sh = f32(vw / zoom), f32(vh / zoom)
        out(clamp_axis(px, c[0], c[2], sw, f32(sw / 2)), clamp_axis(py, c[1], c[3], sh, f32(sh / 2)))
    elif op == "I":
        cx, cy, vw, vh, zoom, px, py, margin = (f32(float(x)) for x in a)
        hx, hy = f32(f32(vw / zoom) / 2), f32(f32(vh / zoom) / 2)
        inside = (f32(f32(cx - hx) + margin) < px < f32(f32(cx + hx) - margin)
                  and f32(f32(cy - hy) + margin) < py < f32(f32(cy + hy) - margin))
        out(1 if inside else 0)
    elif op == "P":
        r = [int(x) for x in a[0:4]]
        b = [f32(float(x)) for x in a[4:8]]
        wx, wy = (f32(float(x)) for x in a[8:10])
        if not (r[0] < r[2] and r[1] < r[3]):
            px, py = f32(r[0]), f32(r[1])
        else:
            px = f32(f32(f32(wx - b[0]) / 96) + f32(r[0]))
            py = f32(f32(f32(b[3] - wy) / 96) + f32(r[1]))
        bx = f32(f32(f32(px - f32(r[0])) * 96) + b[0])
        by = f32(b[3] - f32(f32(py - f32(r[1])) * 96))
        out(px, py, bx, by)
    elif op == "F":
        sx, sy, cx, cy, r0, r1, r2, r3 = (f32(float(x)) for x in a)
        w, h = f32(r2 - r0), f32(r3 - r1)
        if r0 < 1:
            cx = f32(cx + f32(sx - w))
        if r1 < 1:
            cy = f32(cy - f32(sy - h))
        if w < sx:
            cx = f32(cx - f32(f32(sx - w) / 2))
        if h < sy:
            cy = f32(cy + f32(f32(sy - h) / 2))
        out(w, h, cx, cy)
    elif op == "U":
        cx, cy, vw, vh, zoom, u, v = (f32(float(x)) for x in a)
        out(f32(cx + f32(f32(u * f32(vw / zoom)) / 2)), f32(cy - f32(f32(v * f32(vh / zoom)) / 2)))
