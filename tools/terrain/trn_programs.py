#!/usr/bin/env python3
"""The terrain's material programs for devices that take them (capability
0x80), and their check.

  trn_programs.py cpp OUT.cpp   the engine's data file (checked in as
                                Engine/Terrain/TrnTexProgramData.cpp)
  trn_programs.py check SEED    runs every program through shasm's
                                interpreter on random inputs and holds the
                                results against the shading below in numpy;
                                exit status 0 when all agree

Pixel programs (kind 0, the first of a pass): ps_1_1 tokens without
instruction lengths, no constants; a pass without a vertex program of its
own gets the device's, which hands on the stages' coordinate sets. Vertex
programs (kind 1, the overlay pass's second): vs_1_1 tokens, constants
numbered by their place in NAMES, the device's macros 0xF000 fog, 0xF002
world position, 0xF003 world normal (each followed by the mask of the
temporaries the program holds and the register written). Inputs: v0
position, v3 normal.

Shading, L being the light texture (shade colour in its colour, the
darkness, 255 - light, in its alpha) and lit = min(1, L.rgb + 1 - L.a): the
light, never below the shade colour:
  high   the three atlas passes over each other by their alpha, times lit
         (atlas at sets 0, 1, 2; light at set 3)
  low    the chunk's colour texture times lit (both at set 0)
  overlay pass, drawn over by its alpha: colour O x E x D, alpha O.a x
         strength x (1 - s), O the overlay texture at the world's x, y
         times trnShinyScale, E the map's texture at the world normal's
         x, y x trnNScale / 2 + 1/2, D = lightDiffusePlusAmbient, s the
         smooth step of t = sat((e + step.x) step.y), s = t t (step.w +
         step.z t), e = z x trnShinyHeight.x (half the ground's elevation
         over the overlay height, z pointing down)
  overlay without E: colour O x D, the same alpha
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import shasm  # noqa: E402
from sky_build import c_array  # noqa: E402

NAMES = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
         "trnShinyScale", "trnShinyStrength", "trnShinyHeight", "trnNScale", "trnConst0", "trnShinyStep",
         "lightAmbient", "lightDiffusePlusAmbient", "grZhot", "grHalf", "grOne"]
TEMPS = 0xF  # r0-r3
FOG, WORLD_POS, WORLD_NORMAL = 0xF000, 0xF002, 0xF003


def reg(text):
    """The destination token of a register as the assembler writes it."""
    return shasm.assemble("vs_1_1\nmov %s, r0\n" % text, d3d8=True)[2]


def code(text):
    return shasm.assemble("vs_1_1\n" + text, d3d8=True)[1:-1]


def vertex(parts):
    """Tokens of a vertex program from text and (macro, register) parts."""
    t = [shasm.VS_1_1]
    for p in parts:
        if isinstance(p, str):
            t += code(p)
        else:
            t += [p[0], TEMPS, reg(p[1])]
    t.append(shasm.END)
    return t


# Rows named one by one (the device places named registers apart).
POSITION = "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
ZW = "mov oT%d.zw, c12.xxxz\n"



# One constant register an instruction.
OVERLAY_ALPHA = """mul r3.x, r0.z, c6.x
add r3.x, r3.x, c9.x
mul r3.x, r3.x, c9.y
max r3.x, r3.x, c12.x
min r3.x, r3.x, c12.z
mad r3.y, r3.x, c9.z, c9.w
mul r3.y, r3.y, r3.x
mul r3.y, r3.y, r3.x
add r3.y, c8.x, -r3.y
mul oD0.w, r3.y, c5.x
mov oD0.xyz, c11
mul oT0.xy, r0, c4
""" + ZW % 0
VS_OVERLAY = [POSITION, (WORLD_POS, "r0"), (WORLD_NORMAL, "r1.xyz"), OVERLAY_ALPHA + """mul r2.xy, r1, c7.x
mad oT1.xy, r2, c13.x, c13.x
""" + ZW % 1, (FOG, "oFog.x")]
VS_OVERLAY_PLAIN = [POSITION, (WORLD_POS, "r0"), OVERLAY_ALPHA, (FOG, "oFog.x")]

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

# Order of TrnTexProgram: pixel programs, then vertex programs.
PIXEL = [("PsHigh", PS_HIGH), ("PsLow", PS_LOW), ("PsOverlay", PS_OVERLAY), ("PsOverlayPlain", PS_OVERLAY_PLAIN)]
VERTEX = [("VsOverlay", VS_OVERLAY), ("VsOverlayPlain", VS_OVERLAY_PLAIN)]


def pack(tokens):
    return struct.pack("<%dI" % len(tokens), *tokens)


def cpp():
    out = ["// Written by tools/terrain/trn_programs.py; do not edit.",
           '#include "Engine/Terrain/TrnTexProgramData.h"', "", "namespace {", ""]
    for name, text in PIXEL:
        out += c_array("k" + name, pack(shasm.assemble(text, d3d8=True)))
    for name, parts in VERTEX:
        out += c_array("k" + name, pack(vertex(parts)))
    out.append("}  // namespace")
    out.append("")
    out.append("const TrnTexProgramBytes kTrnTexPrograms[TRN_PROGRAM_COUNT] = {")
    for name, _ in PIXEL + VERTEX:
        out.append("    {k%s, sizeof k%s}," % (name, name))
    out.append("};")
    out.append("const char* const kTrnTexProgramNames[TRN_PROGRAM_NAME_COUNT] = {")
    for i in range(0, len(NAMES), 4):
        out.append("    " + " ".join('"%s",' % n for n in NAMES[i:i + 4]))
    out.append("};")
    return "\n".join(out) + "\n"


# ------------------------------------------------------------------ check

def expand(tokens):
    """The macros replaced as the device does with a world transform of
    identity: world position and normal straight from v0 and v3; fog 1."""
    out, i = [], 0
    while i < len(tokens):
        t = tokens[i]
        if t in (FOG, WORLD_POS, WORLD_NORMAL):
            dst = tokens[i + 2]
            src = {FOG: "c12.z", WORLD_POS: "v0", WORLD_NORMAL: "v3"}[t]
            mov = shasm.assemble("vs_1_1\nmov r0, %s\n" % src, d3d8=True)
            out += [mov[1], dst, mov[3]]
            i += 3
            continue
        out.append(t)
        i += 1
    return out


def smooth(z, consts):
    e = z * consts[6][0]
    t = min(1.0, max(0.0, (e + consts[9][0]) * consts[9][1]))
    return t * t * (consts[9][3] + consts[9][2] * t)


def check(seed):
    rng = np.random.default_rng(seed)
    bad = 0
    step = [struct.unpack("<f", struct.pack("<I", w))[0] for w in (0xBEF1A9FC, 0x418EDB6D, 0xC0000000, 0x40400000)]
    for _ in range(200):
        scale, strength, height, nscale = rng.uniform(0.001, 0.01), rng.uniform(0, 1), rng.uniform(50, 500), \
            rng.uniform(0.2, 2)
        diffuse = list(rng.uniform(0, 1, 3)) + [1]
        consts = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [scale] * 4, [strength] * 4,
                  [-1 / (2 * height), 0, 0, 0], [nscale, 0, 0, 0], [1, 0, 0, 0], step, [0.2, 0.2, 0.2, 1],
                  diffuse, [0, 0.5, 1, 2], [0.5] * 4, [1] * 4]
        z = -rng.uniform(0, 2 * height)
        n = rng.uniform(-1, 1, 3)
        sets = [list(rng.uniform(0, 1, 2)) + [0, 1] for _ in range(4)]
        v = [[rng.uniform(-1e4, 1e4), rng.uniform(-1e4, 1e4), z, 1], [0] * 4, [0] * 4, list(n) + [0], [0] * 4,
             [0] * 4, [0] * 4] + sets
        run = lambda parts: shasm.Machine(expand(vertex(parts))).run(v=v, c=consts).out
        alpha = strength * (1 - smooth(z, consts))
        for parts, env in ((VS_OVERLAY, True), (VS_OVERLAY_PLAIN, False)):
            o = run(parts)
            want = list(np.array(v[0][:2]) * scale) + [0, 1]
            ok = np.allclose(o["oT"][0], want, rtol=1e-5, atol=1e-5)
            ok &= np.allclose(o["oD"][0], diffuse[:3] + [alpha], atol=1e-5)
            if env:
                ok &= np.allclose(o["oT"][1], list(n[:2] * nscale * 0.5 + 0.5) + [0, 1], atol=1e-5)
            if not ok:
                print("overlay", env, o["oT"][:2], o["oD"][0], alpha)
                bad += 1
        # Pixel programs within 2/255.
        tex = [rng.uniform(0, 1, 4) for _ in range(4)]
        colour = list(rng.uniform(0, 1, 4))
        lit = lambda t: np.minimum(1, t[:3] + 1 - t[3])
        cases = [
            (PS_HIGH, tex, None, lambda: (lit(tex[3]) * (tex[2][3] * tex[2][:3] + (1 - tex[2][3]) * (
                tex[1][3] * tex[1][:3] + (1 - tex[1][3]) * tex[0][:3])))),
            (PS_LOW, tex[:2], None, lambda: tex[0][:3] * lit(tex[1])),
            (PS_OVERLAY, tex[:2], colour, lambda: np.concatenate([tex[0][:3] * tex[1][:3] * colour[:3],
                                                                 [tex[0][3] * colour[3]]])),
            (PS_OVERLAY_PLAIN, tex[:1], colour, lambda: np.concatenate([tex[0][:3] * colour[:3],
                                                                       [tex[0][3] * colour[3]]])),
        ]
        for text, t, c, want in cases:
            p = shasm.Machine(shasm.assemble(text, d3d8=True)).run(t=[list(x) for x in t], v=[c] if c else None)
            w = want()
            if np.abs(np.array(p.r[0][:len(w)]) - w).max() > 2 / 255:
                print("pixel", text.splitlines()[-1], p.r[0], w)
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
