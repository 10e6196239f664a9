"""Reference of the world map's arrow turn, inset rectangle and zoom easing
in single precision, written from their description.

Input lines, one question each:
  A dx dy                        the arrow's texture rows for heading (dx, dy)
  I px py w h x0 y0 x1 y1        the inset rectangle beside tag point p for a
                                 map of w x h pixels in world rectangle x0..y1
  E u                            the eased zoom 3u^2 - 2u^3
Output: a line of numbers a question (%.6g).
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def arrow(dx, dy):
    # u' = dy u + dx v + (1 - dy - dx) / 2; v' = -dx u + dy v + (1 - dy + dx) / 2
    return [dy, dx, 0.0, f32(f32(f32(1 - dy) - dx) / 2), -dx, dy, 0.0, f32(f32(f32(1 - dy) + dx) / 2)]


def inset(px, py, w, h, x0, y0, x1, y1):
    half_w = f32((x1 - x0) / 2)
    half_h = f32((y1 - y0) / 2)
    if px < half_w:
        rx0 = f32(px + 28)
        rx1 = f32(rx0 + w)
    else:
        rx1 = f32(px - 28)
        rx0 = f32(rx1 - w)
    if py < half_h:
        ry0 = f32(py + 28)
        ry1 = f32(ry0 + h)
    else:
        ry1 = f32(py - 28)
        ry0 = f32(ry1 - h)
    return [rx0, ry0, rx1, ry1]


def ease(u):
    return [f32(f32(3 * f32(u * u)) - f32(2 * f32(f32(u * u) * u)))]


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        v = [f32(float(x)) for x in w[1:]]
        if w[0] == "A":
            out = arrow(*v)
        elif w[0] == "I":
            out = inset(*v)
        else:
            out = ease(*v)
        print(" ".join("%.6g" % x for x in out))


main()
