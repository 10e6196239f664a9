#!/usr/bin/env python3
"""Pixels the older back end's frame-buffer blends and alpha tests leave,
with numpy. One request per line on stdin, one answer per line on stdout:

  draw MODE PROGRAMFLAGS HIGHREF SOURCE DEST
      SOURCE: ARGB words in hex joined by commas (the colour and alpha the
      texture stages give); DEST: the XRGB words already in the frame
      buffer, as many. MODE is the blend mode 0-15, PROGRAMFLAGS the
      program flags (0x2 asks for the alpha test), HIGHREF 1 when the
      stage asks for the high alpha reference.
      Answer: the resulting XRGB words in hex, space-separated.
"""
import sys

import numpy as np

ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTCOLOR = range(7)
# mode -> (source factor, destination factor, alpha test of its own)
BLENDS = [
    (ONE, ZERO, False), (ONE, ZERO, True), (ONE, ZERO, True), (ONE, ONE, False),
    (SRCALPHA, ONE, True), (ONE, SRCALPHA, True), (ONE, INVSRCCOLOR, False),
    (SRCALPHA, INVSRCALPHA, True), (INVSRCALPHA, SRCALPHA, True),
    (SRCCOLOR, INVSRCCOLOR, False), (INVSRCCOLOR, SRCCOLOR, False),
    (ONE, INVSRCALPHA, False), (INVSRCALPHA, ONE, False), (DESTCOLOR, ZERO, False),
    (DESTCOLOR, SRCCOLOR, False), (ZERO, INVSRCCOLOR, False),
]


def words(text):
    return np.array([int(v, 16) for v in text.split(",")], dtype=np.uint64)


def channels(w):
    """(n,) ARGB words -> (n, 4) floats r, g, b, a in [0, 1]."""
    return np.stack([(w >> 16) & 255, (w >> 8) & 255, w & 255, (w >> 24) & 255], axis=1).astype(np.float64) / 255.0


def factor(kind, src, dst):
    return {
        ZERO: np.zeros_like(dst),
        ONE: np.ones_like(dst),
        SRCCOLOR: src[:, :3],
        INVSRCCOLOR: 1.0 - src[:, :3],
        SRCALPHA: np.repeat(src[:, 3:4], 3, axis=1),
        INVSRCALPHA: np.repeat(1.0 - src[:, 3:4], 3, axis=1),
        DESTCOLOR: dst,
    }[kind]


def draw(mode, program_flags, high, source, dest):
    src_words = words(source)
    src = channels(src_words)
    dst = channels(words(dest))[:, :3]
    if mode == 0:
        out = src[:, :3]
    else:
        sf, df, test = BLENDS[mode]
        out = np.clip(src[:, :3] * factor(sf, src, dst) + dst * factor(df, src, dst), 0.0, 1.0)
        if test or program_flags & 0x2:
            r = 0 if mode == 5 else 192 if high else 128 if mode in (1, 2) else 1
            alpha = (src_words >> 24).astype(np.int64)
            keep = alpha <= 255 - r if mode in (2, 8, 12) else alpha >= r
            out = np.where(keep[:, None], out, dst)
    q = np.floor(out * 255.0 + 0.5).astype(np.uint32)
    return " ".join("%x" % (r << 16 | g << 8 | b) for r, g, b in q)


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] != "draw":
            raise ValueError(w[0])
        print(draw(int(w[1]), int(w[2], 0), int(w[3]), w[4], w[5]))


if __name__ == "__main__":
    main()
