#!/usr/bin/env python3
"""Families of model parts on one skeleton, for the combiner: a skeleton file
and part files whose skinned meshes meet at seam vertices (kept-vertex
records {u16 vertex, u16 0, u32 key 1, u32 key 2}), plus the broken parts a
combine must leave out. Written from the model file format alone.

Usage:
  mdl_combine_build.py OUTDIR           writes NAME.s2 for every fixture
  mdl_combine_build.py --check DUMP OUTDIR
      checks a combine's dump (written by the model tests) against the
      family it was made from, with numpy; exit 0 when it holds.
"""
import os
import random
import struct
import sys

import mdl_build as mb

SIG, VIS = 0x5EC0DE01, 0x0000715A
FMT = 0x17  # position, blend index, normal, texture set 0
STRIDE = 36

# Parent of each bone, in depth-first order: pelvis, spine, neck, head, the
# right shoulder, arm and hand, the left ones, two legs.
PARENTS = [-1, 0, 1, 2, 1, 4, 5, 1, 7, 8, 0, 0]
RIGHT_ARM = [4, 5, 6]


def steps_of(parents):
    """Step counts of the pose walk: the previous bone is saved, then the
    walk goes back to the parent's level."""
    levels, last, out = [-1], -1, []
    for j, p in enumerate(parents):
        levels.append(last)
        at = max(i for i, v in enumerate(levels) if v == p)
        out.append(len(levels) - at)
        del levels[at + 1:]
        last = j
    return out


def skeleton(attach=(), vis_tracks=0, layers=(), texture_anims=()):
    bones = [{"pivot": (float(j), 0.0, 0.0), "flags": s | (n << 8)}
             for j, (s, n) in enumerate(zip(steps_of(PARENTS), attach_counts(attach)))]
    anim = {"flags": 0x1, "model_sig": SIG, "vis_sig": VIS, "bones": bones, "sequences": [{"key": 1}],
            "bounds": [(0, 100.0, 150.0, 0.0)], "attach": list(attach),
            "vis_tracks": [{"times": []}] * vis_tracks, "layers": list(layers),
            "texture_anims": list(texture_anims)}
    return {"anim": anim}


def attach_counts(attach):
    counts = [0] * len(PARENTS)
    for a in attach:
        counts[a[4]] += 1
    return counts


def vertex(pos, normal, uv, group, blend=True, sets=1):
    extra = struct.pack("<2f", *uv) * (sets - 1)
    if not blend:
        return struct.pack("<3f3f2f", *pos, *normal, *uv) + extra
    return struct.pack("<3fI3f2f", *pos, group, *normal, *uv) + extra


def mesh(verts, tris, groups, seams=(), material=0, fmt=FMT, lods=None):
    """verts: (pos, normal, uv, group); groups: bone lists; seams: (vertex,
    key1, key2); lods: index lists of levels 1 and 2 (default: level 0)."""
    idx = [i for t in tris for i in t]
    l1, l2 = lods if lods else (idx, idx)
    head = struct.pack("<HHIIIIIIII", material, 0, len(idx), len(l1), len(l2), len(verts), fmt,
                       len(groups), sum(len(g) for g in groups), len(seams))
    body = b"".join(struct.pack("<H", i) for i in idx)
    if len(l1) != len(idx):
        body += b"".join(struct.pack("<H", i) for i in l1)
    if len(l2) != len(l1):
        body += b"".join(struct.pack("<H", i) for i in l2)
    sets = bin((fmt >> 4) & 0xFF).count("1")
    body += b"".join(vertex(*v, blend=bool(fmt & 0x2), sets=sets) for v in verts)
    body += b"".join(mb.u32s(len(g)) for g in groups)
    body += b"".join(mb.u32s(b) for g in groups for b in g)
    body += b"".join(struct.pack("<HHII", v, 0, k1, k2) for v, k1, k2 in seams)
    return {"raw": head + body}


def part(meshes, textures=("skin.tga",), materials=None, sig=SIG, vis=VIS, header_flags=0,
         action_lists=(), names2=(), **geo):
    g = {"model_sig": sig, "vis_sig": vis, "header_flags": header_flags, "skinned": True,
         "materials": materials or [{"b0": 1, "stages": [mb.stage(tex=0)]}],
         "meshes": meshes, "action_lists": list(action_lists)}
    g.update(geo)
    d = {"textures": list(textures), "geo": g}
    if names2:
        d["names2"] = list(names2)
    return d


