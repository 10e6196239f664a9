#!/usr/bin/env python3
"""The effect monitor's layout and measure, written from its description.

Input lines:
  layout W H SIZE FLAGS N  -> N lines "x y side", the icons in child order
  measure W H SIZE N       -> "w h"
Numbers are printed with %.3f; sizes are computed in single precision.
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def side(w, h, size):
    return max(1.0, min(w, h, size))


def layout(w, h, size, flags, n):
    e = side(w, h, size)
    vertical = h > w
    # starts and steps of x and y
    x0, dx = (w - e, -e) if flags & 1 else (0.0, e)
    y0, dy = (0.0, e) if flags & 2 else (h - e, -e)
    along_extent, across_extent = (h, w) if vertical else (w, h)
    per_line = math.floor(f32(along_extent / e))
    lines = math.floor(f32(across_extent / e))
    if vertical:
        # lines run top to bottom: y is the line coordinate, x the cross one
        line0, dline, cross0, dcross = y0, dy, x0, dx
    else:
        line0, dline, cross0, dcross = x0, dx, y0, dy
    out = []
    at_line, at_cross, k = line0, cross0, 0
    for _ in range(n):
        out.append((at_cross, at_line, e) if vertical else (at_line, at_cross, e))
        k += 1
        if lines > 1 and k == per_line:
            k = 0
            at_cross = f32(at_cross + dcross)
            at_line = line0
        else:
            at_line = f32(at_line + dline)
    return out


def measure(w, h, size, n):
    e = side(w, h, size)
    wide = h <= w
    long_extent, short_extent = (w, h) if wide else (h, w)
    a = math.floor(f32(long_extent / e))
    c = math.floor(f32(short_extent / e))
    short_side = min(c, n) * e
    long_side = math.ceil(n / c) * e if a > 1 and c > 0 else e
    return (long_side, short_side) if wide else (short_side, long_side)


def fmt(v):
    s = "%.3f" % v
    return "0.000" if s == "-0.000" else s


def main():
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        if p[0] == "layout":
            w, h, size = float(p[1]), float(p[2]), float(p[3])
            for x, y, e in layout(w, h, size, int(p[4]), int(p[5])):
                print(fmt(x), fmt(y), fmt(e))
        elif p[0] == "measure":
            w, h = measure(float(p[1]), float(p[2]), float(p[3]), int(p[4]))
            print(fmt(w), fmt(h))


main()
