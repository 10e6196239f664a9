#!/usr/bin/env python3
"""The model materials' built-in shading data, and its checks.

  mdl_programs.py cpp OUT.cpp   the engine's data file (checked in as
                                Engine/Model/MdlTexProgramData.cpp)
  mdl_programs.py check SEED    runs the pixel programs of the material
                                records through shasm's interpreter on random
                                texels and colours and holds them against the
                                shading below in numpy; exit status 0 when all
                                agree

Glow program: vs_1_1 tokens for the older device (no instruction lengths),
constants numbered by their place in the name list (NAMES), with the device's
macros: 0xF002 world position, 0xF003 world normal, 0xF001 the texture
coordinates as the device would make them, 0xF000 fog; each macro token is
followed by the mask of temporaries the program holds and (but 0xF001) the
register it writes. The surface is pushed out along the normal by
mdlGlowExtrude.x; its colour is mdlGlowColor x (1 - N.V) x mdlGlowAnim.x x
grHalf.x + grConstColor, brightest at the rim.

Material records (AMAT version 4: GRMT and one DX9S technique of one pass
with a ps_1_1 program; the device writes the vertex program, the lit colour
in v0). With the base t0, the glow t1 and the third texture t2:
  A     colour t0 v0 + t1 t1.a, alpha t0.a v0.a, blended by alpha
  B     the same colour, alpha 1, opaque (sort 2)
  C     (t0 v0 2 + t1 t1.a) t2 2, alpha t0.a v0.a, blended (alternate only)
The alternate-shading versions of A and B double the lit colour (t0 v0 2).
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402
import shasm  # noqa: E402
from sky_build import c_array  # noqa: E402

NAMES = ["grConstColor", "mdlGlowExtrude", "grCamera", "mdlGlowAnim", "mdlGlowColor", "grZhot",
         "grViewProjT0", "grViewProjT1", "grViewProjT2", "grViewProjT3", "grOne", "grHalf"]

TEMPS = 0x1F  # r0-r4


def reg(text):
    """The destination token of a register as the assembler writes it."""
    return shasm.assemble("vs_1_1\nmov %s, r0\n" % text, d3d8=True)[2]


def glow():
    def code(text):
        return shasm.assemble("vs_1_1\n" + text, d3d8=True)[1:-1]
    t = [shasm.VS_1_1]
    t += [0xF002, TEMPS, reg("r0")]
    t += [0xF003, TEMPS, reg("r1.xyz")]
    t += code("""mad r0.xyz, r1, c1.x, r0
