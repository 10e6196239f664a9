#!/usr/bin/env python3
"""The terrain's and the ground cover's built-in material records for
devices without material programs (AMAT version 4: a GRMT header and a GRSN
texture list; the engine's stage compiler places the list in passes).

  trn_records.py cpp OUT.cpp   the engine's data file (checked in as
                               Engine/Terrain/TrnRecordData.cpp)
  trn_records.py dump          each record's stage list, for reading

Ground records (textures A = atlas at coordinate sets 0..2 and L = the
chunk's light texture at set 3 on the high path; C = the chunk's colour
texture and L at set 0 on the low path). L carries the shade colour in its
colour and the darkness (255 - light) in its alpha:
  normal   the atlas passes over each other by their alpha (or C), then L
           over them by its alpha: shadowed ground turns to the shade colour
  kind 4   the second look: the same without the light (L is bound, unused)
  optional mode (the first of each pair): L is laid twice, the deeper
           shade of such maps
Overlay records (devices with shaders): one technique of two passes. The
first draws the normal shading of the material programs (the three atlas
passes by their alpha, or C, times min(1, L.rgb + 1 - L.a)); the second lays
the overlay over it by its alpha: colour O x E x D, alpha O.a x strength x
(1 - s), O the overlay texture at the world's x, y times trnShinyScale, E
the map's texture at the world normal's x, y x trnNScale / 2 + 1/2, D =
lightDiffusePlusAmbient, s the smooth step of the elevation (t = sat((z x
trnShinyHeight.x + step.x) step.y), s = t t (step.w + step.z t)). Textures:
{A, A, A, L, O, E} or {C, L, O, E}; without the map's texture E is left
out, and so is its factor. A GRSN list of the normal look stands in on a
device that takes no technique. The vertex programs write no fog.
Ground-cover records (textures atlas, light): the atlas laid over the frame
by its alpha with the part alpha, then the frame times L (twice with the
map flag 0x20), L placed by texture transform 0 at a position generated
from the vertex or, for flagged models (the variant), at each instance's
base (coordinate set 2).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402
from sky_build import c_array, used_consts  # noqa: E402

# Engine blend ops of a texture list and their file codes.
REPLACE, ADD, BLEND_ALPHA, MULTIPLY, MULTIPLY2X = 0, 3, 7, 13, 14


def file_op(op):
    if op <= 5:
        return op
    if op == 6:
        return 15
    return op - 1


# Engine stage flags and their file bits.
S_MULTIPLY, S_ALPHA_FACTOR = 0x2, 0x10
S_CLAMP = 0x180
S_TRANSFORM = 0x800


def file_flags(f):
    out = f & 0x3
    if f & 0x4:
        out |= 0x200000
    out |= (f & 0xFFF8) >> 1
    if f & 0x20000:
        out |= 0x10000
    if f & 0x40000:
        out |= 0x20000
    if f & 0x200000:
        out |= 0x100000
    return out


# Sort codes of the engine's orders 2 (opaque) and 10.
SORT_OPAQUE, SORT_COVER = 1, 7


def stage_lists(stages):
    """stages: (slot, coords, transform, engine op, engine stage flags)."""
    return {"ops": [file_op(s[3]) for s in stages], "coords": [s[1] for s in stages],
            "transforms": [s[2] for s in stages], "flags": [file_flags(s[4]) for s in stages],
            "slots": [s[0] for s in stages]}


def record(stages, textures, transforms, sort_code, flags=0):
    arrays = max([s[1] + 1 for s in stages if s[1] >= 0] + [1])
    grmt = {"tex_arrays": arrays, "textures": textures, "transforms": transforms,
            "sort_code": sort_code, "flags": flags}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", stage_lists(stages))]})


def ground_stages(high, lit, optional):
    if high:
        stages = [(0, 0, -1, REPLACE, S_CLAMP), (1, 1, -1, BLEND_ALPHA, S_CLAMP), (2, 2, -1, BLEND_ALPHA, S_CLAMP)]
        light = (3, 3)
    else:
        stages = [(0, 0, -1, REPLACE, S_CLAMP)]
        light = (1, 0)
    if lit:
        for _ in range(2 if optional else 1):
            stages.append((light[0], light[1], -1, BLEND_ALPHA, S_CLAMP))
    return stages


def ground(high, lit, optional):
    return record(ground_stages(high, lit, optional), 4 if high else 2, 0, SORT_OPAQUE)


# Vertex constants by register; pixel programs use none.
VS_CONSTS = [(0x40000, "grWorldViewProj"), (0x30004, "grWorld"), (0x10008, "trnShinyScale"),
             (0x10009, "trnShinyStrength"), (0x1000A, "trnShinyHeight"), (0x1000B, "trnNScale"),
             (0x1000C, "trnShinyStep"), (0x1000D, "lightDiffusePlusAmbient")]


def vs_head(sets):
    return ("vs_1_1\ndcl_position v0\ndcl_normal v3\n" +
            "".join("dcl_texcoord%d v%d\n" % (k, 7 + k) for k in range(sets)) +
            "def c20, 0, 0.5, 1, 0\nm4x4 oPos, v0, c0\nmov oFog.x, c20.z\n")


VS_BASE_HIGH = vs_head(4) + "".join("mov oT%d.xy, v%d\nmov oT%d.zw, c20.xxxz\n" % (k, 7 + k, k) for k in range(4))
VS_BASE_LOW = vs_head(1) + "mov oT0.xy, v7\nmov oT0.zw, c20.xxxz\nmov oT1.xy, v7\nmov oT1.zw, c20.xxxz\n"
VS_OVERLAY_BODY = """m4x3 r0.xyz, v0, c4
mul r3.x, r0.z, c10.x
add r3.x, r3.x, c12.x
mul r3.x, r3.x, c12.y
max r3.x, r3.x, c20.x
min r3.x, r3.x, c20.z
mad r3.y, r3.x, c12.z, c12.w
mul r3.y, r3.y, r3.x
mul r3.y, r3.y, r3.x
add r3.y, c20.z, -r3.y
mul oD0.w, r3.y, c9.x
mov oD0.xyz, c13
mul oT0.xy, r0, c8
mov oT0.zw, c20.xxxz
"""
VS_ENV_BODY = """m3x3 r1.xyz, v3, c4
mul r2.xy, r1, c11.x
mad oT1.xy, r2, c20.y, c20.y
mov oT1.zw, c20.xxxz
"""
PS_HIGH = """ps_1_1
tex t0
tex t1
tex t2
tex t3
lrp r0.rgb, t1.a, t1, t0
+mov r0.a, t0.a
lrp r0.rgb, t2.a, t2, r0
add_sat r1.rgb, t3, 1-t3.a
mul r0.rgb, r0, r1
"""
PS_LOW = """ps_1_1
tex t0
tex t1
add_sat r1.rgb, t1, 1-t1.a
+mov r0.a, t0.a
mul r0.rgb, t0, r1
"""
PS_OVERLAY = """ps_1_1
tex t0
tex t1
mul r0.rgb, t0, t1
+mul r0.a, t0.a, v0.a
mul r0.rgb, r0, v0
"""
PS_OVERLAY_PLAIN = """ps_1_1
tex t0
mul r0.rgb, t0, v0
+mul r0.a, t0.a, v0.a
"""
CLAMPED = {1: 3, 2: 3, 5: 2, 6: 2, 7: 2}
WRAPPED = {5: 2, 6: 2, 7: 2}
# The overlay pass over the first by its alpha.
OVER = {19: 5, 20: 6, 27: 1}


def overlay_vs(high, env):
    return vs_head(4 if high else 1) + VS_OVERLAY_BODY + (VS_ENV_BODY if env else "")


def overlay(high, env):
    base = 4 if high else 2
    textures = base + (2 if env else 1)
    shaders = [{"asm": PS_HIGH if high else PS_LOW},
               {"asm": VS_BASE_HIGH if high else VS_BASE_LOW, "consts": used_consts(
                   VS_BASE_HIGH if high else VS_BASE_LOW, VS_CONSTS)},
               {"asm": PS_OVERLAY if env else PS_OVERLAY_PLAIN},
               {"asm": overlay_vs(high, env), "consts": used_consts(overlay_vs(high, env), VS_CONSTS)}]
    passes = [{"samplers": list(range(base)), "ps": 0, "vs": 1, "flags": 0},
              {"samplers": list(range(base, textures)), "ps": 2, "vs": 3, "render": OVER, "flags": 0}]
    desc = {
        "samplers": [{"texture": t, "states": CLAMPED if t < base else WRAPPED} for t in range(textures)],
        "shaders": shaders,
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": passes}],
    }
    normal = amat_build.grsn(stage_lists(ground_stages(high, True, False)))
    grmt = {"tex_arrays": 4 if high else 1, "textures": textures, "transforms": 0, "sort_code": SORT_OPAQUE}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", normal),
                                        ("DX9S", dx9s_build.chunk(desc)[8:])]})


def cover(variant, bright):
    stages = [(0, 0, -1, BLEND_ALPHA, S_MULTIPLY | S_ALPHA_FACTOR),
              (1, 2 if variant else -2, 0, MULTIPLY2X if bright else MULTIPLY, S_TRANSFORM)]
    return record(stages, 2, 1, SORT_COVER)


# (array name, [(optional mode or map flag 0, record), (1, record)]) by row.
GROUND = [("kHigh", True, True), ("kHighKind4", True, False), ("kLow", False, True), ("kLowKind4", False, False)]


OVERLAY = [("kOverlayHigh", True), ("kOverlayLow", False)]


def cpp():
    out = ["// Written by tools/terrain/trn_records.py; do not edit.",
           '#include "Engine/Terrain/TrnRecordData.h"', "", "namespace {", ""]
    for name, high, lit in GROUND:
        for mode in (0, 1):
            out += c_array("%s%d" % (name, mode), ground(high, lit, mode == 1))
    for name, high in OVERLAY:
        for env in (0, 1):
            out += c_array("%s%d" % (name, env), overlay(high, env == 1))
    for variant in (0, 1):
        for bright in (0, 1):
            out += c_array("kCover%d%d" % (variant, bright), cover(variant == 1, bright == 1))
    out.append("}  // namespace")
    out.append("")
    out.append("const TrnRecordBytes kTrnTexRecords[TRN_RECORD_COUNT][2] = {")
    for name, _, _ in GROUND:
        out.append("    {{%s0, sizeof %s0}, {%s1, sizeof %s1}}," % (name, name, name, name))
    out.append("};")
    out.append("const TrnRecordBytes kTrnTexOverlayRecords[2][2] = {")
    for name, _ in OVERLAY:
        out.append("    {{%s0, sizeof %s0}, {%s1, sizeof %s1}}," % (name, name, name, name))
    out.append("};")
    out.append("const TrnRecordBytes kZnCoverRecords[2][2] = {")
    for variant in (0, 1):
        out.append("    {{kCover%d0, sizeof kCover%d0}, {kCover%d1, sizeof kCover%d1}}," % ((variant,) * 4))
    out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "cpp":
        with open(argv[2], "w") as f:
            f.write(cpp())
        return 0
    if len(argv) == 2 and argv[1] == "dump":
        for name, high, lit in GROUND:
            for mode in (0, 1):
                print(name, mode, ground(high, lit, mode == 1).hex())
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
