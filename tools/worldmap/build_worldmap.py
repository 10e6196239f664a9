#!/usr/bin/env python3
"""Adds the pictures the continent map view opens by archive file id to a
folder of start files.

Usage: build_worldmap.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes 32-bit
BMP files (V4 header, rows from the bottom up), from the formats alone, for
every demo world of tools/tables/demo/worlds.txt whose tiles
tools/tables/demo/world_tiles.txt places:
  - grid A (level 0): one full-resolution tile a cell, 128 x 128 (the view
    stretches it over its 512 map pixels), the world's land with fields,
    paths and a border, streamed in while near the view;
  - grid B (level 1): one background picture a cell, 64 x 64, land in a
    colour of the world with a faint grid;
  - grid C (level 2): one fog picture a cell, T x T texels with
    T = (grid A columns x 512 / 8) / grid C columns, dark with its alpha
    clear over an explored round patch in the continent's middle;
the fog ramp the tiles are drawn through (52024: white, its alpha growing
from the top left corner, clear, to the bottom right, opaque; a tile corner's
explored weight picks the point along that diagonal), the two sides' frontier
bands (265588 and 265590: a band in the side's colour, strongest at the line
and fading outward, repeating along it), and the overlays (78881 and 78880, the two stages of drifting cloud; 72304,
the second cloud layer; 72168, the fine pattern; all of them shade the map by
their colour, so they are dark), the trail mark (66630) and the player's
arrow (23867, 32 x 32, pointing to the top).
The quest marker picture (111829) comes with the interface data.
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uidata"))
from build_uidata import add_start_files, bmp  # noqa: E402

DEMO = os.path.join(HERE, "..", "tables", "demo")
CLOUD_A, CLOUD_B, CLOUD_SECOND, PATTERN, TRAIL = 78881, 78880, 72304, 72168, 66630
ARROW = 23867  # the player's arrow of the world map and the map window
FOG_RAMP = 52024
FRONTIER_BANDS = {265588: (220, 60, 40), 265590: (50, 90, 230)}
WORLD_COLOURS = [(70, 130, 70), (150, 120, 80), (90, 110, 150), (130, 140, 90), (160, 150, 120),
                 (80, 120, 110), (140, 100, 110)]


def rows(name):
    with open(os.path.join(DEMO, name)) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                yield [int(v) for v in line]


def worlds():
    """world -> (A columns, A rows, B columns, B rows, C columns, C rows)."""
    out = {}
    for r in rows("worlds.txt"):
        out[r[0]] = (r[2], r[3], r[4], r[5], r[7], r[8])
    return out


def tile_bases():
    return {(r[0], r[1]): r[2] for r in rows("world_tiles.txt")}


def background(colour, column, row):
    shade = 0.85 + 0.15 * ((column + row) % 2)

    def pixel(x, y):
        grid = x % 16 == 0 or y % 16 == 0
        c = tuple(int(v * shade * (0.7 if grid else 1.0)) for v in colour)
        return c + (255,)
    return pixel


def tile(colour, column, row):
    def pixel(x, y):
        # Fields in a checker of shades, a path along one diagonal, and a dark
        # rim, so that a streamed tile is told from the background under it.
        field = ((x // 32) + (y // 32) + column + row) % 2
        shade = 1.05 if field else 0.9
        path = abs((x + 7 * column) % 64 - (y + 5 * row) % 64) < 3
        rim = x < 2 or y < 2 or x > 125 or y > 125
        k = 0.5 if rim else 1.25 if path else shade
        return tuple(min(255, int(v * k)) for v in colour) + (255,)
    return pixel


def fog_ramp(x, y):
    return (255, 255, 255, min(255, (x + y) * 255 // 126))


def frontier_band(colour):
    def pixel(x, y):
        # v runs across the band (0 at the line), u along it.
        a = int(230 * (1 - y / 63) * (0.75 + 0.25 * math.cos(x / 64 * 2 * math.pi)))
        return colour + (max(0, a),)
    return pixel


def fog(size, grid_c, column, row):
    cols, rows_ = grid_c

    def pixel(x, y):
        # Position over the whole continent, 0..1.
        u = (column + (x + 0.5) / size) / cols
        v = (row + (y + 0.5) / size) / rows_
        explored = math.hypot(u - 0.5, v - 0.5) < 0.3
        return (10, 10, 20, 0 if explored else 230)
    return pixel


# The overlays darken the map by their colour (the screen keeps one minus
# it), so a cloud is a faint grey shadow and black leaves the map alone.
def cloud(scale, level):
    def pixel(x, y):
        s = math.sin(x * scale) * math.cos(y * scale * 0.7)
        c = int(level * (1 + s) / 2)
        return (c, c, c, 255)
    return pixel


def pattern(x, y):
    return (24, 24, 32, 255) if (x // 8 + y // 8) % 2 else (0, 0, 0, 255)


def trail_mark(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    return (240, 60, 40, 255) if d < 12 else (0, 0, 0, 0)


def arrow(x, y):
    # A wedge pointing to the picture's top, light on a clear ground.
    return (250, 250, 240, 255) if 3 < y < 29 and abs(x - 15.5) < (y - 2) / 2.5 else (0, 0, 0, 0)


def files():
    made = {
        CLOUD_A: bmp(64, 64, cloud(0.3, 40)),
        CLOUD_B: bmp(64, 64, cloud(0.2, 30)),
        CLOUD_SECOND: bmp(64, 64, cloud(0.15, 35)),
        PATTERN: bmp(64, 64, pattern),
        TRAIL: bmp(32, 32, trail_mark),
        ARROW: bmp(32, 32, arrow),
        FOG_RAMP: bmp(64, 64, fog_ramp),
    }
    for band, colour in FRONTIER_BANDS.items():
        made[band] = bmp(64, 64, frontier_band(colour))
    bases = tile_bases()
    for world, (ac, ar, bc, br, cc, cr) in sorted(worlds().items()):
        if (1, world) not in bases or (2, world) not in bases:
            continue
        colour = WORLD_COLOURS[world % len(WORLD_COLOURS)]
        if (0, world) in bases:
            for row in range(ar):
                for column in range(ac):
                    made[bases[(0, world)] + column + row * ac] = bmp(128, 128, tile(colour, column, row))
        for row in range(br):
            for column in range(bc):
                made[bases[(1, world)] + column + row * bc] = bmp(64, 64, background(colour, column, row))
        size = ac * 512 // 8 // cc
        if size < 4 or size & (size - 1):
            continue
        for row in range(cr):
            for column in range(cc):
                made[bases[(2, world)] + column + row * cc] = bmp(size, size, fog(size, (cc, cr), column, row))
    return made


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_worldmap.py OUT_DIR LIST_ID")
    add_start_files(sys.argv[1], int(sys.argv[2], 16), files(), b"worldmap")


if __name__ == "__main__":
    main()
