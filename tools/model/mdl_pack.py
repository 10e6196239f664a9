#!/usr/bin/env python3
"""Packed model codes, written from the format alone: key times as second
differences, angle words as signed differences, unit vectors in four bytes,
run-length texture coordinates and whole packed mesh records, plus what the
client must make of them (bloated mesh records, float for float).

mdl_build.py calls write_fixtures(outdir): NAME.pmesh holds {u32 skinned;
f32 ratio 1; f32 ratio 2} and one packed mesh record; NAME.pmesh.exp the
bloated record expected for it (only for meshes without reduced levels).
"""
import math
import os
import struct


def f32r(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------------------
# Key times: each value from the two before it (both 0 at first).

def time_code(value, a, b):
    """The code of `value` (at least a) predicted from a and b."""
    pred = (a + (a - b)) & 0xFFFFFFFF
    diff = (value - pred) & 0xFFFFFFFF
    add = diff < 0x80000000
    m = diff if add else (-diff) & 0xFFFFFFFF
    out = [(0x40 if add else 0) | (m & 0x3F)]
    rest, shifts = m >> 6, [7, 7, 7, 5]
    for width in shifts:
        if not rest:
            break
        out[-1] |= 0x80
        out.append(rest & ((1 << width) - 1))
        rest >>= width
    return bytes(out)


def times_code(times):
    out, a, b = b"", 0, 0
    for t in times:
        out += time_code(t, a, b)
        b, a = a, t
    return out


# ---------------------------------------------------------------------------
# Angle words: difference from the previous word, bit 6 = subtract.

def angle_code(word, prev):
    d = (word - prev) & 0xFFFF
    sub = d >= 0x8000
    m = (0x10000 - d) if sub else d
    out = [(0x40 if sub else 0) | (m & 0x3F)]
    if m >> 6:
        out[-1] |= 0x80
        out.append((m >> 6) & 0x7F)
        if m >> 13:
            out[-1] |= 0x80
            out.append(m >> 13)
    return bytes(out)


def angle_word(radians):
    return max(0, min(65535, int(round((radians + math.pi) / (2 * math.pi / 65535)))))


def checksum(data):
    c = 0xA20B56F5
    for v in data:
        c ^= v ^ (v << 2)
        c = (c << 1) & 0xFFFFFFFF
    return c


# ---------------------------------------------------------------------------
# Unit vectors and texture coordinates.

def pack_unit(n):
    a = int(round((n[0] + 1) * 65535 / 2))
    b = int(round((n[1] + 1) * 32767 / 2)) | (0x8000 if n[2] < 0 else 0)
    return struct.pack("<HH", a, b)


def unpack_unit(p):
    """Float arithmetic step by step, as the client does it."""
    a, b = struct.unpack("<HH", p)
    x = f32r(f32r(f32r(a * 2.0) / 65535.0) - 1.0)
    y = f32r(f32r(f32r((b & 0x7FFF) * 2.0) / 32767.0) - 1.0)
    xx, yy = f32r(x * x), f32r(y * y)
    zz = f32r(f32r(1.0 - xx) - yy)
    z = 0.0 if f32r(xx + yy) > 1.0 else f32r(math.sqrt(max(zz, 0.0)))
    return (x, y, -z if b & 0x8000 else z)


def runs(ints):
    """Run lengths and integer parts of a sequence of integer parts."""
    lengths, values = [], []
    for v in ints:
        if values and values[-1] == v and lengths[-1] < 65535:
            lengths[-1] += 1
        else:
            lengths.append(1)
            values.append(v)
    return lengths, values


def split_coord(c):
    i = math.floor(c)
    return i, int(round((c - i) * 65535))


# ---------------------------------------------------------------------------
# Packed mesh records.

def fvf_build(tangent, binormal, skinned, sets, groups):
    m = 0x1 | 0x4
    for k in range(sets):
        m |= 0x10 << k
    m |= 0x1000 if tangent else 0
    m |= 0x2000 if binormal else 0
    m |= 0x2 if skinned or groups > 1 else 0
    return m


def packed_mesh(m):
    """m: positions, normals, [tangents], [binormals], uv (per set, per vertex
    (u, v)), indices, groups [(vertex count, bones)], bones, kept, flags,
    material. Returns (packed bytes, decoded vertex components)."""
    v, sets = len(m["positions"]), len(m["uv"])
    flags = m.get("flags", 0) | (0x8 if m.get("tangents") else 0) | (0x10 if m.get("binormals") else 0)
    groups, bones, kept = m["groups"], m["bones"], m.get("kept", [])
    out = struct.pack("<IHHIIIIII", flags, m.get("material", 0), 0, len(m["indices"]), v, sets,
                      len(groups), len(bones), len(kept))
    out += b"".join(struct.pack("<H", i) for i in m["indices"])
    out += b"".join(struct.pack("<3f", *p) for p in m["positions"])
    dec = {"normals": [], "tangents": [], "binormals": []}
    for key in ("normals", "tangents", "binormals"):
        for n in m.get(key) or []:
            p = pack_unit(n)
            out += p
            dec[key].append(unpack_unit(p))
    pairs = [uv for s in m["uv"] for uv in s]
    us = [split_coord(u) for u, _ in pairs]
    vs = [split_coord(w) for _, w in pairs]
    ul, ui = runs([i for i, _ in us])
    vl, vi = runs([i for i, _ in vs])
    out += struct.pack("<HH", len(ul), len(vl))
    out += b"".join(struct.pack("<H", x) for x in ul + vl)
    out += b"".join(struct.pack("<h", x) for x in ui + vi)
    out += b"".join(struct.pack("<HH", fu, fv) for (_, fu), (_, fv) in zip(us, vs))
    dec["uv"] = [(f32r(iu + f32r(fu / 65535.0)), f32r(iv + f32r(fv / 65535.0)))
                 for (iu, fu), (iv, fv) in zip(us, vs)]
    out += b"".join(struct.pack("<H", n) for n, _ in groups)
    out += bytes(b for _, b in groups) + bytes(bones)
    out += b"".join(struct.pack("<H", k) + bytes(10) for k in kept)
    return out, dec


def bloated_mesh(m, dec, skinned):
    """The bloated record of a mesh without reduced levels."""
    v, sets = len(m["positions"]), len(m["uv"])
    groups, bones, kept = m["groups"], m["bones"], m.get("kept", [])
    fmt = fvf_build(bool(m.get("tangents")), bool(m.get("binormals")), skinned, sets, len(groups))
    n = len(m["indices"])
    out = struct.pack("<HHIIIIIIII", m.get("material", 0), 1 if m.get("flags", 0) & 0x20 else 0,
                      n, n, n, v, fmt, len(groups), len(bones), len(kept))
    out += b"".join(struct.pack("<H", i) for i in m["indices"])
    group_of = []
    for g, (count, _) in enumerate(groups):
        group_of += [g] * count
    for j in range(v):
        out += struct.pack("<3f", *m["positions"][j])
        if fmt & 0x2:
            out += struct.pack("<I", group_of[j] if j < len(group_of) else 0)
        out += struct.pack("<3f", *dec["normals"][j])
        if fmt & 0x1000:
            out += struct.pack("<3f", *dec["tangents"][j])
        if fmt & 0x2000:
            out += struct.pack("<3f", *dec["binormals"][j])
        for s in range(sets):
            out += struct.pack("<2f", *dec["uv"][s * v + j])
    out += b"".join(struct.pack("<I", b) for _, b in groups)
    out += b"".join(struct.pack("<I", b) for b in bones)
    out += b"".join(struct.pack("<H", k) + bytes(10) for k in kept)
    return out


def grid(n, sets=1, groups=None, **extra):
    """An n x n vertex grid in the xy plane, gently curved, two triangles per cell."""
    pos, nrm, uv = [], [], [[] for _ in range(sets)]
    for y in range(n):
        for x in range(n):
            pos.append((float(x), float(y), 0.05 * math.sin(x) * math.cos(y)))
            nrm.append((0.0, 0.0, 1.0) if (x + y) % 3 else (0.6, 0.0, -0.8))
            for s in range(sets):
                uv[s].append((x / (n - 1) * 3.0 - 1.0 + s, y / (n - 1) * 2.0))
    idx = []
    for y in range(n - 1):
        for x in range(n - 1):
            a = y * n + x
            idx += [a, a + 1, a + n, a + 1, a + n + 1, a + n]
    m = dict(positions=pos, normals=nrm, uv=uv, indices=idx,
             groups=groups or [(n * n, 2)], bones=[3, 7, 1])
    m.update(extra)
    return m


def mesh_fixtures():
    """name -> (mesh, skinned, ratio 1, ratio 2)."""
    tri = dict(positions=[(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.5)],
               normals=[(0.0, 0.0, 1.0), (0.0, 0.0, -1.0), (0.6, 0.0, 0.8)],
               uv=[[(2.0, 0.25), (3.0, 0.5), (2.5, -1.75)]], indices=[0, 1, 2],
               groups=[(3, 1)], bones=[5], material=4, flags=0x20)
    two = dict(tri, uv=[[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)], [(-3.0, 7.5), (2.0, 1.0), (0.5, 0.5)]],
               tangents=[(1.0, 0.0, 0.0)] * 3, binormals=[(0.0, 1.0, 0.0)] * 3,
               groups=[(1, 2), (5, 1)], bones=[1, 2, 3], kept=[2], flags=0)
    return {
        "pm_tri": (tri, False, 0.0, 0.0),
        "pm_skinned": (tri, True, 0.0, 0.0),
        "pm_frame": (two, False, 0.0, 0.0),
        "pm_grid": (grid(6, sets=2, groups=[(20, 1), (16, 2)]), False, 0.0, 0.0),
        "pm_lod": (grid(12, kept=[0, 11]), True, 0.5, 5.0),
        "pm_lod_flags": (grid(12, flags=0x2), True, 0.5, 5.0),
    }


