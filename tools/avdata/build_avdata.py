#!/usr/bin/env python3
"""Adds the textures and models the agent view opens by archive file id to a
folder of start files.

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
    layout as a relief: the slope of the sole's floor in red and green, the
    sole in alpha;
  - the textures the demo streak rows name (tools/tables/demo/streaks.txt),
    64 x 16 ribbons;
and, with tools/model's builder, the packed stream (the form a download
stores) of the ground marker model (9097: a flat ring) and the four flag
models (254690, 254695, 254696, 254697: a pole and a cloth each); and, with
tools/amet's builder, the model effects file (206255) with a key for every
combination of the effects the agent view puts on its models: 3 (a
character's state flag 0x4, darkened), 5 (hovered, lightened), 8 (a hit's
flash, reddened) and 10 (team colour, tinted).
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uidata"))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
from build_uidata import add_start_files, bmp  # noqa: E402
import mdl_build  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "amet"))
import amet_build  # noqa: E402

RING_A, RING_B, BLOB = 9089, 9091, 9087
BAR, MARKER = 95099, 104587
FOOT_PLAIN, FOOT_SHADER = 87548, 191423
GROUND_MARKER = 9097
FLAGS = (254690, 254695, 254696, 254697)
EFFECTS_FILE = 206255
# Effect id -> (record flags, stages): a stage is (stored op, colour index);
# stored op 1 adds the colour, 6 multiplies by it. Colours: the darkening,
# the hover's and the hit's.
EFFECT_COLOURS = [0xFF9090B0, 0xFF404040, 0xFF802020]
EFFECTS = {3: (0, [(6, 0)]), 5: (0, [(1, 1)]), 8: (0, [(1, 2)]), 10: (1, [])}
# The demo streak rows (the table tool's content) name their textures.
STREAK_ROWS = os.path.join(HERE, "..", "tables", "demo", "streaks.txt")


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


def cell_uv(x, y, half):
    """Four cells: feet across, ground kinds down; the right foot mirrors
    the left."""
    u, v = (x % half) / (half - 1), (y % half) / (half - 1)
    return (1 - u if x >= half else u), v


def footprints(size):
    half = size // 2

    def pixel(x, y):
        if not foot(*cell_uv(x, y, half)):
            return (0, 0, 0, 0)
        return (40, 30, 20, 160 if y < half else 110)
    return bmp(size, size, pixel)


def sole_depth(u, v):
    """How deep the sole presses in: 0 at the rim, 1 at the deepest."""
    heel = 1 - (((u - 0.5) / 0.22) ** 2 + ((v - 0.75) / 0.18) ** 2)
    sole = 1 - (((u - 0.5) / 0.28) ** 2 + ((v - 0.4) / 0.32) ** 2)
    return max(0.0, min(1.0, 3 * max(heel, sole)))


def relief(size):
    """The texture of the tangent-frame material: the slope of the print's
    floor in the texture's frame (x along s, y along t) as 0.5 + 0.5 n in
    red and green, blue 0.5, the print in alpha."""
    half = size // 2
    depth = [[sole_depth(*cell_uv(x, y, half)) for x in range(size)] for y in range(size)]

    def at(x, y):
        return depth[min(max(y, 0), size - 1)][min(max(x, 0), size - 1)]

    def pixel(x, y):
        if not foot(*cell_uv(x, y, half)):
            return (128, 128, 128, 0)
        # The floor lies lower where it is deeper: the slope faces away
        # from the deeper side.
        dx = (at(x + 1, y) - at(x - 1, y)) * 2.0
        dy = (at(x, y + 1) - at(x, y - 1)) * 2.0
        n = (dx, dy, 1.0)
        length = math.sqrt(sum(c * c for c in n))
        return tuple(int(round(255 * (0.5 + 0.5 * c / length))) for c in n[:2]) + (128, 255)
    return bmp(size, size, pixel)


def streak_textures():
    """Texture id -> row of every streak row that names a texture."""
    out = {}
    with open(STREAK_ROWS, encoding="utf-8") as f:
        for line in f:
            cols = line.split("#", 1)[0].split()
            if len(cols) == 5 and int(cols[3], 0):
                out[int(cols[3], 0)] = int(cols[0], 0)
    return out


def streak(row):
    """A ribbon texture: bright along the middle, clear at the edges, a tint
    of its own per row (the row's colour adjusts it at run time)."""
    tint = ((row * 70) % 256, (row * 130 + 90) % 256, (row * 40 + 160) % 256)

    def pixel(x, y):
        a = max(0.0, 1 - abs(y - 7.5) / 8.0) * (1 - x / 64.0 * 0.5)
        return tint + (int(round(255 * a)),)
    return bmp(64, 16, pixel)


# Model faces: corners of a quad and both windings, so that the models show
# whichever way the device culls.
def quads(corners, normal):
    pos, nrm, uv, idx = [], [], [], []
    for quad in corners:
        base = len(pos)
        for k, c in enumerate(quad):
            pos.append(c)
            nrm.append(normal)
            uv.append((float(k & 1), float(k >> 1)))
        idx += [base, base + 1, base + 2, base + 1, base + 3, base + 2]
        idx += [base, base + 2, base + 1, base + 1, base + 2, base + 3]
    return pos, nrm, uv, idx


def model(pos, nrm, uv, idx, colour, reach, height):
    """A still model of one mesh and one sequence of a second; up is -z. The
    material index picks a colour of its own where materials are drawn
    plain."""
    d = mdl_build.minimal()
    mesh = dict(positions=pos, normals=nrm, uv=[uv], indices=idx, groups=[(len(pos), 1)],
                bones=[0], material=colour)
    materials = [{"b0": 1, "stages": [mdl_build.stage()]} for _ in range(colour + 1)]
    d["geo"] = dict(d["geo"], coded=True, materials=materials, meshes=[{"packed": mesh}])
    d["anim"] = dict(d["anim"], coded=True, bounds=[(0, reach, height, 0.0)])
    return d


def ground_marker():
    """A flat ring of 16 segments lying on the ground."""
    corners = []
    for k in range(16):
        a0, a1 = 2 * math.pi * k / 16, 2 * math.pi * (k + 1) / 16
        at = [(r * math.cos(a), r * math.sin(a), -1.0) for a in (a0, a1) for r in (20.0, 30.0)]
        corners.append((at[0], at[1], at[2], at[3]))
    return model(*quads(corners, (0.0, 0.0, -1.0)), colour=0, reach=30.0, height=2.0)


def flag(index):
    """A pole of 120 with a cloth at its top, a colour per flag."""
    pole = [((-1.0, y, -120.0), (1.0, y, -120.0), (-1.0, y, 0.0), (1.0, y, 0.0)) for y in (-1.0, 1.0)]
    pole += [((x, -1.0, -120.0), (x, 1.0, -120.0), (x, -1.0, 0.0), (x, 1.0, 0.0)) for x in (-1.0, 1.0)]
    cloth = [((1.0, 0.0, -120.0), (50.0, 0.0, -120.0), (1.0, 0.0, -90.0), (50.0, 0.0, -90.0))]
    return model(*quads(pole + cloth, (0.0, -1.0, 0.0)), colour=index + 1, reach=50.0,
                 height=120.0)


def models():
    """The packed stream of each model (what a download stores)."""
    out = {GROUND_MARKER: mdl_build.stream0(ground_marker())}
    for k, fid in enumerate(FLAGS):
        out[fid] = mdl_build.stream0(flag(k))
    return out


def effects_file():
    """A key for every non-empty set of the effect ids: the ids as bytes in
    descending order; its stages those of its ids in that order."""
    ids = sorted(EFFECTS, reverse=True)
    keys = []
    for mask in range(1, 1 << len(ids)):
        chosen = [i for k, i in enumerate(ids) if mask & (1 << k)]
        key = sum(i << (8 * n) for n, i in enumerate(chosen))
        flags, stages = 0, []
        for i in chosen:
            flags |= EFFECTS[i][0]
            stages += [(op, 0, colour, 0, 0) for op, colour in EFFECTS[i][1]]
        keys.append({"key": key, "effect": {"flags": flags, "stages": stages}, "repl": []})
    keys.sort(key=lambda k: k["key"])
    return amet_build.image({"ids": True, "keys": keys, "refs": [], "textures": [],
                             "colors": EFFECT_COLOURS, "consts": [], "values": []})


def files():
    made = {fid: streak(row) for fid, row in streak_textures().items()}
    made[EFFECTS_FILE] = effects_file()
    made.update(models())
    made.update({
        RING_A: ring(64, 0.80, 0.98, (80, 220, 80)),
        RING_B: ring(64, 0.60, 0.98, (255, 255, 255)),
        BLOB: blob(64),
        BAR: strip([(20, 20, 20, 255), (200, 40, 40, 255), (60, 60, 60, 200), (0, 0, 0, 0)]),
        MARKER: strip([(255, 210, 40, 255), (80, 160, 255, 255), (255, 255, 255, 255),
                       (0, 0, 0, 0)]),
        FOOT_PLAIN: footprints(64),
        FOOT_SHADER: relief(64),
    })
    return made


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_avdata.py OUT_DIR LIST_ID")
    add_start_files(sys.argv[1], int(sys.argv[2], 16), files(), b"avdata")


if __name__ == "__main__":
    main()
