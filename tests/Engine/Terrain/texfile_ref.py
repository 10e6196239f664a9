#!/usr/bin/env python3
"""Pillow's reading of a bloated layer file's low tile image.

Written from the format alone. The trailer's low image is a DDS file, DXT3,
128 x 128, its blocks stored tile by tile (16 tiles of 32 x 32 texels in a
4 x 4 grid, each tile's 8 x 8 blocks row by row). Tile k is drawn from the
main image's third level (64 x 64) by the shapes of corner mask k: a shape
is a quadrant q (row q >> 1, column q & 1), 0x8000 added for the quadrant
turned by 180 degrees. A tile of one shape is that quadrant exactly.

Usage: texfile_ref.py LOW_DDS LEVEL2 MASKS
  LOW_DDS: the trailer's DDS file. LEVEL2: the third main level's 256 DXT3
  blocks, row-major. MASKS: 32 comma-separated numbers, first and second
  shape of each mask (-1 none).
Exit 0 when Pillow reads the image and every single-shape tile agrees.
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
    bad = 0
    for k in range(16):
        first, second = masks[2 * k], masks[2 * k + 1]
        if second >= 0:
            continue
        q = first & 3
        quad = source[32 * (q >> 1):32 * (q >> 1) + 32, 32 * (q & 1):32 * (q & 1) + 32]
        if first & 0x8000:
            quad = quad[::-1, ::-1]
        if not np.array_equal(tiles[k], quad):
            print("tile %d differs from its quadrant %d%s" % (k, q, " turned" if first & 0x8000 else ""))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
