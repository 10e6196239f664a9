#!/usr/bin/env python3
"""Path components: writes them from a description of planes, and locates
points by brute force (the oracle of point location).

Byte layout (little-endian). Sized form: header {u32 magic 0xEEFE704C,
u32 version 12, u32 stamp}, then chunks {u8 tag, u32 body size, body}:
  7   ground seeds   u16 n, n x {f32 x, f32 y}
  8   path maps      u32 count, then per path map the sized chunks
                     0 counts (8 x u32: seeds, vertices, trapezoids, segment
                       nodes, vertex nodes, leaves, portals, references),
                     11 seeds, 1 vertices, 2 trapezoids (44 bytes: i32 above
                       x2, i32 below x2, u16 left portal, u16 right portal,
                       f32 upper y, lower y, upper xl, xr, lower xl, xr),
                     3 root kind (u8: 0 segment, 1 vertex, 2 leaf),
                     4 segment nodes {u32 start, end, negative, positive},
                     5 vertex nodes {u32 vertex, above, below}, 6 leaves
                       {u32 trapezoid}, 10 references {u32 trapezoid},
                     9 portals {u16 count, u16 first reference, u16 other
                       plane, u16 id, u8 flags}
                     node references: 0xFFFFFFFF none, i segment node,
                     0x40000000 + i vertex node, 0x80000000 + i leaf
  12  plane props    u16 n, n x u16 prop index (entry 0 the ground)
  13  obstacles      u16 width, u16 height, u16 count, width x height x
                     {u8 count, u16 first}, count x {f32 x, y, radius}
  14  checksum       u32 stored, u8 stale
  255 end            empty
Packed form: header {u32 magic, u8 version, u32 stamp}, then chunks 7, 14,
255 with the tag byte alone before each body.

Description of a component (JSON or Python dict):
  stamp        (1)
  ground_seeds [[x, y], ...] ([[0, 0]])
  planes       list of planes:
      trapezoids  [{"u": [xl, xr, y], "l": [xl, xr, y], "left": portal,
                    "right": portal, "above": [i, j], "below": [i, j]}]
                  (neighbours found from shared edges unless given)
      portals     [{"refs": [trapezoid...], "other": plane, "id": n,
                    "flags": f}]
      seeds       [[x, y], ...]
      graph       optional explicit graph {"vertices", "segments",
                  "vnodes", "leaves", "root"}; by default an exact graph is
                  built (see build_graph)
      counts      optional list of 8 counts written instead of the real ones
      root_kind   optional root kind byte written instead
  props        chunk 12 entries ([0xFFFF] + [0] per other plane)
  obstacles    {"width", "height", "cells": [[count, first]...],
                "obstacles": [[x, y, r]...]} (0 x 0)
  checksum     (0), stale (0)
  level        1 packed, 2 sized (default)
  cut          bytes to drop from the end

Usage:
  path_build.py write-all DIR     every fixture as DIR/NAME.path (sized),
                                  packed ones as NAME.packed, and the oracle
                                  files NAME.points
  path_build.py seeds DIR         the fuzz seeds (path_*)
  path_build.py bench N OUT WALLS  a corridor of N trapezoids as OUT (sized)
                                  and its walls as WALLS, one "x0 y0 x1 y1"
                                  segment a line
  path_build.py bench-room ROWS OUT
                                  a seeded random room of ROWS rows (about
                                  1.5 trapezoids a row, all joined) as OUT
  path_build.py walk-grid NAME X0 Y0 X1 Y1
                                  the ground's walk grid of a fixture, one
                                  row of 0/1 a line
"""
import math
import os
import random
import struct
import sys
import zlib

MAGIC = 0xEEFE704C
VERSION = 12
NONE = 0xFFFFFFFF
VERTEX = 0x40000000
LEAF = 0x80000000
NO_PORTAL = 0xFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def sized(tag, body):
    return struct.pack("<BI", tag, len(body)) + body


# The point-location graph.

