#!/usr/bin/env python3
"""Sight data (map component 17): writer of both forms, random scenes and a
brute-force line-of-sight oracle, written from the format alone.

Stored (packed) form: u32 magic 0x53474854, u32 version 2, the end tag 255.
Sized form: the same header, then chunks {u8 tag, u32 size, body}: tag 0 the
k-d tree (nodes {u32 lower, u32 upper, f32 split, u32 n, n x u32 instance},
root at 0, x split at even depth), tag 1 the 56-byte instances {u32 shape,
3 rows of 4 f32 giving model x, y, z from world (x, y, z, 1), i32 id}, tag 2
the shapes {u32 m, m x u32 part offset; parts {u32 flags, u32 k, k planes
a, b, c, d}}, then the end tag {255, 0}. Inside a part: a x + b y + c z + d
<= 0 for every plane.

The oracle tests every part of every instance (no tree) with the clipping
rule of the query, in float32 step by step, as the client computes it.

Usage:
  sight_build.py scene SEED free|grid OUTDIR [SEGMENTS]
      OUTDIR/scene.bin     model files and placements:
          u32 files; per file u32 name bytes, UTF-8 name, u32 parts
          (0xFFFFFFFF: no collision data); per part u32 flags, u32 k,
          k x 4 f32; u32 placements; per placement u32 file, f32 position
          [3], forward [3], up [3], scale, i32 id, u32 prop flags
      OUTDIR/sight.bin     the sized component of the scene (rows: the
                           model-to-world rows right = forward x up,
                           forward, up, times the scale, with the position)
      OUTDIR/states.bin    u32 n; n x {i32 id, u32 state} set before queries
      OUTDIR/segments.bin  u32 n; n x {f32 start[3], f32 end[3], u32 mask,
                           f32 radius}
      OUTDIR/expect.bin    n x {u32 blocked, f32 fraction}
      "free" turns placements freely and cuts parts with slanted planes,
      queries have no radius; "grid" turns them by right angles, parts are
      boxes, scale at most 1, and half the queries have a radius.
  sight_build.py compose JSON   per description of the JSON list one line:
      the hex bodies of tags 0, 1 and 2 ("-" for empty); see compose()
The stored form and sized forms around given bodies: map_build.py's Sight
encoder.
"""
import json
import math
import random
import struct
import sys

import numpy as np

MAGIC = 0x53474854
VERSION = 2
NO_SIGHT = 0x80
F = np.float32
EPS = F(1e-8)


def sized(tree, instances, shapes):
    out = struct.pack("<II", MAGIC, VERSION)
    for tag, body in enumerate((tree, instances, shapes)):
        out += struct.pack("<BI", tag, len(body)) + body
    return out + struct.pack("<BI", 255, 0)


# Geometry in float32, in the client's order of operations.

def placement_rows(p, f, u, s):
    p, f, u, s = [F(x) for x in p], [F(x) for x in f], [F(x) for x in u], F(s)
    right = [f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]]
    return [[right[k] * s, f[k] * s, u[k] * s, p[k]] for k in range(3)]


def invert(m):
    """The cofactor inverse, or None when the determinant is not above 1e-8."""
    a, b, c = m[0][:3]
    d, e, f = m[1][:3]
    g, h, i = m[2][:3]
    cof = [e * i - f * h, f * g - d * i, d * h - e * g]
    det = a * cof[0] + b * cof[1] + c * cof[2]
    if not det > F(1e-8):
        return None
    inv = F(1) / det
    adj = [[cof[0], c * h - b * i, b * f - c * e],
           [cof[1], a * i - c * g, c * d - a * f],
           [cof[2], b * g - a * h, a * e - b * d]]
    out = []
    for k in range(3):
        row = [adj[k][j] * inv for j in range(3)]
        row.append(-(row[0] * m[0][3] + row[1] * m[1][3] + row[2] * m[2][3]))
        out.append(row)
    return out


