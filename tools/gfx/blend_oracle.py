#!/usr/bin/env python3
"""Colours a pixel program and the frame-buffer blend leave, with numpy.

One request a line on stdin, one answer a line on stdout:
  mulblend VERTEX CONST BACKGROUND
      VERTEX an ARGB word (the interpolated diffuse colour), CONST four
      floats r,g,b,a; the pixel program (version 1.1, whose constants
      hold [-1, 1]) writes v0 * c0, each channel clamped to [0, 1], blended over the XRGB BACKGROUND with source
      alpha and inverse source alpha. Answer: the XRGB result in hex.
"""
import sys

import numpy as np


def channels(argb):
    """ARGB word -> r, g, b, a in [0, 1]."""
    w = int(argb, 16)
    return np.array([(w >> 16) & 255, (w >> 8) & 255, w & 255, (w >> 24) & 255], dtype=np.float64) / 255.0


def mulblend(vertex, const, background):
    v = channels(vertex)
    c = np.clip(np.array([float(x) for x in const.split(",")], dtype=np.float64), -1.0, 1.0)
    src = np.clip(v * c, 0.0, 1.0)
    dst = channels(background)[:3]
    out = src[:3] * src[3] + dst * (1.0 - src[3])
    r, g, b = (np.floor(out * 255.0 + 0.5)).astype(int)
    return "%06x" % (r << 16 | g << 8 | b)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "mulblend":
            print(mulblend(parts[1], parts[2], "ff" + parts[3]))
        else:
            print("?")


if __name__ == "__main__":
    main()