def shader_part(meshes, shader="skin.fx", textures=("skin.tga",), **kw):
    """A part whose material 1 is a shader material (file material 0) with
    one texture slot, one named constant and one parameter."""
    return part(meshes, textures=textures, names2=[shader] if shader else [],
                file_materials=[{"b0": 0x2, "key": 0x55, "named": 1}],
                slots=[{"flags": 0x3, "tex": 0}],
                named=[{"a": 1, "b": 2, "name": "mdlCombineConst"}],
                params=[{"id": 0x4, "value": 9}], **kw)


def cloth(material, groups, entry_bone):
    """A directly simulated quad of cloth hanging from two locked vertices:
    bone groups as counts (array A) over bones (array B), one collider entry
    on `entry_bone`."""
    quad_ = [0, 0, 0, 0, 0, 10, 0, 0, 1, 0, 0, 0, 10, 0, 1, 10, 0, 10, 1, 1]
    bones = [b for g in groups for b in g]
    return {"t": 1, "V": 4, "I": 6, "L": 2, "R": 1, "N": 0, "Y": 3, "flags": 0x02, "slot": 3,
            "word": material, "word2": 0x3F800000, "nA": len(groups), "nB": len(bones),
            "arrays": {"A": [len(g) for g in groups], "B": bones, "C": [0, 0], "vertices": quad_,
                       "indices": [0, 1, 2, 2, 1, 3],
                       "entries": [[2, entry_bone, 0.0, 0.0, 5.0, 0.0, 0.0, 1.0, 3.0]],
                       "pairs": [(0, 2), (1, 3), (2, 3)], "rest": [10.0, 10.0, 10.0]}}


def quad(x0, group_bones, seam_left=None, seam_right=None, uv_shift=0.0, material=0):
    """Two triangles from x0 to x0 + 1; the left and right edges may be seams
    (keys), each vertex of them a seam vertex."""
    verts = [((x0, 0.0, 0.0), (0.0, 0.0, 1.0), (x0 + uv_shift, 0.0), 0),
             ((x0 + 1, 0.0, 0.0), (0.0, 0.0, 1.0), (x0 + 1, 0.0), 0),
             ((x0 + 1, 1.0, 0.0), (0.0, 0.0, 1.0), (x0 + 1, 1.0), 0),
             ((x0, 1.0, 0.0), (0.0, 0.0, 1.0), (x0 + uv_shift, 1.0), 0)]
    seams = []
    if seam_left is not None:
        seams += [(0, seam_left, 0), (3, seam_left, 1)]
    if seam_right is not None:
        seams += [(1, seam_right, 0), (2, seam_right, 1)]
    return mesh(verts, [(0, 1, 2), (0, 2, 3)], [group_bones], sorted(seams), material)


# ---------------------------------------------------------------------------
# Families of 2 to 6 parts: strips of cells side by side along x, each part a
# run of cells; neighbouring parts share the vertices of their common edge
# (seam keys) with the same positions, normals and texture coordinates.

def family(n, seed, shader=False):
    """With `shader` the same geometry drawn with one shader material."""
    rng = random.Random(seed)
    parts, x = [], 0
    for p in range(n):
        cells = rng.randint(1, 4)
        verts, tris, groups, seams = [], [], [], []
        for c in range(cells + 1):
            gx = x + c
            bones = sorted(rng.sample(range(len(PARENTS)), rng.randint(1, 2)))
            if bones not in groups:
                groups.append(bones)
            gi = groups.index(bones)
            for row in range(2):
                k = len(verts)
                verts.append(((float(gx), float(row), rng.uniform(-1, 1)),
                              (0.0, 0.0, 1.0), (gx * 0.5, float(row)), gi))
                edge = (c == 0 and p > 0) or (c == cells and p < n - 1)
                if edge:
                    seams.append((k, 1000 + gx, row))
        for c in range(cells):
            a, b = 2 * c, 2 * c + 2
            tris += [(a, b, b + 1), (a, b + 1, a + 1)]
        # Vertices in group order, as a mesh keeps them.
        order = sorted(range(len(verts)), key=lambda i: verts[i][3])
        remap = {o: i for i, o in enumerate(order)}
        verts = [verts[o] for o in order]
        tris = [tuple(remap[i] for i in t) for t in tris]
        seams = sorted((remap[v], k1, k2) for v, k1, k2 in seams)
        # Seam vertices hold the same position on both sides.
        verts = [((v[0][0], v[0][1], 0.0) if any(s[0] == i for s in seams) else v[0],) + v[1:]
                 for i, v in enumerate(verts)]
        textures = ("skin.tga",) if p % 2 == 0 else ("Skin.TGA", "cloth.tga")
        if shader:
            parts.append(shader_part([mesh(verts, tris, groups, seams, material=1)],
                                     textures=textures))
        else:
            parts.append(part([mesh(verts, tris, groups, seams)], textures=textures))
        x += cells
    return parts