def write_fixtures(out):
    write_cloth_fixtures(out)
    for name, (m, skinned, r1, r2) in mesh_fixtures().items():
        packed, dec = packed_mesh(m)
        base = os.path.join(out, name)
        with open(base + ".pmesh", "wb") as f:
            f.write(struct.pack("<Iff", 1 if skinned else 0, r1, r2) + packed)
        if r1 == 0 and r2 == 0:
            with open(base + ".pmesh.exp", "wb") as f:
                f.write(bloated_mesh(m, dec, skinned))


# ---------------------------------------------------------------------------
# Packed cloth records.

CLOTH_PACKED_HEAD = "<IIIBIBBBHIHBH"
CLOTH_BLOATED_HEAD = "<IIIBIBBBHIIIHHHHI"


def cloth_arrays(c):
    v = len(c["positions"])
    n_c = v if c.get("flags", 0) & 0x40 else c["L"]
    return c.get("A", [11, 12]), c.get("B", [21]), c.get("C", [100 + k for k in range(n_c)])


def cloth_vertex(c, k):
    return struct.pack("<3f", *c["positions"][k]) + b"".join(
        struct.pack("<2f", *uv[k]) for uv in c.get("uv", []))


def packed_cloth(c):
    """c: positions, uv (per set, per vertex), indices, L, flags, bend,
    weights [(vertex, byte)], records (36-byte items), A, B, C."""
    v, t = len(c["positions"]), len(c.get("uv", []))
    a, b, arr_c = cloth_arrays(c)
    recs, weights = c.get("records", []), c.get("weights", [])
    out = struct.pack(CLOTH_PACKED_HEAD, len(a), len(b), c.get("word", 0x51), c.get("flags", 0),
                      c.get("word2", 0x3F800000), c.get("slot", 1), c.get("bend", 0), t, v,
                      len(c["indices"]), c["L"], len(recs), len(weights))
    out += b"".join(struct.pack("<I", x) for x in a + b + arr_c)
    out += b"".join(cloth_vertex(c, k) for k in range(v))
    out += b"".join(struct.pack("<H", i) for i in c["indices"])
    out += b"".join(recs)
    out += b"".join(struct.pack("<HB", k, w) for k, w in weights)
    return out


