#!/usr/bin/env python3
"""Occluders component data, and a model of the collection near a camera.

Data (little-endian, packed framing: tag bytes without sizes):
  u32 magic 0x46554342, u32 version 1
  tag 0: u16 occluder count, then per occluder
         u8 point count c, u32 value, c points of three f32
  tag 255: end

Fields (JSON):
  occluders  [{"points": [[x, y, z], ...], "value": n (0)}, ...]
  count      the u16 written instead of the list's length
  magic, version
  end        true: the end tag (default)
  cut        bytes dropped from the end (0)
  random     {"seed": s, "count": n, "spread": w (30000), "misshapen": k (0)}
             random quads around the origin (k of them with 3 points) instead
             of "occluders"

The model keeps the reader's arithmetic in 32-bit floats: a quad's centre is
((p0 + p1) + p2) + p3 divided by 4; the search tree puts each new occluder
into the first free slot of a node, else below the slot whose centre is
nearer (ties go below slot B), raising that slot's radius; the collection
takes a slot within 20000 units and searches its child when
20000 + radius >= distance, slot A and its child before slot B and its child.
Records that are not quads are left out.

Usage:
  occluders_build.py encode [FIELDS]           the data to stdout
  occluders_build.py collect FIELDS X Y Z      indices (in the list, quads
                                               only) in collection order
"""
import json
import random
import struct
import sys

import math

MAGIC = 0x46554342
REACH = 20000.0


def f32(x):
    """x rounded to a 32-bit float (exact for one +, -, *, / or sqrt of 32-bit floats)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def random_occluders(r):
    rng = random.Random(r.get("seed", 1))
    spread = r.get("spread", 30000.0)
    out = []
    for i in range(r.get("count", 50)):
        cx, cy, cz = (rng.uniform(-spread, spread) for _ in range(3))
        n = 3 if i < r.get("misshapen", 0) else 4
        pts = [[cx + rng.uniform(-300, 300), cy + rng.uniform(-300, 300), cz + rng.uniform(-300, 300)]
               for _ in range(n)]
        out.append({"points": pts, "value": i})
    rng.shuffle(out)
    return out


def occluders_of(f):
    return random_occluders(f["random"]) if "random" in f else f.get("occluders", [])


def encode(f):
    occ = occluders_of(f)
    out = struct.pack("<II", f.get("magic", MAGIC), f.get("version", 1))
    out += bytes([0]) + struct.pack("<H", f.get("count", len(occ)))
    for o in occ:
        pts = o["points"]
        out += struct.pack("<BI", len(pts), o.get("value", 0))
        out += b"".join(struct.pack("<3f", *p) for p in pts)
    if f.get("end", True):
        out += bytes([255])
    return out[:len(out) - f.get("cut", 0)]


def centres(f):
    out = []
    for o in occluders_of(f):
        if len(o["points"]) != 4:
            continue
        p = [[f32(v) for v in pt] for pt in o["points"]]
        c = []
        for k in range(3):
            s = 0.0
            for pt in p:
                s = f32(s + pt[k])
            c.append(f32(s / 4))
        out.append(c)
    return out


def dist2(a, b):
    d = [f32(a[k] - b[k]) for k in range(3)]
    return f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))


class Node:
    def __init__(self):
        self.slot = [None, None]
        self.radius = [0.0, 0.0]
        self.child = [None, None]


def build_tree(cs):
    root = Node()
    for i, c in enumerate(cs):
        n = root
        while True:
            if n.slot[0] is None:
                n.slot[0] = i
                break
            if n.slot[1] is None:
                n.slot[1] = i
                break
            da, db = dist2(c, cs[n.slot[0]]), dist2(c, cs[n.slot[1]])
            side = 1 if da >= db else 0
            d2 = db if side else da
            if n.child[side] is None:
                n.child[side] = Node()
            if d2 > f32(n.radius[side] * n.radius[side]):
                n.radius[side] = f32(math.sqrt(d2))
            n = n.child[side]
    return root


def collect(f, q):
    cs = centres(f)
    q = [f32(v) for v in q]
    out = []

    def walk(n):
        for s in range(2):
            if n.slot[s] is None:
                continue
            d2 = dist2(cs[n.slot[s]], q)
            if f32(REACH * REACH) >= d2:
                out.append(n.slot[s])
            if n.child[s] is not None and f32(REACH + n.radius[s]) >= f32(math.sqrt(d2)):
                walk(n.child[s])

    walk(build_tree(cs))
    return out


def main(argv):
    if argv and argv[0] == "encode" and len(argv) <= 2:
        src = open(argv[1]) if len(argv) > 1 else sys.stdin
        sys.stdout.buffer.write(encode(json.load(src)))
    elif len(argv) == 5 and argv[0] == "collect":
        with open(argv[1]) as src:
            f = json.load(src)
        print(" ".join(str(i) for i in collect(f, [float(v) for v in argv[2:5]])))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
