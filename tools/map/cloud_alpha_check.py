#!/usr/bin/env python3
"""Checks a cloud alpha texture against numpy's fade of the height field.

Usage: cloud_alpha_check.py HEIGHTS W H DXT5 TW TH A F

HEIGHTS holds W x H float32 samples row by row (negative upwards); DXT5 the
texture's first level, TW x TH texels as DXT5 blocks. Texel (j, i) reads the
sample (j W / TW, i H / TH). The blocks are decoded here from the format:
their colour must be white and each alpha, read from the exact palette,
within the error of the block's eight-level palette (its range / 14, plus
one for the encoder's integer steps) of the fade.
Prints "ok" or the texels that differ; the exit status is the same.
"""
import sys

import numpy as np

from env_cloud import fade


def decode_alpha(block):
    """The block's alpha from its exact palette (decoders round it their own way)."""
    a0, a1 = float(block[0]), float(block[1])
    if a0 > a1:
        palette = [a0, a1] + [((7 - k) * a0 + k * a1) / 7 for k in range(1, 7)]
    else:
        palette = [a0, a1] + [((5 - k) * a0 + k * a1) / 5 for k in range(1, 5)] + [0.0, 255.0]
    bits = int.from_bytes(bytes(block[2:8]), "little")
    return np.array([palette[(bits >> (3 * k)) & 7] for k in range(16)]).reshape(4, 4)


def decode_white(block):
    c0 = int.from_bytes(bytes(block[8:10]), "little")
    c1 = int.from_bytes(bytes(block[10:12]), "little")
    bits = int.from_bytes(bytes(block[12:16]), "little")
    # Every texel must read white: index 0 with c0 white, or 1 with c1.
    for k in range(16):
        i = (bits >> (2 * k)) & 3
        if not ((i == 0 and c0 == 0xFFFF) or (i == 1 and c1 == 0xFFFF)):
            return False
    return True


def main(argv):
    heights, w, h, dxt, tw, th, a, frac = argv[1:9]
    w, h, tw, th = int(w), int(h), int(tw), int(th)
    e = np.fromfile(heights, dtype="<f4").reshape(h, w)
    cols = np.arange(tw, dtype=np.int64) * w // tw
    rows = np.arange(th, dtype=np.int64) * h // th
    want = fade(np.float32(a), np.float32(frac), e[np.ix_(rows, cols)])
    blocks = np.fromfile(dxt, dtype=np.uint8).reshape(th // 4, tw // 4, 16)
    bad = []
    for by in range(th // 4):
        for bx in range(tw // 4):
            block = blocks[by, bx]
            expect = want[4 * by:4 * by + 4, 4 * bx:4 * bx + 4].astype(int)
            got = decode_alpha(block)
            allowed = (expect.max() - expect.min()) / 14.0 + 1
            for (y, x) in zip(*np.nonzero(np.abs(got - expect) > allowed)):
                bad.append("texel %d %d got %.2f want %d (block %d..%d, ends %d %d)" % (
                    4 * bx + x, 4 * by + y, got[y, x], expect[y, x], expect.min(), expect.max(), block[0], block[1]))
            if not decode_white(block):
                bad.append("block %d %d not white" % (bx, by))
    print("\n".join(bad[:20]) if bad else "ok")
    return 1 if bad else 0


sys.exit(main(sys.argv))