def part_vertices(planes):
    """Meeting points of plane triples inside every plane (float64)."""
    out = []
    n = len(planes)
    for i in range(n):
        for j in range(i + 1, n):
            for k in range(j + 1, n):
                a, b, c = (np.array(planes[x][:3], dtype=float) for x in (i, j, k))
                det = a.dot(np.cross(b, c))
                if abs(det) < 0.01:
                    continue
                v = -(planes[i][3] * np.cross(b, c) + planes[j][3] * np.cross(c, a) +
                      planes[k][3] * np.cross(a, b)) / det
                if all(np.dot(q[:3], v) + q[3] <= 0.01 for q in planes):
                    out.append(v)
    return out


# The k-d tree, by the build's rules.

class Node:
    def __init__(self, bounds, depth):
        self.bounds, self.depth = bounds, depth
        axis = depth & 1
        self.split = (bounds[axis] + bounds[axis + 2]) * 0.5
        self.lower = self.upper = None
        self.items = []


def area(b):
    return (b[2] - b[0]) * (b[3] - b[1])


def insert(node, item, boxes):
    if ((node.lower or len(node.items) >= 5) and area(boxes[item]) <= area(node.bounds) * 0.25
            and node.depth < 48):
        if not node.lower:
            axis = node.depth & 1
            lo, hi = list(node.bounds), list(node.bounds)
            lo[axis + 2] = node.split
            hi[axis] = node.split
            node.lower, node.upper = Node(lo, node.depth + 1), Node(hi, node.depth + 1)
            items, node.items = node.items, []
            for it in items:
                down(node, it, boxes)
        down(node, item, boxes)
    else:
        node.items.append(item)


def down(node, item, boxes):
    axis = node.depth & 1
    lo, hi = boxes[item][axis], boxes[item][axis + 2]
    if lo >= node.split:
        insert(node.upper, item, boxes)
    elif hi > node.split:
        insert(node.lower, item, boxes)
        insert(node.upper, item, boxes)
    else:
        insert(node.lower, item, boxes)


def preorder(node):
    out, stack = [], [node]
    while stack:
        n = stack.pop()
        out.append(n)
        if n.lower:
            stack.append(n.lower)
        if n.upper:
            stack.append(n.upper)
    return out


def write_tree(root, index_of):
    nodes = preorder(root)
    offsets, at = {}, 0
    for n in nodes:
        offsets[id(n)] = at
        at += 16 + 4 * len(n.items)
    out = b""
    for n in nodes:
        out += struct.pack("<IIfI", offsets[id(n.lower)] if n.lower else 0,
                           offsets[id(n.upper)] if n.upper else 0, n.split, len(n.items))
        out += b"".join(struct.pack("<I", index_of[i]) for i in n.items)
    return out


# Scenes.

def box_planes(hx, hy, z0, z1):
    return [[1, 0, 0, -hx], [-1, 0, 0, -hx], [0, 1, 0, -hy], [0, -1, 0, -hy],
            [0, 0, 1, -z1], [0, 0, -1, z0]]


