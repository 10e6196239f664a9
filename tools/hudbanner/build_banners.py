#!/usr/bin/env python3
"""Adds the demo banner models of the completion celebration, and the model
of the demo's unlocked item with its interface picture, to a folder of
start files.

Usage: build_banners.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes, with
tools/model's builder, the packed stream of each banner model the window
opens (301094, 301107, 293044, 175190, 229493, 9179): a flat banner facing
the window's camera, a colour per file, and one three-second sequence for
every key the window plays on that file, sorted by key; and the unlocked
item's model (ITEM_MODEL), a version-5 stream whose interface picture is a
64 x 64 bitmap of a lantern, without a mask. Then a new
dependency list holding the old entries and these, and prints two lines in
hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uidata"))
sys.path.insert(0, os.path.join(HERE, "..", "avdata"))
from build_uidata import add_start_files, bmp  # noqa: E402
from build_avdata import model, quads  # noqa: E402
import mdl_build  # noqa: E402

LEVELS = [0x31E4DA33, 0x36375250, 0x3000A470]
BANNERS = {
    301094: [0x35E6AE29],
    301107: [0x35E6AE29],
    293044: [0xD08981E2, 0xEED59343, 0x36375250, 0x3000A470, 0xEFFC3528],
    175190: LEVELS,
    229493: LEVELS,
    9179: [0xCB8A2E7F, 0xEED59343, 0xB23844D1, 0xEFFC3528],
}
SEQUENCE_TICKS = 300000  # three seconds
# The model of the item the demo's unlock notice shows.
ITEM_MODEL = 229700


def banner(colour, keys):
    """A cloth of 160 x 60 hanging from a bar, upright in the x-z plane (up
    is -z), facing +y where the window's camera stands."""
    cloth = [((-80.0, 0.0, -30.0), (80.0, 0.0, -30.0), (-80.0, 0.0, 30.0), (80.0, 0.0, 30.0))]
    bar = [((-90.0, 0.0, -36.0), (90.0, 0.0, -36.0), (-90.0, 0.0, -30.0), (90.0, 0.0, -30.0))]
    d = model(*quads(cloth + bar, (0.0, 1.0, 0.0)), colour=colour, reach=90.0, height=66.0)
    d["anim"] = dict(d["anim"], sequences=[{"key": k, "a": 0, "b": SEQUENCE_TICKS} for k in sorted(keys)])
    return d


def lantern(x, y):
    """The item's 64 x 64 picture: a lantern glowing on a dark ground."""
    dx, dy = x - 31.5, y - 36
    if 20 <= x <= 43 and 8 <= y <= 12 or 28 <= x <= 35 and 3 <= y <= 8:
        return (90, 80, 70, 255)
    if abs(dx) <= 12 and 12 < y <= 56:
        glow = max(0, 255 - int(6 * (abs(dx) + abs(dy) / 2)))
        return (255, 150 + glow // 3, 40 + glow // 4, 255)
    return (24, 20, 30, 255)


def item_model():
    return mdl_build.stream0(dict(mdl_build.minimal(), version=5, impostors=(bmp(64, 64, lantern), b"")))


def files():
    made = {fid: mdl_build.stream0(banner(k, keys)) for k, (fid, keys) in enumerate(sorted(BANNERS.items()))}
    made[ITEM_MODEL] = item_model()
    return made


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_banners.py OUT_DIR LIST_ID")
    add_start_files(sys.argv[1], int(sys.argv[2], 16), files(), b"banners")


if __name__ == "__main__":
    main()
