#!/usr/bin/env python3
"""The post-processing passes' built-in material records (AMAT version 4: a
GRMT header and one DX9S technique of one pass, a vs_1_1 and a ps_1_1
program), assembled from the programs below with the material and technique
builders of tools/amat and tools/gfx.

  postproc_build.py cpp OUT.cpp     the engine's data file (checked in as
                                    Engine/Map/PostProcData.cpp)
  postproc_build.py amat OUTDIR     one NAME.amat per pass and index.txt

Vertex constants: c0 "ScreenDimsInv", c1 "BlurParams", c2 "DistortAFT",
c3 "MotionBlur". Pixel constants: c0 "BloomAmount", c1 "PostProcSaturation",
c2 "PostProcTintColor", c3 "PostProcTintColorComp", c4 "MotionBlur".
Every vertex program places p = (x, y) of the quad or grid at
(2x - 1, 1 - 2y, 0, 1).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402
import shasm  # noqa: E402

VS_HEAD = """vs_1_1
dcl_position v0
def c10, 2, -2, -1, 1
def c11, 0.5, 0.125, 0, 1
def c12, 1, 3, 0, 0
def c13, -2.247664, -0.444672, 1.339244, 3.0
mad oPos.xy, v0, c10, c10.zwzw
mov oPos.zw, c11
mov r1, c11
"""

# p + 0.5 S.
VS_COPY = VS_HEAD + """
mul r0.xy, c0, r1.xxxx
add oT0.xy, v0, r0
mov oT0.zw, c11
"""

# p + (1, 1) S, (3, 1) S, (1, 3) S, (3, 3) S.
VS_DOWN = VS_HEAD + """
mov r4, c12
mul r2.xy, c0, r4.xxxx
mul r3.xy, c0, r4.yyyy
add oT0.xy, v0, r2
add oT1.x, v0, r3
add oT1.y, v0, r2
add oT2.x, v0, r2
add oT2.y, v0, r3
add oT3.xy, v0, r3
mov oT0.zw, c11
mov oT1.zw, c11
mov oT2.zw, c11
mov oT3.zw, c11
"""

# Centre m = p + 0.5 (bx, by); taps m + k b o along one axis (o in c13).
def vs_blur(axis):
    a, o = ("x", "y") if axis == "x" else ("y", "x")
    s = VS_HEAD + """