def random_scene(seed, mode):
    r = random.Random(seed)
    files = []
    for fi in range(8):
        if fi == 7:
            files.append(("NoCollision%d.mdl" % fi, None))
            continue
        parts = []
        for _ in range(r.randint(1, 3)):
            hx, hy = r.uniform(10, 200), r.uniform(10, 200)
            z0 = r.uniform(-300, 0)
            z1 = z0 + r.uniform(20, 300)
            ox, oy = r.uniform(-50, 50), r.uniform(-50, 50)
            planes = [[a, b, c, d - (a * ox + b * oy)] for a, b, c, d in box_planes(hx, hy, z0, z1)]
            if mode == "free":
                for _ in range(r.randint(0, 2)):
                    n = [r.gauss(0, 1) for _ in range(3)]
                    ln = math.sqrt(sum(x * x for x in n))
                    n = [x / ln for x in n]
                    centre = [ox, oy, (z0 + z1) / 2]
                    margin = r.uniform(5, min(hx, hy) * 0.8)
                    planes.append(n + [-(sum(a * b for a, b in zip(n, centre)) + margin)])
            flags = r.choice([0x08, 0x08, 0x0C, 0x04, 0x09, 0x0A, 0x05, 0x18])
            parts.append((flags, [[float(F(x)) for x in p] for p in planes]))
        if fi == 6:
            parts.append((0x08, [[1, 0, 0, -5], [-1, 0, 0, -5]]))  # no corner: no usable shape
        files.append(("Model%d.mdl" % fi if fi % 2 else "MODEL%d.MDL" % fi, parts))
    placements = []
    for i in range(70):
        fi = r.randrange(len(files))
        pos = [r.uniform(-3500, 3500), r.uniform(-3500, 3500), r.uniform(-100, 100)]
        if mode == "free":
            t = r.uniform(0, 2 * math.pi)
            fwd, scale = [math.cos(t), math.sin(t), 0.0], r.uniform(0.5, 2.0)
        else:
            fwd, scale = r.choice([[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]]), r.uniform(0.5, 1.0)
        up = [0.0, 0.0, -1.0]
        ident = i + 100 if r.random() < 0.4 else -1
        flags = NO_SIGHT if r.random() < 0.1 else 0
        if i == 3:
            fi, scale, flags = 0, 0.0, 0  # cannot be inverted
        placements.append((fi, pos, fwd, up, scale, ident, flags))
    states = [(p[5], r.choice([0, 1, 2])) for p in placements if p[5] != -1]
    return files, placements, states


def instances_of(files, placements):
    """The placements that block: (placement index, inverse rows, box)."""
    verts = {}
    out = []
    for pi, (fi, pos, fwd, up, scale, ident, flags) in enumerate(placements):
        parts = files[fi][1]
        if flags & NO_SIGHT or not parts:
            continue
        if fi not in verts:
            vs = []
            for _, planes in parts:
                pv = part_vertices(planes)
                if not pv:
                    vs = []
                    break
                vs += pv
            verts[fi] = vs
        if not verts[fi]:
            continue
        rows = placement_rows(pos, fwd, up, scale)
        inv = invert(rows)
        if inv is None:
            continue
        m = np.array([[float(x) for x in row] for row in rows])
        w = [m[:, :3].dot(v) + m[:, 3] for v in verts[fi]]
        box = [min(p[0] for p in w), min(p[1] for p in w), max(p[0] for p in w), max(p[1] for p in w)]
        out.append((pi, inv, box))
    return out


def scene_component(files, placements, bounds):
    inst = instances_of(files, placements)
    boxes = {k: b for k, (_, _, b) in enumerate(inst)}
    root = Node(bounds, 0)
    for k in range(len(inst)):
        insert(root, k, boxes)
    shapes, shape_at = b"", {}
    for fi, (_, parts) in enumerate(files):
        if not parts or not any(placements[pi][0] == fi for pi, _, _ in inst):
            continue
        shape_at[fi] = len(shapes)
        table = len(shapes) + 4
        body = b""
        offsets = []
        for flags, planes in parts:
            offsets.append(table + 4 * len(parts) + len(body))
            body += struct.pack("<II", flags & 0x0F, len(planes))
            body += b"".join(struct.pack("<4f", *p) for p in planes)
        shapes += struct.pack("<I", len(parts)) + b"".join(struct.pack("<I", o) for o in offsets) + body
    instances = b""
    for pi, inv, _ in inst:
        fi, ident = placements[pi][0], placements[pi][5]
        instances += struct.pack("<I", shape_at[fi]) + b"".join(
            struct.pack("<4f", *[float(x) for x in row]) for row in inv) + struct.pack("<i", ident)
    return sized(write_tree(root, list(range(len(inst)))), instances, shapes), inst


