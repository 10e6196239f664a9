#!/usr/bin/env python3
"""Writes model files from a short description: the bloated stream (2), the
collision stream (11) and the packed stream (0: chunk framing, headers and the
sections stored without codes), plus the broken variants the tests need.

A model description is a dict (every key optional):
  version      Riff version of streams 0 and 2 (2 or 5)
  textures, names2, sound_names, deps, anim_strings2   string tables
  opaque       bytes of chunk 4009 after its version word
  geo          geometry description (below); None: no chunk
  anim         animation description (below); None: no chunk
  boxes, shapes_c   collision boxes (16 bytes each) and collision shape
               records ({"word", "entries": [16-byte bytes]})
  chunks       extra (id, bytes) chunks for stream 2, written as given
  impostors    (bytes of 4003, bytes of 4010) for a version-5 stream 0

Geometry (chunk 4000): header words (version 38, word4, model_sig, vis_sig,
word20, header_flags, lod1, lod2, blit), skinned, and the sections lights,
light_anims, materials, file_materials (with slots, named, params), cloth,
lightning, meshes, shapes, tri_lists, streaks and segments, action_lists,
emitters (with parts and obstacles). "header" overrides fields of the
bloated header after the counts are filled in, "tail" appends bytes.

Animation (chunk 4001): header words (version, word4, flags, model_sig,
vis_sig, collision_b, impostor, link, scale), bounds, attach, bones,
bone_word, vis_tracks, events, sequences, layers, sound_events,
sound_records, texture_anims, texture_anim_word, color_tracks, unnamed,
scalar, byte, float4, timed; "header" and "tail" as for the geometry.

`expect(desc)` gives the text the loader's dump of the parsed definitions
must equal: records as stored, codes translated, times in ticks.

Usage: mdl_build.py OUTDIR  -- writes NAME.s2 (and NAME.s0, NAME.s11) and
NAME.dump for every fixture the tests read.
"""
import math
import os
import struct
import sys

import mdl_pack

# ---------------------------------------------------------------------------
# Framing.

RIFF_MAGIC = b"fflt"


def riff(version, chunks):
    """Chunks with no bytes are left out, as the writer does."""
    out = RIFF_MAGIC + bytes([version])
    for cid, data in chunks:
        if data:
            out += struct.pack("<II", cid, len(data)) + data
    return out


def string_table(strings):
    out = struct.pack("<I", len(strings))
    for s in strings:
        out += s.encode("utf-16-le") + b"\0\0"
    return out


def u32s(*v):
    return struct.pack("<%dI" % len(v), *[x & 0xFFFFFFFF for x in v])


def f32(x):
    return struct.pack("<f", x)


def f32bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def filler(n, seed):
    """Deterministic bytes standing for record contents nobody reads here."""
    return bytes((seed * 31 + i * 7 + (i >> 3)) & 0xFF for i in range(n))


def words(rec_bytes, sets):
    """Bytes with some 32-bit words replaced: sets maps word index to value
    (an int, or a float written as f32)."""
    b = bytearray(rec_bytes)
    for k, v in sets.items():
        b[4 * k:4 * k + 4] = f32(v) if isinstance(v, float) else u32s(v)
    return bytes(b)


def patched(chunk, desc):
    """Bytes of the chunk replaced at offsets: desc["patch"] = {offset: bytes}."""
    b = bytearray(chunk)
    for off, val in desc.get("patch", {}).items():
        b[off:off + len(val)] = val
    return bytes(b)


