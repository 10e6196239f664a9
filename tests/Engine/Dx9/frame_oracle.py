#!/usr/bin/env python3
"""Outside answers for the frame-operation tests, one request per input line.

  gamma S             256 ramp entries for gamma setting S (S / 65536, 0 = 1)
  viewport W H x0 y0 x1 y1   X Y Width Height of unit rectangle on W x H
  plane a b c d m00 .. m33   the plane as a row vector times the matrix
  pack F ARGB         the pixel of colour ARGB in surface format F (hex,
                      little-endian) and the mask of its defined bits
"""
import sys

import numpy as np


def gamma(s):
    g = s / 65536.0 if s else 1.0
    ramp = np.floor(np.power(np.arange(256, dtype=np.float64) * 0.003921569, 1.0 / g) * 65535.0)
    return " ".join(str(int(v)) for v in ramp)


def viewport(w, h, x0, y0, x1, y1):
    f = np.float32
    w, h = f(w), f(h)
    x0, y0, x1, y1 = f(x0), f(y0), f(x1), f(y1)
    one = f(1.0)
    x = round(float(w * x0))
    y = round(float(h * (one - y1)))
    width = round(float(w * x1)) - x
    height = round(float(h * (one - y0))) - y
    return f"{x} {y} {width} {height}"


def plane(values):
    p = np.array(values[:4], dtype=np.float32).astype(np.float64)
    m = np.array(values[4:], dtype=np.float32).astype(np.float64).reshape(4, 4)
    return " ".join(repr(float(v)) for v in p @ m)


def pack(fmt, argb):
    a, r, g, b = argb >> 24 & 255, argb >> 16 & 255, argb >> 8 & 255, argb & 255
    if fmt == 20:
        return bytes([b, g, r]), 0xFFFFFF, 3
    if fmt in (21, 22):
        return (argb).to_bytes(4, "little"), 0xFFFFFFFF if fmt == 21 else 0xFFFFFF, 4
    if fmt == 23:
        v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
        return v.to_bytes(2, "little"), 0xFFFF, 2
    if fmt in (24, 25):
        v = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
        return v.to_bytes(2, "little"), 0xFFFF if fmt == 25 else 0x7FFF, 2
    if fmt in (26, 30):
        v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4
        return v.to_bytes(2, "little"), 0xFFFF if fmt == 26 else 0x0FFF, 2
    raise ValueError(fmt)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, args = words[0], words[1:]
        if op == "gamma":
            print(gamma(int(args[0])))
        elif op == "viewport":
            print(viewport(*(float(v) for v in args)))
        elif op == "plane":
            print(plane([float(v) for v in args]))
        elif op == "pack":
            data, mask, size = pack(int(args[0]), int(args[1], 0))
            print(data.hex(), hex(mask), size)
        else:
            raise ValueError(op)


main()
