#!/usr/bin/env python3
"""Model files for the composite tests, written with tools/model's builder,
and where the item models linked to a placed composite model must appear,
computed with numpy from the placement rule alone: a still bone at the
origin leaves the placement rows, rows r1 = (-F.x, F.y, -F.z),
r2 = (-U.x, U.y, -U.z), r0 = r1 x r2, so that a local point q lands at
R (s q) + p.

Usage: cps_models.py OUT_DIR -- writes NAME.s2 for every model and
attach.txt:
  place <position xyz> <forward xyz> <up xyz> <scale>
  point <key> <world xyz>      (one per attach position 0-3)
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import mdl_build  # noqa: E402

KEYS = (0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F)
POINTS = ((4.0, -2.0, -40.0), (-4.0, 3.0, -38.0), (0.0, 6.0, -50.0), (1.5, 0.0, -20.0))
HEIGHT = 60.0   # second minus third value of bound set 0
HEADER_1 = 0x1  # combining takes the skeleton


def body(scale=0.0, height=HEIGHT):
    d = mdl_build.minimal()
    d["anim"] = {"flags": HEADER_1, "link": KEYS[0], "scale": scale,
                 "bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 0x01 | (len(KEYS) << 8)}],
                 "sequences": [{"key": 1}],
                 "bounds": [(0, 10.0, height, 0.0)],
                 "attach": [(k, *p, 0, 0) for k, p in zip(KEYS, POINTS)]}
    return d


def item(flags):
    d = mdl_build.minimal()
    d["geo"] = dict(d["geo"], header_flags=flags)
    return d


MODELS = {
    "cps_body": body(),
    "cps_body_scaled": body(scale=2.5),
    "cps_item": item(0x4321),
    "cps_item2": item(0x0042),
    "cps_part": mdl_build.minimal(),
}


def unit(v):
    return v / np.linalg.norm(v)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, d in MODELS.items():
        with open(os.path.join(out, name + ".s2"), "wb") as f:
            f.write(mdl_build.stream2(d))
    p = np.array([120.0, -340.0, 15.0], dtype=np.float32)
    a = math.radians(30.0)
    fwd = np.array([math.sin(a), math.cos(a), 0.0], dtype=np.float32)
    up = np.array([0.0, 0.0, -1.0], dtype=np.float32)
    s = np.float32(1.0)
    sign = np.array([-1.0, 1.0, -1.0])
    r1, r2 = fwd.astype(np.float64) * sign, up.astype(np.float64) * sign
    r0 = np.cross(r1, r2)
    rows = np.array([r0, r1, r2])
    lines = ["place %r %r %r %r %r %r %r %r %r %r" % (*map(float, p), *map(float, fwd),
                                                      *map(float, up), float(s))]
    for k, q in zip(KEYS, POINTS):
        w = rows @ (float(s) * np.array(q)) + p.astype(np.float64)
        lines.append("point %u %r %r %r" % (k, *map(float, w)))
    with open(os.path.join(out, "attach.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