def f32r(x):
    """x rounded to the nearest f32."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------------------
# Vertex formats (model form and graphics form).

def fvf_to_graphics(m):
    return (((m >> 12) << 4) & 0x3F | (m & 0xF) | ((m >> 4) << 8)) & 0xFFFF


def fvf_size(g):
    size = 0
    for bit, n in ((0x1, 12), (0x2, 4), (0x4, 12), (0x8, 4), (0x10, 12), (0x20, 12), (0x40, 12)):
        if g & bit:
            size += n
    for k in range(8):
        if g & (0x100 << k):
            size += 8
    return size


# ---------------------------------------------------------------------------
# Geometry records.

def light_anim_record(la):
    color, inten, near, far = (la.get(k, []) for k in ("color", "intensity", "near", "far"))
    out = u32s(la.get("light", 1), la.get("w1", 0), len(color), len(inten), len(near), len(far))
    out += b"".join(f32(t) for t, _ in color) + b"".join(bytes(c) for _, c in color)
    for track in (inten, near, far):
        out += b"".join(f32(t) for t, _ in track) + b"".join(f32(v) for _, v in track)
    return out


def materials_section(g):
    mats = g.get("materials", [])
    stages = [s for m in mats for s in m.get("stages", [])]
    out = b""
    for m in mats:
        out += bytes([m.get("b0", 0), m.get("b1", 0)]) + u32s(m.get("key", 0))
        out += bytes([m.get("b6", 0), m.get("b7", len(m.get("stages", [])))])
    out += b"".join(struct.pack("<H", s.get("flags", 0)) for s in stages)
    out += b"".join(struct.pack("<b", s.get("coord", 0)) for s in stages)
    out += b"".join(u32s(s.get("word", 0)) for s in stages)
    out += bytes(s.get("op", 0) for s in stages)
    out += bytes(s.get("tex", 0) for s in stages)
    if g.get("blit", 0):
        out += bytes(s.get("blit", 0) for s in stages)
    return out


def file_materials_section(g):
    fms = g.get("file_materials", [])
    if not fms:
        return b""
    slots, named, params = g.get("slots", []), g.get("named", []), g.get("params", [])
    out = b""
    for f in fms:
        out += bytes([f.get("b0", 0), f.get("b1", 0)]) + u32s(f.get("key", 0))
        out += bytes([f.get("b6", 0), f.get("named", 0), f.get("b8", 0)])
    out += b"".join(struct.pack("<H", s.get("flags", 0)) for s in slots)
    out += bytes(s.get("tex", 0) for s in slots)
    if g.get("blit", 0):
        out += bytes(s.get("blit", 0) for s in slots)
    out += b"".join(u32s(n.get("a", 0)) for n in named)
    out += b"".join(u32s(n.get("b", 0)) for n in named)
    out += b"".join(n["name"].encode("ascii") + b"\0" for n in named)
    out += b"".join(u32s(p.get("id", 0)) for p in params)
    out += b"".join(u32s(p.get("value", 0)) for p in params)
    return out


CLOTH_HEAD = "<IIIBIBBBHIIIHHHHI"


def cloth_record(c, seed):
    """A bloated cloth record; arrays as filler, render indices below V."""
    if "packed" in c:
        return mdl_pack.bloated_cloth_direct(c["packed"])
    t, v, i = c.get("t", 1), c.get("V", 4), c.get("I", 6)
    lk, r, n = c.get("L", 1), c.get("R", 0), c.get("N", 0)
    y, s, q, d = c.get("Y", 0), c.get("S", 0), c.get("Q", 0), c.get("D", 0)
    na, nb, flags = c.get("nA", 1), c.get("nB", 1), c.get("flags", 0x02)
    cnt = v if flags & 0x40 else lk
    bound = 0 if flags & 0x02 else v - q
    head = struct.pack(CLOTH_HEAD, na, nb, c.get("word", 0x51), flags, c.get("word2", 0x3F800000),
                       c.get("slot", 1), c.get("bend", 0), t, v, i, lk, r, n, y, s, q, d)
    head = patched(head, c)
    if "arrays" in c:
        # Every array given: A, B, C, vertices (floats), indices, the 36-byte
        # entries as nine words, weights, render pairs and rest lengths.
        arr = c["arrays"]
        body = b"".join(u32s(x) for x in arr["A"] + arr["B"] + arr["C"])
        body += b"".join(f32(x) for x in arr["vertices"])
        body += b"".join(struct.pack("<H", x) for x in arr["indices"])
        body += b"".join(words(bytes(36), dict(enumerate(e))) for e in arr.get("entries", []))
        body += b"".join(f32(x) for x in arr.get("weights", []))
        body += b"".join(struct.pack("<HH", *pr) for pr in arr.get("pairs", []))
        body += b"".join(f32(x) for x in arr.get("rest", []))
        return head + body
    body = filler(4 * (na + nb + cnt) + v * (12 + 8 * t), seed)
    body += b"".join(struct.pack("<H", c.get("index", k % max(v, 1))) for k in range(i))
    body += filler(36 * r + 4 * n + 8 * y + 8 * s + 2 * d + 18 * bound, seed + 1)
    return head + body


def lightning_records(g):
    recs = g.get("lightning", [])
    out, starts, ends = b"", 0, 0
    for k, l in enumerate(recs):
        sets = {1: l.get("material", 0), 10: l.get("starts", 1), 11: l.get("ends", 1)}
        sets.update(l.get("w", {}))
        out += words(filler(48, 40 + k), sets)
        starts += l.get("starts", 1)
        ends += l.get("ends", 1)
    b = filler(24 * starts, 50)
    if "lightning_starts" in g:
        b = b"".join(words(filler(24, 50), e) for e in g["lightning_starts"])
    c = filler(16 * ends, 51)
    if "lightning_ends" in g:
        c = b"".join(words(filler(16, 51), e) for e in g["lightning_ends"])
    return out + b + c, (len(recs), starts, ends)


def mesh_record(m, seed, skinned=False):
    """A bloated mesh record: head, index lists, vertices, bone tables."""
    if "raw" in m:
        return m["raw"]
    if "packed" in m:
        return mdl_pack.bloated_mesh(m["packed"], mdl_pack.packed_mesh(m["packed"])[1], skinned)
    fmt = m.get("format", 0x17)
    g = fvf_to_graphics(fmt)
    v = m.get("V", 3)
    c = m.get("counts", (3, 3, 3))
    groups = m.get("groups", [1])
    bones = m.get("bones", [0])
    kept = m.get("kept", 0)
    head = struct.pack("<HHIIIIIIII", m.get("material", 0), m.get("marked", 0), c[0], c[1], c[2],
                       v, fmt, len(groups), len(bones), kept)
    lists = [c[0]] + ([c[1]] if c[1] != c[0] else []) + ([c[2]] if c[2] != c[1] else [])
    body = b""
    for n in lists:
        body += b"".join(struct.pack("<H", m.get("index", k % v)) for k in range(n))
    size = fvf_size(g)
    blend = m.get("blend", None)
    for k in range(v):
        vert = bytearray(filler(size, seed + k))
        if g & 0x2:
            vert[12:16] = u32s(blend if blend is not None else min(k, len(groups) - 1))
        body += bytes(vert)
    body += b"".join(u32s(x) for x in groups) + b"".join(u32s(x) for x in bones)
    body += filler(12 * kept, seed + 99)
    return head + body


def shape_record(s, with_word=False):
    idx, pos = s["indices"], s["positions"]
    out = u32s(s.get("word", 0)) if with_word else b""
    out += u32s(len(idx), len(pos))
    out += b"".join(struct.pack("<H", x) for x in idx)
    out += b"".join(struct.pack("<3f", *p) for p in pos)
    return out


def action_list(entries):
    return u32s(len(entries)) + b"".join(u32s(k, i) for k, i in entries)


def emitter_bytes(g):
    ems = g.get("emitters", [])
    parts = g.get("parts", [])
    obst = g.get("obstacles", [])
    out = b""
    for k, e in enumerate(ems):
        sets = {1: e.get("bone", 0), 2: e.get("material", 0), 4: e.get("f4", 1.0),
                15: e.get("spawn", 0), 20: e.get("parts", 0), 21: e.get("obstacles", 0)}
        for w in (16, 17, 18, 19):
            sets[w] = e.get("w%d" % w, 0)
        sets.update(e.get("w", {}))
        out += words(filler(88, 60 + k), sets)
    for k, p in enumerate(parts):
        b = bytearray(words(filler(80, 70 + k), p.get("w", {})))
        b[16] = p.get("anchor", 0)
        out += bytes(b)
    out += b"".join(u32s(x) for x in obst)
    return out, (len(ems), len(parts), len(obst))


GEO_HEADER = "<6IBBHBBHIIff"
GEO_COUNTS = "<BBBBIIIIIIHHHH"


def geo_header_packed(g, sections):
    mats = g.get("materials", [])
    return struct.pack(GEO_HEADER, g.get("version", 38), g.get("word4", 0), sections,
                       g.get("model_sig", 0), g.get("vis_sig", 0), g.get("word20", 0),
                       len(mats), len(g.get("file_materials", [])), len(g.get("named", [])),
                       sum(len(m.get("stages", [])) for m in mats), len(g.get("slots", [])),
                       len(g.get("params", [])), g.get("blit", 0), g.get("header_flags", 0),
                       g.get("lod1", 0.0), g.get("lod2", 0.0))


def geo_sections(g):
    bits = 0x01 if g.get("skinned") else 0
    for key, bit in (("lights", 0x02), ("emitters", 0x04), ("meshes", 0x08), ("shapes", 0x10),
                     ("cloth", 0x20), ("light_anims", 0x40), ("lightning", 0x80),
                     ("action_lists", 0x100), ("streaks", 0x200), ("tri_lists", 0x400)):
        if g.get(key):
            bits |= bit
    return bits | g.get("extra_sections", 0)


def geo_bloated(g):
    sections = geo_sections(g)
    hdr = geo_header_packed(g, sections)
    lights = g.get("lights", [])
    lanims = g.get("light_anims", [])
    body = b"".join(lights)
    body += b"".join(light_anim_record(a) for a in lanims)
    body += materials_section(g) + file_materials_section(g)
    if sections & 0x20:
        recs = b"".join(cloth_record(c, 10 + k) for k, c in enumerate(g.get("cloth", [])))
        body += u32s(len(recs), g.get("cloth_count", len(g.get("cloth", [])))) + recs
    lightning, (lcount, _, _) = lightning_records(g)
    if sections & 0x80:
        body += lightning
    meshes = g.get("meshes", [])
    body += b"".join(mesh_record(m, 20 + k, bool(g.get("skinned"))) for k, m in enumerate(meshes))
    body += b"".join(shape_record(s) for s in g.get("shapes", []))
    body += b"".join(shape_record(s, True) for s in g.get("tri_lists", []))
    streaks, segs = g.get("streaks", []), g.get("segments", [])
    if streaks:
        body += b"".join(words(filler(16, 80 + k), {1: s.get("material", 0), 2: s.get("bone", 0)})
                         for k, s in enumerate(streaks))
        body += b"".join(words(filler(84, 90 + k), segs[k].get("w", {})) for k in range(len(segs)))
    lists = g.get("action_lists", [])
    body += b"".join(action_list(l) for l in lists)
    em, (ne, np_, no) = emitter_bytes(g)
    body += em
    counts = {"lightCount": len(lights), "streakCount": len(streaks), "segmentCount": len(segs),
              "zero51": 0, "emitterBytes": len(em), "emitterCount": ne, "emitterPartCount": np_,
              "obstacleCount": no, "meshCount": len(meshes), "actionListCount": len(lists),
              "shapeCount": len(g.get("shapes", [])), "triangleListCount": len(g.get("tri_lists", [])),
              "lightAnimCount": len(lanims), "lightningCount": lcount}
    counts.update(g.get("header", {}))
    order = ["lightCount", "streakCount", "segmentCount", "zero51", "emitterBytes", "emitterCount",
             "emitterPartCount", "obstacleCount", "meshCount", "actionListCount", "shapeCount",
             "triangleListCount", "lightAnimCount", "lightningCount"]
    return patched(hdr + struct.pack(GEO_COUNTS, *[counts[k] for k in order]) + body + g.get("tail", b""),
                   g)


def geo_packed(g):
    """The packed geometry chunk; the coded sections (cloth, meshes) only
    when the description is "coded" (their records given as "packed")."""
    sections = geo_sections(g) & (~0 if g.get("coded") else ~0x28)
    out = geo_header_packed(g, sections)
    if sections & 0x02:
        out += u32s(len(g["lights"])) + b"".join(g["lights"])
    if sections & 0x40:
        out += u32s(len(g["light_anims"])) + b"".join(light_anim_record(a) for a in g["light_anims"])
    out += materials_section(g) + file_materials_section(g)
    if sections & 0x20:
        recs = b"".join(mdl_pack.packed_cloth(c["packed"]) for c in g["cloth"])
        out += u32s(len(recs), len(g["cloth"])) + recs
    if sections & 0x80:
        lightning, (a, b, c) = lightning_records(g)
        out += u32s(a, b, c) + lightning
    if sections & 0x08:
        out += u32s(len(g["meshes"])) + b"".join(mdl_pack.packed_mesh(m["packed"])[0] for m in g["meshes"])
    if sections & 0x10:
        out += u32s(len(g["shapes"])) + b"".join(shape_record(s) for s in g["shapes"])
    if sections & 0x400:
        out += u32s(len(g["tri_lists"])) + b"".join(shape_record(s, True) for s in g["tri_lists"])
    if sections & 0x200:
        segs = g.get("segments", [])
        out += u32s(len(g["streaks"]), len(segs))
        out += b"".join(words(filler(16, 80 + k), {1: s.get("material", 0), 2: s.get("bone", 0)})
                        for k, s in enumerate(g["streaks"]))
        out += b"".join(words(filler(84, 90 + k), segs[k].get("w", {})) for k in range(len(segs)))
    if sections & 0x100:
        out += u32s(len(g["action_lists"])) + b"".join(action_list(l) for l in g["action_lists"])
    if sections & 0x04:
        em, (ne, np_, no) = emitter_bytes(g)
        out += u32s(len(em), ne, np_, no) + em
    return out


# ---------------------------------------------------------------------------
# Animation records.

ANIM_HEADER = "<8IfIf"
ANIM_COUNTS = "<IiIIHHIIIIHHBBBB"


def track_bytes(keys, value):
    return b"".join(u32s(t) for t, _ in keys) + b"".join(value(v) for _, v in keys)


def vec3(v):
    return struct.pack("<3f", *v)


def bone_keys(b):
    pos, rot, sc = b.get("pos", []), b.get("rot", []), b.get("scale", [])
    out = struct.pack("<HHH", len(pos), len(rot), len(sc))
    out += track_bytes(pos, vec3) + track_bytes(rot, lambda q: struct.pack("<4f", *q))
    return out + track_bytes(sc, vec3)


def container(tr, value):
    keys = tr.get("keys", [])
    return u32s(tr.get("flags", 0), len(keys)) + track_bytes(keys, value)


TRACK_VALUES = {
    "color_tracks": lambda c: bytes(c),
    "unnamed": lambda v: u32s(v),
    "scalar": lambda v: f32(v),
    "byte": lambda v: bytes([v]),
    "float4": lambda v: struct.pack("<4f", *v),
}


def vis_track(t):
    times = t.get("times", [])
    return u32s(t.get("selector", 0), len(times), t.get("default", 0)) + b"".join(u32s(x) for x in times)


def layer(l):
    return u32s(*l.get("head", (0, 0, 0))) + u32s(len(l["bones"])) + b"".join(u32s(b) for b in l["bones"])


def sequence_bloated(s):
    return struct.pack("<BIIIBBII", s.get("part", 0), s["key"], s.get("a", 0), s.get("b", 100000),
                       s.get("first", 0), s.get("end", 0), s.get("c", 0), s.get("d", 0))


def sequence_packed(s):
    return struct.pack("<IIIBBII", s["key"], s.get("a", 0), s.get("b", 100000), s.get("first", 0),
                       s.get("end", 0), s.get("d", 0), s.get("c", 0))


def sound_events(a):
    evs = a.get("sound_events", [])
    out = b"".join(u32s(e[0]) for e in evs)
    out += b"".join(struct.pack("<iII3h", e[1], e[2], e[3], *e[4]) for e in evs)
    return out + b"".join(a.get("sound_records", []))


def texture_anim_keys(t):
    tr, sc = t.get("trans", []), t.get("scale", [])
    return struct.pack("<HH", len(tr), len(sc)) + track_bytes(tr, vec3) + track_bytes(sc, vec3)


def anim_header_packed(a, flags):
    return struct.pack(ANIM_HEADER, a.get("version", 38), a.get("word4", 0), flags,
                       a.get("model_sig", 0), a.get("vis_sig", 0), len(a.get("bounds", [])),
                       len(a.get("sequences", [])), a.get("collision_b", 0), a.get("impostor", 0.0),
                       a.get("link", 0), a.get("scale", 0.0))


def anim_flags(a):
    bits = a.get("flags", 0)
    for key, bit in (("attach", 0x08), ("bones", 0x10), ("texture_anims", 0x20),
                     ("color_tracks", 0x40), ("vis_tracks", 0x80), ("events", 0x100),
                     ("sound_events", 0x200), ("unnamed", 0x400), ("scalar", 0x800),
                     ("float4", 0x1000), ("byte", 0x2000), ("layers", 0x4000), ("timed", 0x8000)):
        if a.get(key):
            bits |= bit
    return bits


def anim_bloated(a):
    if a.get("coded"):
        a = mdl_pack.bloated_anim_description(a)
    flags = anim_flags(a)
    bounds = b"".join(struct.pack("<I3f", *b) for b in a.get("bounds", []))
    attach = b"".join(struct.pack("<I3fII", *p) for p in a.get("attach", []))
    bones = a.get("bones", [])
    body = bounds + attach
    body += b"".join(struct.pack("<3fI", *b.get("pivot", (0, 0, 0)), b.get("flags", 1)) for b in bones)
    body += b"".join(bone_keys(b) for b in bones)
    body += b"".join(vis_track(t) for t in a.get("vis_tracks", []))
    evs = a.get("events", [])
    body += b"".join(u32s(t) for t, _ in evs) + bytes(i for _, i in evs)
    body += b"".join(sequence_bloated(s) for s in a.get("sequences", []))
    body += b"".join(layer(l) for l in a.get("layers", []))
    body += sound_events(a)
    tanims = a.get("texture_anims", [])
    body += b"".join(u32s(*t.get("head", (0,) * 5)) for t in tanims)
    body += b"".join(texture_anim_keys(t) for t in tanims)
    for key in ("color_tracks", "unnamed", "scalar", "byte", "float4"):
        body += b"".join(container(t, TRACK_VALUES[key]) for t in a.get(key, []))
    timed = a.get("timed", [])
    body += b"".join(u32s(t) for t, _, _ in timed) + b"".join(u32s(k, g) for _, k, g in timed)
    counts = {"boneCount": len(bones), "boneWord": a.get("bone_word", 0),
              "attachCount": len(a.get("attach", [])), "visTrackCount": len(a.get("vis_tracks", [])),
              "eventCount": len(evs), "timedActionCount": len(timed),
              "soundEventCount": len(a.get("sound_events", [])),
              "soundRecordCount": len(a.get("sound_records", [])), "textureAnimCount": len(tanims),
              "textureAnimWord": a.get("texture_anim_word", 0),
              "colorTrackCount": len(a.get("color_tracks", [])), "layerCount": len(a.get("layers", [])),
              "unnamedTrackCount": len(a.get("unnamed", [])), "scalarTrackCount": len(a.get("scalar", [])),
              "byteTrackCount": len(a.get("byte", [])), "float4TrackCount": len(a.get("float4", []))}
    counts.update(a.get("header", {}))
    order = ["boneCount", "boneWord", "attachCount", "visTrackCount", "eventCount", "timedActionCount",
             "soundEventCount", "soundRecordCount", "textureAnimCount", "textureAnimWord",
             "colorTrackCount", "layerCount", "unnamedTrackCount", "scalarTrackCount",
             "byteTrackCount", "float4TrackCount"]
    return patched(anim_header_packed(a, flags) + struct.pack(ANIM_COUNTS, *[counts[k] for k in order]) +
                   body + a.get("tail", b""), a)


def anim_packed(a):
    """The packed animation chunk; the coded sections (bones, sound events,
    texture animations) only when the description is "coded" (rotations
    as "rot_angles", sound events as "psound")."""
    coded = a.get("coded")
    flags = anim_flags(a) | (0x200 if coded and "psound" in a else 0)
    flags &= ~0 if coded else ~(0x10 | 0x200 | 0x20)
    out = anim_header_packed(a, flags)
    out += b"".join(struct.pack("<I3f", *b) for b in a.get("bounds", []))

    def section(bit, key, rec):
        return u32s(len(a[key])) + b"".join(rec(x) for x in a[key]) if flags & bit else b""

    out += section(0x08, "attach", lambda p: struct.pack("<I3fII", *p))
    if flags & 0x10:
        out += mdl_pack.packed_bones(a)
    if flags & 0x100:
        evs = a["events"]
        out += u32s(len(evs)) + b"".join(u32s(t) for t, _ in evs) + bytes(i for _, i in evs)
    out += b"".join(sequence_packed(s) for s in a.get("sequences", []))
    out += section(0x4000, "layers", layer)
    if flags & 0x200:
        out += mdl_pack.packed_sound(a)
    out += section(0x40, "color_tracks", lambda t: container(t, TRACK_VALUES["color_tracks"]))
    if flags & 0x20:
        out += mdl_pack.packed_texture_anims(a)
    out += section(0x800, "scalar", lambda t: container(t, TRACK_VALUES["scalar"]))
    out += section(0x2000, "byte", lambda t: container(t, TRACK_VALUES["byte"]))
    out += section(0x1000, "float4", lambda t: container(t, TRACK_VALUES["float4"]))
    if flags & 0x8000:
        timed = a["timed"]
        out += u32s(len(timed)) + b"".join(u32s(t) for t, _, _ in timed)
        out += bytes(k for _, k, _ in timed) + bytes(g for _, _, g in timed)
    out += section(0x80, "vis_tracks", vis_track)
    out += section(0x400, "unnamed", lambda t: container(t, TRACK_VALUES["unnamed"]))
    return out


# ---------------------------------------------------------------------------
# Streams.

def versioned(strings):
    return u32s(1) + string_table(strings) if strings else b""


def stream2(d):
    chunks = []
    if d.get("geo") is not None:
        chunks.append((4000, geo_bloated(d["geo"])))
    if d.get("anim") is not None:
        chunks.append((4001, anim_bloated(d["anim"])))
    for cid, key in ((4005, "textures"), (4006, "sound_names"), (4008, "deps"),
                     (4013, "names2"), (4014, "anim_strings2")):
        if d.get(key):
            chunks.append((cid, string_table(d[key])))
    if d.get("opaque"):
        chunks.append((4009, u32s(1) + d["opaque"]))
    chunks += d.get("chunks", [])
    return riff(d.get("version", 2), chunks)


def stream11(d):
    g, a = d.get("geo") or {}, d.get("anim") or {}
    words = d.get("collision_words", (1, g.get("header_flags", 0), a.get("collision_b", 0)))
    chunks = [(4012, u32s(*words))]
    boxes = d.get("boxes", [])
    if boxes:
        chunks.append((4004, u32s(2, len(boxes)) + b"".join(boxes)))
    bounds = a.get("bounds", [])
    if bounds:
        chunks.append((4007, u32s(1, len(bounds)) + b"".join(struct.pack("<I3f", *b) for b in bounds)))
    shapes = d.get("shapes_c", [])
    if shapes:
        chunks.append((4011, u32s(1, len(shapes)) + b"".join(
            u32s(s["word"], len(s["entries"])) + b"".join(s["entries"]) for s in shapes)))
    # Chunks replaced or added as given ("collision_chunks": {id: bytes}).
    extra = d.get("collision_chunks", {})
    chunks = [(cid, extra.get(cid, data)) for cid, data in chunks]
    chunks += [(cid, data) for cid, data in extra.items() if cid not in dict(chunks)]
    return riff(d.get("collision_version", 2), chunks)


def stream0(d):
    chunks = []
    if d.get("geo") is not None:
        chunks.append((3000, geo_packed(d["geo"])))
    if d.get("anim") is not None:
        chunks.append((3001, anim_packed(d["anim"])))
    boxes = d.get("boxes", [])
    if boxes:
        chunks.append((3002, u32s(2, len(boxes)) + b"".join(boxes)))
    for cid, key in ((3003, "textures"), (3004, "sound_names"), (3008, "names2"),
                     (3009, "anim_strings2")):
        chunks.append((cid, versioned(d.get(key, []))))
    if d.get("deps"):
        chunks.append((3005, u32s(1) + string_table(d["deps"])))
    if d.get("opaque"):
        chunks.append((3006, u32s(1) + d["opaque"]))
    shapes = d.get("shapes_c", [])
    if shapes:
        chunks.append((3007, u32s(1, len(shapes)) + b"".join(
            u32s(s["word"], len(s["entries"])) + b"".join(s["entries"]) for s in shapes)))
    if d.get("version", 2) == 5 and d.get("impostors"):
        chunks.append((4003, d["impostors"][0]))
        chunks.append((4010, d["impostors"][1]))
    chunks += d.get("packed_chunks", [])
    return riff(d.get("version", 2), chunks)


# ---------------------------------------------------------------------------
# Impostor images: picture files written here from their formats alone.

def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y counted from the top."""
    pitch = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height - 1, -1, -1):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + b"\0" * (pitch - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def ui_pixel(x, y):
    return ((x * 37 + y * 11) & 255, (x * 5 + y * 73) & 255, (x * y + 9) & 255)


def mask_pixel(x, y):
    v = 255 if (x // 4 + y // 4) % 2 else 0
    return (v, v, v)


UI_BMP = bmp24(16, 8, ui_pixel)
MASK_BMP = bmp24(16, 8, mask_pixel)


def dds_dxt1(width, height, levels):
    """A DXT1 DDS; levels[k] is the block bytes of level k."""
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (0x20000 if len(levels) > 1 else 0)
    head = struct.pack("<7I", 124, flags, height, width, len(levels[0]), 0, len(levels))
    head += b"\0" * 44
    head += struct.pack("<2I4s5I", 32, 0x4, b"DXT1", 0, 0, 0, 0, 0)
    head += struct.pack("<5I", 0x1000 | (0x400008 if len(levels) > 1 else 0), 0, 0, 0, 0)
    return b"DDS " + head + b"".join(levels)


def dxt1_block(c0, c1, index):
    return struct.pack("<HHI", c0, c1, index)


def ui_chunk(image, offset=16, head=(1, 0, 1)):
    """Chunk 4003 of a loose model file: three header words, the image offset, the image."""
    return u32s(head[0], head[1], head[2], offset) + image


# ---------------------------------------------------------------------------
# What the loader makes of a description.

MATERIAL_FLAG_MAP = [0x1, 0x2, 0x8, 0x20, 0x200000, 0x40000, 0x800, 0x80, 0x100, 0x200, 0x400,
                     0x10, 0x40, 0x4000, 0x8000, 0x20000, 0x80000]


def material_flags(f):
    g = 0
    for bit, out in enumerate(MATERIAL_FLAG_MAP):
        if f & (1 << bit):
            g |= out
    for pair in (0x3, 0x28, 0x50):
        if g & pair == pair:
            g &= ~pair
    if not g & 0x3:
        g &= ~0x78
    if not g & 0x78:
        g &= ~0x3
    return g


def texture_op(code):
    table = [0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6]
    return table[code] if code < len(table) else 0


def sort_order(b1):
    table = [0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15]
    c = b1 & 0x7F
    return table[c] if c < len(table) else 0


def blit_slot(b, tex):
    c = b & 0x1F
    if c >= 7 or (c == 5 and tex < 128):
        return 6
    return [6, 0, 1, 2, 3, 4, 5][c] | (b & 0x20)


def material_bits(f):
    s = 0
    if f & 2:
        s |= 0x20000
    if f & 4:
        s |= 0x80000
    if f & 6 == 6:
        s |= 0x40000
    if f & 1:
        s |= 0x80
    if f & 8:
        s |= 0x40
    return s, ((f >> 2) & 0x0C) | (f & 2)


def ticks(seconds):
    """Seconds of a stored f32 to ticks: x 100000 in double, truncated."""
    x = struct.unpack("<f", f32(seconds))[0]
    return int(math.trunc(x * 100000.0))


def seconds_bits(t):
    """Ticks as f32 seconds: the tick count as f32 times the f32 0.00001."""
    return f32bits(f32r(f32r(t) * f32r(0.00001)))


def hexs(b):
    return b.hex() if b else "-"


def expect(d):
    """Lines of the dump of both definitions (see the test's dump)."""
    # A missing chunk leaves its definition empty, string tables included.
    g, a = d.get("geo"), d.get("anim")

    def names(key, present):
        return " ".join(d.get(key, []) if present and d.get(key) else ["-"])

    lines = ["file.textures " + names("textures", g is not None),
             "file.names2 " + names("names2", g is not None)]
    lines += expect_geo(g or {})
    lines += ["anim.soundNames " + names("sound_names", a is not None),
              "anim.deps " + names("deps", a is not None),
              "anim.strings2 " + names("anim_strings2", a is not None)]
    lines += expect_anim(a) if a is not None else EMPTY_ANIM
    return "\n".join(lines) + "\n"


EMPTY_ANIM = ["anim.flags 0", "anim.signatures 0 0 0",
              "anim.bounds %s" % " ".join("%08x" % f32bits(v) for v in (36.0, 72.0, 0.0) * 3),
              "anim.events -", "anim.sounds 0 0 -", "anim.timed -", "anim.boneWord 0",
              "anim.attach -", "anim.link 0 00000000", "anim.impostorDistance 00000000"]


def expect_geo(g):
    out = []
    flags, bone_ref = 0, 0
    mats = g.get("materials", [])
    fms = g.get("file_materials", [])
    blit = g.get("blit", 0)
    # Materials and their stages.
    mat_lines, stage_lines = [], []
    recs = []
    for m in mats:
        s, bl = material_bits(m.get("b0", 0))
        recs.append([s, bl, len(m.get("stages", [])), sort_order(m.get("b1", 0)), m.get("key", 0), 0,
                     m.get("b6", 0)])
    j = 0
    for i, m in enumerate(mats):
        any_flags = 0
        for st in m.get("stages", []):
            fl = material_flags(st.get("flags", 0))
            coord = st.get("coord", 0)
            if coord < 0 and not fl & 0x800:
                flags |= 8
            any_flags |= fl
            b = blit_slot(st.get("blit", 0), st.get("tex", 0)) if blit else 6
            stage_lines.append("file.stage[%d] %x %d %x 0 %x %x %x" % (
                j, fl, coord, st.get("word", 0), texture_op(st.get("op", 0)), st.get("tex", 0), b))
            j += 1
        if any_flags & 0x60:
            recs[i][1] |= 1
    frecs = []
    running = 0
    for f in fms:
        s, bl = material_bits(f.get("b0", 0))
        frecs.append([s, bl | 1, f.get("b1", 0), f.get("b6", 0), f.get("key", 0), 0, running,
                      running + f.get("named", 0), f.get("b8", 0)])
        running += f.get("named", 0)
    # Emitters mark their materials.
    for e in g.get("emitters", []):
        mi = e.get("material", 0)
        if mi < len(mats):
            recs[mi][1] |= 8
            if recs[mi][3] in (0, 11):
                recs[mi][3] = 15
        else:
            frecs[mi - len(mats)][1] |= 8
        bone = e.get("bone", 0) & 0xFFFFFFFF
        if bone == 0xFFFFFFFF:
            flags |= 1
            bone = 0
        bone_ref = max(bone_ref, bone + 1)
    for s in g.get("streaks", []):
        bone = s.get("bone", 0) & 0xFFFFFFFF
        if bone == 0xFFFFFFFF:
            flags |= 1
            bone = 0
        bone_ref = max(bone_ref, bone + 1)
    for m in g.get("meshes", []):
        bone_ref = max(bone_ref, max(m.get("bones", [0])) + 1)
    for p in g.get("params", []):
        if p.get("value", 0) == 0:
            flags |= 4
    if g.get("emitters") or g.get("cloth") or g.get("lightning"):
        flags |= 2
    hf = g.get("header_flags", 0)
    if hf & 0x1000:
        flags |= 0x20
    if hf & 0x8000:
        flags |= 4
    if hf & 0x10000:
        flags |= 8
    out.append("file.flags %x" % flags)
    out.append("file.signatures %x %x %x" % (g.get("model_sig", 0), g.get("vis_sig", 0), hf))
    out.append("file.boneRefCount %d" % bone_ref)
    out.append("file.lights %s" % hexs(b"".join(g.get("lights", []))))
    for k, la in enumerate(g.get("light_anims", [])):
        conv = dict(la)
        raw = light_anim_record(conv)
        b = bytearray(raw)
        at = 24
        for key, vb in (("color", 3), ("intensity", 4), ("near", 4), ("far", 4)):
            keys = la.get(key, [])
            for n, (t, _) in enumerate(keys):
                b[at + 4 * n:at + 4 * n + 4] = struct.pack("<i", ticks(t))
            at += len(keys) * (4 + vb)
        out.append("file.lightAnim[%d] %s" % (k, bytes(b).hex()))
    out.append("file.materials %d %d %d" % (len(mats), j, blit))
    out += ["file.material[%d] %s" % (i, " ".join("%x" % w for w in r)) for i, r in enumerate(recs)]
    out += stage_lines
    if fms:
        out.append("file.fileMaterials %d %d %d %d %d" % (len(fms), len(g.get("slots", [])),
                                                           len(g.get("named", [])),
                                                           len(g.get("params", [])), blit))
        out += ["file.fileMaterial[%d] %s" % (i, " ".join("%x" % w for w in r))
                for i, r in enumerate(frecs)]
        for i, s in enumerate(g.get("slots", [])):
            b = blit_slot(s.get("blit", 0), s.get("tex", 0)) if blit else 6
            out.append("file.slot[%d] %x %x %x" % (i, material_flags(s.get("flags", 0) & 0xFF),
                                                   s.get("tex", 0), b))
        for i, n in enumerate(g.get("named", [])):
            out.append("file.named[%d] %x %x 0 %s" % (i, n.get("a", 0), n.get("b", 0), n["name"]))
        for i, p in enumerate(g.get("params", [])):
            out.append("file.param[%d] %x 0 %x" % (i, p.get("id", 0), p.get("value", 0)))
    for k, c in enumerate(g.get("cloth", [])):
        out.append("file.cloth[%d] %s" % (k, cloth_record(c, 10 + k).hex()))
    if g.get("lightning"):
        lightning, _ = lightning_records(g)
        out.append("file.lightning %s" % lightning.hex())
    for k, m in enumerate(g.get("meshes", [])):
        rec = bytearray(mesh_record(m, 20 + k))
        rec[20:24] = u32s(fvf_to_graphics(m.get("format", 0x17)))
        out.append("file.mesh[%d] %s" % (k, bytes(rec).hex()))
    for k, s in enumerate(g.get("shapes", [])):
        out.append("file.shape[%d] %s" % (k, shape_record(s).hex()))
    streaks = g.get("streaks", [])
    if streaks:
        out.append("file.streaks %s" % b"".join(
            words(filler(16, 80 + k), {1: s.get("material", 0), 2: s.get("bone", 0)})
            for k, s in enumerate(streaks)).hex())
        segs = g.get("segments", [])
        out.append("file.segments %s" % b"".join(words(filler(84, 90 + k), segs[k].get("w", {}))
                                                 for k in range(len(segs))).hex())
    for k, l in enumerate(g.get("action_lists", [])):
        out.append("file.actionList[%d] %s" % (k, action_list(l).hex()))
    ems = g.get("emitters", [])
    if ems:
        em, (ne, np_, no) = emitter_bytes(g)
        parts = [em[88 * ne + 80 * i:88 * ne + 80 * (i + 1)] for i in range(np_)]
        owners = [i for i, e in enumerate(ems) for _ in range(e.get("parts", 0))]
        order = sorted(range(np_), key=lambda i: parts[i][16])
        seen = {}
        ordinals = []
        for i in order:
            ordinals.append(seen.get(owners[i], 0))
            seen[owners[i]] = ordinals[-1] + 1
        out.append("file.emitters %s" % em[:88 * ne].hex())
        out.append("file.parts %s" % b"".join(parts[i] for i in order).hex())
        out.append("file.partOwner %s" % " ".join(str(owners[i]) for i in order))
        out.append("file.partOrdinal %s" % " ".join(str(x) for x in ordinals))
        out.append("file.obstacles %s" % " ".join(
            str(x if x <= 3 else 0) for x in g.get("obstacles", [])) if no else "file.obstacles -")
    return out


def expect_anim(a):
    out = []
    flags = 0
    hf = anim_flags(a)
    if hf & 0x01:
        flags |= 4
    if hf & 0x06:
        flags |= 1
    bones = a.get("bones", [])
    still = (len(bones) == 1 and not bones[0].get("pos") and not bones[0].get("rot")
             and not bones[0].get("scale"))
    if not (len(a.get("sequences", [])) == 1 and not a.get("vis_tracks") and still and
            a.get("bone_word", 0) >= 0 and not a.get("color_tracks") and not a.get("texture_anims")):
        flags |= 2
    out.append("anim.flags %x" % flags)
    out.append("anim.signatures %x %x %x" % (a.get("model_sig", 0), a.get("vis_sig", 0),
                                            a.get("collision_b", 0)))
    bounds = a.get("bounds", [])
    sets = []
    for s in range(3):
        pick = next((b for b in bounds if b[0] == s), bounds[0] if bounds else None)
        sets.append(pick[1:] if pick else (36.0, 72.0, 0.0))
    out.append("anim.bounds %s" % " ".join("%08x" % f32bits(v) for st in sets for v in st))
    evs = a.get("events", [])
    out.append("anim.events %s" % (" ".join("%d:%08x" % (i, seconds_bits(t)) for t, i in evs) or "-"))
    for k, s in enumerate(a.get("sequences", [])):
        out.append("anim.sequence[%d] %x %d %x %x %x %x %d %d" % (
            k, s["key"], s.get("part", 0), s.get("a", 0), s.get("b", 100000), s.get("d", 0),
            s.get("c", 0), s.get("end", 0) - s.get("first", 0), s.get("first", 0)))
    out.append("anim.sounds %d %d %s" % (len(a.get("sound_events", [])), len(a.get("sound_records", [])),
                                         hexs(sound_events(a))))
    timed = a.get("timed", [])
    out.append("anim.timed %s" % (" ".join("%x:%x:%x" % t for t in timed) or "-"))
    for k, l in enumerate(a.get("layers", [])):
        out.append("anim.layer[%d] %s" % (k, layer(l).hex()))
    out.append("anim.boneWord %d" % a.get("bone_word", 0))
    for k, b in enumerate(bones):
        out.append("anim.bone[%d] %s %x %s" % (
            k, " ".join("%08x" % f32bits(v) for v in b.get("pivot", (0, 0, 0))), b.get("flags", 1),
            bone_keys(b).hex()))
    for k, t in enumerate(a.get("vis_tracks", [])):
        out.append("anim.vis[%d] %s" % (k, vis_track(t).hex()))
    for k, t in enumerate(a.get("texture_anims", [])):
        out.append("anim.texAnim[%d] %s %s" % (k, " ".join("%x" % w for w in t.get("head", (0,) * 5)),
                                               texture_anim_keys(t).hex()))
    for key, name in (("unnamed", "unnamed"), ("color_tracks", "color"), ("scalar", "scalar"),
                      ("float4", "float4"), ("byte", "byte")):
        for k, t in enumerate(a.get(key, [])):
            out.append("anim.%s[%d] %s" % (name, k, container(t, TRACK_VALUES[key]).hex()))
    out.append("anim.attach %s" % hexs(b"".join(struct.pack("<I3fII", *p) for p in a.get("attach", []))))
    out.append("anim.link %x %08x" % (a.get("link", 0), f32bits(a.get("scale", 0.0))))
    imp = a.get("impostor", 0.0)
    if imp <= 0:
        b0 = [f32r(v) for v in sets[0]]
        d = f32r(f32r(max(f32r(2 * b0[0]), b0[1]) * f32r(5.2083335)) * f32r(1.3032253))
        imp = min(max(d, 3000.0), 16000.0)
    out.append("anim.impostorDistance %08x" % f32bits(imp))
    return out


# ---------------------------------------------------------------------------
# Fixtures.

def stage(flags=0x1 | 0x8, coord=0, word=0, op=1, tex=0, blit=1):
    return {"flags": flags, "coord": coord, "word": word, "op": op, "tex": tex, "blit": blit}


def full_geo():
    return {
        "version": 38, "word4": 0x44444444, "model_sig": 0xABCD0001, "vis_sig": 0x55AA,
        "word20": 0x20202020, "header_flags": 0x1000 | 0x8000 | 0x10000 | 0x3, "blit": 1,
        "skinned": True, "lod1": 0.5, "lod2": 0.25,
        "lights": [filler(28, 1), filler(28, 2)],
        "light_anims": [{"light": 2, "w1": 7,
                         "color": [(0.0, (255, 0, 0)), (1.5, (0, 255, 0))],
                         "intensity": [(0.000019, 0.5), (0.25, 1.0), (2.0, 0.0)],
                         "far": [(-1.5, 100.0), (0.5, 200.0)]}],
        "materials": [
            {"b0": 0x0F, "b1": 8, "key": 0xC0105EED, "b6": 3,
             "stages": [stage(), stage(flags=0x1 | 0x1000, coord=-1, word=0, op=12, tex=1, blit=5),
                        stage(flags=0x2 | 0x40 | 0x4, coord=-2, word=7, op=13, tex=0x81, blit=0x25)]},
            {"b0": 0x02, "b1": 0x7F, "key": 1, "b6": 0,
             "stages": [stage(flags=0x10, coord=3, word=9, op=4, tex=0x7F, blit=9)]},
            {"b0": 0x01, "b1": 10, "stages": []},
        ],
        "file_materials": [{"b0": 0x6, "b1": 2, "key": 0x77, "b6": 1, "named": 2, "b8": 9},
                           {"b0": 0x8, "b1": 0, "key": 0x78, "b6": 0, "named": 1, "b8": 0}],
        "slots": [{"flags": 0x1F09, "tex": 0, "blit": 2}, {"flags": 0x0108, "tex": 0x85, "blit": 5},
                  {"flags": 0x3, "tex": 1, "blit": 0x27}],
        "named": [{"a": 1, "b": 2, "name": "mdlTestConstA"}, {"a": 3, "b": 4, "name": "mdlTestConstB"},
                  {"a": 5, "b": 6, "name": "mdlTestConstA"}],
        "params": [{"id": 0x100, "value": 0}, {"id": 0x101, "value": 5}],
        "cloth": [{"t": 1, "V": 5, "I": 6, "L": 2, "R": 1, "N": 3, "Y": 4, "S": 0, "Q": 0, "D": 0,
                   "flags": 0x42, "slot": 3},
                  {"t": 2, "V": 6, "I": 9, "L": 1, "R": 0, "N": 0, "Y": 5, "S": 3, "Q": 4, "D": 6,
                   "flags": 0x00, "slot": 31}],
        "lightning": [{"material": 3, "starts": 2, "ends": 1}, {"material": 0, "starts": 1, "ends": 3}],
        "meshes": [{"format": 0x17, "V": 4, "counts": (6, 3, 3), "groups": [2, 1], "bones": [0, 5, 2],
                    "material": 1, "kept": 2},
                   {"format": 0x3015, "V": 3, "counts": (3, 3, 0), "groups": [1], "bones": [1],
                    "material": 4, "marked": 1}],
        "shapes": [{"indices": [0, 1, 2], "positions": [(0, 0, 0), (1, 0, 0), (0, 1, 0)]},
                   {"indices": [0, 1, 2, 2, 1, 3],
                    "positions": [(0, 0, 5), (2, 0, 5), (0, 2, 5), (2, 2, 5)]}],
        "tri_lists": [{"word": 0x1234, "indices": [0, 1, 2], "positions": [(0, 0, 0), (1, 1, 1), (2, 2, 2)]}],
        "streaks": [{"material": 2, "bone": 6}, {"material": 0, "bone": -1}],
        "segments": [{}, {}, {}],
        "action_lists": [[(0, 1), (1, 1), (2, 0), (3, 2), (4, 2), (5, 0)], [(0, 9)]],
        "emitters": [{"bone": 3, "material": 0, "parts": 2, "obstacles": 1, "f4": 0.5},
                     {"bone": -1, "material": 4, "parts": 1, "obstacles": 1, "spawn": 1, "w16": 5,
                      "w19": 2.0},
                     {"bone": 1, "material": 1, "parts": 2, "obstacles": 0}],
        "parts": [{"anchor": 4}, {"anchor": 1}, {"anchor": 1}, {"anchor": 0}, {"anchor": 1}],
        "obstacles": [2, 7, 3],
    }


def full_anim():
    return {
        "version": 38, "word4": 0x99999999, "flags": 0x01 | 0x04, "model_sig": 0xABCD0001,
        "vis_sig": 0x55AA, "collision_b": 0xB0B0, "impostor": 0.0, "link": 0x0932B878, "scale": 2.5,
        "bounds": [(1, 40.0, 90.0, 5.0), (0, 700.0, 2000.0, 1.0), (7, 1.0, 2.0, 3.0)],
        "attach": [(0x0932B878, 1.0, 2.0, 3.0, 0, 0), (0x64B0B3FA, 0.0, 0.0, -50.0, 1, 1),
                   (0, 4.0, 5.0, 6.0, 1, 0), (0, 0.5, 0.5, 0.5, 2, 0), (0, 7.0, 8.0, 9.0, 2, 0)],
        "bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 0x101,
                   "pos": [(0, (0, 0, 0)), (50000, (1, 2, 3))],
                   "rot": [(0, (0, 0, 0, 1)), (25000, (0, 0, 0.7071068, 0.7071068)),
                           (100000, (0, 0, 1, 0))]},
                  {"pivot": (0.0, 0.0, -10.0), "flags": 0x201,
                   "scale": [(0, (1, 1, 1)), (100000, (2, 2, 2))]},
                  {"pivot": (1.0, 0.0, -20.0), "flags": 0x80000202}],
        "bone_word": 2,
        "vis_tracks": [{"selector": 1, "default": 1, "times": [1000, 5000, 9000]},
                       {"selector": 0, "default": 0, "times": []}],
        "events": [(0, 1), (250000, 2), (33333, 7)],
        "sequences": [{"key": 0x100, "a": 0, "b": 100000, "first": 0, "end": 2, "c": 0, "d": 0x11},
                      {"key": 0x200, "part": 1, "a": 100000, "b": 300000, "first": 2, "end": 3,
                       "c": 50000, "d": 0x22},
                      {"key": 0x300, "a": 0, "b": 1, "first": 3, "end": 3}],
        "layers": [{"head": (0x200, 0, 9), "bones": [1, 3]}],
        "sound_events": [(0, 1000, 1, 5, (1, -2, 3)), (65536, 0, 0, 0, (0, 0, 0))],
        "sound_records": [filler(12, 3)],
        "texture_anims": [{"head": (0, 0, 0, 0x8000000, 0x4E4E),
                           "trans": [(0, (0, 0, 0)), (100000, (1, 0, 0))], "scale": []},
                          {"head": (1, 2, 3, 0, 0x4F4F), "trans": [],
                           "scale": [(10, (1, 1, 1)), (20, (2, 2, 2))]}],
        "texture_anim_word": 0x7A,
        "color_tracks": [{"flags": 1, "keys": [(0, (255, 255, 255, 255)), (100000, (0, 0, 0, 128))]}],
        "unnamed": [{"flags": 9, "keys": [(5, 0x12345678)]}],
        "scalar": [{"flags": 0, "keys": [(0, 0.0), (10, 1.0)]}],
        "byte": [{"flags": 2, "keys": [(0, 1), (10, 200), (20, 0)]}],
        "float4": [{"flags": 0, "keys": [(0, (1, 2, 3, 4)), (1, (5, 6, 7, 8))]}],
        "timed": [(0, 0, 1), (50000, 1, 2), (0x7FFFFFFF, 0, 0)],
    }


