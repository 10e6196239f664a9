#!/usr/bin/env python3
"""Outside answers for the frame-operation tests, one request per input line.

  gamma S             256 ramp entries for gamma setting S (S / 65536, 0 = 1)
  viewport W H x0 y0 x1 y1   X Y Width Height of unit rectangle on W x H
  plane a b c d m00 .. m33   the plane as a row vector times the matrix
  pack F ARGB         the pixel of colour ARGB in surface format F (hex,
                      little-endian) and the mask of its defined bits
  unpack F HEX        the pixels of engine format F (bytes in hex) as ARGB
                      words in hex, channels widened by rounding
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


def widen(v, bits):
    return np.round(v.astype(np.float64) * 255.0 / ((1 << bits) - 1)).astype(np.uint32)


def unpack(fmt, data):
    b = np.frombuffer(data, dtype=np.uint8)
    if fmt in (0, 1):
        w = b.view("<u4").astype(np.uint32)
        a = w >> 24 if fmt == 0 else np.full(w.shape, 255, np.uint32)
        r, g, bl = w >> 16 & 255, w >> 8 & 255, w & 255
    elif fmt in (2, 3, 5, 6):
        w = b.view("<u2").astype(np.uint32)
        if fmt == 2:
            a, r, g, bl = (widen(w >> s & 15, 4) for s in (12, 8, 4, 0))
        elif fmt == 3:
            a = (w >> 15) * 255
            r, g, bl = (widen(w >> s & 31, 5) for s in (10, 5, 0))
        elif fmt == 5:
            a = np.full(w.shape, 255, np.uint32)
            r, g, bl = widen(w >> 11 & 31, 5), widen(w >> 5 & 63, 6), widen(w & 31, 5)
        else:
            a = np.full(w.shape, 255, np.uint32)
            r, g, bl = (widen(w >> s & 31, 5) for s in (10, 5, 0))
    elif fmt == 8:
        l, a = b[0::2].astype(np.uint32), b[1::2].astype(np.uint32)
        r = g = bl = l
    elif fmt == 9:
        l, a = widen(b & 15, 4), widen(b >> 4, 4)
        r = g = bl = l
    elif fmt == 11:
        r = g = bl = b.astype(np.uint32)
        a = np.full(b.shape, 255, np.uint32)
    elif fmt == 12:
        a = b.astype(np.uint32)
        r = g = bl = np.zeros(b.shape, np.uint32)
    else:
        raise ValueError(fmt)
    return " ".join("%08x" % int(v) for v in (a << 24 | r << 16 | g << 8 | bl))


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
        elif op == "unpack":
            print(unpack(int(args[0]), bytes.fromhex(args[1])))
        elif op == "pack":
            data, mask, size = pack(int(args[0]), int(args[1], 0))
            print(data.hex(), hex(mask), size)
        else:
            raise ValueError(op)


main()