def cloth_constraints(pos, idx, locked, bend):
    pairs, seen = [], set()

    def add(a, b):
        key = (min(a, b), max(a, b))
        if key not in seen:
            seen.add(key)
            pairs.append(key)

    tris = [idx[k:k + 3] for k in range(0, len(idx), 3)]
    for tri in tris:
        for k in range(3):
            add(tri[k], tri[(k + 1) % 3])
    if bend:
        for tri in tris:
            for k in range(3):
                a, b, own = tri[k], tri[(k + 1) % 3], tri[(k + 2) % 3]
                for other in tris:
                    sides = [(other[j], other[(j + 1) % 3]) for j in range(3)]
                    if (b, a) in sides:
                        add(own, [x for x in other if x not in (a, b)][0])
                        break
    out = []
    for a, b in pairs:
        if a < locked and b < locked:
            continue
        d = [f32r(pos[a][j] - pos[b][j]) for j in range(3)]
        sq = f32r(f32r(f32r(d[0] * d[0]) + f32r(d[1] * d[1])) + f32r(d[2] * d[2]))
        out.append((a, b, f32r(math.sqrt(sq))))
    return out


def bloated_cloth_direct(c):
    """The bloated record of a cloth simulated directly."""
    v, t, lk = len(c["positions"]), len(c.get("uv", [])), c["L"]
    a, b, arr_c = cloth_arrays(c)
    recs, entries = c.get("records", []), c.get("weights", [])
    weights = [0.0] * (v - lk) if entries else []
    for k, w in entries:
        weights[k - lk] = f32r(w / 255.0)
    cons = cloth_constraints(c["positions"], c["indices"], lk, c.get("bend", 0))
    out = struct.pack(CLOTH_BLOATED_HEAD, len(a), len(b), c.get("word", 0x51), c.get("flags", 0) | 0x02,
                      c.get("word2", 0x3F800000), c.get("slot", 1), c.get("bend", 0), t, v,
                      len(c["indices"]), lk, len(recs), len(weights), len(cons), 0, 0, 0)
    out += b"".join(struct.pack("<I", x) for x in a + b + arr_c)
    out += b"".join(cloth_vertex(c, k) for k in range(v))
    out += b"".join(struct.pack("<H", i) for i in c["indices"])
    out += b"".join(recs)
    out += b"".join(struct.pack("<f", w) for w in weights)
    out += b"".join(struct.pack("<HH", x, y) for x, y, _ in cons)
    out += b"".join(struct.pack("<f", d) for _, _, d in cons)
    return out