mul r0.xy, c1, r1.xxxx
add r0.xy, v0, r0
mul r2.x, c1.wwww, c1.%s%s%s%s
mov r3, c13
mul r3, r3, r2.xxxx
""" % ((a,) * 4)
    for i, c in enumerate("xyzw"):
        s += "add oT%d.%s, r0, r3.%s\n" % (i, a, c * 4)
        s += "mov oT%d.%s, r0\n" % (i, o)
        s += "mov oT%d.zw, c11\n" % i
    return s


# Scene at p + 0.5 S, blurred image at p + 0.125 S.
VS_COMPOSE_TEX = """
mul r0.xy, c0, r1.xxxx
add oT0.xy, v0, r0
mul r0.xy, c0, r1.yyyy
add oT1.xy, v0, r0
mov oT0.zw, c11
mov oT1.zw, c11
"""
VS_COMPOSE = VS_HEAD + VS_COMPOSE_TEX

# (p + 0.5 S)(1 - 2m) + m with "MotionBlur" = (m, 1 - 2m, 0, amount).
VS_MOTION = VS_HEAD + """
mul r0.xy, c0, r1.xxxx
add r0.xy, v0, r0
mad oT0.xy, r0, c3.yyyy, c3.xxxx
mov oT0.zw, c11
"""

# The grid vertex moved by three sine waves of "DistortAFT" = (A, F, T, 0),
# faded towards the edges; the texture coordinates stay at p. Sines are
# reduced to [-pi, pi) and summed as the odd series up to the 15th power.
VS_DISTORT = """vs_1_1
dcl_position v0
def c10, 2, -2, -1, 1
def c11, 0.5, 0.125, 0, 1
def c12, -0.5, -0.5, 0, 0
def c13, 1.41421356, 0.159154943, 0.5, 0
def c14, 6.28318531, -3.14159265, 0, 0
def c15, -7.6471637e-13, 1.6059044e-10, -2.5052108e-8, 2.7557319e-6
def c16, -1.98412698e-4, 8.33333333e-3, -0.166666667, 1
def c17, 1, 10, 0.001, 0.333333333
add r1, v0, c12
mul r2.xy, r1, r1
add r2.x, r2, r2.yyyy
rsq r2.y, r2.xxxx
mul r2.z, r2.xxxx, r2.yyyy
mul r3.xy, r1, r2.yyyy
add r4.x, r1, r1.yyyy
add r4.y, r1, -r1.xxxx
mov r5, c13
mul r4.xy, r4, r5.xxxx
mov r4.z, r2
mov r6, c2
mad r4.xyz, r4, r6.yyyy, r6.zzzz
mad r5.xyz, r4, r5.yyyy, r5.zzzz
frc r7.xy, r5
frc r8.xy, r5.zzzz
mov r7.z, r8.xxxx
mov r9, c14
mad r7.xyz, r7, r9.xxxx, r9.yyyy
mul r8.xyz, r7, r7
mov r9, c15
mad r10.xyz, r8, r9.xxxx, r9.yyyy
mad r10.xyz, r10, r8, r9.zzzz
mad r10.xyz, r10, r8, r9.wwww
mov r9, c16
mad r10.xyz, r10, r8, r9.xxxx
mad r10.xyz, r10, r8, r9.yyyy
mad r10.xyz, r10, r8, r9.zzzz
mad r10.xyz, r10, r8, r9.wwww
mul r10.xyz, r10, r7
mul r10.xyz, r10, r6.xxxx
mul r8.xy, r3, r10.zzzz
add r9.x, r10, -r10.yyyy
add r9.y, r10.xxxx, r10
mov r11, c13
mad r8.xy, r9, r11.xxxx, r8
mov r11, c17
add r9.xy, -v0, r11.xxxx
min r9.xy, v0, r9
mul r9.xy, r9, r11.yyyy
min r9.xy, r9, r11.xxxx
mul r9.x, r9, r9.yyyy
sge r9.y, r9.xxxx, r11.zzzz
mul r9.x, r9, r9.yyyy
mul r9.x, r9, r11.wwww
mad r8.xy, r8, r9.xxxx, v0
mad oPos.xy, r8, c10, c10.zwzw
mov oPos.zw, c11
mov r1, c11
""" + VS_COMPOSE_TEX

LUM = "def c5, 0.2125, 0.7154, 0.0721, 0\n"

PS_DOWN = "ps_1_1\n" + LUM + """tex t0
tex t1
tex t2
tex t3
add_d2 r0, t0, t1
add_d2 r1, t2, t3
add_d2 r0, r0, r1
dp3 r1, r0, c5
mul r0, r0, r1
"""

PS_BLUR = """ps_1_1
def c4, 0.1479136, 0.1479136, 0.1479136, 0.1479136
def c5, 0.4874275, 0.4874275, 0.4874275, 0.4874275
def c6, 0.3280261, 0.3280261, 0.3280261, 0.3280261
def c7, 0.0366328, 0.0366328, 0.0366328, 0.0366328
tex t0
tex t1
tex t2
tex t3
mul r0, t0, c4
mad r0, t1, c5, r0
mad r0, t2, c6, r0
mad r0, t3, c7, r0
"""

PS_COPY = """ps_1_1
tex t0
mov r0, t0
"""

PS_BLOOM = """ps_1_1
tex t0
tex t1
mul_x2 r1, t1, c0
add r0, t0, r1
"""

PS_BLOOM_ALT = """ps_1_1
tex t0
tex t1
mul_x2 r1, t1, c0
mul r0, 1-t0, 1-r1
mov r0, 1-r0
"""

PS_SAT = "ps_1_1\n" + LUM + """tex t0
tex t1
dp3 r0, t0, c5
mov_sat r1, c1
lrp r0, r1, t0, r0
mul_x2 r1, t1, c0
add r0, r0, r1
"""

# s' in r1.rgb, lambda = L^2 in r1.a; u = lambda (1 - (1 - s')(1 - k)) +
# (1 - lambda) s' k; tau u + (1 - tau) s' + 2 beta g.
PS_TINT = "ps_1_1\n" + LUM + """tex t0
tex t1
dp3 r0, t0, c5
lrp r1.rgb, c1, t0, r0
+mul r1.a, r0.a, r0.a
mul r0.rgb, 1-r1, c3
mul t0.rgb, r1, c2
lrp r0.rgb, r1.a, 1-r0, t0
lrp r0.rgb, c2.a, r0, r1
mad r0.rgb, t1, c0, r0
mad r0.rgb, t1, c0, r0
"""

PS_MOTION = """ps_1_1
tex t0
mov r0.rgb, t0
+mov r0.a, c4.a
"""

VS_CONSTS = [(0x10000, "ScreenDimsInv"), (0x10001, "BlurParams"), (0x10002, "DistortAFT"),
             (0x10003, "MotionBlur")]
PS_CONSTS = [(0x10000, "BloomAmount"), (0x10001, "PostProcSaturation"),
             (0x10002, "PostProcTintColor"), (0x10003, "PostProcTintColorComp"),
             (0x10004, "MotionBlur")]

# Clamped, linearly filtered, no mip levels.
SAMPLER_STATES = {1: 3, 2: 3, 5: 2, 6: 2}
# Source alpha over the frame.
BLEND = {19: 5, 20: 6, 27: 1}
# Pass flags: no depth test, no depth write.
PASS_FLAGS = 0x20 | 0x40

# In the engine's order: name, vertex program, pixel program, textures,
# stage -> texture, render states.
PASSES = [
    ("Downsample", VS_DOWN, PS_DOWN, 1, [0, 0, 0, 0], None),
    ("BlurA", vs_blur("x"), PS_BLUR, 1, [0, 0, 0, 0], None),
    ("BlurB", vs_blur("y"), PS_BLUR, 1, [0, 0, 0, 0], None),
    ("Bloom", VS_COMPOSE, PS_BLOOM, 2, [0, 1], None),
    ("BloomAlt", VS_COMPOSE, PS_BLOOM_ALT, 2, [0, 1], None),
    ("Saturation", VS_COMPOSE, PS_SAT, 2, [0, 1], None),
    ("Tint", VS_COMPOSE, PS_TINT, 2, [0, 1], None),
    ("Distort", VS_DISTORT, PS_TINT, 2, [0, 1], None),
    ("Copy", VS_COPY, PS_COPY, 1, [0], None),
    ("MotionBlur", VS_MOTION, PS_MOTION, 1, [0], BLEND),
]


def used_consts(text, table):
    """The named constants a program reads (its own defs are not names)."""
    words, defined = set(), set()
    for line in text.splitlines():
        split = line.replace(",", " ").replace(".", " ").replace("-", " ").split()
        if line.startswith("def "):
            defined.add(split[1])
        else:
            words.update(split)
    return [(reg, name) for reg, name in table
            if "c%d" % (reg & 0xFFFF) in words - defined]


def record(p):
    name, vs, ps, textures, stages, render = p
    desc = {
        "samplers": [{"texture": t, "states": SAMPLER_STATES} for t in range(textures)],
        "shaders": [{"asm": ps, "consts": used_consts(ps, PS_CONSTS)},
                    {"asm": vs, "consts": used_consts(vs, VS_CONSTS)}],
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": [
            {"samplers": stages, "ps": 0, "vs": 1, "render": render or {}, "flags": PASS_FLAGS}]}],
    }
    grmt = {"tex_arrays": 0, "textures": textures, "transforms": 0, "sort_code": 1}
    return amat_build.image({"chunks": [("GRMT", grmt), ("DX9S", dx9s_build.chunk(desc)[8:])]})


def records():
    return [(p[0], record(p)) for p in PASSES]


def program_tokens(name, which):
    """The assembled vertex ("vs") or pixel ("ps") program of a pass."""
    for p in PASSES:
        if p[0] == name:
            return shasm.assemble(p[1] if which == "vs" else p[2])
    raise KeyError(name)


def cpp():
    out = ["// Written by tools/postproc/postproc_build.py from its programs; do not edit.",
           '#include "Engine/Map/PostProc.h"', "", "namespace {", ""]
    for name, data in records():
        out.append("const u8 k%s[%d] = {" % (name, len(data)))
        for i in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const PostProcRecord kPostProcRecords[POSTPROC_PASS_COUNT] = {")
    for name, _ in records():
        out.append("    {k%s, sizeof k%s}," % (name, name))
    out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "cpp":
        with open(argv[2], "w") as f:
            f.write(cpp())
        return 0
    if len(argv) == 3 and argv[1] == "amat":
        os.makedirs(argv[2], exist_ok=True)
        for name, data in records():
            with open(os.path.join(argv[2], name + ".amat"), "wb") as f:
                f.write(data)
        with open(os.path.join(argv[2], "index.txt"), "w") as f:
            f.write("".join(name + "\n" for name, _ in records()))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