def fixtures():
    fx = {"skel": skeleton(attach=[(0xBEEF, 0.0, 0.0, 1.0, 3, 0), (0xA77A, 1.0, 2.0, 3.0, 6, 1)],
                           vis_tracks=2, layers=[{"head": (0x20, 0, 0), "bones": [6, 3, 12]}],
                           texture_anims=[{"head": (0, 0, 0, 0, 0x77)}, {"head": (0, 0, 0, 0, 0x78)}])}
    # Two parts of one material and visibility track; seams 0.004 and 0.003 apart.
    fx["share_a"] = part([quad(0, [1], seam_right=1)], materials=[
        {"b0": 1, "stages": [mb.stage(tex=0, word=0x77)]}])
    fx["share_b"] = part([quad(1, [1], seam_left=1)], materials=[
        {"b0": 1, "stages": [mb.stage(tex=0, word=0x77)]}])
    fx["shift4"] = part([quad(1, [1], seam_left=1, uv_shift=0.004)], materials=[
        {"b0": 1, "stages": [mb.stage(tex=0, word=0x77)]}])
    fx["shift3"] = part([quad(1, [1], seam_left=1, uv_shift=0.003)], materials=[
        {"b0": 1, "stages": [mb.stage(tex=0, word=0x77)]}])
    # Cloth in visibility list 1 on the right hand and arm, beside a quad of
    # its own material.
    fx["cloth"] = part([quad(0, [1])], action_lists=[[(4, 0)]], cloth=[cloth(0, [[6], [5, 6]], 6)])
    # Shader materials: equal ones of two parts share a section; the second
    # part's seam meets share_a's across the two kinds of section.
    fx["shader_a"] = shader_part([quad(0, [1], seam_right=1, material=1)])
    fx["shader_b"] = shader_part([quad(1, [1], seam_left=1, material=1)], textures=("SKIN.tga",))
    # A seam between bones {1, 2} and {2, 3, 4, 5}.
    fx["bones12"] = part([quad(0, [1, 2], seam_right=2)])
    fx["bones2345"] = part([quad(1, [2, 3, 4, 5], seam_right=None, seam_left=2)])
    fx["right_arm"] = part([quad(0, [5]), quad(2, [6])])
    fx["other_skeleton"] = part([quad(0, [1])], sig=SIG + 1, header_flags=0x40)
    fx["flags_a"] = part([quad(0, [1])], header_flags=0x100)
    fx["other_material"] = part([quad(3, [2], material=0)], materials=[
        {"b0": 2, "stages": [mb.stage(tex=0)]}], action_lists=[[(0, 0)]])
    # Emitters: one in visibility list 1 whose parts hang from both attach
    # points, one on no bone.
    fx["emit"] = part([quad(0, [1])], action_lists=[[(2, 0)]],
                      emitters=[mb.piece_emitter(5, 0, 2, obstacles=1), mb.piece_emitter(-1, 0, 1)],
                      parts=[mb.piece_part(1, 0), mb.piece_part(0, 0), mb.piece_part(1, 0)],
                      obstacles=[2])
    # More bone groups than a vertex may number (257), all named by the mesh.
    import itertools
    sets = [list(c) for k in (1, 2, 3) for c in itertools.combinations(range(len(PARENTS)), k)]
    fx["many_groups"] = part([mesh([((0, 0, 0), (0, 0, 1), (0, 0), 0), ((1, 0, 0), (0, 0, 1), (1, 0), 0),
                                    ((0, 1, 0), (0, 0, 1), (0, 1), 256)], [(0, 1, 2)], sets[:257])])
    # Parts a combine leaves out.
    fx["bad_visobject"] = part([quad(0, [1])], action_lists=[[(1, 0)]], lights=[bytes(28)])
    fx["bad_kind"] = part([quad(0, [1])], action_lists=[[(5, 0)]])
    fx["bad_lights"] = part([quad(0, [1])], lights=[bytes(28)])
    fx["bad_streaks"] = part([quad(0, [1])], streaks=[{"material": 0, "bone": 0}],
                             segments=[{"w": {}}])
    # No blend index: the vertices are 8 bytes shorter.
    fx["bad_format"] = part([mesh([((0, 0, 0), (0, 0, 1), (0, 0), 0)] * 3, [(0, 1, 2)], [[1]],
                                  fmt=0x15)])
    fx["bad_twosets"] = part([mesh([((0, 0, 0), (0, 0, 1), (0, 0), 0)] * 3, [(0, 1, 2)], [[1]],
                                   fmt=0x37)], materials=[
        {"b0": 1, "stages": [mb.stage(tex=0, word=0x77)]}])
    fx["bad_counts"] = part([mesh([((0, 0, 0), (0, 0, 1), (0, 0), 0)] * 3, [(0, 1, 2)],
                                  [[1, 2]], ())])
    raw = bytearray(fx["bad_counts"]["geo"]["meshes"][0]["raw"])
    struct.pack_into("<I", raw, 36 + 6 + 3 * STRIDE, 1)  # group of 1 bone, 2 bone indices
    fx["bad_counts"]["geo"]["meshes"][0]["raw"] = bytes(raw)
    fx["bad_bone"] = part([quad(0, [len(PARENTS)])])
    fx["bad_cloth"] = part([quad(0, [1])], cloth=[cloth(0, [[5, 6]], 6)])
    fx["bad_cloth"]["geo"]["cloth"][0]["arrays"]["A"] = [1]  # one bone counted of two
    fx["bad_cloth_range"] = part([quad(0, [1])], cloth=[cloth(0, [[1, 2, 3, 4, 5]], 6)])  # five in a range
    fx["bad_shader"] = shader_part([quad(0, [1], material=1)], shader=None)
    fx["bad_seams"] = part([mesh([((0, 0, 0), (0, 0, 1), (0, 0), 0)] * 3, [(0, 1, 2)], [[1]],
                                 [(2, 5, 0), (1, 5, 1)])])
    # Parts of a player character: one quad each, apart along x, and a
    # header-flags word of their own.
    for k in range(12):
        fx["player_part_%d" % k] = part([quad(2 * k, [1])], header_flags=0x100 + k)
    for n in range(2, 7):
        for k, p in enumerate(family(n, 100 + n)):
            fx["family%d_%d" % (n, k)] = p
    for n in (3, 5):
        for k, p in enumerate(family(n, 100 + n, shader=True)):
            fx["sfamily%d_%d" % (n, k)] = p
    return fx