def cloth_sheet(n, locked_rows=1, island=False, **extra):
    """An n x n sheet hanging from its top row(s); with `island` a separate
    small sheet beside it that hangs from nothing."""
    pos, idx, uv = [], [], []
    def sheet(x0, size):
        base = len(pos)
        for y in range(size):
            for x in range(size):
                pos.append((x0 + float(x), 0.0, -float(y) - 0.1 * (x % 2)))
                uv.append((x / (size - 1), y / (size - 1)))
        for y in range(size - 1):
            for x in range(size - 1):
                a = base + y * size + x
                idx.extend([a, a + 1, a + size, a + 1, a + size + 1, a + size])
    sheet(0.0, n)
    if island:
        sheet(float(n + 5), 4)
    c = dict(positions=pos, uv=[uv], indices=idx, L=n * locked_rows, bend=1, flags=0x40,
             records=[bytes(range(36))], weights=[(len(pos) - 1, 128), (n * locked_rows, 255)])
    c.update(extra)
    return c


def cloth_fixtures():
    quad = dict(positions=[(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.25)],
                uv=[[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (1.0, 1.0)]], indices=[0, 1, 2, 2, 1, 3],
                L=1, flags=0x02)
    return {
        "pc_locked": dict(quad, L=4, flags=0, bend=1),
        "pc_bend": dict(quad, bend=1),
        "pc_flat": dict(quad, bend=0, uv=[], flags=0x42),
        "pc_weights": dict(quad, weights=[(3, 255), (1, 0), (2, 51)], records=[bytes(36), bytes(range(36))]),
        "pc_sheet": cloth_sheet(9),
        "pc_island": cloth_sheet(9, island=True),
    }


def write_cloth_fixtures(out):
    for name, c in cloth_fixtures().items():
        base = os.path.join(out, name)
        with open(base + ".pcloth", "wb") as f:
            f.write(packed_cloth(c))
        if c.get("flags", 0) & 0x02 or c["L"] == len(c["positions"]):
            with open(base + ".pcloth.exp", "wb") as f:
                f.write(bloated_cloth_direct(c))


# ---------------------------------------------------------------------------
# Coded animation sections, and the bloated description they stand for.

SKIP_SEQUENCE_KEY = 0xD3BDF2C9


def angle_of(word):
    return f32r(f32r(word * f32r(0.000095875264)) - f32r(3.1415927))


def quat_from_angles(x, y, z):
    cx, sx, cy, sy, cz, sz = math.cos(x), math.sin(x), math.cos(y), math.sin(y), math.cos(z), math.sin(z)
    mx = [[1, 0, 0], [0, cx, sx], [0, -sx, cx]]
    my = [[cy, 0, -sy], [0, 1, 0], [sy, 0, cy]]
    mz = [[cz, sz, 0], [-sz, cz, 0], [0, 0, 1]]

    def mul(a, b):
        return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]

    m = mul(mul(mx, my), mz)
    t = m[0][0] + m[1][1] + m[2][2]
    if t > 0:
        s = math.sqrt(t + 1)
        return ((m[1][2] - m[2][1]) / (2 * s), (m[2][0] - m[0][2]) / (2 * s), (m[0][1] - m[1][0]) / (2 * s), s / 2)
    if m[0][0] > m[1][1] and m[0][0] > m[2][2]:
        s = math.sqrt(m[0][0] - m[1][1] - m[2][2] + 1)
        u = 0.5 / s if s else 0
        return (s / 2, u * (m[1][0] + m[0][1]), u * (m[2][0] + m[0][2]), u * (m[1][2] - m[2][1]))
    if m[1][1] > m[2][2]:
        s = math.sqrt(m[1][1] - m[2][2] - m[0][0] + 1)
        u = 0.5 / s if s else 0
        return (u * (m[1][0] + m[0][1]), s / 2, u * (m[2][1] + m[1][2]), u * (m[2][0] - m[0][2]))
    s = math.sqrt(m[2][2] - m[0][0] - m[1][1] + 1)
    u = 0.5 / s if s else 0
    return (u * (m[2][0] + m[0][2]), u * (m[2][1] + m[1][2]), s / 2, u * (m[0][1] - m[1][0]))