def full():
    return {"version": 2, "textures": ["a.tga", "b.tga"], "names2": ["shader.fx"],
            "sound_names": ["s0.wav", "s1.wav"], "deps": ["dep.mdl"], "anim_strings2": ["x", "y"],
            "opaque": b"\x01\x02\x03", "geo": full_geo(), "anim": full_anim(),
            "boxes": [filler(16, 5), filler(16, 6)],
            "shapes_c": [{"word": 1, "entries": [filler(16, 7)]}]}


def with_geo(**changes):
    d = full()
    d["geo"] = dict(d["geo"], **changes)
    return d


def with_anim(**changes):
    d = full()
    d["anim"] = dict(d["anim"], **changes)
    return d


def minimal():
    """One still bone, one sequence, one material: nothing animated."""
    return {"textures": ["t.tga"],
            "geo": {"materials": [{"b0": 1, "stages": [stage()]}], "blit": 0,
                    "meshes": [{"format": 0x15, "V": 3, "counts": (3, 3, 3), "groups": [1],
                                "bones": [0]}]},
            "anim": {"bones": [{"pivot": (0, 0, 0)}], "sequences": [{"key": 1}],
                     "bounds": [(0, 100.0, 150.0, 0.0)]}}


def seq():
    """Sequences for playing and advancing: loops whole and from an offset, variants of one
    key, a 0.2 s loop, one pose, broken windows (loop start at the end, end before start,
    a negative offset), deformer layers and timed actions."""
    d = minimal()
    big = 2 ** 32
    d["anim"] = {
        "bones": [{"pivot": (0, 0, 0)}, {"pivot": (0, 0, 0), "flags": 1},
                  {"pivot": (0, 0, 0), "flags": 1}],
        "bounds": [(0, 36.0, 72.0, 0.0)],
        "attach": [(0x0932B878, 0.0, 0.0, 0.0, 0, 0), (0x8EBF, 0.0, 0.0, 0.0, 0, 0)],
        "link": 0x0932B878,
        "sequences": [{"key": 0x10, "a": 0, "b": 100000, "d": 0x77},
                      {"key": 0x20, "a": 100000, "b": 300000, "c": 50000},
                      {"key": 0x20, "a": 300000, "b": 400000},
                      {"key": 0x30, "a": 0, "b": 20000},
                      {"key": 0x40, "a": 5000, "b": 5000},
                      {"key": 0x50, "a": 0, "b": 100000, "c": 100000},
                      {"key": 0x60, "a": 100000, "b": 50000},
                      {"key": 0x70, "a": 0, "b": 100000, "c": big - 100}],
        "layers": [{"head": (0x20, 0, 0), "bones": [3, 1]}, {"head": (0x20, 1, 0), "bones": [2]},
                   {"head": (0x30, 0, 0), "bones": [2]}],
        "timed": [(20000, 0, 7), (60000, 1, 0), (150000, 0, 8)],
    }
    return d