def write(out):
    os.makedirs(out, exist_ok=True)
    for name, d in fixtures().items():
        with open(os.path.join(out, name + ".s2"), "wb") as f:
            f.write(mb.stream2(d))


# ---------------------------------------------------------------------------
# The check of a combine's dump.

def read_dump(path):
    """Lines: "kept b0 b1 ..." (old index per new bone), "slots s0 s1 ..."
    (new bone per slot), then per mesh "mesh", "group b..." (slots),
    "v x y z g nx ny nz u v", "i0 ...", "i1 ...", "i2 ..."."""
    meshes, kept, slots = [], [], []
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "kept":
            kept = [int(x) for x in w[1:]]
        elif w[0] == "slots":
            slots = [int(x) for x in w[1:]]
        elif w[0] == "mesh":
            meshes.append({"groups": [], "verts": [], "lists": []})
        elif w[0] == "group":
            meshes[-1]["groups"].append([int(x) for x in w[1:]])
        elif w[0] == "v":
            meshes[-1]["verts"].append([float(x) for x in w[1:]])
        elif w[0] in ("i0", "i1", "i2"):
            meshes[-1]["lists"].append([int(x) for x in w[1:]])
    return kept, slots, meshes


def parse_part(d):
    raw = d["geo"]["meshes"][0]["raw"]
    h = struct.unpack_from("<HHIIIIIIII", raw)
    n_idx, n_v, n_g, n_b, n_k = h[2], h[5], h[7], h[8], h[9]
    at = 36
    idx = list(struct.unpack_from("<%dH" % n_idx, raw, at))
    at += 2 * n_idx
    verts = [struct.unpack_from("<3fI3f2f", raw, at + STRIDE * v) for v in range(n_v)]
    at += STRIDE * n_v
    counts = struct.unpack_from("<%dI" % n_g, raw, at)
    at += 4 * n_g
    bones = struct.unpack_from("<%dI" % n_b, raw, at)
    at += 4 * n_b
    groups, k = [], 0
    for c in counts:
        groups.append(sorted(set(bones[k:k + c])))
        k += c
    seams = {struct.unpack_from("<HHII", raw, at + 12 * s)[0]:
             struct.unpack_from("<HHII", raw, at + 12 * s)[2:] for s in range(n_k)}
    return idx, verts, groups, seams


