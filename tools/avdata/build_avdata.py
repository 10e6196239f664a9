#!/usr/bin/env python3
"""Adds the textures the agent view opens by archive file id to a folder of
start files.

Usage: build_avdata.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes small
generated pictures as 32-bit BMP files with a V4 header (bit fields B, G, R,
A, rows from the bottom up), from the formats alone:
  - 9089 and 9091: the two selection ring textures (a ring, a softer halo);
  - 9087: the round shadow blob, dark in the middle, clear at the rim;
  - 95099: the overhead bar strip, rows of 32 texels in a 128-texel-high
    image: frame, fill and background rows;
  - 104587: the marker columns, the same layout;
  - 87548: the plain footprint texture, the left foot in the left half and
    the right foot in the right half, each in the upper (s 0..0.5) and lower
    (0.5..1) halves for the two ground kinds;
  - 191423: the footprint texture of the tangent-frame material, the same
    layout with a height-like shading.
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import hashlib
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uidata"))
from build_uidata import bmp, read_list  # noqa: E402

RING_A, RING_B, BLOB = 9089, 9091, 9087
BAR, MARKER = 95099, 104587
FOOT_PLAIN, FOOT_SHADER = 87548, 191423


def ring(size, inner, outer, colour):
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        if inner <= r <= outer:
            edge = min(r - inner, outer - r) / max(1e-6, (outer - inner) / 2)
            return colour + (int(255 * min(1.0, edge * 2)),)
        return (0, 0, 0, 0)
    return bmp(size, size, pixel)


def blob(size):
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = min(1.0, math.hypot(x - c, y - c) / c)
        return (0, 0, 0, int(round(255 * (1 - r) ** 1.5)))
    return bmp(size, size, pixel)


def strip(colours):
    """252 usable texels across, rows of 32 in a 128-high image."""
    def pixel(x, y):
        if x >= 252:
            return (0, 0, 0, 0)
        return colours[min(y // 32, len(colours) - 1)]
    return bmp(256, 128, pixel)


def foot(u, v):
    """1 inside a foot sole in the unit square (toes towards v = 0)."""
    heel = ((u - 0.5) / 0.22) ** 2 + ((v - 0.75) / 0.18) ** 2 <= 1
    sole = ((u - 0.5) / 0.28) ** 2 + ((v - 0.4) / 0.32) ** 2 <= 1
    return heel or sole


def footprints(size, shaded):
    half = size // 2

    def pixel(x, y):
        # Four cells: feet across, ground kinds down.
        cx, cy = x % half, y % half
        u, v = cx / (half - 1), cy / (half - 1)
        if x >= half:
            u = 1 - u  # the right foot mirrors the left
        if not foot(u, v):
            return (0, 0, 0, 0)
        if shaded:
            depth = int(96 + 80 * math.sin(math.pi * v))
            return (depth, depth, depth, 200)
        return (40, 30, 20, 160 if y < half else 110)
    return bmp(size, size, pixel)


def files():
    return {
        RING_A: ring(64, 0.80, 0.98, (80, 220, 80)),
        RING_B: ring(64, 0.60, 0.98, (255, 255, 255)),
        BLOB: blob(64),
        BAR: strip([(20, 20, 20, 255), (200, 40, 40, 255), (60, 60, 60, 200), (0, 0, 0, 0)]),
        MARKER: strip([(255, 210, 40, 255), (80, 160, 255, 255), (255, 255, 255, 255),
                       (0, 0, 0, 0)]),
        FOOT_PLAIN: footprints(64, False),
        FOOT_SHADER: footprints(64, True),
    }


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_avdata.py OUT_DIR LIST_ID")
    out_dir, list_id = sys.argv[1], int(sys.argv[2], 16)
    made = files()
    for fid, data in made.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)
    entries = [e for e in read_list(os.path.join(out_dir, "%x" % list_id)) if e[0] not in made]
    start = sorted(made)
    entries += [(fid, fid, 0) for fid in start]
    stamp = hashlib.sha256(struct.pack("<I", list_id) + b"avdata")
    for fid in start:
        stamp.update(made[fid])
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    deps = struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(deps)
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in start))


if __name__ == "__main__":
    main()