def with_stage(**changes):
    d = full()
    g = dict(d["geo"])
    mats = [dict(m) for m in g["materials"]]
    mats[0] = dict(mats[0], stages=[dict(mats[0]["stages"][0], **changes)] + mats[0]["stages"][1:])
    g["materials"] = mats
    d["geo"] = g
    return d


def cloth_with(**changes):
    d = full()
    c = [dict(d["geo"]["cloth"][0], **changes)] + d["geo"]["cloth"][1:]
    return with_geo(cloth=c)


def mesh_with(**changes):
    d = full()
    m = [dict(d["geo"]["meshes"][0], **changes)] + d["geo"]["meshes"][1:]
    return with_geo(meshes=m)


def emitter_with(**changes):
    d = full()
    e = [dict(d["geo"]["emitters"][0], **changes)] + d["geo"]["emitters"][1:]
    return with_geo(emitters=e)


def bone_with(**changes):
    d = full()
    b = [dict(d["anim"]["bones"][0], **changes)] + d["anim"]["bones"][1:]
    return with_anim(bones=b)


def mat_with(k, **changes):
    d = full()
    mats = list(d["geo"]["materials"])
    mats[k] = dict(mats[k], **changes)
    return with_geo(materials=mats)


def pseudo_name(file_id):
    """The archive pseudo name of a file id, as dependency lists store it."""
    return chr((file_id - 1) % 65280 + 256) + chr((file_id - 1) // 65280 + 256)


# Archive ids the dependency fixtures name one another by: the tests put each
# file at its id.
DEP_SELF_ID = 0x2001
DEP_A_ID, DEP_B_ID = 0x2002, 0x2003
CHAIN_ID = 0x3000  # chain_k sits at CHAIN_ID + k and names chain_(k + 1)
CHAIN_LENGTH = 10


def with_deps(*names):
    return dict(full(), deps=list(names))


def dependency_fixtures():
    fx = {
        "dep_self_x": with_deps(pseudo_name(DEP_SELF_ID)),
        "dep_a_x": with_deps(pseudo_name(DEP_B_ID)),
        "dep_b_x": with_deps(pseudo_name(DEP_A_ID)),
        "dep_up_x": with_deps("../dep.mdl"),
        "dep_abs_x": with_deps("/models/dep.mdl"),
        "dep_rel_x": with_deps("sub/dep.mdl"),
        # Small enough to show itself at any distance; flat.
        "imp_small": dict(minimal(), anim=dict(minimal()["anim"], flags=0x04)),
        "imp_flat": with_anim(bounds=[(0, 40.0, 90.0, 89.0)]),
    }
    for k in range(CHAIN_LENGTH - 1):
        fx["chain_%d_x" % k] = with_deps(pseudo_name(CHAIN_ID + k + 1))
    fx["chain_%d_x" % (CHAIN_LENGTH - 1)] = fixtures_base()["no_deps"]
    return fx


# Models whose creation-time link action names another by archive id: one
# naming itself, two naming each other, a parent of a plain child and a chain
# (link_chain_k at LINK_CHAIN_ID + k links link_chain_(k + 1)).
LINK_SELF_ID = 0x3101
LINK_A_ID, LINK_B_ID = 0x3102, 0x3103
LINK_PARENT_ID, LINK_CHILD_ID = 0x3104, 0x3105
LINK_CHAIN_ID = 0x3200
LINK_CHAIN_LENGTH = 10


def linking(*names):
    """A minimal model with one attach point as its default link location;
    with a name, its last timed action (at 0x7FFFFFFF) links that file."""
    d = minimal()
    d["anim_strings2"] = list(names)
    d["anim"] = dict(d["anim"], attach=[(0x0932B878, 0.0, 0.0, 0.0, 0, 0)], link=0x0932B878,
                     timed=[(0x7FFFFFFF, 0, 0)] if names else [])
    return d


def link_fixtures():
    fx = {
        "link_self_x": linking(pseudo_name(LINK_SELF_ID)),
        "link_a_x": linking(pseudo_name(LINK_B_ID)),
        "link_b_x": linking(pseudo_name(LINK_A_ID)),
        "link_parent_x": linking(pseudo_name(LINK_CHILD_ID)),
        "link_child_x": linking(),
    }
    for k in range(LINK_CHAIN_LENGTH - 1):
        fx["link_chain_%d_x" % k] = linking(pseudo_name(LINK_CHAIN_ID + k + 1))
    fx["link_chain_%d_x" % (LINK_CHAIN_LENGTH - 1)] = linking()
    return fx


def light_bytes(kind, rgb, intensity, near, far, vector):
    return bytes([kind]) + bytes(rgb) + struct.pack("<3f3f", intensity, near, far, *vector)


def piece_emitter(bone, material, parts, obstacles=0, key=0, frames=None):
    w = {0: 0, 3: key, 5: 0.0, 6: 0.0, 7: 0.0, 8: 1.0, 9: 0.0, 10: 0.0, 11: -1.0, 12: 1.0,
         13: 2.0, 14: 0}
    e = {"bone": bone, "material": material, "parts": parts, "obstacles": obstacles, "f4": 0.5,
         "w": w}
    if frames:
        e.update(spawn=frames[0], w16=frames[1], w17=frames[2], w18=frames[3], w19=frames[4])
    return e


def piece_part(anchor, shape):
    w = {0: shape, 1: 0.05, 2: 0.0, 3: 1.0, 5: 0.0, 6: 0.0, 7: -10.0, 8: 0.0, 9: 0.0, 10: 0.0,
         11: 1.0, 12: 0.0, 13: 0.5, 14: 1.0, 15: 2.0}
    return {"anchor": anchor, "w": w}


def pieces_geo():
    """Every piece kind, with the words the graphics build hands on in range."""
    g = full_geo()
    quad = [0, 0, 0, 0, 0,  10, 0, 0, 1, 0,  0, 0, 10, 0, 1,  10, 0, 10, 1, 1]
    g.update({
        "light_anims": [dict(g["light_anims"][0], light=1)],
        "lights": [light_bytes(0, (255, 128, 0), 2.0, 10.0, 100.0, (1.0, 2.0, 3.0)),
                   light_bytes(1, (0, 0, 255), 1.0, 0.0, 0.0, (0.0, 0.0, -1.0)),
                   light_bytes(7, (9, 9, 9), 0.5, 0.0, 0.0, (4.0, 5.0, 6.0))],
        "cloth": [{"t": 1, "V": 4, "I": 6, "L": 2, "R": 1, "N": 0, "Y": 3, "flags": 0x02,
                   "slot": 3, "word": 2, "word2": 0x3F800000, "nA": 1, "nB": 1,
                   "arrays": {"A": [1], "B": [0], "C": [0, 0], "vertices": quad,
                              "indices": [0, 1, 2, 2, 1, 3],
                              "entries": [[2, 0, 0.0, 0.0, 5.0, 0.0, 0.0, 1.0, 3.0]],
                              "pairs": [(0, 2), (1, 3), (2, 3)], "rest": [10.0, 10.0, 10.0]}}],
        "lightning": [{"material": 3, "starts": 2, "ends": 1,
                       "w": {0: 0x4, 2: 0.1, 3: 0.2, 4: 5.0, 5: 8, 6: 1.0, 7: 20.0, 8: 2.0,
                             9: 4.0}},
                      {"material": 0, "starts": 1, "ends": 2,
                       "w": {0: 0x3, 2: 0.1, 3: 0.1, 4: 1.0, 5: 4, 6: 0.0, 7: 10.0, 8: 1.0,
                             9: 1.0}}],
        "lightning_starts": [{0: 0, 1: 1, 2: 0.5, 3: 0.0, 4: 1.0, 5: 1},
                             {0: 1, 1: 9, 2: 0.5, 3: 0.0, 4: 1.0, 5: 3},
                             {0: 2, 1: 2, 2: 0.25, 3: 1.0, 4: 1.0, 5: 1}],
        "lightning_ends": [{0: 3, 1: 0, 2: 0.0, 3: 2.0}, {0: 4, 1: 5, 2: 0.0, 3: 1.0},
                           {0: 0, 1: 1, 2: 0.0, 3: 0.0}],
        "meshes": [{"format": 0x17, "V": 4, "counts": (6, 3, 3), "groups": [2, 1],
                    "bones": [0, 2, 1], "material": 1, "kept": 2},
                   {"format": 0x3015, "V": 3, "counts": (3, 3, 3), "groups": [1], "bones": [1],
                    "material": 4}],
        "streaks": [{"material": 2, "bone": 1}, {"material": 0, "bone": -1}],
        "segments": [{"w": {0: 0x1, 1: 0, 2: 0, 3: 1, 11: 0.0, 12: 0.0, 13: 1.0, 14: 0.0,
                            15: 0.0, 16: 1.0, 17: 10.0, 18: 1.0, 19: 0.5, 20: 1}},
                     {"w": {0: 0x9, 1: 1, 2: 3, 3: 4, 11: 1.0, 12: 0.0, 13: 0.0, 14: 1.0,
                            15: 0.0, 16: 0.0, 17: 5.0, 18: 0.5, 19: 0.0, 20: 1}},
                     {"w": {0: 0x2, 1: 1, 2: 2, 3: 2, 11: 0.0, 12: 1.0, 13: 0.0, 14: 0.0,
                            15: 1.0, 16: 0.0, 17: 2.0, 18: 0.5, 19: 0.0, 20: 0x4444}}],
        "emitters": [piece_emitter(2, 0, 2, 1),
                     piece_emitter(-1, 4, 1, 1, key=0x999, frames=(2, 2, 0, 4, 8.0)),
                     piece_emitter(1, 1, 2, 0)],
        "parts": [piece_part(4, 0), piece_part(1, 2), piece_part(1, 7), piece_part(0, 3),
                  piece_part(1, 2)],
    })
    return g


def pieces():
    d = full()
    del d["deps"]
    a = dict(full_anim())
    a["sequences"] = [{"key": 0x100, "a": 0, "b": 100000, "first": 0, "end": 2, "c": 0, "d": 0x11},
                      {"key": 0x200, "a": 100000, "b": 300000, "first": 2, "end": 3, "c": 50000,
                       "d": 0x22}]
    a["sound_events"] = [(0, 0, 0, 5, (1, -2, 3)), (0, 50000, 1, 6, (0, 0, 10)),
                         (0, 100000, 0, 7, (0, 0, 0)), (1, 150000, 1, 8, (4, 4, 4)),
                         (65536, 0, 1, 9, (0, 0, -5))]
    d["anim"] = a
    d["geo"] = pieces_geo()
    return d


def pieces_with(key, index, words_=None, **fields):
    """pieces() with one record of geometry list `key` changed."""
    d = pieces()
    g = dict(d["geo"])
    recs = [dict(r) if isinstance(r, dict) else r for r in g[key]]
    r = recs[index]
    if words_:
        r["w"] = {**r.get("w", {}), **words_}
    r.update(fields)
    g[key] = recs
    d["geo"] = g
    return d


def tex_geo(first_blit=0, first_count=8):
    """pieces_geo() with materials for the material sets: eight stages of op 4,
    two op-3 stages, and a sort-11 material whose stage names no texture;
    no blit slot unless `first_blit` names one."""
    g = pieces_geo()
    eight = [stage(op=2, tex=k % 2, blit=first_blit if k == 0 else 0)
             for k in range(first_count)]
    g.update({
        "materials": [
            {"b0": 0, "b1": 1, "stages": eight},
            {"b0": 0, "b1": 1, "stages": [stage(flags=0x40, op=1, tex=1, blit=0),
                                          stage(flags=0x40, op=1, tex=0, blit=0)]},
            {"b0": 0, "b1": 8, "stages": [stage(flags=0x10 | 0x1 | 0x8, op=2, tex=0x7F, blit=0)]},
        ],
        "slots": [{"flags": 0x3, "tex": 1, "blit": 0}],
    })
    return g


def tex_prog_geo():
    """tex_geo() with programmed records (byte 6 = 1 or 2) of two and three
    textures, the two blended layouts of the translucent variant, and a
    programmed record whose coordinate sets leave a gap."""
    g = tex_geo()
    lit = 0x2 | 0x8  # multiplied by the vertex colour

    def two(kind, sort=1, ops=(0, 6), second=0, coords=(0, 0)):
        return {"b0": 0, "b1": sort, "b6": kind,
                "stages": [stage(flags=lit, op=ops[0], tex=0, blit=0, coord=coords[0]),
                           stage(flags=second, op=ops[1], tex=1, blit=0, coord=coords[1])]}
    g["materials"] = [
        two(1),
        two(2, sort=2),
        {"b0": 0, "b1": 1, "b6": 1,
         "stages": [stage(flags=lit, op=0, tex=0, blit=0), stage(flags=0, op=6, tex=1, blit=0),
                    stage(flags=0, op=7, tex=0, blit=0)]},
        two(0),
        two(0, ops=(0, 3), second=lit),
        two(1, coords=(0, 2)),
    ]
    return g


def pieces_fixtures():
    fx = {
        "tex": dict(pieces(), geo=tex_geo()),
        "tex_blit": dict(pieces(), geo=tex_geo(first_blit=1)),
        "tex_16_x": dict(pieces(), geo=tex_geo(first_count=16)),
        "tex_prog_x": dict(pieces(), geo=tex_prog_geo()),
        # File materials named by the archive pseudo names of ids 0x4001, 0x4002.
        "tex_fx_x": dict(pieces(), geo=tex_geo(), names2=["\u4100\u0100", "\u4101\u0100"]),
        "tex_named_x": dict(pieces(), geo=tex_geo(), names2=["a.amat", "B.amat"]),
        # Texture names of archive ids 0x7A01 (the tests put a picture there) and 0x7A02.
        "mipview_x": dict(pieces(), geo=tex_geo(), textures=[pseudo_name(0x7A01), pseudo_name(0x7A02)]),
        "pieces": pieces(),
        "pieces_no_mesh": dict(pieces(), geo=dict(pieces_geo(), meshes=[],
                                                   action_lists=[[(1, 0)], [(1, 1)]])),
        "pieces_no_seq_x": dict(pieces(), anim=dict(pieces()["anim"], sequences=[], sound_events=[],
                                                    events=[], timed=[])),
        "pieces_life_x": pieces_with("emitters", 0, {12: 0.0}),
        "pieces_interval_x": pieces_with("parts", 3, {1: 0.0}),
        "pieces_points_x": pieces_with("lightning", 1, {5: 0}),
        "pieces_streak_x": pieces_with("segments", 2, {1: 2}),
        "pieces_attach_x": pieces_with("lightning_ends", 2, None),
        "pieces_frames_x": pieces_with("emitters", 1, {18: 0}, w18=0),
        "pieces_cloth_mat_x": pieces_with("cloth", 0, None, word=5),
        "pieces_swarm_x": pieces_with("parts", 1, {1: 0.000001}),
        "pieces_bone_x": pieces_with("meshes", 0, None, bones=[0, 9, 2]),
        "pieces_emitter_bone_x": pieces_with("emitters", 2, None, bone=3),
        "pieces_bolt_life_x": pieces_with("lightning", 0, {3: 1000.0}),
        "pieces_trail_x": pieces_with("segments", 0, {17: 100000.0}),
    }
    fx["pieces_attach_x"]["geo"]["lightning_ends"][2] = {0: 5, 1: 1, 2: 0.0, 3: 0.0}
    pin = pieces_with("cloth", 0, None)
    pin["geo"]["cloth"][0]["arrays"] = dict(pin["geo"]["cloth"][0]["arrays"], C=[0, 1])
    fx["pieces_pin_x"] = pin
    col = pieces_with("cloth", 0, None)
    col["geo"]["cloth"][0]["arrays"] = dict(col["geo"]["cloth"][0]["arrays"],
                                            entries=[[3, 0, 0.0, 0.0, 5.0, 0.0, 0.0, 1.0, 3.0]])
    fx["pieces_collider_x"] = col
    far = pieces_with("cloth", 0, None)
    far["geo"]["cloth"][0]["arrays"] = dict(far["geo"]["cloth"][0]["arrays"],
                                            entries=[[0, 2, 0.0, 0.0, 5.0, 0.0, 0.0, 1.0, 3.0]])
    fx["pieces_collider_slot_x"] = far
    # Cloth ranges of no matrix and of five: the graphics take one to four.
    for name, a, b in (("pieces_cloth_range0_x", [0], [0]), ("pieces_cloth_range5_x", [5], [0] * 5)):
        rng = pieces_with("cloth", 0, None, nA=1, nB=len(b))
        rng["geo"]["cloth"][0]["arrays"] = dict(rng["geo"]["cloth"][0]["arrays"], A=a, B=b)
        fx[name] = rng
    nan = pieces_with("cloth", 0, None)
    verts = list(nan["geo"]["cloth"][0]["arrays"]["vertices"])
    verts[6] = float("nan")
    nan["geo"]["cloth"][0]["arrays"] = dict(nan["geo"]["cloth"][0]["arrays"], vertices=verts)
    fx["pieces_cloth_nan_x"] = nan
    fx["pieces_up_sound_x"] = dict(pieces(), sound_names=["s0.wav", "../s1.wav"])
    stretch = pieces()
    bones = [dict(b) for b in stretch["anim"]["bones"]]
    bones[0]["scale"] = [(0, (1, 1, 1)), (100000, (1, 3, 1))]
    stretch["anim"] = dict(stretch["anim"], bones=bones)
    fx["pieces_stretch"] = stretch
    # Material 0 (flag 0x1) names colour track 1: the curve of emitter 0 and
    # bolt 1.
    curve = pieces()
    mats = [dict(m) for m in curve["geo"]["materials"]]
    mats[0]["key"] = 1
    curve["geo"] = dict(curve["geo"], materials=mats)
    fx["pieces_curve"] = curve
    return fx


def square(z, half, at=(0.0, 0.0)):
    """A horizontal square as a shape drawn from both sides."""
    x, y = at
    p = [(x - half, y - half, z), (x + half, y - half, z), (x - half, y + half, z),
         (x + half, y + half, z)]
    return {"indices": [0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1], "positions": p}


def plane(nx, ny, nz, dist):
    return struct.pack("<4f", nx, ny, nz, dist)


def query_fixtures():
    """Models for the queries: overlapping shapes (the second nearer from above), attach
    points, bound set 2, sound records by key, and their collision streams."""
    keyed = 0x64B0B3FA
    base = minimal()
    base["sound_names"] = ["a.wav", "b.wav", "c.wav"]
    base["geo"] = dict(base["geo"], header_flags=0x4321,
                       shapes=[square(0.0, 100.0), square(-50.0, 50.0)])
    base["anim"] = dict(base["anim"], collision_b=0xB0B0, link=0x0932B878, scale=0.0,
                        bounds=[(0, 40.0, 90.0, 5.0), (1, 30.0, 60.0, 0.0), (2, 7.5, 8.0, 9.0)],
                        attach=[(keyed, 1.0, 2.0, 3.0, 0, 0), (0x11, 4.0, 5.0, 6.0, 0, 0),
                                (keyed, 7.0, 8.0, 9.0, 0, 0)],
                        sound_records=[u32s(0, 1, 5), u32s(2, 2, 7), u32s(1, 3, 7), u32s(9, 4, 7),
                                       u32s(0, 5, 9)])
    base["boxes"] = [bytes((0, 1, 0, 0)) + struct.pack("<3f", 1, 2, 3),
                     bytes((0, 0, 0, 0)) + struct.pack("<3f", 0, 0, 0),
                     bytes((0, 2, 0, 0)) + struct.pack("<3f", 100, 0, 0),
                     bytes((0, 0, 1, 0)) + struct.pack("<3f", 0, 100, 0),
                     bytes((0, 2, 1, 0)) + struct.pack("<3f", 100, 100, 0)]
    base["shapes_c"] = [{"word": 0, "entries": [plane(1, 0, 0, 10), plane(-1, 0, 0, 10)]},
                        {"word": 4, "entries": [plane(0, 0, 1, 5)]}]
    one = dict(base, anim=dict(base["anim"], scale=2.5, attach=[(keyed, 1.0, 2.0, 3.0, 0, 0)]))
    cut = u32s(1, 2, 0, 1) + plane(0, 0, 1, 5) + u32s(1, 2) + plane(1, 0, 0, 1)
    return {
        "query_x": base,
        "query_one_x": one,
        "flat_x": dict(minimal(), anim=dict(minimal()["anim"], bounds=[(0, 0.0, 10.0, 0.0),
                                                                        (1, 0.0, 5.0, 0.0)])),
        "coll_v1_x": dict(base, collision_version=1),
        "coll_type_x": dict(base, shapes_c=base["shapes_c"] + [{"word": 5, "entries": []}]),
        "coll_cut_x": dict(base, collision_chunks={4011: cut}),
        "coll_words_x": dict(base, collision_words=(2, 7, 8)),
        "coll_counts_x": dict(base, collision_chunks={4004: u32s(2, 4) + base["boxes"][0],
                                                      4007: u32s(1, 0)}),
        # Impostor pictures: archive files (stream 0 of version 5) and loose ones (chunk 4003).
        "ui_v5_x": dict(minimal(), version=5, impostors=(UI_BMP, MASK_BMP)),
        "ui_nomask_x": dict(minimal(), version=5, impostors=(UI_BMP, b"")),
        "ui_loose_x": dict(minimal(), version=5, chunks=[(4003, ui_chunk(UI_BMP))]),
        "ui_loose2_x": dict(minimal(), chunks=[(4003, ui_chunk(UI_BMP))]),
        "ui_low_x": dict(minimal(), chunks=[(4003, ui_chunk(UI_BMP, offset=12))]),
        "ui_past_x": dict(minimal(), chunks=[(4003, ui_chunk(UI_BMP, offset=16 + len(UI_BMP) + 1))]),
        "ui_head_x": dict(minimal(), chunks=[(4003, ui_chunk(UI_BMP, head=(2, 0, 1)))]),
        "ui_bad_x": dict(minimal(), chunks=[(4003, ui_chunk(b"not a picture"))]),
        "ui_v3_x": dict(minimal(), version=3, chunks=[(4003, ui_chunk(UI_BMP))]),
    }


def fixtures():
    """name -> description; names ending in "_x" have no dump to compare."""
    fx = fixtures_base()
    fx.update(query_fixtures())
    fx.update(dependency_fixtures())
    fx.update(link_fixtures())
    fx.update(coded_fixtures())
    # Every piece kind in range for the graphics build, and the build's refusals.
    fx.update(pieces_fixtures())
    fx.update(cluster_fixtures())
    return fx


def cluster(texture="grass.dds", b0=1, flags=0x20, op=4, meshes=1, header_flags=0, **geo):
    """A ground-cover model: one mesh, one material of one stage."""
    d = minimal()
    mesh = dict(d["geo"]["meshes"][0])
    g = dict(d["geo"], materials=[{"b0": b0, "stages": [stage(flags=flags, op=op)]}], meshes=[mesh] * meshes,
             header_flags=header_flags)
    g.update(geo)
    return dict(d, textures=[texture], geo=g)


def cluster_fixtures():
    """Cluster models: the shape, a missing culling flag, a file material
    alone, flags and stages outside the shape, two meshes."""
    return {
        "cluster": cluster(),
        "cluster_flagged": cluster(header_flags=0x1000),
        "cluster_culled": cluster(b0=0),
        "cluster_file_material": cluster(
            b0=0x6, flags=0x1, op=1, materials=[],
            file_materials=[{"b0": 0x6, "b1": 2, "key": 0x77, "named": 0}],
            slots=[{"flags": 0x3, "tex": 0}]),
        "cluster_other": cluster(texture="other.dds"),
        "cluster_state_x": cluster(b0=0x3),
        "cluster_stage_flags_x": cluster(flags=0x60),
        "cluster_stage_op_x": cluster(op=1),
        "cluster_two_meshes_x": cluster(meshes=2),
    }


# ---------------------------------------------------------------------------
# Packed files with every coded section, and the merge of skeletons: their
# stream 0 is what the bloat reads, their stream 2 what it must write.

MERGE_ID = 0x5000  # the model; its parts at MERGE_ID + 1..3
DEEP_ID = 0x5100   # deep_k sits at DEEP_ID + k and merges deep_(k + 1)
DEEP_LENGTH = 11


def coded_anim():
    a = full_anim()
    a.pop("sound_events")
    a.update(coded=True, bones=[
        {"pivot": (0.0, 0.0, 0.0), "flags": 0x101, "pos": [(0, (0, 0, 0)), (50000, (1, 2, 3))],
         "rot_angles": [(0, (32767, 32767, 32767)), (25000, (32767, 32767, 49151)),
                        (100000, (0, 32767, 65535)), (100001, (100, 65000, 3)),
                        (9000000, (40000, 20000, 1))]},
        {"pivot": (0.0, 0.0, -10.0), "flags": 0x201, "scale": [(0, (1, 1, 1)), (100000, (2, 2, 2))]},
        {"pivot": (1.0, 0.0, -20.0), "flags": 0x80000202,
         "rot_angles": [(7, (0, 0, 0)), (8, (65535, 65535, 65535))]}],
        sequences=[{"key": 0x100, "a": 0, "b": 100000, "first": 0, "end": 2, "d": 0x11},
                   {"key": 0x200, "a": 100000, "b": 300000, "first": 2, "end": 3, "c": 50000, "d": 0x22},
                   {"key": 0x200, "a": 0, "b": 5, "first": 3, "end": 3},
                   {"key": 0x300, "a": 0, "b": 1, "first": 3, "end": 3}],
        psound=[{"time": 500, "key": 0x200, "sub": 1, "name": 1, "param": 5, "pos": (1, -2, 3)},
                {"time": 100, "key": 0x200, "sub": 0, "name": 0, "param": 6, "pos": (0, 0, 0)},
                {"time": 7, "key": 0xD3BDF2C9, "sub": 0, "name": 1, "param": 7, "pos": (4, 5, 6)},
                {"time": -3, "key": 0x200, "sub": 0, "name": 1, "param": 8, "pos": (0, 0, 1)},
                {"time": 1, "key": 0x999, "sub": 0, "name": 0, "param": 0, "pos": (0, 0, 0)},
                {"time": 0, "key": 0x100, "sub": 1, "name": 0, "param": 0, "pos": (0, 0, 0)}])
    return a


def coded_geo():
    g = full_geo()
    tri, grid = mdl_pack.mesh_fixtures()["pm_tri"][0], mdl_pack.grid(6, sets=2, groups=[(20, 1), (16, 2)])
    cloth = mdl_pack.cloth_fixtures()
    g.update(coded=True, lod1=0.0, lod2=0.0, meshes=[{"packed": tri}, {"packed": grid}],
             cloth=[{"packed": cloth["pc_bend"]}, {"packed": cloth["pc_weights"]}])
    return g


def merge_anim(keys, bones=3, sig=0xABCD0001, events=(), deps=()):
    """A small skeleton: `keys` are (key, first event, end event)."""
    a = {"coded": True, "model_sig": sig, "vis_sig": 0x55AA,
         "bones": [{"pivot": (0.0, 0.0, float(k)), "rot_angles": [(0, (k, 2 * k, 3 * k))]}
                   for k in range(bones)],
         "events": list(events),
         "sequences": [{"key": k, "a": 0, "b": 1000 + k, "first": f, "end": e, "d": k} for k, f, e in keys]}
    return {"anim": a, "geo": None, "deps": list(deps)}


def coded_fixtures():
    fx = {"coded_x": dict(full(), geo=coded_geo(), anim=coded_anim(), deps=[])}
    fx["coded5_x"] = dict(fx["coded_x"], version=5, impostors=(b"IMG1IMG1IMG1", b"IMG2"))
    # The model keeps its keys; part A adds 0x150 and 0x400 (and names the
    # model again); part B has another bone count; part C's 0x150 loses to A's.
    fx["merge_x"] = merge_anim([(0x100, 0, 1), (0x200, 1, 2), (0x300, 2, 2)], events=[(10, 1), (20, 2)],
                               deps=[pseudo_name(MERGE_ID + k) for k in (1, 2, 3)])
    fx["merge_a_x"] = merge_anim([(0x100, 0, 0), (0x150, 0, 2), (0x400, 2, 3)],
                                 events=[(30, 3), (40, 4), (50, 5)], deps=[pseudo_name(MERGE_ID)])
    fx["merge_b_x"] = merge_anim([(0x600, 0, 0)], bones=2)
    fx["merge_c_x"] = merge_anim([(0x150, 0, 1), (0x500, 1, 2), (0x500, 0, 1)], events=[(60, 6), (70, 7)])
    for k in range(DEEP_LENGTH):
        nxt = [pseudo_name(DEEP_ID + k + 1)] if k + 1 < DEEP_LENGTH else []
        fx["deep_%d_x" % k] = merge_anim([(0x1000 + k, 0, 0)], deps=nxt)
    return fx


def fixtures_base():
    fx = {
        "full": full(),
        "minimal": minimal(),
        "seq": seq(),
        "v5": dict(full(), version=5, impostors=(b"IMG1" * 3, b"IMG2")),
        "empty": {"geo": None, "anim": None, "textures": ["kept.tga"]},
        "bounds_set1": dict(minimal(), anim=dict(minimal()["anim"],
                                                 bounds=[(1, 100.0, 150.0, 2.0), (1, 9.0, 9.0, 9.0)])),
        "impostor_far": dict(minimal(), anim=dict(minimal()["anim"], bounds=[(0, 2000.0, 1500.0, 0.0)])),
        "impostor_mid": dict(minimal(), anim=dict(minimal()["anim"], bounds=[(0, 10.0, 500.0, 0.0)])),
        "impostor_set": dict(minimal(), anim=dict(minimal()["anim"], impostor=1234.5)),
        "no_bounds": dict(minimal(), anim=dict(minimal()["anim"], bounds=[])),
        "no_blit": with_geo(blit=0),
        # Nothing the packed writer leaves to the conversion's codes.
        "plain": dict(full(), geo=dict(full_geo(), meshes=[], cloth=[],
                                       action_lists=[[(0, 1), (1, 1)], [(2, 0)]])),
        "pair_anchor": with_geo(parts=[{"anchor": 4}, {"anchor": 1}, {"anchor": 1}, {"anchor": 0},
                                       {"anchor": 5}]),
        "pair_attach": with_geo(action_lists=[[(3, 5)], [(0, 1)]]),
        "no_deps": dict(full(), deps=[], anim=dict(full_anim(), sequences=[
            dict(s, part=0) for s in full_anim()["sequences"]])),
    }
    fx.update({
        # Geometry failures.
        "geo_extra_byte_x": with_geo(tail=b"\0"),
        "geo_version_x": with_geo(version=37),
        "geo_stage_sum_x": mat_with(2, b7=1),
        "geo_byte6_x": mat_with(1, b6=8),
        "geo_coord_x": with_stage(coord=-4),
        "geo_coord_word_x": with_stage(flags=0x1 | 0x8, coord=-1, word=5),
        "geo_texture_x": with_stage(tex=2),
        "geo_texture_ok": with_stage(tex=0x7F, flags=0x10),
        "geo_blit8_x": with_geo(blit=8),
        "geo_named_sum_x": with_geo(file_materials=[dict(full_geo()["file_materials"][0], named=1),
                                                    full_geo()["file_materials"][1]]),
        "geo_fm255_x": with_geo(patch={25: b"\xff"}),
        "geo_named_limit_x": with_geo(patch={26: struct.pack("<H", 256)}),
        "geo_stages16_x": mat_with(2, stages=[stage()] * 16),
        "geo_cloth_zero_x": with_geo(cloth_count=0),
        "geo_cloth_short_x": cloth_with(patch={30: u32s(0x1000000)}),
        "geo_cloth_slot_x": cloth_with(slot=0),
        "geo_cloth_weights_x": cloth_with(N=2),
        "geo_cloth_locked_x": cloth_with(L=6, flags=0x02),
        "geo_cloth_index_x": cloth_with(index=5),
        "geo_lightning_zero_x": with_geo(lightning=[{"material": 0, "starts": 0, "ends": 1}]),
        "geo_lightning_33_x": with_geo(lightning=[{"material": 0, "starts": 33, "ends": 1}]),
        "geo_lightning_mat_x": with_geo(lightning=[{"material": 5, "starts": 1, "ends": 1}]),
        "geo_mesh255_x": with_geo(header={"meshCount": 255}),
        "geo_mesh_zero_x": mesh_with(groups=[]),
        "geo_mesh_index_x": mesh_with(index=4),
        "geo_mesh_blend_x": mesh_with(blend=2),
        "geo_mesh_group0_x": mesh_with(groups=[0, 1]),
        "geo_mesh_groups_x": mesh_with(groups=[2, 2]),
        "geo_mesh_group5_x": mesh_with(groups=[5, 1], bones=[0, 5, 2, 1, 3, 4]),
        "geo_mesh_bone_x": mesh_with(bones=[0, 4096, 2]),
        "geo_mesh_format_x": mesh_with(format=0x14, groups=[1], bones=[0]),
        "geo_mesh_unskinned_x": mesh_with(format=0x15),
        "geo_mesh_material_x": mesh_with(material=5),
        "geo_shape_zero_x": with_geo(shapes=[{"indices": [], "positions": [(0, 0, 0)]}]),
        "geo_shape_index_x": with_geo(shapes=[{"indices": [0, 1, 3], "positions": [(0, 0, 0)] * 3}]),
        "geo_trilist_zero_x": with_geo(tri_lists=[{"indices": [0], "positions": []}]),
        "geo_streak_noseg_x": with_geo(header={"segmentCount": 0}, segments=[]),
        "geo_streak_mat_x": with_geo(streaks=[{"material": 5, "bone": 0}]),
        "geo_action_short_x": with_geo(header={"actionListCount": 3}),
        "geo_action_kind_x": with_geo(action_lists=[[(6, 0)]]),
        "geo_action_part_x": with_geo(action_lists=[[(0, 14)]]),
        "geo_action_light_x": with_geo(action_lists=[[(1, 2)]]),
        "geo_action_emitter_x": with_geo(action_lists=[[(2, 3)]]),
        "geo_action_cloth_x": with_geo(action_lists=[[(4, 9)]]),
        "geo_emitter_size_x": with_geo(header={"emitterBytes": 88 * 3 + 80 * 5 + 12 - 4}),
        "geo_emitter_owned_x": emitter_with(parts=3),
        "geo_emitter_obstacles_x": emitter_with(obstacles=3),
        "geo_emitter_material_x": emitter_with(material=5),
        "geo_emitter_f4_x": emitter_with(f4=-1.0),
        "geo_emitter_nan_x": emitter_with(f4=float("nan")),
        "geo_emitter_spawn_x": emitter_with(w17=1),
        "geo_emitter_spawn19_x": emitter_with(w19=0.5),
        "geo_emitter_bone_x": emitter_with(bone=0xFFFFF800),
        "geo_streak_bone_x": with_geo(streaks=[{"material": 2, "bone": 0x80000002}, {"material": 0, "bone": -1}]),
        "geo_light_anim_light_x": with_geo(light_anims=[dict(full_geo()["light_anims"][0], light=3)]),
        "geo_light_anim_one_x": with_geo(light_anims=[{"light": 1, "intensity": [(0.5, 1.0)]}]),
        "geo_light_anim_equal_x": with_geo(light_anims=[{"light": 1, "intensity": [
            (0.000011, 1.0), (0.000019, 2.0)]}]),
        "geo_light_anim_nan_x": with_geo(light_anims=[{"light": 1, "near": [
            (float("nan"), 1.0), (1.0, 2.0)]}]),
        "geo_light_anim_big_x": with_geo(light_anims=[{"light": 1, "near": [(0.0, 1.0), (3e5, 2.0)]}]),
        "geo_lights_short_x": dict(minimal(), geo=dict(minimal()["geo"], header={"lightCount": 200})),
        "geo_trilist": with_geo(tri_lists=[{"word": 5, "indices": [0, 1, 2, 0],
                                            "positions": [(0, 0, 0), (1, 0, 0), (0, 1, 0)]},
                                           {"word": 6, "indices": [0], "positions": [(9, 9, 9)]}]),
        # Animation failures.
        "anim_extra_bytes": with_anim(tail=b"\0\0\0\0\0"),
        "anim_version_x": with_anim(version=39),
        "anim_no_bones_x": with_anim(bones=[], attach=[]),
        "anim_bones_short_x": with_anim(header={"boneCount": 0x1000000}),
        "anim_bounds_x": dict(minimal(), anim=dict(minimal()["anim"], patch={20: u32s(0x10000000)})),
        "anim_attach_x": with_anim(header={"attachCount": 0x10000000}),
        "anim_vis_x": with_anim(header={"visTrackCount": 0x7FFFFFFF}),
        "anim_events_x": with_anim(header={"eventCount": 0xFFFF}),
        "anim_no_seq_x": with_anim(sequences=[]),
        "anim_seq_part_x": with_anim(sequences=[{"key": 1, "part": 2}]),
        "anim_seq_events_x": with_anim(sequences=[{"key": 1, "first": 2, "end": 4}]),
        "anim_seq_order_x": with_anim(sequences=[{"key": 1, "first": 2, "end": 1}]),
        "anim_layers_x": with_anim(header={"layerCount": 0xFFFF}),
        "anim_layer_bone_x": with_anim(layers=[{"bones": [0]}]),
        "anim_layer_bone4_x": with_anim(layers=[{"bones": [4]}]),
        "anim_sounds_x": with_anim(header={"soundRecordCount": 1000}),
        "anim_sound_name_x": with_anim(sound_events=[(0, 0, 2, 0, (0, 0, 0))]),
        "anim_texanim_x": with_anim(header={"textureAnimCount": 0x10000000}),
        "anim_color_x": with_anim(header={"colorTrackCount": 0xFFFF}),
        "anim_unnamed_x": with_anim(header={"unnamedTrackCount": 0xFF}),
        "anim_scalar_x": with_anim(header={"scalarTrackCount": 0xFF}),
        "anim_byte_x": with_anim(header={"byteTrackCount": 0xFF}),
        "anim_float4_x": with_anim(header={"float4TrackCount": 0xFF}),
        "anim_timed_x": with_anim(header={"timedActionCount": 0xFFFF}),
        "anim_bone_one_key_x": bone_with(pos=[(0, (0, 0, 0))]),
        "anim_bone_equal_x": bone_with(rot=[(0, (0, 0, 0, 1)), (0, (0, 0, 0, 1))]),
        "anim_bone_attach_x": bone_with(flags=0x1F01),
        "anim_bone_steps0_x": bone_with(flags=0x100),
        "anim_bone_steps_up_x": bone_with(flags=0x102),
        "anim_vis_one_x": with_anim(vis_tracks=[{"times": [5]}]),
        "anim_vis_33_x": with_anim(vis_tracks=[{"times": []}] * 33),
        "anim_texanim_one_x": with_anim(texture_anims=[{"trans": [(1, (0, 0, 0))]}]),
        "anim_color_equal_x": with_anim(color_tracks=[{"keys": [(5, (0, 0, 0, 0)), (5, (1, 1, 1, 1))]}]),
        "anim_scalar_one_x": with_anim(scalar=[{"keys": [(5, 1.0)]}]),
        "anim_byte_down_x": with_anim(byte=[{"keys": [(5, 1), (4, 2)]}]),
        "anim_float4_one_x": with_anim(float4=[{"keys": [(0, (0, 0, 0, 0))]}]),
        "anim_unnamed_one": with_anim(unnamed=[{"keys": [(5, 1)]}]),

    })
    # Headers cut short.
    fx["geo_short_x"] = dict(minimal(), geo=None, chunks=[(4000, geo_bloated(minimal()["geo"])[:83])])
    fx["anim_short_x"] = dict(minimal(), anim=None, chunks=[(4001, anim_bloated(minimal()["anim"])[:87])])
    return fx


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, d in fixtures().items():
        base = os.path.join(out, name)
        with open(base + ".s2", "wb") as f:
            f.write(stream2(d))
        with open(base + ".s0", "wb") as f:
            f.write(stream0(d))
        with open(base + ".s11", "wb") as f:
            f.write(stream11(d))
        if not name.endswith("_x"):
            with open(base + ".dump", "w") as f:
                f.write(expect(d))
    mdl_pack.write_fixtures(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
