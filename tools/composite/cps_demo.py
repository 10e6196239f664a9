#!/usr/bin/env python3
"""Adds the demo characters' composite data to a folder of start files: the
composite data file (archive file 13290) and the part models it names,
written from the formats alone with cps_build and tools/model's builder.

Usage: cps_demo.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples; a LIST_ID of
"-" starts from an empty list.

The characters stand on one bone, up is -z, 72 high:
  - the skeleton (lists 1 and 2, the second for previews): one bone with
    the four attach points, the idle, walk and run sequences and the
    emotes the demo plays, and no mesh;
  - the base parts of both sexes: face (lists 10 and 11), hair (lists 12
    and 13), torso (list 3), legs (list 5), arms (list 6) and feet (list 4);
  - the armour of each profession: a chest piece (type 14) and greaves
    (type 15), wider than the parts they cover, each with a dye mask over
    its texture but the rim, so that a dyed piece changes colour.
Every race and profession shares the lists. Composite ids 2 and 3 are the
chest pieces of professions 1 and 2 (the demo characters' summaries name
them); ids 4 and 5 their greaves. The demo game tables map item types 14
and 15 to components 3 (torso) and 4 (legs).

Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
sys.path.insert(0, os.path.join(HERE, "..", "uidata"))
import mdl_build  # noqa: E402
from build_uidata import bmp, read_list  # noqa: E402
from cps_build import build  # noqa: E402

COMPOSITE_FILE = 13290
FIRST_MODEL = 0x7C000
FIRST_TEXTURE = 0x7C100  # pairs: the full texture, then the low-resolution one
CELL = 64  # a component's square in the 256-pixel layers (the demo tables)
HEIGHT = 72.0
# Attach positions 0-3 of a composite (right hand, left hand, back, belt).
ATTACH = ((0x0932B878, (-14.0, -4.0, -34.0)), (0x5F19EA9B, (14.0, -4.0, -34.0)),
          (0x00009A20, (0.0, 5.0, -50.0)), (0x002AE38F, (0.0, -6.0, -36.0)))
# Idle (the selection's appearance row and the agent view's), walk, run and
# the demo's emotes: keys the players look their sequences up by.
SEQUENCES = (0x8985FC38, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83)
PROFESSIONS, RACES = 11, 3
SIG = 0x5EC0DE02  # the skeleton every part is cut for
# The demo NPCs' model and texture (the game server's NPC records name them).
NPC_MODEL, NPC_TEXTURE = FIRST_MODEL + 0x30, FIRST_TEXTURE + 0x40
NPC_COLOUR = (60, 130, 70)


def box(x0, x1, y0, y1, z0, z1):
    """The six faces of a box, both windings, as (corners, normal) pairs."""
    return [
        (((x0, y0, z0), (x1, y0, z0), (x0, y0, z1), (x1, y0, z1)), (0.0, -1.0, 0.0)),
        (((x0, y1, z0), (x1, y1, z0), (x0, y1, z1), (x1, y1, z1)), (0.0, 1.0, 0.0)),
        (((x0, y0, z0), (x0, y1, z0), (x0, y0, z1), (x0, y1, z1)), (-1.0, 0.0, 0.0)),
        (((x1, y0, z0), (x1, y1, z0), (x1, y0, z1), (x1, y1, z1)), (1.0, 0.0, 0.0)),
        (((x0, y0, z0), (x1, y0, z0), (x0, y1, z0), (x1, y1, z0)), (0.0, 0.0, -1.0)),
        (((x0, y0, z1), (x1, y0, z1), (x0, y1, z1), (x1, y1, z1)), (0.0, 0.0, 1.0)),
    ]


def part(boxes, material, component, layer, whole=False):
    """A skinned part on bone 0 of the skeleton: one mesh of the boxes, its
    faces textured from the component's square of the layer (0 skin, 1 hair
    and armour) that its composite textures are copied into; `whole`: from
    the whole texture of blit slot 0 instead."""
    u0, v0 = (component % 4) * 0.25, (component // 4) * 0.25
    inset = 2.0 / 256
    if whole:
        u0 = v0 = inset = 0.0
    pos, nrm, uv, idx = [], [], [], []
    for b in boxes:
        for corners, normal in box(*b):
            base = len(pos)
            for k, c in enumerate(corners):
                pos.append(c)
                nrm.append(normal)
                span = 1.0 if whole else 0.25 - 2 * inset
                uv.append((u0 + inset + (k & 1) * span, v0 + inset + (k >> 1) * span))
            idx += [base, base + 1, base + 2, base + 1, base + 3, base + 2]
            idx += [base, base + 2, base + 1, base + 1, base + 2, base + 3]
    mesh = dict(positions=pos, normals=nrm, uv=[uv], indices=idx, groups=[(len(pos), 1)],
                bones=[0], material=material)
    # A stage's texture code 1 is the layer of blit id 0, code 2 that of 1;
    # the file keeps its stages' codes (its blit flag) so that the combined
    # model samples the composite's layers, drawn opaque (op 0).
    materials = [{"b0": 1, "stages": [mdl_build.stage(op=0, blit=layer + 1)]} for _ in range(material + 1)]
    d = mdl_build.minimal()
    d["geo"] = dict(d["geo"], coded=True, skinned=True, model_sig=SIG, blit=1, materials=materials,
                    meshes=[{"packed": mesh}])
    d["anim"] = dict(d["anim"], model_sig=SIG)
    return d


def npc():
    """The demo NPCs' own model (no composite): a stout figure of seven boxes
    on the characters' skeleton, with its sequences, textured from the
    texture its character record names (blit slot 0)."""
    w = 11.0
    boxes = [(-5.0, 5.0, -5.0, 5.0, -66.0, -55.0), (-w, w, -5.0, 5.0, -55.0, -30.0),
             (-w + 1.0, -1.0, -4.0, 4.0, -30.0, 0.0), (1.0, w - 1.0, -4.0, 4.0, -30.0, 0.0),
             (-w - 4.0, -w, -3.0, 3.0, -54.0, -30.0), (w, w + 4.0, -3.0, 3.0, -54.0, -30.0),
             (-6.0, 6.0, -6.0, 6.0, -70.0, -66.0)]
    d = part(boxes, 0, 0, 0, whole=True)
    d["anim"] = skeleton()["anim"]
    return d


def skeleton():
    d = mdl_build.minimal()
    d["geo"] = dict(d["geo"], model_sig=SIG, meshes=[])
    # Idle and emotes of two seconds, walk and run loops of one.
    seqs = [{"key": k, "a": 0, "b": 200000 if i in (0, 3, 4) else 100000} for i, k in enumerate(SEQUENCES)]
    d["anim"] = {"coded": True, "flags": 0x1, "model_sig": SIG, "link": ATTACH[0][0],
                 "bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 1 | (len(ATTACH) << 8)}],
                 "sequences": seqs, "bounds": [(0, 20.0, HEIGHT, 0.0)],
                 "attach": [(key, *p, 0, 0) for key, p in ATTACH]}
    return d


def sexed(wide):
    """The parts of one sex (`wide` the half-width of the shoulders)."""
    w = wide
    return {
        "face": part([(-5.0, 5.0, -5.0, 5.0, -72.0, -61.0)], 1, 0, 0),
        "hair": part([(-5.5, 5.5, -0.5, 6.0, -73.5, -64.0)], 2, 2, 1),
        "torso": part([(-w, w, -4.0, 4.0, -61.0, -36.0)], 3, 3, 0),
        "legs": part([(-w + 1.0, -1.0, -3.5, 3.5, -36.0, -3.0), (1.0, w - 1.0, -3.5, 3.5, -36.0, -3.0)], 4, 4, 0),
        "arms": part([(-w - 4.0, -w, -2.5, 2.5, -60.0, -34.0), (w, w + 4.0, -2.5, 2.5, -60.0, -34.0)], 5, 5, 0),
        "feet": part([(-w + 1.0, -1.0, -6.0, 3.5, -3.0, 0.0), (1.0, w - 1.0, -6.0, 3.5, -3.0, 0.0)], 6, 6, 0),
        "chest": part([(-w - 1.5, w + 1.5, -5.5, 5.5, -62.0, -32.0),
                       (-w - 5.0, -w + 2.0, -4.0, 4.0, -63.0, -56.0),
                       (w - 2.0, w + 5.0, -4.0, 4.0, -63.0, -56.0)], 7, 3, 1),
        "greaves": part([(-w + 0.5, -0.5, -4.5, 4.5, -34.0, -4.0), (0.5, w - 0.5, -4.5, 4.5, -34.0, -4.0)], 8, 4, 1),
    }


# Texture colours: skin and cloth of the base parts, hair, and the armour
# of professions 1 and 2 (the others wear the first one's).
COLOURS = {"skin": (214, 170, 136), "cloth": (120, 110, 96), "hair": (92, 58, 30),
           "chest1": (70, 110, 190), "chest2": (180, 50, 40), "greaves": (60, 60, 66)}


def square(colour, size=CELL):
    """A square of the colour with a darker rim, so that faces show apart."""
    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y) < size // 16
        return tuple(c * 3 // 4 if edge else c for c in colour) + (255,)
    return bmp(size, size, pixel)


NAMES = ("face", "hair", "torso", "legs", "arms", "feet", "chest", "greaves")


def mask(size=CELL):
    """The armour's dye mask: opaque but for the rim, which keeps its own
    colour."""
    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y) < size // 16
        return (255, 255, 255, 0 if edge else 255)
    return bmp(size, size, pixel)


def textures():
    """Texture name -> file id of its pair (the dye mask's pair last)."""
    ids = {name: FIRST_TEXTURE + 2 * k for k, name in enumerate(sorted(COLOURS))}
    ids["mask"] = FIRST_TEXTURE + 2 * len(COLOURS)
    return ids


def models():
    """File id -> model description."""
    out = {FIRST_MODEL: skeleton(), NPC_MODEL: npc()}
    for s, wide in enumerate((10.0, 8.5)):
        for k, name in enumerate(NAMES):
            out[FIRST_MODEL + 0x10 * (s + 1) + k] = sexed(wide)[name]
    return out


def geometry(name, texture=None, layer=0, dyed=False):
    """The definition words of a part for both sexes: its model and, in
    the layer's word (4 texture B for the skin layer, 2 texture A for the
    other), its texture; a dyed one's mask A in word 3."""
    k = NAMES.index(name)
    words = {1: FIRST_MODEL + 0x10 + k, 6: FIRST_MODEL + 0x20 + k}
    if texture:
        t = textures()[texture]
        words.update({2: t, 7: t} if layer else {4: t, 9: t})
    if dyed:
        m = textures()["mask"]
        words.update({3: m, 8: m})
    return words


def composite_file():
    defs = [{},
            {"type": 8, "words": {1: FIRST_MODEL, 6: FIRST_MODEL}}]
    # Ids 2-5: chest pieces then greaves of professions 1 and 2; the other
    # professions' armour follows from id 12.
    for p in (1, 2):
        defs.append({"type": 14, "profession": p, "words": geometry("chest", "chest%d" % p, 1, True)})
    for p in (1, 2):
        defs.append({"type": 15, "profession": p, "words": geometry("greaves", "greaves", 1, True)})
    defs.append({"type": 0, "words": geometry("face", "skin")})
    defs.append({"type": 2, "words": geometry("hair", "hair", 1)})
    for name, base in (("torso", 3), ("legs", 4), ("arms", 5), ("feet", 6)):
        defs.append({"type": base, "words": geometry(name, "skin" if name == "arms" else "cloth")})
    for p in range(3, PROFESSIONS):
        defs.append({"type": 14, "profession": p, "words": geometry("chest", "chest1", 1, True)})
        defs.append({"type": 15, "profession": p, "words": geometry("greaves", "greaves", 1, True)})
    face, hair, torso, legs, arms, feet = 6, 7, 8, 9, 10, 11
    per_kind = {1: [1], 2: [1], 3: [torso], 4: [feet], 5: [legs], 6: [arms], 10: [face], 11: [face],
                12: [hair], 13: [hair]}
    lists = {(r, p, k): ids for r in range(RACES) for p in range(PROFESSIONS) for k, ids in per_kind.items()}
    return build({"races": RACES, "lists": lists, "defs": defs})


def files():
    made = {fid: mdl_build.stream0(d) for fid, d in models().items()}
    made[COMPOSITE_FILE] = composite_file()
    for name, fid in textures().items():
        made[fid] = square(COLOURS[name]) if name in COLOURS else mask()
        made[fid + 1] = square(COLOURS[name], CELL // 2) if name in COLOURS else mask(CELL // 2)
    made[NPC_TEXTURE] = square(NPC_COLOUR)
    return made


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: cps_demo.py OUT_DIR LIST_ID")
    out_dir = sys.argv[1]
    list_id = 0 if sys.argv[2] == "-" else int(sys.argv[2], 16)
    os.makedirs(out_dir, exist_ok=True)
    made = files()
    for fid, data in made.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)
    old = read_list(os.path.join(out_dir, "%x" % list_id)) if list_id else []
    entries = [e for e in old if e[0] not in made]
    start = sorted(made)
    entries += [(fid, fid, 0) for fid in start]
    stamp = hashlib.sha256(struct.pack("<I", list_id) + b"composites")
    for fid in start:
        stamp.update(made[fid])
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    deps = struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(deps)
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in start))


if __name__ == "__main__":
    main()