def rotation_keys(words):
    """Quaternions of angle-word triplets, neighbours kept in one hemisphere."""
    out, prev = [], None
    for w in words:
        q = quat_from_angles(*[angle_of(x) for x in w])
        flip = q[3] < 0 if prev is None else sum(a * b for a, b in zip(q, prev)) < 0
        if flip:
            q = tuple(-v for v in q)
        out.append(tuple(f32r(v) for v in q))
        prev = q
    return out


def keys_code(keys, value):
    return times_code([t for t, _ in keys]) + b"".join(value(v) for _, v in keys)


def vec3(v):
    return struct.pack("<3f", *v)


def packed_bones(a):
    bones = a.get("bones", [])
    out = struct.pack("<Ii", len(bones), a.get("bone_word", 0))
    for b in bones:
        pos, rot, sc = b.get("pos", []), b.get("rot_angles", []), b.get("scale", [])
        out += struct.pack("<3fIHHH", *b.get("pivot", (0, 0, 0)), b.get("flags", 1), len(pos), len(rot), len(sc))
        out += keys_code(pos, vec3)
        out += times_code([t for t, _ in rot])
        prev = (0, 0, 0)
        for _, w in rot:
            out += b"".join(angle_code(w[k], prev[k]) for k in range(3))
            prev = w
        out += keys_code(sc, vec3)
    return out


def packed_texture_anims(a):
    tanims = a.get("texture_anims", [])
    out = struct.pack("<II", len(tanims), a.get("texture_anim_word", 0))
    for t in tanims:
        tr, sc = t.get("trans", []), t.get("scale", [])
        out += struct.pack("<5IHH", *t.get("head", (0,) * 5), len(tr), len(sc))
        out += keys_code(tr, vec3) + keys_code(sc, vec3)
    return out


def packed_sound(a):
    evs, wide = a.get("psound", []), a.get("psound_wide", False)
    out = struct.pack("<II", len(evs) | (0x10000 if wide else 0), len(a.get("sound_records", [])))
    for e in evs:
        sub = struct.pack("<H", e["sub"]) if wide else bytes([e["sub"]])
        out += struct.pack("<iI", e["time"], e["key"]) + sub
        out += struct.pack("<BI3h", e["name"], e["param"], *e["pos"])
    return out + b"".join(a.get("sound_records", []))


def resolve_sound(a):
    """The bloated sound events: each packed event finds its sequence by key
    (first sequence with the key plus the sub-index); the catch-all key gets
    65536 and time 0; the rest are dropped."""
    keys = [s["key"] for s in a.get("sequences", [])]
    out = []
    for e in a.get("psound", []):
        if e["key"] == SKIP_SEQUENCE_KEY:
            out.append((65536, 0, e["name"], e["param"], e["pos"]))
            continue
        lo = next((k for k, key in enumerate(keys) if key >= e["key"]), len(keys))
        i = lo + e["sub"]
        if i < len(keys) and keys[i] == e["key"]:
            out.append((i, e["time"], e["name"], e["param"], e["pos"]))
    return sorted(out, key=lambda s: (s[0], s[1]))


def bloated_anim_description(a):
    """The animation description the bloat of a coded one gives."""
    a = dict(a)
    a["bones"] = [dict(b, rot=list(zip([t for t, _ in b.get("rot_angles", [])],
                                       rotation_keys([w for _, w in b.get("rot_angles", [])]))))
                  for b in a.get("bones", [])]
    if "psound" in a:
        a["sound_events"] = resolve_sound(a)
        a["flags"] = a.get("flags", 0) | 0x200
    a["sequences"] = [dict(s, part=0) for s in a.get("sequences", [])]
    return a