def oracle(files, placements, inst, states, segs):
    """(blocked, fraction) per segment, every part of every instance."""
    s = np.array([x[0] for x in segs], dtype=F)
    e = np.array([x[1] for x in segs], dtype=F)
    mask = np.array([x[2] for x in segs], dtype=np.uint32)
    mask = np.where(mask == 0, 8, mask)
    rad = np.array([x[3] for x in segs], dtype=F)
    withr = rad > 0
    state_of = dict(states)
    frac = np.ones(len(segs), dtype=F)
    for pi, inv, _ in inst:
        fi, ident = placements[pi][0], placements[pi][5]
        state = state_of.get(ident, 0) if ident != -1 else 0
        rows = [[F(x) for x in row] for row in inv]
        ls = [rows[k][0] * s[:, 0] + rows[k][1] * s[:, 1] + rows[k][2] * s[:, 2] + rows[k][3] for k in range(3)]
        le = [rows[k][0] * e[:, 0] + rows[k][1] * e[:, 1] + rows[k][2] * e[:, 2] + rows[k][3] for k in range(3)]
        for flags, planes in files[fi][1]:
            flags &= 0x0F
            if (flags & 1 and state != 1) or (flags & 2 and state != 2):
                continue
            on = (flags & mask & 0x0C) != 0
            t_in = np.full(len(segs), F(-1))
            t_out = np.ones(len(segs), dtype=F)
            s_out = np.zeros(len(segs), dtype=bool)
            e_out = np.zeros(len(segs), dtype=bool)
            miss = np.zeros(len(segs), dtype=bool)
            with np.errstate(divide="ignore", invalid="ignore"):
                for p in planes:
                    n = [F(x) for x in p]
                    fs = n[0] * ls[0] + n[1] * ls[1] + n[2] * ls[2] + n[3]
                    fe = n[0] * le[0] + n[1] * le[1] + n[2] * le[2] + n[3]
                    fs = np.where(withr, fs - rad, fs)
                    fe = np.where(withr, fe - rad, fe)
                    miss |= (fs > 0) & (fe > 0)
                    s_out |= fs > 0
                    act = (fs >= 0) | (fe >= 0)
                    out_t = (fs + EPS) / (fs - fe)
                    in_t = (fs - EPS) / (fs - fe)
                    t_out = np.where(act & (fs < fe), np.minimum(t_out, out_t), t_out)
                    t_in = np.where(act & (fs > fe), np.maximum(t_in, in_t), t_in)
                    e_out |= fe > 0
            if planes:
                hit = ~miss & s_out & ~((t_in >= t_out) & e_out) & (t_in != F(-1))
                t = np.maximum(t_in, F(0))
            else:
                hit, t = withr.copy(), np.zeros(len(segs), dtype=F)
            hit &= on
            frac = np.where(hit & (t < frac), t, frac)
    return [(int(f < 1), float(f)) for f in frac]


def random_segments(seed, mode, n):
    r = random.Random(seed * 7919 + 1)
    out = []
    for _ in range(n):
        a = [r.uniform(-4000, 4000), r.uniform(-4000, 4000), r.uniform(-500, 300)]
        if r.random() < 0.5:
            b = [a[0] + r.uniform(-600, 600), a[1] + r.uniform(-600, 600), a[2] + r.uniform(-200, 200)]
        else:
            b = [r.uniform(-4000, 4000), r.uniform(-4000, 4000), r.uniform(-500, 300)]
        if r.random() < 0.2:  # along an axis, on the tree's splits
            b[r.randrange(2)] = a[0 if r.random() < 0.5 else 1]
        mask = r.choice([0, 4, 8, 12, 0x10])
        radius = r.uniform(0.5, 40) if mode == "grid" and r.random() < 0.5 else 0.0
        out.append(([float(F(x)) for x in a], [float(F(x)) for x in b], mask, float(F(radius))))
    return out


