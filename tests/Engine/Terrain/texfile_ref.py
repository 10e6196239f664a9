#!/usr/bin/env python3
"""Pillow's reading of a bloated layer file's low tile image.

Written from the format alone. The trailer's low image is a DDS file, DXT3,
128 x 128, its blocks stored tile by tile (16 tiles of 32 x 32 texels in a
4 x 4 grid, each tile's 8 x 8 blocks row by row). Tile k is drawn from the
main image's third level (64 x 64) by the shapes of corner mask k: a shape
is a quadrant q (row q >> 1, column q & 1), 0x8000 added for the quadrant
turned by 180 degrees. A tile of one shape is that quadrant exactly; a tile
of two has the second laid over the first by its alpha in 15 steps, the
larger alpha kept, and re-encoded: its alpha is exact, its colour near.

Usage: texfile_ref.py LOW_DDS LEVEL2 MASKS
  LOW_DDS: the trailer's DDS file. LEVEL2: the third main level's 256 DXT3
  blocks, row-major. MASKS: 32 comma-separated numbers, first and second
  shape of each mask (-1 none).
Exit 0 when Pillow reads the image and every tile agrees.
"""
import io
import struct
import sys

import numpy as np
from PIL import Image


def dxt3(blocks, side):
    """Pillow's decoding of row-major DXT3 blocks of a side x side image."""
    fmt = struct.pack("<8I", 32, 4, 0x33545844, 0, 0, 0, 0, 0)
    header = struct.pack("<7I", 124, 0x81007, side, side, len(blocks), 0, 1) + b"\0" * 44 + fmt
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    return np.asarray(Image.open(io.BytesIO(b"DDS " + header + blocks)).convert("RGBA"))


def main():
    low_path, level2_path, masks = sys.argv[1:]
    masks = [int(v) for v in masks.split(",")]
    img = Image.open(low_path)
    if img.format != "DDS" or img.size != (128, 128):
        print("Pillow reads %s %s" % (img.format, img.size))
        return 1
    px = np.asarray(img.convert("RGBA"))
    # File block k sits at (k % 32, k // 32) of Pillow's picture; it is block
    # k % 64 of tile k // 64.
    tiles = np.zeros((16, 32, 32, 4), dtype=np.uint8)
    for k in range(32 * 32):
        t, j = divmod(k, 64)
        by, bx = divmod(j, 8)
        tiles[t, 4 * by:4 * by + 4, 4 * bx:4 * bx + 4] = px[4 * (k // 32):4 * (k // 32) + 4,
                                                           4 * (k % 32):4 * (k % 32) + 4]
    with open(level2_path, "rb") as f:
        source = dxt3(f.read(), 64)
    def quad(shape):
        q = shape & 3
        w = source[32 * (q >> 1):32 * (q >> 1) + 32, 32 * (q & 1):32 * (q & 1) + 32]
        return w[::-1, ::-1] if shape & 0x8000 else w

    def blend(under, over):
        # The second shape over the first in 15 steps of its alpha; the
        # larger alpha stays.
        k = (over[..., 3:].astype(np.int64) * 15 + 128) // 255
        rgb = (over[..., :3] * k + under[..., :3] * (15 - k)) / 15.0
        return np.concatenate([rgb, np.maximum(under[..., 3:], over[..., 3:])], axis=-1)

    def colour_error(got, want):
        # Block means: the re-encoding keeps a block's mean colour closely.
        g = got[..., :3].reshape(8, 4, 8, 4, 3).mean(axis=(1, 3))
        w = want[..., :3].reshape(8, 4, 8, 4, 3).mean(axis=(1, 3))
        return np.abs(g - w).mean()

    bad = 0
    shapes = [q | t for q in range(4) for t in (0, 0x8000)]
    for k in range(16):
        first, second = masks[2 * k], masks[2 * k + 1]
        got = tiles[k].astype(np.float64)
        if second < 0:
            if not np.array_equal(tiles[k], quad(first)):
                print("tile %d differs from its quadrant %d%s" % (k, first & 3, " turned" if first & 0x8000 else ""))
                bad += 1
            continue
        # Two shapes: alpha exactly; colour by block means within the
        # re-encoding's error, and clearly nearer than any other pair.
        want = blend(quad(first).astype(np.float64), quad(second).astype(np.float64))
        err = colour_error(got, want)
        others = min(colour_error(got, blend(quad(a).astype(np.float64), quad(b).astype(np.float64)))
                     for a in shapes for b in shapes if (a, b) != (first, second))
        if not np.array_equal(got[..., 3], want[..., 3]) or err > 3 or err * 1.5 > others:
            print("tile %d: alpha %s, colour error %.2f, nearest other pair %.2f" %
                  (k, np.array_equal(got[..., 3], want[..., 3]), err, others))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
