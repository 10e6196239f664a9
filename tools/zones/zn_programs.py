#!/usr/bin/env python3
"""The ground cover's sway programs for devices that take material programs
(capability 0x80), and their check.

  zn_programs.py cpp OUT.cpp   the engine's data file (checked in as
                               Engine/Terrain/ZnProgramData.cpp)
  zn_programs.py check SEED    runs both programs through shasm's
                               interpreter on random inputs and holds them
                               against the shading below in numpy; exit
                               status 0 when all agree

Vertex program (kind 1): vs_1_1 tokens without instruction lengths,
constants numbered by their place in NAMES, the device's macros 0xF002
world position, 0xF001 the texture coordinates as the device makes them
(from the unswayed vertex), 0xF000 fog. Every vertex moves along x and y
by znAfs.x znAfs.y sin(a), a = znAfs.w + (x + y) znConst3.z, x, y its world
position; the sine comes from the cosine series of znConst1 and znConst2
after a quarter turn (znConst3.y) and the reduction to [-pi, pi) by
znConst3.x and znConst1.xy. The colour is grConstColor (the block's fade in
its alpha).

Pixel program (kind 0): the light texture t0 times the atlas t1, alpha the
atlas's times the colour's.
"""
import math
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import shasm  # noqa: E402
from sky_build import c_array  # noqa: E402

NAMES = ["grViewProjT0", "grViewProjT1", "grViewProjT2", "grViewProjT3", "znConst1", "znConst2", "znConst3", "znAfs",
         "grConstColor", "grZhot"]
TEMPS = 0x7  # r0-r2
FOG, TEXCOORDS, WORLD_POS = 0xF000, 0xF001, 0xF002

SWAY = """add r1.x, r0.x, r0.y
mul r1.x, r1.x, c6.z
add r1.x, r1.x, c7.w
mad r1.x, r1.x, c6.x, c6.y
frc r1.x, r1.x
mad r1.x, r1.x, c4.x, c4.y
mul r1.y, r1.x, r1.x
mad r2.x, r1.y, c5.x, c5.y
mad r2.x, r2.x, r1.y, c5.z
mad r2.x, r2.x, r1.y, c5.w
mad r2.x, r2.x, r1.y, c4.w
mad r2.x, r2.x, r1.y, c4.z
mul r2.x, r2.x, c7.x
mul r2.x, r2.x, c7.y
add r0.xy, r0, r2.x
dp4 oPos.x, r0, c0
dp4 oPos.y, r0, c1
dp4 oPos.z, r0, c2
dp4 oPos.w, r0, c3
mov oD0, c8
"""

PS = """ps_1_1
tex t0
tex t1
mul r0.rgb, t1, t0
+mul r0.a, t1.a, v0.a
"""

CONSTS = {
    "znConst1": (6.2831855, -3.1415927, 1, -0.5),
    "znConst2": (-2.5239851e-07, 2.4760900e-05, -0.0013888397, 0.041666642),
    "znConst3": (0.15915494, 0.25, 0.001, 0),
}


def reg(text):
    return shasm.assemble("vs_1_1\nmov %s, r0\n" % text, d3d8=True)[2]


def code(text):
    return shasm.assemble("vs_1_1\n" + text, d3d8=True)[1:-1]


def vertex():
    t = [shasm.VS_1_1, WORLD_POS, TEMPS, reg("r0")] + code(SWAY)
    t += [TEXCOORDS, TEMPS, FOG, TEMPS, reg("oFog.x"), shasm.END]
    return t


def pack(tokens):
    return struct.pack("<%dI" % len(tokens), *tokens)


def cpp():
    out = ["// Written by tools/zones/zn_programs.py; do not edit.", '#include "Engine/Terrain/ZnMapCluster.h"', "",
           "namespace {", ""]
    out += c_array("kSwayVertex", pack(vertex()))
    out += c_array("kSwayPixel", pack(shasm.assemble(PS, d3d8=True)))
    out.append("}  // namespace")
    out.append("")
    out.append("const ZnSwayProgram kZnSwayVertex = {kSwayVertex, sizeof kSwayVertex};")
    out.append("const ZnSwayProgram kZnSwayPixel = {kSwayPixel, sizeof kSwayPixel};")
    out.append("const char* const kZnSwayNames[ZN_SWAY_NAME_COUNT] = {")
    for i in range(0, len(NAMES), 4):
        out.append("    " + " ".join('"%s",' % n for n in NAMES[i:i + 4]))
    out.append("};")
    return "\n".join(out) + "\n"


def check(seed):
    rng = np.random.default_rng(seed)
    bad = 0
    # The macros as the device writes them for an identity world: position
    # from v0, coordinates and fog left out.
    tokens = vertex()
    mov = shasm.assemble("vs_1_1\nmov r0, v0\n", d3d8=True)
    expanded = [tokens[0], mov[1], mov[2], mov[3]] + code(SWAY) + [shasm.END]
    for _ in range(500):
        x, y, z = rng.uniform(-20000, 20000, 2).tolist() + [rng.uniform(-500, 500)]
        phase = rng.uniform(0, 2 * math.pi)
        colour = list(rng.uniform(0, 1, 4))
        consts = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], CONSTS["znConst1"], CONSTS["znConst2"],
                  CONSTS["znConst3"], [16, 0.2, 0, phase], colour, [0, 0.5, 1, 2]]
        o = shasm.Machine(expanded).run(v=[[x, y, z, 1]], c=consts).out
        d = 16 * 0.2 * math.sin(phase + (x + y) * 0.001)
        if not np.allclose(o["oPos"], [x + d, y + d, z, 1], atol=2e-3) or not np.allclose(o["oD"][0], colour):
            print("sway", o["oPos"], [x + d, y + d, z, 1])
            bad += 1
        t = [list(rng.uniform(0, 1, 4)) for _ in range(2)]
        p = shasm.Machine(shasm.assemble(PS, d3d8=True)).run(t=t, v=[colour])
        want = list(np.array(t[1][:3]) * np.array(t[0][:3])) + [t[1][3] * colour[3]]
        if np.abs(np.array(p.r[0]) - want).max() > 2 / 255:
            print("pixel", p.r[0], want)
            bad += 1
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "cpp":
        with open(argv[2], "w") as f:
            f.write(cpp())
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(int(argv[2]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
