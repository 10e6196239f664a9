#!/usr/bin/env python3
"""Writes the compass map's pictures: DXT1 world-minimap tiles, the fallback
pattern and a map's own picture, from the formats alone.

Usage:
  build_minimap.py OUT_DIR LIST_ID      the demo files, added to a folder of
                                        start files (see build_uidata.py)
  build_minimap.py --fixture OUT_DIR    the test world, files named by
                                        hexadecimal id, and a listing

Files are DDS (DXT1, one level) unless said otherwise. Every 4 x 4 block of
a tile carries the tile's colour, lighter along a grid every 8 blocks and
with the block's column and row in its index bits, so a misplaced block
shows. The fallback pattern (9153) is a dark checker of 64 x 32 texels.

The demo: the fallback pattern and the one tile of world 0's grid (the demo
map's row; its world rectangles in tools/tables/demo/maps.txt lie inside it),
512 x 512 in place of the continent map's smaller picture of that cell.

The fixture: tiles of row 2 named TILE_BASE + y * 8 + x on a grid of 4 x 2:
(0, 0), (1, 0), (2, 0), (3, 0), (3, 1) DXT1 512 x 512; (1, 1) a 32-bit BMP
of 512 x 512 (not DXT1); (2, 1) DXT1 of 256 x 256 (the wrong size); (0, 1)
none. Also the fallback pattern, the map picture (PICTURE, DXT1 256 x 128),
a picture of sides not multiples of 4 (BAD_PICTURE, BMP 30 x 30), a
truncated DDS (TRUNCATED), and three 32 x 32 BMP marker icons (ICONS: a
tower, a pennant and a star, white so that a team colour shows).
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uidata"))
from build_uidata import add_start_files, bmp  # noqa: E402

FALLBACK = 9153
DEMO_TILES = os.path.join(HERE, "..", "tables", "demo", "world_tiles.txt")
TILE_BASE = 0x70000
PICTURE = 0x70100
BAD_PICTURE = 0x70101
TRUNCATED = 0x70102
ICONS = (0x70200, 0x70201, 0x70202)
FIXTURE_ROW = 2
FIXTURE_GRID = (4, 2)


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def dds(width, height, block):
    """block(bx, by) -> 8 bytes; width and height multiples of 4 (or 1, 2)."""
    bw, bh = max(1, width // 4), max(1, height // 4)
    data = b"".join(block(bx, by) for by in range(bh) for bx in range(bw))
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x81007, height, width, len(data), 0, 1)
    header += bytes(44)
    header += struct.pack("<II4sIIIII", 32, 4, b"DXT1", 0, 0, 0, 0, 0)
    header += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    return header + data


def tile_block(colour):
    r, g, b = colour

    def block(bx, by):
        light = 60 if bx % 8 == 0 or by % 8 == 0 else 0
        c0 = rgb565(min(255, r + light), min(255, g + light), min(255, b + light))
        c1 = rgb565(r // 2, g // 2, b // 2)
        if c0 <= c1:  # four-colour blocks only
            c0, c1 = c1 | 0x20, c1
        bits = (bx & 0xFF) | (by & 0xFF) << 8 | 0x55AA0000
        return struct.pack("<HHI", c0, c1, bits)

    return block


def tile(colour, size=512):
    return dds(size, size, tile_block(colour))


def checker(bx, by):
    c = rgb565(40, 48, 40) if (bx + by) % 2 else rgb565(24, 30, 24)
    return struct.pack("<HHI", c | 0x20, c, 0)


def picture_block(bx, by):
    # A picture of bands: a meadow with a river across it.
    river = abs(by - 16 - (bx // 4) % 6) < 2
    colour = (60, 110, 200) if river else (90 + (bx * 3) % 40, 150, 70)
    return tile_block(colour)(bx, by)


def bmp_tile(x, y):
    return (120 + (x // 32) % 2 * 60, 90, 40 + (y // 32) % 2 * 60, 255)


def tower(x, y):
    inside = 10 <= x < 22 and 8 <= y < 28 or 8 <= x < 24 and 4 <= y < 9 and x % 4 < 2
    edge = 9 <= x < 23 and 7 <= y < 29 or 7 <= x < 25 and 3 <= y < 10
    return (235, 230, 220, 255) if inside else (30, 30, 30, 255) if edge else (0, 0, 0, 0)


def pennant(x, y):
    if 8 <= x < 10 and 4 <= y < 29:
        return (60, 40, 20, 255)
    if 10 <= x < 26 and 5 <= y < 17 and (y - 5) >= (x - 10) * 0.4 and (17 - y) >= (x - 10) * 0.35:
        return (250, 250, 250, 255)
    return (0, 0, 0, 0)


def star(x, y):
    dx, dy = x + 0.5 - 16, y + 0.5 - 16
    r = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    edge = 7 + 6 * abs(math.cos(2.5 * a))
    return (255, 255, 255, 255) if r < edge else (20, 20, 20, 255) if r < edge + 1.5 else (0, 0, 0, 0)


def fixture_files():
    colours = {(0, 0): (200, 60, 60), (1, 0): (60, 200, 60), (2, 0): (60, 60, 200), (3, 0): (200, 200, 60),
               (3, 1): (60, 200, 200)}
    made = {TILE_BASE + y * 8 + x: tile(c) for (x, y), c in colours.items()}
    made[TILE_BASE + 1 * 8 + 1] = bmp(512, 512, bmp_tile)
    made[TILE_BASE + 1 * 8 + 2] = tile((200, 60, 200), 256)
    made[FALLBACK] = dds(64, 32, checker)
    made[PICTURE] = dds(256, 128, picture_block)
    made[BAD_PICTURE] = bmp(30, 30, lambda x, y: (255, 0, 0, 255))
    made[TRUNCATED] = tile((1, 2, 3))[:1000]
    for fid, look in zip(ICONS, (tower, pennant, star)):
        made[fid] = bmp(32, 32, look)
    return made


def world0_tile():
    with open(DEMO_TILES) as f:
        for line in f:
            p = line.split("#", 1)[0].split()
            if len(p) == 3 and p[0] == "0" and p[1] == "0":
                return int(p[2])
    raise SystemExit("build_minimap.py: no tile of world 0 in world_tiles.txt")


def demo_block(bx, by):
    # Meadows with a river winding north to south and a road across.
    river = abs(bx - 64 - int(10 * math.sin(by / 9.0))) < 3
    road = abs(by - 60 - (bx // 16) % 3) < 1
    colour = (60, 110, 200) if river else (150, 130, 90) if road else (70 + (bx // 8 + by // 8) % 3 * 15, 130, 70)
    return tile_block(colour)(bx, by)


def demo_files():
    return {FALLBACK: dds(64, 32, checker), world0_tile(): dds(512, 512, demo_block)}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fixture":
        out = sys.argv[2]
        os.makedirs(out, exist_ok=True)
        for fid, data in fixture_files().items():
            with open(os.path.join(out, "%x" % fid), "wb") as f:
                f.write(data)
        return
    if len(sys.argv) != 3:
        sys.exit("usage: build_minimap.py OUT_DIR LIST_ID | --fixture OUT_DIR")
    add_start_files(sys.argv[1], int(sys.argv[2], 16), demo_files(), b"minimap")


if __name__ == "__main__":
    main()