dp4 oPos.x, r0, c6
dp4 oPos.y, r0, c7
dp4 oPos.z, r0, c8
dp4 oPos.w, r0, c9
add r2.xyz, c2, -r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r1, r2
add r3.x, c10.x, -r3.x
mul r3.x, r3.x, c3.x
mul r4, c4, r3.x
mad oD0, r4, c11.x, c0
""")
    t += [0xF001, TEMPS]
    t += [0xF000, TEMPS, reg("oFog.x")]
    t.append(shasm.END)
    return struct.pack("<%dI" % len(t), *t)


def lit(alt):
    return ("mul_x2 r0.rgb, t0, v0\n" if alt else "mul r0.rgb, t0, v0\n") + "+mul r0.a, t0.a, v0.a\n"


PS = {
    "A": "ps_1_1\ntex t0\ntex t1\n" + lit(False) + "mad r0.rgb, t1, t1.a, r0\n",
    "A_ALT": "ps_1_1\ntex t0\ntex t1\n" + lit(True) + "mad r0.rgb, t1, t1.a, r0\n",
    "B": "ps_1_1\ndef c0, 1, 1, 1, 1\ntex t0\ntex t1\n" + lit(False) +
         "mad r0.rgb, t1, t1.a, r0\n+mov r0.a, c0.a\n",
    "B_ALT": "ps_1_1\ndef c0, 1, 1, 1, 1\ntex t0\ntex t1\n" + lit(True) +
             "mad r0.rgb, t1, t1.a, r0\n+mov r0.a, c0.a\n",
    "C_ALT": "ps_1_1\ntex t0\ntex t1\ntex t2\n" + lit(True) +
             "mad r0.rgb, t1, t1.a, r0\nmul_x2 r0.rgb, r0, t2\n",
}
ORDER = ["A", "A_ALT", "B", "B_ALT", "C_ALT"]  # the engine's record numbers

WRAP = {5: 2, 6: 2, 7: 2}                 # linear filters, linear mip levels
BLEND = {19: 5, 20: 6, 27: 1}             # source alpha, inverse source alpha
OPAQUE = {27: 0}
# Sort codes: 8 gives sort 11 (blended), 1 sort 2; GRMT flag 0x80 marks the
# blended ones translucent.
LOOK = {"A": (BLEND, 8, 0x80), "A_ALT": (BLEND, 8, 0x80), "B": (OPAQUE, 1, 0),
        "B_ALT": (OPAQUE, 1, 0), "C_ALT": (BLEND, 8, 0x80)}
LIT = 1  # the lit colour into oD0


def record(name):
    textures = 3 if name.startswith("C") else 2
    render, sort_code, flags = LOOK[name]
    passes = [{"samplers": list(range(textures)), "ps": 0, "vs": 0xFFFFFFFF, "render": render,
               "flags": 0, "lighting": LIT, "texgen": [0] * textures,
               "stages": [0xFFFFFFFF] * textures}]
    desc = {
        "samplers": [{"texture": t, "states": WRAP} for t in range(textures)],
        "shaders": [{"asm": PS[name]}],
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": passes}],
    }
    grmt = {"tex_arrays": 1, "textures": textures, "transforms": 0, "sort_code": sort_code,
            "flags": flags}
    return amat_build.image({"chunks": [("GRMT", grmt), ("DX9S", dx9s_build.chunk(desc)[8:])]})


def cpp():
    out = ["// Written by tools/model/mdl_programs.py; do not edit.",
           '#include "Engine/Model/MdlTexProgramData.h"', "", "namespace {", ""]
    for name in ORDER:
        out += c_array("k" + name.title().replace("_", ""), record(name))
    out += c_array("kGlow", glow())
    out.append("}  // namespace")
    out.append("")
    out.append("const ModelProgramData kModelProgramRecords[MDL_PROGRAM_RECORD_COUNT] = {")
    for name in ORDER:
        k = "k" + name.title().replace("_", "")
        out.append("    {sizeof %s, %s}," % (k, k))
    out.append("};")
    out.append("const ModelProgramData kModelGlowProgram = {sizeof kGlow, kGlow};")
    out.append("const char* const kModelGlowNames[MDL_GLOW_NAME_COUNT] = {")
    for i in range(0, len(NAMES), 4):
        out.append("    " + " ".join('"%s",' % n for n in NAMES[i:i + 4]))
    out.append("};")
    return "\n".join(out) + "\n"


def shade(name, t0, t1, t2, v0):
    """Colour and alpha of a record, all values 0..1, with the clamps of
    the registers."""
    sat = lambda x: np.clip(x, -1.0, 1.0)
    scale = 2.0 if name.endswith("ALT") else 1.0
    rgb = sat(scale * t0[:3] * v0[:3])
    rgb = sat(t1[:3] * t1[3] + rgb)
    alpha = 1.0 if name.startswith("B") else t0[3] * v0[3]
    if name.startswith("C"):
        rgb = sat(2.0 * rgb * t2[:3])
    return np.clip(rgb, 0, 1), min(max(alpha, 0.0), 1.0)


def check(seed):
    rng = np.random.default_rng(seed)
    bad = 0
    for name in ORDER:
        ps = shasm.Machine(shasm.assemble(PS[name]))
        for _ in range(200):
            t0, t1, t2, v0 = (rng.uniform(0, 1, 4) for _ in range(4))
            ps.run(t=[list(t0), list(t1), list(t2)], v=[list(v0)])
            rgb, alpha = shade(name, t0, t1, t2, v0)
            got = np.clip(np.array(ps.r[0]), 0, 1)
            if np.abs(got[:3] - rgb).max() > 1e-4 or abs(got[3] - alpha) > 1e-4:
                print("%s: %r want %r %r" % (name, got, rgb, alpha))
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
