#!/usr/bin/env python3
"""The map's Shore and Sound components, and a reference of a shore strip.

Shore: u32 magic 0x53484F52, u32 version 3, u32 chain count, chains
{u32 flags (bit 0 closed), f32 height, f32 opacity, f32 frequency,
u32 n, n x {f32 x, f32 y}, u32 texture index}, then the sized end tag
{u8 255, u32 0}.
Sound: u32 magic 0x6D736E64, u32 version 2, packed tags: 0 {u16 sound A,
u16 sound B}, 1 {u16 count, 24-byte sources {u16 A, u16 B, i32 x, i32 y,
u32 r1, u32 r3, u32 r2}}, 255. 0xFFFF is no sound.

Usage:
  shore_sound_build.py strip [DESC]   DESC (JSON, stdin without) holds
      {"chain": {flags, height, opacity, frequency, points}, "cell":
      [x0, y0, x1, y1], "tex": [w, h]}: the strip's vertices as JSON
      {"vertices": [[x, y, z, alpha, u, v], ...], "indices": [...]}
"""
import json
import struct
import sys

SHORE_MAGIC = 0x53484F52
SOUND_MAGIC = 0x6D736E64
NONE = 0xFFFF


def encode_shore(f):
    """fields: magic, version, chains [{flags, height, opacity, frequency,
    points [[x, y]], texture, count (the points')}], count (the chains'),
    end (true), cut (bytes dropped from the end)."""
    chains = f.get("chains", [])
    out = struct.pack("<III", f.get("magic", SHORE_MAGIC), f.get("version", 3), f.get("count", len(chains)))
    for c in chains:
        points = c.get("points", [])
        out += struct.pack("<Ifff I", c.get("flags", 0), c.get("height", 0.0), c.get("opacity", 1.0),
                           c.get("frequency", 0.0), c.get("count", len(points)))
        for x, y in points:
            out += struct.pack("<ff", x, y)
        out += struct.pack("<I", c.get("texture", 0))
    if f.get("end", True):
        out += struct.pack("<BI", 255, 0)
    return out[:len(out) - f.get("cut", 0)]


def encode_sound(f):
    """fields: magic, version, defaults [A, B] ([NONE, NONE]), sources
    [{sounds [A, B], pos [x, y], radii [r1, r2, r3]}], count (the sources'),
    end (true), cut."""
    sources = f.get("sources", [])
    out = struct.pack("<II", f.get("magic", SOUND_MAGIC), f.get("version", 2))
    out += struct.pack("<BHH", 0, *f.get("defaults", [NONE, NONE]))
    out += struct.pack("<BH", 1, f.get("count", len(sources)))
    for s in sources:
        r1, r2, r3 = s.get("radii", [100, 200, 300])
        out += struct.pack("<HHiiIII", *s.get("sounds", [NONE, NONE]), *s.get("pos", [0, 0]), r1, r3, r2)
    if f.get("end", True):
        out += bytes([255])
    return out[:len(out) - f.get("cut", 0)]


def strip(chain, cell, tex):
    """The strip of one chain in a cell, after the winding fix, from the
    format's construction in float64 (numpy)."""
    import numpy as np
    pts = np.array(chain["points"], dtype=np.float64)
    n = len(pts)
    closed = bool(chain.get("flags", 0) & 1)
    h = chain.get("height", 0.0)
    opacity = chain.get("opacity", 1.0)
    width = tex[1] * 0.85714287
    u_step = 1.1666666 / tex[0]
    inner = int(np.floor(np.float32(opacity) * np.float32(255.0)))
    w = 1 if closed and n < 8 else 2

    def inside(i):
        x, y = pts[i]
        return cell[0] <= x < cell[2] and cell[1] <= y < cell[3]

    def normal(i):
        s = np.zeros(2)
        for j in range(i - w, i + w):
            if closed:
                a = j % n
            elif j < 0 or j > n - 2:
                continue
            else:
                a = j
            d = pts[(a + 1) % n] - pts[a]
            s += [-d[1], d[0]]
        length = np.hypot(*s)
        return s / length if length > 0 else s

    verts, idx = [], []

    def pair(i, u, faded):
        nx, ny = normal(i)
        x, y = pts[i]
        verts.append([x + nx * width, y + ny * width, (h - 1) / 2, 0, u, 1])
        verts.append([x, y, h - 1, 0 if faded else inner, u, 0])

    segments = n if closed else n - 1
    u = 0.0
    if n >= 2:
        for i in range(segments):
            if not inside(i):
                continue
            nxt = (i + 1) % n
            j = len(verts)
            pair(i, u, not closed and i == 0)
            u += np.hypot(*(pts[nxt] - pts[i])) * u_step
            idx += [j, j + 3, j + 1, j, j + 2, j + 3]
            if not (i + 1 < segments and inside(nxt)):
                pair(nxt, u, not closed and nxt == n - 1)
    for q in range(0, len(idx), 6):
        j = idx[q]
        a, c, d = np.array(verts[j][:3]), np.array(verts[j + 2][:3]), np.array(verts[j + 3][:3])
        if np.cross(d - c, a - c)[2] >= 0:
            verts[j], verts[j + 2] = verts[j + 2], verts[j]
    return {"vertices": [[float(v) for v in vert] for vert in verts], "indices": idx}


def main(argv):
    if argv and argv[0] == "strip":
        src = open(argv[1]) if len(argv) > 1 else sys.stdin
        d = json.load(src)
        json.dump(strip(d["chain"], d["cell"], d["tex"]), sys.stdout)
        sys.stdout.write("\n")
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