def check(dump, n):
    import numpy as np
    kept, slots, meshes = read_dump(dump)
    parts = [fixtures()["family%d_%d" % (n, k)] for k in range(n)]
    assert len(meshes) == 1, "one material, one section"
    m = meshes[0]
    out_v = np.array(m["verts"], dtype=np.float64)
    pos = out_v[:, 0:3]
    # Output bone sets in old bone numbers.
    out_groups = [sorted(kept[slots[s]] for s in g) for g in m["groups"]]
    tris_out = np.array(m["lists"][0], dtype=np.int64).reshape(-1, 3)
    tri_pos = pos[tris_out]  # (t, 3, 3)
    used = 0
    seam_seen = {}
    # Poses: one random rigid motion per bone; a vertex of several bones
    # takes their mean, so equal bone sets give equal world positions.
    rng = np.random.default_rng(7)
    mats = []
    for _ in PARENTS:
        q, _r = np.linalg.qr(rng.normal(size=(3, 3)))
        mats.append((q, rng.normal(size=3)))

    def posed(p, bones):
        return np.mean([q @ p + t for q, t in (mats[b] for b in bones)], axis=0)

    for d in parts:
        idx, verts, groups, seams = parse_part(d)
        for t in range(0, len(idx), 3):
            want = np.array([verts[i][0:3] for i in idx[t:t + 3]], dtype=np.float64)
            hit = np.where(np.all(np.abs(tri_pos - want[None]).max(axis=2) <= 1e-5, axis=1))[0]
            assert len(hit) >= 1, "input triangle %s missing" % (want.tolist(),)
            o = tris_out[hit[0]]
            for corner, i in enumerate(idx[t:t + 3]):
                ov = int(o[corner])
                g_out = out_groups[int(round(out_v[ov, 3]))]
                g_in = groups[verts[i][3]]
                if i in seams:
                    key = seams[i]
                    seen = seam_seen.setdefault(key, (out_v[ov].tolist(), g_out))
                    assert np.allclose(seen[0][0:3], out_v[ov, 0:3], atol=0) and \
                        seen[0][4:7] == out_v[ov, 4:7].tolist() and seen[1] == g_out, \
                        "seam vertex %s differs across parts" % (key,)
                    assert set(g_in) <= set(g_out) or len(g_out) == 4, "seam bones"
                else:
                    assert g_out == g_in, "vertex bones %s, want %s" % (g_out, g_in)
                    a = posed(np.array(verts[i][0:3]), g_in)
                    b = posed(out_v[ov, 0:3], [kept[slots[s]] for s in m["groups"][int(round(out_v[ov, 3]))]])
                    assert np.abs(a - b).max() <= 1e-5, "posed position"
            used += 1
    assert used * 3 == len(m["lists"][0]), "every output triangle comes from a part"
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        name = os.path.basename(sys.argv[2])
        n = int(name.split("family")[1].split(".")[0])
        try:
            return check(sys.argv[2], n)
        except AssertionError as e:
            print("combine check failed:", e)
            return 1
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    write(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