class Graph:
    def __init__(self):
        self.nodes = []  # ("seg", (x0, y0), (x1, y1), neg, pos) / ("vtx", (x, y), above, below) / ("leaf", t)

    def add(self, node):
        self.nodes.append(node)
        return len(self.nodes) - 1


def guard(g, traps, i):
    """An exact cell for trapezoid i: its levels and sides, null outside."""
    t = traps[i]
    (uxl, uxr, uy), (lxl, lxr, ly) = t["u"], t["l"]
    leaf = g.add(("leaf", i))
    right = g.add(("seg", (uxr, uy), (lxr, ly), leaf, None))
    left = g.add(("seg", (uxl, uy), (lxl, ly), None, right))
    low = g.add(("vtx", (lxl, ly), left, None))
    return g.add(("vtx", (uxl, uy), None, low))


def build_region(g, traps, cands, ylo, yhi):
    if not cands:
        return None
    if len(cands) == 1:
        return guard(g, traps, cands[0])
    levels = sorted({y for i in cands for y in (traps[i]["u"][2], traps[i]["l"][2])
                     if ylo < y < yhi})
    if levels:
        y = levels[len(levels) // 2]
        above = [i for i in cands if traps[i]["u"][2] > y]
        below = [i for i in cands if traps[i]["l"][2] < y]
        a = build_region(g, traps, above, y, yhi)
        b = build_region(g, traps, below, ylo, y)
        return g.add(("vtx", (-1e9, y), a, b))
    # Side by side in one band: split at the left side of the middle one.
    order = sorted(cands, key=lambda i: traps[i]["u"][0] + traps[i]["l"][0])
    m = len(order) // 2
    t = traps[order[m]]
    west = build_region(g, traps, order[:m], ylo, yhi)
    east = build_region(g, traps, order[m:], ylo, yhi)
    return g.add(("seg", (t["u"][0], t["u"][2]), (t["l"][0], t["l"][2]), west, east))


def build_graph(traps):
    """An exact graph: a point inside a trapezoid reaches its leaf, any
    other point a null child."""
    g = Graph()
    cands = [i for i, t in enumerate(traps) if t["u"][2] > t["l"][2]]
    root = build_region(g, traps, cands, -math.inf, math.inf)
    return g, root


def graph_records(g, root):
    """(root kind, vertices, segment records, vertex records, leaf records),
    the nodes of each kind numbered depth first from the root."""
    kinds = {"seg": 0, "vtx": 1, "leaf": 2}
    index, counts, order = {}, [0, 0, 0], []
    stack = [root]
    while stack:
        n = stack.pop()
        if n is None or n in index:
            continue
        k = kinds[g.nodes[n][0]]
        index[n] = counts[k]
        counts[k] += 1
        order.append(n)
        node = g.nodes[n]
        if node[0] == "seg":
            stack += [node[4], node[3]]
        elif node[0] == "vtx":
            stack += [node[3], node[2]]

    def ref(n):
        if n is None:
            return NONE
        k = kinds[g.nodes[n][0]]
        return index[n] + (0, VERTEX, LEAF)[k]

    vertices, vindex = [], {}

    def vertex(p):
        p = (f32(p[0]), f32(p[1]))
        if p not in vindex:
            vindex[p] = len(vertices)
            vertices.append(p)
        return vindex[p]

    segs, vtxs, leaves = [], [], []
    for n in order:
        node = g.nodes[n]
        if node[0] == "seg":
            segs.append((vertex(node[1]), vertex(node[2]), ref(node[3]), ref(node[4])))
        elif node[0] == "vtx":
            vtxs.append((vertex(node[1]), ref(node[2]), ref(node[3])))
        else:
            leaves.append(node[1])
    root_kind = kinds[g.nodes[root][0]] if root is not None else 2
    return root_kind, vertices, segs, vtxs, leaves


def neighbours(traps, i, by_lower=None, by_upper=None):
    """The trapezoids sharing i's upper edge and its lower edge."""
    t = traps[i]
    if by_lower is None:
        by_lower, by_upper = edge_index(traps)
    above = [j for j in by_lower.get(t["u"][2], [])
             if j != i and max(traps[j]["l"][0], t["u"][0]) < min(traps[j]["l"][1], t["u"][1])]
    below = [j for j in by_upper.get(t["l"][2], [])
             if j != i and max(traps[j]["u"][0], t["l"][0]) < min(traps[j]["u"][1], t["l"][1])]
    if len(above) > 2 or len(below) > 2:
        raise ValueError("trapezoid %d has more than two neighbours on an edge" % i)
    return above, below


def edge_index(traps):
    by_lower, by_upper = {}, {}
    for j, o in enumerate(traps):
        by_lower.setdefault(o["l"][2], []).append(j)
        by_upper.setdefault(o["u"][2], []).append(j)
    return by_lower, by_upper


def encode_plane(p):
    traps = p.get("trapezoids", [])
    seeds = p.get("seeds", [])
    portals = p.get("portals", [])
    if "graph" in p:
        gr = p["graph"]
        root_kind, vertices = gr["root"], gr["vertices"]
        segs, vtxs, leaves = gr["segments"], gr["vnodes"], gr["leaves"]
    else:
        g, root = build_graph(traps)
        root_kind, vertices, segs, vtxs, leaves = graph_records(g, root)
    root_kind = p.get("root_kind", root_kind)
    refs = []
    portal_records = []
    for q in portals:
        first = q.get("first", len(refs))
        portal_records.append((q.get("count", len(q["refs"])), first, q["other"], q["id"],
                               q.get("flags", 0)))
        refs += q["refs"]
    trap_body = b""
    index = edge_index(traps)
    for i, t in enumerate(traps):
        above, below = neighbours(traps, i, *index)
        above = t.get("above", above) + [-1, -1]
        below = t.get("below", below) + [-1, -1]
        (uxl, uxr, uy), (lxl, lxr, ly) = t["u"], t["l"]
        trap_body += struct.pack("<4i2H6f", above[0], above[1], below[0], below[1],
                                 t.get("left", NO_PORTAL), t.get("right", NO_PORTAL),
                                 uy, ly, uxl, uxr, lxl, lxr)
    counts = [len(seeds), len(vertices), len(traps), len(segs), len(vtxs), len(leaves),
              len(portals), len(refs)]
    counts = p.get("counts", counts)
    out = sized(0, struct.pack("<8I", *counts))
    out += sized(11, b"".join(struct.pack("<2f", *s) for s in seeds))
    out += sized(1, b"".join(struct.pack("<2f", *v) for v in vertices))
    out += sized(2, trap_body)
    out += sized(3, bytes([root_kind]))
    out += sized(4, b"".join(struct.pack("<4I", *s) for s in segs))
    out += sized(5, b"".join(struct.pack("<3I", *v) for v in vtxs))
    out += sized(6, b"".join(struct.pack("<I", i) for i in leaves))
    out += sized(10, b"".join(struct.pack("<I", i) for i in refs))
    out += sized(9, b"".join(struct.pack("<4HB", *r) for r in portal_records))
    return out


def encode_obstacles(o):
    body = struct.pack("<3H", o.get("width", 0), o.get("height", 0), len(o.get("obstacles", [])))
    body += b"".join(struct.pack("<BH", n, first) for n, first in o.get("cells", []))
    body += b"".join(struct.pack("<3f", *c) for c in o.get("obstacles", []))
    return body


def maps_body(d):
    planes = d.get("planes", [])
    return (struct.pack("<I", d.get("plane_count", len(planes))) +
            b"".join(encode_plane(p) for p in planes))


def checksum(d):
    """The stored checksum the bloat agrees with: the CRC-32 of chunk 8's
    body exclusive-or that of chunk 13's."""
    return zlib.crc32(maps_body(d)) ^ zlib.crc32(encode_obstacles(d.get("obstacles", {})))


def encode(d):
    """The component's bytes, sized (level 2) or packed (level 1)."""
    level = d.get("level", 2)
    stamp = d.get("stamp", 1)
    seeds = d.get("ground_seeds", [[0, 0]])
    seed_body = struct.pack("<H", len(seeds)) + b"".join(struct.pack("<2f", *s) for s in seeds)
    if level == 1:
        out = struct.pack("<IBI", d.get("magic", MAGIC), d.get("version", VERSION), stamp)
        check = struct.pack("<IB", d.get("checksum", checksum(d)), d.get("stale", 0))
        out += bytes([7]) + seed_body + bytes([14]) + check + bytes([255])
    else:
        planes = d.get("planes", [])
        out = struct.pack("<3I", d.get("magic", MAGIC), d.get("version", VERSION), stamp)
        out += sized(7, seed_body)
        out += sized(d.get("maps_tag", 8), maps_body(d))
        props = d.get("props", [NO_PORTAL] + [0] * (len(planes) - 1) if planes else [])
        out += sized(12, struct.pack("<H", d.get("prop_count", len(props))) +
                     b"".join(struct.pack("<H", x) for x in props))
        out += sized(13, encode_obstacles(d.get("obstacles", {})))
        out += sized(14, struct.pack("<IB", d.get("checksum", checksum(d)), d.get("stale", 0)))
        if d.get("end", True):
            out += sized(255, b"")
    cut = d.get("cut", 0)
    return out[:len(out) - cut] if cut else out


# Fixtures.

def trap(u, l, **kw):
    return dict(u=list(u), l=list(l), **kw)


def room():
    """A 960-unit square room around a diamond pillar, with a tree."""
    traps = [trap((0, 960, 384), (0, 960, 0)),
             trap((0, 384, 480), (0, 480, 384)), trap((576, 960, 480), (480, 960, 384)),
             trap((0, 480, 576), (0, 384, 480)), trap((480, 960, 576), (576, 960, 480)),
             trap((0, 960, 960), (0, 960, 576))]
    return {"planes": [{"trapezoids": traps, "seeds": [[100, 100]]}],
            "obstacles": {"width": 1, "height": 1, "cells": [[1, 0]],
                          "obstacles": [[800, 800, 20]]}}


def corridor(n, height=48.0):
    """n trapezoids stacked into a winding corridor 200 units wide."""
    xs = [f32(100 * math.sin(i * 0.3)) for i in range(n + 1)]
    traps = [trap((xs[i + 1], xs[i + 1] + 200, (i + 1) * height), (xs[i], xs[i] + 200, i * height))
             for i in range(n)]
    return {"planes": [{"trapezoids": traps}]}


def bridge(swapped=False):
    """Ground in three columns and a deck over the middle one, joined by
    portals 3 (west) and 4 (east)."""
    ground = {"trapezoids": [trap((0, 200, 960), (0, 200, 0), right=0),
                             trap((200, 760, 960), (200, 760, 0)),
                             trap((760, 960, 960), (760, 960, 0), left=1)],
              "portals": [{"refs": [0], "other": 1, "id": 3}, {"refs": [2], "other": 1, "id": 4}]}
    deck = {"trapezoids": [trap((200, 760, 560), (200, 760, 400), left=0, right=1)],
            "portals": [{"refs": [0], "other": 0, "id": 3}, {"refs": [0], "other": 0, "id": 4}]}
    if swapped:
        for p in ground["portals"] + deck["portals"]:
            p["other"] = 1 - p["other"]
        return {"planes": [deck, ground], "props": [9, 0]}
    return {"planes": [ground, deck], "props": [NO_PORTAL, 12]}


def overpass():
    """A square of ground whose east side is a portal (id 5) to a square of
    plane 1, under whose roof plane 1 goes on west over the ground square."""
    ground = {"trapezoids": [trap((0, 100, 100), (0, 100, 0), right=0)],
              "portals": [{"refs": [0], "other": 1, "id": 5}]}
    upper = {"trapezoids": [trap((100, 200, 100), (100, 200, 0), left=0),
                            trap((0, 200, 200), (0, 200, 100))],
             "portals": [{"refs": [0], "other": 0, "id": 5}]}
    return {"planes": [ground, upper], "props": [NO_PORTAL, 12]}


def small_plane(x):
    return {"trapezoids": [trap((x, x + 10, 10), (x, x + 10, 0))]}


def hand():
    """Graphs written by hand: on plane 0 two trapezoids one above the
    other split by a vertex node at (5, 10); on plane 1 two side by side
    split by a segment from (5, 10) down to (5, 0)."""
    stacked = {"trapezoids": [trap((0, 10, 10), (0, 10, 0)), trap((0, 10, 20), (0, 10, 10))],
               "graph": {"root": 1, "vertices": [(5, 10)], "segments": [],
                         "vnodes": [(0, LEAF + 1, LEAF + 0)], "leaves": [0, 1]}}
    beside = {"trapezoids": [trap((0, 5, 10), (0, 5, 0)), trap((5, 10, 10), (5, 10, 0))],
              "graph": {"root": 0, "vertices": [(5, 10), (5, 0)],
                        "segments": [(0, 1, LEAF + 0, LEAF + 1)], "vnodes": [], "leaves": [0, 1]}}
    return {"planes": [stacked, beside]}


def cycle():
    """A segment node that is its own child on both sides."""
    return {"planes": [{"trapezoids": [trap((0, 10, 10), (0, 10, 0))],
                        "graph": {"root": 0, "vertices": [(5, 10), (5, 0)],
                                  "segments": [(0, 1, 0, 0)], "vnodes": [], "leaves": [0]}}]}


def fixtures():
    """name -> description of the good fixtures."""
    props = {"planes": [small_plane(20 * i) for i in range(5)], "props": [9, 5, 5, 7, 5]}
    return {
        "room": room(),
        "corridor": corridor(64),
        "bridge": bridge(),
        "bridge_swapped": bridge(swapped=True),
        "overpass": overpass(),
        "props": props,
        "no_props": dict(room(), props=[]),
        "stale": dict(room(), stale=1),
        "empty": {"planes": []},
        "hand": hand(),
        "cycle": cycle(),
        "wrong_checksum": dict(room(), checksum=0x1234),
    }


def corrupt():
    """name -> description of a component that must not import."""
    def with_plane(base, i, **change):
        d = dict(base)
        d["planes"] = [dict(p) for p in base["planes"]]
        d["planes"][i].update(change)
        return d
    r, b = room(), bridge()
    traps = [dict(t) for t in r["planes"][0]["trapezoids"]]
    traps[0]["above"] = [1, 6]
    inverted = [dict(t) for t in r["planes"][0]["trapezoids"]]
    inverted[5]["u"] = [960, 0, 960]
    bad_portal = [dict(t) for t in r["planes"][0]["trapezoids"]]
    bad_portal[2]["left"] = 0
    third = dict(b["planes"][1])
    third["portals"] = third["portals"] + [{"refs": [0], "other": 0, "id": 3}]
    g, root = build_graph(r["planes"][0]["trapezoids"])
    kind, verts, segs, vtxs, leaves = graph_records(g, root)
    graph = {"root": kind, "vertices": verts, "segments": segs, "vnodes": vtxs, "leaves": leaves}
    return {
        "bad_magic": dict(r, magic=0x12345678),
        "bad_version": dict(r, version=11),
        "bad_stamp": dict(r, stamp=0xFFFFFFFF),
        "cut_header": dict(r, cut=len(encode(r)) - 8),
        "cut_maps": dict(r, cut=len(encode(r)) // 2),
        "no_end": dict(r, end=False),
        "wrong_tag": dict(r, maps_tag=9),
        "neighbour_range": with_plane(r, 0, trapezoids=traps),
        "root_kind": with_plane(r, 0, root_kind=3),
        "leaf_range": with_plane(r, 0, graph=dict(graph, leaves=[6] + leaves[1:])),
        "child_range": with_plane(r, 0, graph=dict(graph, segments=[
            (s[0], s[1], VERTEX + 1000, s[3]) for s in segs])),
        "vertex_range": with_plane(r, 0, graph=dict(graph, vnodes=[
            (len(verts), v[1], v[2]) for v in vtxs])),
        "edges_inverted": with_plane(r, 0, trapezoids=inverted),
        "trapezoid_portal": with_plane(r, 0, trapezoids=bad_portal),
        "portal_paired_twice": dict(b, planes=[b["planes"][0], third]),
        "portal_run": with_plane(b, 0, portals=[{"refs": [0], "other": 1, "id": 3, "first": 5},
                                                b["planes"][0]["portals"][1]]),
        "portal_plane": with_plane(b, 0, portals=[{"refs": [0], "other": 2, "id": 3},
                                                  b["planes"][0]["portals"][1]]),
        "counts_huge": with_plane(r, 0, counts=[0, 0, 0x10000000, 0, 0, 0, 0, 0]),
        "plane_count_huge": dict(r, plane_count=0xFFFFFFFF),
        "plane_props_too_many": dict(r, props=[0xFFFF, 1]),
        "obstacle_run": dict(r, obstacles={"width": 1, "height": 1, "cells": [[2, 0]],
                                           "obstacles": [[1, 2, 3]]}),
    }


# The oracle.

def inside(t, x, y):
    (uxl, uxr, uy), (lxl, lxr, ly) = t["u"], t["l"]
    if not (ly < y < uy):
        return False
    left = (lxl - uxl) * (y - uy) - (ly - uy) * (x - uxl)
    right = (lxr - uxr) * (y - uy) - (ly - uy) * (x - uxr)
    return left >= 0 and right <= 0


def locate(traps, x, y):
    """Every trapezoid that contains the point (interiors do not overlap)."""
    return [i for i, t in enumerate(traps) if inside(t, x, y)]


def near_edge(t, x, y, eps=0.01):
    (uxl, uxr, uy), (lxl, lxr, ly) = t["u"], t["l"]
    if abs(y - uy) < eps or abs(y - ly) < eps:
        return True
    for top, bottom in ((uxl, lxl), (uxr, lxr)):
        dx, dy = bottom - top, ly - uy
        if ly - eps < y < uy + eps and abs(dy * (x - top) - dx * (y - uy)) < eps * math.hypot(dx, dy):
            return True
    return False


def oracle_points(d, plane, n, seed):
    """n random points over the plane's extent and a margin: (x, y, index
    or -1); points too near an edge to decide in floats are left out."""
    traps = d["planes"][plane]["trapezoids"]
    xs = [v for t in traps for v in (t["u"][0], t["u"][1], t["l"][0], t["l"][1])]
    ys = [v for t in traps for v in (t["u"][2], t["l"][2])]
    r = random.Random(seed)
    out = []
    while len(out) < n:
        x = f32(r.uniform(min(xs) - 60, max(xs) + 60))
        y = f32(r.uniform(min(ys) - 60, max(ys) + 60))
        if any(near_edge(t, x, y) for t in traps):
            continue
        found = locate(traps, x, y)
        out.append((x, y, found[0] if found else -1))
    return out


def random_room(seed, rows=24, joined=False):
    """Seeded rows of one or two trapezoids with slanted sides; a row's
    pieces may miss the next row's, so parts of the room can be cut off
    (unless joined: then such a row starts on the last row's first piece)."""
    r = random.Random(seed)
    traps = []
    y = 0.0

    def pieces():
        if r.random() < 0.5:
            a = f32(r.uniform(0, 300))
            return [(a, f32(a + r.uniform(200, 700)))]
        a = f32(r.uniform(0, 200))
        b = f32(a + r.uniform(100, 300))
        c = f32(b + r.uniform(20, 200))
        return [(a, b), (c, f32(c + r.uniform(100, 300)))]

    lower = pieces()
    for _ in range(rows):
        upper = pieces() if len(lower) == 1 else [(f32(lower[0][0] + r.uniform(-40, 40)),
                                                    f32(lower[0][1] + r.uniform(-20, 0))),
                                                   (f32(lower[1][0] + r.uniform(0, 20)),
                                                    f32(lower[1][1] + r.uniform(-40, 40)))]
        if len(upper) != len(lower):
            upper = [(lower[0][0], lower[-1][1])] if len(upper) == 1 else pieces()
            while len(upper) != len(lower):
                upper = pieces()
        if any(a >= b for a, b in upper) or (len(upper) == 2 and upper[0][1] >= upper[1][0]):
            upper = list(lower)
        h = f32(r.uniform(40, 160))
        for (lx0, lx1), (ux0, ux1) in zip(lower, upper):
            traps.append(trap((ux0, ux1, f32(y + h)), (lx0, lx1, f32(y))))
        y = f32(y + h)
        nxt = pieces()
        # The next row starts on this row's upper edge, where its pieces overlap.
        lower = [(max(a, ux0), min(b, ux1)) for (a, b) in nxt for (ux0, ux1) in upper
                 if max(a, ux0) < min(b, ux1)][:2] or ([upper[0]] if joined else nxt)
        if len(lower) == 2 and lower[0][1] >= lower[1][0]:
            lower = [(lower[0][0], lower[1][1])]
    return {"planes": [{"trapezoids": traps}]}


def windows(traps):
    """(i, j, midpoint) for every shared horizontal edge."""
    by_lower, by_upper = edge_index(traps)
    out = []
    for i, t in enumerate(traps):
        above, _ = neighbours(traps, i, by_lower, by_upper)
        for j in above:
            lo = max(t["u"][0], traps[j]["l"][0])
            hi = min(t["u"][1], traps[j]["l"][1])
            out.append((i, j, ((lo + hi) / 2, t["u"][2])))
    return out


def graph_path(traps, a, ia, b, ib):
    """Length of the shortest path from a (in ia) to b (in ib) through
    window midpoints, or None when b's trapezoid is not reachable."""
    if ia == ib:
        return math.dist(a, b)
    adj = {}
    for i, j, m in windows(traps):
        adj.setdefault(i, []).append(m)
        adj.setdefault(j, []).append(m)
    owners = {}
    for i, j, m in windows(traps):
        owners.setdefault(m, set()).update((i, j))
    dist = {a: 0.0}
    heap = [(0.0, a, ia)]
    best = None
    import heapq
    seen = set()
    while heap:
        d, p, t = heapq.heappop(heap)
        if (p, t) in seen:
            continue
        seen.add((p, t))
        if t == ib:
            cand = d + math.dist(p, b)
            best = cand if best is None else min(best, cand)
            continue
        for m in adj.get(t, []):
            for u in owners[m]:
                if u != t:
                    heapq.heappush(heap, (d + math.dist(p, m), m, u))
    return best


def find_pairs(d, n, seed):
    """n (start, goal, reachable, midpoint path length) on plane 0, both
    points inside a trapezoid and away from its edges."""
    traps = d["planes"][0]["trapezoids"]
    r = random.Random(seed)
    xs = [v for t in traps for v in (t["u"][0], t["u"][1], t["l"][0], t["l"][1])]
    ys = [v for t in traps for v in (t["u"][2], t["l"][2])]

    def point():
        while True:
            x, y = f32(r.uniform(min(xs), max(xs))), f32(r.uniform(min(ys), max(ys)))
            found = locate(traps, x, y)
            if found and not any(near_edge(t, x, y, 0.5) for t in traps):
                return (x, y), found[0]

    out = []
    for _ in range(n):
        (a, ia), (b, ib) = point(), point()
        length = graph_path(traps, a, ia, b, ib)
        out.append((a, b, length))
    return out


def walk_grid(d, x0, y0, x1, y1):
    """The ground's walk grid by the component's rasterisation, in f32."""
    cell = 96.0
    w, h = int(round((x1 - x0) / cell)), int(round((y1 - y0) / cell))
    grid = [[1] * w for _ in range(h)]
    for t in d["planes"][0]["trapezoids"]:
        (uxl, uxr, uy), (lxl, lxr, ly) = t["u"], t["l"]
        if uy == ly:
            continue
        hgt = f32(uy - ly)
        ls = f32(f32(f32(lxl - uxl) / hgt) * cell)
        rs = f32(f32(f32(lxr - uxr) / hgt) * cell)
        y, xl, xr = f32(uy), f32(uxl), f32(uxr)
        while y > ly:
            row = math.floor(f32((y1 - y) / cell))
            col = math.floor(f32((xl - x0) / cell))
            x = xl
            while True:
                if 0 <= row < h and 0 <= col < w:
                    grid[row][col] = 0
                col += 1
                x = f32(x + cell)
                if not x < xr or col >= w:
                    break
            y, xl, xr = f32(y - cell), f32(xl + ls), f32(xr + rs)
    return grid


def main(argv):
    if len(argv) >= 2 and argv[0] == "write-all":
        out = argv[1]
        os.makedirs(out, exist_ok=True)
        for name, d in list(fixtures().items()) + list(corrupt().items()):
            with open(os.path.join(out, name + ".path"), "wb") as f:
                f.write(encode(d))
        for name, d in fixtures().items():
            with open(os.path.join(out, name + ".packed"), "wb") as f:
                f.write(encode(dict(d, level=1)))
        for k in range(4):
            d = random_room(100 + k)
            with open(os.path.join(out, "random%d.path" % k), "wb") as f:
                f.write(encode(d))
            with open(os.path.join(out, "random%d.pairs" % k), "w") as f:
                for a, b, length in find_pairs(d, 60, 7 + k):
                    f.write("%.9g %.9g %.9g %.9g %.9g\n" % (a + b + (length if length else -1,)))
        for name in ("room", "corridor", "bridge"):
            d = fixtures()[name]
            with open(os.path.join(out, name + ".points"), "w") as f:
                for plane in range(len(d["planes"])):
                    for x, y, i in oracle_points(d, plane, 10000, 17 + plane):
                        f.write("%d %.9g %.9g %d\n" % (plane, x, y, i))
        return 0
    if len(argv) >= 2 and argv[0] == "seeds":
        out = argv[1]
        os.makedirs(out, exist_ok=True)
        rooms = [("random%d" % k, random_room(100 + k, rows=8)) for k in range(2)]
        for name, d in list(fixtures().items()) + list(corrupt().items()) + rooms:
            with open(os.path.join(out, "path_" + name), "wb") as f:
                f.write(encode(d))
        return 0
    if len(argv) == 4 and argv[0] == "bench":
        d = corridor(int(argv[1]))
        traps = d["planes"][0]["trapezoids"]
        with open(argv[2], "wb") as f:
            f.write(encode(d))
        walls = [(traps[0]["l"][0], traps[0]["l"][2], traps[0]["l"][1], traps[0]["l"][2]),
                 (traps[-1]["u"][0], traps[-1]["u"][2], traps[-1]["u"][1], traps[-1]["u"][2])]
        for t in traps:
            walls.append((t["l"][0], t["l"][2], t["u"][0], t["u"][2]))
            walls.append((t["l"][1], t["l"][2], t["u"][1], t["u"][2]))
        with open(argv[3], "w") as f:
            for w in walls:
                f.write("%.9g %.9g %.9g %.9g\n" % w)
        return 0
    if len(argv) == 3 and argv[0] == "bench-room":
        with open(argv[2], "wb") as f:
            f.write(encode(random_room(1000, rows=int(argv[1]), joined=True)))
        return 0
    if len(argv) == 6 and argv[0] == "walk-grid":
        grid = walk_grid(fixtures()[argv[1]], *map(float, argv[2:]))
        for row in grid:
            print("".join(str(v) for v in row))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
