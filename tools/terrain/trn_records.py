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
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import amat_build  # noqa: E402
from sky_build import c_array  # noqa: E402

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


def record(stages, textures, transforms, sort_code, flags=0):
    """stages: (slot, coords, transform, engine op, engine stage flags)."""
    arrays = max([s[1] + 1 for s in stages if s[1] >= 0] + [1])
    grmt = {"tex_arrays": arrays, "textures": textures, "transforms": transforms,
            "sort_code": sort_code, "flags": flags}
    grsn = {"ops": [file_op(s[3]) for s in stages], "coords": [s[1] for s in stages],
            "transforms": [s[2] for s in stages], "flags": [file_flags(s[4]) for s in stages],
            "slots": [s[0] for s in stages]}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", grsn)]})


def ground(high, lit, optional):
    if high:
        stages = [(0, 0, -1, REPLACE, S_CLAMP), (1, 1, -1, BLEND_ALPHA, S_CLAMP), (2, 2, -1, BLEND_ALPHA, S_CLAMP)]
        light = (3, 3)
    else:
        stages = [(0, 0, -1, REPLACE, S_CLAMP)]
        light = (1, 0)
    if lit:
        for _ in range(2 if optional else 1):
            stages.append((light[0], light[1], -1, BLEND_ALPHA, S_CLAMP))
    return record(stages, 4 if high else 2, 0, SORT_OPAQUE)


def cover(variant, bright):
    stages = [(0, 0, -1, BLEND_ALPHA, S_MULTIPLY | S_ALPHA_FACTOR),
              (1, 2 if variant else -2, 0, MULTIPLY2X if bright else MULTIPLY, S_TRANSFORM)]
    return record(stages, 2, 1, SORT_COVER)


# (array name, [(optional mode or map flag 0, record), (1, record)]) by row.
GROUND = [("kHigh", True, True), ("kHighKind4", True, False), ("kLow", False, True), ("kLowKind4", False, False)]


def cpp():
    out = ["// Written by tools/terrain/trn_records.py; do not edit.",
           '#include "Engine/Terrain/TrnRecordData.h"', "", "namespace {", ""]
    for name, high, lit in GROUND:
        for mode in (0, 1):
            out += c_array("%s%d" % (name, mode), ground(high, lit, mode == 1))
    for variant in (0, 1):
        for bright in (0, 1):
            out += c_array("kCover%d%d" % (variant, bright), cover(variant == 1, bright == 1))
    out.append("}  // namespace")
    out.append("")
    out.append("const TrnRecordBytes kTrnTexRecords[TRN_RECORD_COUNT][2] = {")
    for name, _, _ in GROUND:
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