def write_scene(seed, mode, outdir, count):
    files, placements, states = random_scene(seed, mode)
    comp, inst = scene_component(files, placements, [-4096.0, -4096.0, 4096.0, 4096.0])
    segs = random_segments(seed, mode, count)
    out = struct.pack("<I", len(files))
    for name, parts in files:
        raw = name.encode()
        out += struct.pack("<I", len(raw)) + raw
        if parts is None:
            out += struct.pack("<I", 0xFFFFFFFF)
            continue
        out += struct.pack("<I", len(parts))
        for flags, planes in parts:
            out += struct.pack("<II", flags, len(planes)) + b"".join(struct.pack("<4f", *p) for p in planes)
    out += struct.pack("<I", len(placements))
    for fi, pos, fwd, up, scale, ident, flags in placements:
        out += struct.pack("<I3f3f3ffiI", fi, *pos, *fwd, *up, scale, ident, flags)
    with open(outdir + "/scene.bin", "wb") as f:
        f.write(out)
    with open(outdir + "/sight.bin", "wb") as f:
        f.write(comp)
    with open(outdir + "/states.bin", "wb") as f:
        f.write(struct.pack("<I", len(states)) + b"".join(struct.pack("<iI", *x) for x in states))
    with open(outdir + "/segments.bin", "wb") as f:
        f.write(struct.pack("<I", len(segs)) + b"".join(
            struct.pack("<3f3fIf", *a, *b, m, rd) for a, b, m, rd in segs))
    with open(outdir + "/expect.bin", "wb") as f:
        f.write(b"".join(struct.pack("<If", h, t) for h, t in oracle(files, placements, inst, states, segs)))


def compose(desc):
    """Tag bodies (tree, instances, shapes) of a description: nodes [{split,
    items [instance], lower, upper (node numbers, root first)}], instances
    [{shape, rows (12 f32; default: the translation by "at"), id}], shapes
    [[{flags, planes [[a, b, c, d]]}]]."""
    shapes, shape_at = b"", []
    for parts in desc.get("shapes", []):
        shape_at.append(len(shapes))
        table = len(shapes) + 4
        body, offsets = b"", []
        for p in parts:
            offsets.append(table + 4 * len(parts) + len(body))
            body += struct.pack("<II", p["flags"], len(p["planes"]))
            body += b"".join(struct.pack("<4f", *q) for q in p["planes"])
        shapes += struct.pack("<I", len(parts)) + b"".join(struct.pack("<I", o) for o in offsets) + body
    instances = b""
    for i in desc.get("instances", []):
        at = i.get("at", [0, 0, 0])
        rows = i.get("rows", [1, 0, 0, -at[0], 0, 1, 0, -at[1], 0, 0, 1, -at[2]])
        instances += struct.pack("<I12fi", shape_at[i["shape"]], *rows, i.get("id", -1))
    nodes = desc.get("nodes", [])
    offsets, at = [], 0
    for n in nodes:
        offsets.append(at)
        at += 16 + 4 * len(n.get("items", []))
    tree = b""
    for n in nodes:
        child = [offsets[n[k]] if n.get(k) is not None else 0 for k in ("lower", "upper")]
        tree += struct.pack("<IIfI", *child, n.get("split", 0.0), len(n.get("items", [])))
        tree += b"".join(struct.pack("<I", x) for x in n.get("items", []))
    return tree, instances, shapes


def main(argv):
    if len(argv) in (4, 5) and argv[0] == "scene" and argv[2] in ("free", "grid"):
        write_scene(int(argv[1]), argv[2], argv[3], int(argv[4]) if len(argv) == 5 else 100000)
    elif len(argv) == 2 and argv[0] == "compose":
        with open(argv[1]) as f:
            for desc in json.load(f):
                print(" ".join(b.hex() or "-" for b in compose(desc)))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
