#!/usr/bin/env python3
"""The footprints' material record for devices with shaders (AMAT version 4:
a GRMT header, a GRSN texture list for a device that takes no technique, and
one DX9S technique of one pass, a vs_1_1 and a ps_1_1 program), assembled
with the material and technique builders of tools/amat and tools/gfx.

  footprint_record.py cpp OUT.cpp   the engine's data file (checked in as
                                    Engine/AgentView/AvFootprintData.cpp)
  footprint_record.py amat OUT      the record alone

The texture (archive file 191423) is a relief map: red and green the slope
of the print's floor in the texture's own frame (x along s, y along t, each
0.5 + 0.5 n), blue 0.5, alpha the print. The vertices carry the tangent
frame (format 309): the tangent points along s, the bitangent along t, both
scaled by the ground's intensity and the print's size (half width 3.5, half
length 7 per unit of size). The vertex program turns the fixed light
direction into that frame, so the relief shows more on soft ground and not
at all where the intensity is 0; the pixel program lights the slopes, 0.5
on flat ground and outside the print, and the pass multiplies the result
twice into the frame, as the plain material does with its texture. A device
that takes no technique draws the texture that way itself (the GRSN list):
flat ground and the texture's rim stay as they are there too.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402

# Towards the light: from above (z grows downward), a little from +x, +y.
LIGHT = (0.45, 0.3, -0.84)

VS = """vs_1_1
dcl_position v0
dcl_normal v2
dcl_tangent v3
dcl_binormal v4
dcl_texcoord v7
def c20, 0.5, 0, 1, 0.25
def c21, %r, %r, %r, 0
def c22, 0.14285715, 0.071428575, 0, 0
m4x4 oPos, v0, c0
mov oFog.x, c20.z
mov oT0.xy, v7
mov oT0.zw, c20.yyyz
dp3 r0.x, v3, c21
dp3 r0.y, v4, c21
mul r0.xy, r0, c22
mov r0.z, c22.z
add oD0.xyz, r0, c20.xxxx
mov oD0.w, c20.z
""" % LIGHT

PS = """ps_1_1
def c0, 0.5, 0.5, 0.5, 0.5
tex t0
dp3 r1.rgb, t0_bx2, v0_bx2
add_sat r1.rgb, r1, c0
lrp r0.rgb, t0.a, r1, c0
+mov r0.a, c0.a
"""

# c0..c3: the vertex program's one named constant.
VS_CONSTS = [(0x40000, "grWorldViewProj")]
# The frame twice the result (D3D render states: source blend = destination
# colour, destination blend = source colour, blending on).
MULTIPLY2X = {19: 9, 20: 3, 27: 1}
# Wrapped, linearly filtered with linear mip levels.
SAMPLER_STATES = {5: 2, 6: 2, 7: 2}
SORT_CODE = 4

# The plain look for a device without the technique: the texture times the
# frame, twice (engine op 14, file code 13; clamped stage 0x180 -> 0xC0).
GRSN = {"ops": [13], "coords": [0], "transforms": [-1], "flags": [0xC0], "slots": [0]}


def record():
    desc = {
        "samplers": [{"texture": 0, "states": SAMPLER_STATES}],
        "shaders": [{"asm": PS}, {"asm": VS, "consts": VS_CONSTS}],
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": [
            {"samplers": [0], "ps": 0, "vs": 1, "render": MULTIPLY2X, "flags": 0}]}],
    }
    grmt = {"tex_arrays": 1, "textures": 1, "transforms": 0, "sort_code": SORT_CODE}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", GRSN),
                                        ("DX9S", dx9s_build.chunk(desc)[8:])]})


def cpp():
    data = record()
    out = ["// Written by tools/avdata/footprint_record.py from its programs; do not edit.",
           '#include "Engine/AgentView/AvFootprint.h"', "", "namespace {", ""]
    out += amat_build.c_array("kRecord", data)
    out += ["}  // namespace", "",
            "const AvFootprintRecordBytes kAvFootprintRecord = {kRecord, sizeof kRecord};", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) == 3 and argv[1] == "cpp":
        with open(argv[2], "w") as f:
            f.write(cpp())
        return 0
    if len(argv) == 3 and argv[1] == "amat":
        with open(argv[2], "wb") as f:
            f.write(record())
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
