#!/usr/bin/env python3
"""The sky's built-in material records (AMAT version 4: a GRMT header and one
DX9S technique of one pass, a vs_1_1 and a ps_1_1 program) for the dome and
the upper dome, with one or two sky keys, and their check.

  sky_build.py cpp OUT.cpp     the engine's data file (checked in as
                               Engine/Map/EnvSkyData.cpp)
  sky_build.py amat OUTDIR     one NAME.amat per record and index.txt
  sky_build.py programs OUT.cpp  the material programs of the older device
                               (checked in as Engine/Map/EnvSkyPrograms.cpp)
  sky_build.py check SEED      runs every program through shasm's
                               interpreter on random vertices, texels and
                               constants and holds the results against the
                               sky shading in numpy; exit status 0 when all
                               agree

Vertex constants: c0-c3 "grWorldViewProj", c4 "skyHazeScale" (a, b),
c5 "skyCloudScroll1", c6 "skyCloudScroll2", c7 "grHazeColor". Pixel
constant: c0 "skyBlendWeights0" (w in its fourth component). Vertices carry
a position (v0), a colour (v1, its red the grey level g) and a texture
coordinate (v2). The haze factor is g a + b.
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
import amat_build  # noqa: E402
from amat_build import c_array  # noqa: E402
import dx9s_build  # noqa: E402
import shasm  # noqa: E402

VS_HEAD = """vs_1_1
dcl_position v0
dcl_color v1
dcl_texcoord v2
def c10, 0, 0, 0, 1
m4x4 oPos, v0, c0
"""

# Textures 0 at (u, v), textures 1 at (u, v) + scroll 1; the haze factor is
# the fog factor.
VS_DOME1 = VS_HEAD + """mov oT0.xy, v2
add oT1.xy, v2, c5
mov oT0.zw, c10
mov oT1.zw, c10
mad oFog.x, v1.x, c4.x, c4.y
"""

VS_DOME2 = VS_DOME1 + """mov oT2.xy, v2
add oT3.xy, v2, c5
mov oT2.zw, c10
mov oT3.zw, c10
"""

# Textures 2 at (u, v) + scroll 2; the colour is the haze colour with the
# clamped haze factor as alpha, which does the device fog's work: the fog
# factor stays 1.
VS_UPPER_HEAD = VS_HEAD + """add oT0.xy, v2, c6
mov oT0.zw, c10
mov oFog.x, c10.w
mad r0.x, v1.x, c4.x, c4.y
max r0.x, r0.x, c10.x
min r0.x, r0.x, c10.w
mov oD0.xyz, c7
mov oD0.w, r0.x
"""
VS_UPPER1 = VS_UPPER_HEAD
VS_UPPER2 = VS_UPPER_HEAD + """add oT1.xy, v2, c6
mov oT1.zw, c10
"""

# c1.a c1 + (1 - c1.a) c0.a c0.
PS_DOME1 = """ps_1_1
tex t0
tex t1
mul r0, t0, t0.a
lrp r0, t1.a, t1, r0
"""

# base = w c0.a c0 + (1 - w) d0.a d0; clouds = w (c1.a c1, c1.a) +
# (1 - w) (d1.a d1, d1.a); (1 - clouds.a) base + clouds.
PS_DOME2 = """ps_1_1
tex t0
tex t1
tex t2
tex t3
mul t0, t0, t0.a
mul t2, t2, t2.a
mov_sat r1, c0
lrp r0, r1.a, t0, t2
mul t1.rgb, t1, t1.a
mul t3.rgb, t3, t3.a
lrp t1, r1.a, t1, t3
mad r0, r0, 1-t1.a, t1
"""

# (h t + (1 - h) H) t.a, alpha t.a.
PS_UPPER1 = """ps_1_1
tex t0
lrp r0.rgb, v0.a, t0, v0
+mov r0.a, t0.a
mul r0.rgb, r0, t0.a
"""

# t = w (t0.a t0, t0.a) + (1 - w) (t1.a t1, t1.a); h (t - H t.a) + H t.a.
PS_UPPER2 = """ps_1_1
tex t0
tex t1
mov_sat r1, c0
mul t0.rgb, t0, t0.a
mul t1.rgb, t1, t1.a
lrp r0, r1.a, t0, t1
mul r1.rgb, v0, r0.a
lrp r0.rgb, v0.a, r0, r1
"""

VS_CONSTS = [(0x40000, "grWorldViewProj"), (0x10004, "skyHazeScale"), (0x10005, "skyCloudScroll1"),
             (0x10006, "skyCloudScroll2"), (0x10007, "grHazeColor")]
PS_CONSTS = [(0x10000, "skyBlendWeights0")]

# Wrapped, linearly filtered with linear mip levels.
SAMPLER_STATES = {5: 2, 6: 2, 7: 2}
# The upper dome over the dome by its premultiplied alpha.
PREMULTIPLIED = {19: 2, 20: 6, 27: 1}

# Name, vertex program, pixel program, textures, sort code (3 for the
# dome, 7 for the upper dome), render states.
RECORDS = [
    ("Dome1", VS_DOME1, PS_DOME1, 2, 2, None),
    ("Dome2", VS_DOME2, PS_DOME2, 4, 2, None),
    ("Upper1", VS_UPPER1, PS_UPPER1, 1, 4, PREMULTIPLIED),
    ("Upper2", VS_UPPER2, PS_UPPER2, 2, 4, PREMULTIPLIED),
]


def used_consts(text, table):
    words, defined = set(), set()
    for line in text.splitlines():
        split = line.replace(",", " ").replace(".", " ").replace("-", " ").replace("+", " ").split()
        if line.startswith("def "):
            defined.add(split[1])
        else:
            words.update(split)
    regs = lambda reg: ["c%d" % ((reg & 0xFFFF) + k) for k in range(reg >> 16)]
    return [(reg, name) for reg, name in table if set(regs(reg)) & (words - defined)]


def record(r):
    name, vs, ps, textures, sort_code, render = r
    desc = {
        "samplers": [{"texture": t, "states": SAMPLER_STATES} for t in range(textures)],
        "shaders": [{"asm": ps, "consts": used_consts(ps, PS_CONSTS)},
                    {"asm": vs, "consts": used_consts(vs, VS_CONSTS)}],
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": [
            {"samplers": list(range(textures)), "ps": 0, "vs": 1, "render": render or {}, "flags": 0}]}],
    }
    grmt = {"tex_arrays": 0, "textures": textures, "transforms": 0, "sort_code": sort_code}
    return amat_build.image({"chunks": [("GRMT", grmt), ("DX9S", dx9s_build.chunk(desc)[8:])]})


def records():
    return [(r[0], record(r)) for r in RECORDS]


def cpp():
    out = ["// Written by tools/map/sky_build.py from its programs; do not edit.",
           '#include "Engine/Map/EnvSky.h"', "", "namespace {", ""]
    for name, data in records():
        out += c_array("k" + name, data)
    out.append("}  // namespace")
    out.append("")
    out.append("// Dome with one key, with two; upper dome with one, with two.")
    out.append("const EnvSkyRecord kEnvSkyRecords[4] = {")
    for name, _ in records():
        out.append("    {k%s, sizeof k%s}," % (name, name))
    out.append("};")
    return "\n".join(out) + "\n"


# ------------------------------------------------------------ programs

# The older device's material programs: the same shading as vs_1_1 and
# ps_1_1 tokens without instruction lengths, constants numbered by their
# place in the name list. Vertex inputs there: v0 position, v5 colour, v7
# the texture coordinate. grZhot is (0, 0.5, 1, 2).
VS8_NAMES = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
             "skyHazeScale", "skyCloudScroll1", "skyCloudScroll2", "grFogColor", "grZhot"]
PS8_NAMES = ["skyBlendWeights0"]

# Each row named on its own: the relocation places named registers one by
# one, so a macro-op reading c0..c3 through c0 alone would miss the others.
VS8_HEAD = """vs_1_1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
"""
VS8_DOME1 = VS8_HEAD + """mov oT0.xy, v7
add oT1.xy, v7, c5
mov oT0.zw, c8.xxxz
mov oT1.zw, c8.xxxz
mad oFog.x, v5.x, c4.x, c4.y
"""
VS8_DOME2 = VS8_DOME1 + """mov oT2.xy, v7
add oT3.xy, v7, c5
mov oT2.zw, c8.xxxz
mov oT3.zw, c8.xxxz
"""
VS8_UPPER1 = VS8_HEAD + """add oT0.xy, v7, c6
mov oT0.zw, c8.xxxz
mov oFog.x, c8.z
mad r0.x, v5.x, c4.x, c4.y
max r0.x, r0.x, c8.x
min r0.x, r0.x, c8.z
mov oD0.xyz, c7
mov oD0.w, r0.x
"""
VS8_UPPER2 = VS8_UPPER1 + """add oT1.xy, v7, c6
mov oT1.zw, c8.xxxz
"""

# Name, vertex program, pixel program (the records' own), textures, pass
# blend op (0 replace, 11 premultiplied over the frame).
PROGRAMS = [
    ("Dome1", VS8_DOME1, PS_DOME1, 2, 0),
    ("Dome2", VS8_DOME2, PS_DOME2, 4, 0),
    ("Upper1", VS8_UPPER1, PS_UPPER1, 1, 11),
    ("Upper2", VS8_UPPER2, PS_UPPER2, 2, 11),
]


def program_bytes(text):
    tokens = shasm.assemble(text, d3d8=True)
    return struct.pack("<%dI" % len(tokens), *tokens)


def programs_cpp():
    out = ["// Written by tools/map/sky_build.py from its programs; do not edit.",
           '#include "Engine/Map/EnvSky.h"', "", "namespace {", ""]
    for name, vs, ps, _, _ in PROGRAMS:
        out += c_array("kVs" + name, program_bytes(vs))
        out += c_array("kPs" + name, program_bytes(ps))
    out.append("const char* const kVsNames[] = {%s};" % ", ".join('"%s"' % n for n in VS8_NAMES))
    out.append("const char* const kPsNames[] = {%s};" % ", ".join('"%s"' % n for n in PS8_NAMES))
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("// Dome with one key, with two; upper dome with one, with two.")
    out.append("const EnvSkyProgramData kEnvSkyPrograms[4] = {")
    for name, _, _, textures, op in PROGRAMS:
        out.append("    {kVs%s, sizeof kVs%s, kVsNames, %d, kPs%s, sizeof kPs%s, kPsNames, %d, %d, %d}," %
                   (name, name, len(VS8_NAMES), name, name, len(PS8_NAMES), textures, op))
    out.append("};")
    return "\n".join(out) + "\n"


# ------------------------------------------------------------------ check

def program(name, which):
    for r in RECORDS:
        if r[0] == name:
            return shasm.Machine(shasm.assemble(r[1] if which == "vs" else r[2]))
    raise KeyError(name)


def premul(t):
    return np.concatenate([t[:3] * t[3], t[3:]])


def dome_want(keys, tex, w):
    if keys == 1:
        c0, c1 = tex
        return c1[3] * c1[:3] + (1 - c1[3]) * c0[3] * c0[:3]
    c0, c1, d0, d1 = tex
    base = w * c0[3] * c0[:3] + (1 - w) * d0[3] * d0[:3]
    clouds = w * premul(c1) + (1 - w) * premul(d1)
    return (1 - clouds[3]) * base + clouds[:3]


def upper_want(keys, tex, w, h, haze):
    if keys == 1:
        t = tex[0]
        return np.concatenate([(h * t[:3] + (1 - h) * haze) * t[3], t[3:]])
    t = w * premul(tex[0]) + (1 - w) * premul(tex[1])
    return np.concatenate([h * (t[:3] - haze * t[3]) + haze * t[3], t[3:]])


def check(seed):
    rng = np.random.default_rng(seed)
    bad = 0
    for _ in range(200):
        g, u, v = rng.uniform(0, 1, 3)
        a, b = rng.uniform(-2, 2, 2)
        s1, s2 = rng.uniform(0, 1, 2)
        w = rng.uniform(0, 1)
        haze = rng.uniform(0, 1, 3)
        vin = [[rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1), 1], [g, g, g, 1], [u, v, 0, 1]]
        consts = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [a, b, 0, 0], [s1, 0, 0, 0],
                  [s2, 0, 0, 0], list(haze) + [1]]
        tex = [rng.uniform(0, 1, 4) for _ in range(4)]
        for keys in (1, 2):
            # Vertex programs: coordinates, fog, colour.
            m = program("Dome%d" % keys, "vs").run(v=vin, c=consts)
            for k in range(2 * keys):
                want = (u + (s1 if k % 2 else 0), v)
                if not np.allclose(m.out["oT"][k][:2], want, atol=1e-6):
                    print("dome%d oT%d %r want %r" % (keys, k, m.out["oT"][k][:2], want))
                    bad += 1
            if abs(m.out["oFog"][0] - (g * a + b)) > 1e-5:
                print("dome%d fog %r want %r" % (keys, m.out["oFog"][0], g * a + b))
                bad += 1
            # The older device's vertex program: its own inputs and names.
            vin8 = [vin[0], [0] * 4, [0] * 4, [0] * 4, [0] * 4, vin[1], [0] * 4, vin[2]]
            consts8 = consts[:7] + [consts[7], [0, 0.5, 1, 2]]
            m8 = shasm.Machine(shasm.assemble(PROGRAMS[keys - 1][1], d3d8=True)).run(v=vin8, c=consts8)
            if any(not np.allclose(m8.out["oT"][k], m.out["oT"][k], atol=1e-6) for k in range(2 * keys)) or \
                    abs(m8.out["oFog"][0] - m.out["oFog"][0]) > 1e-6:
                print("dome%d older program differs" % keys)
                bad += 1
            m = program("Upper%d" % keys, "vs").run(v=vin, c=consts)
            m8 = shasm.Machine(shasm.assemble(PROGRAMS[keys + 1][1], d3d8=True)).run(v=vin8, c=consts8)
            if any(not np.allclose(m8.out["oT"][k], m.out["oT"][k], atol=1e-6) for k in range(keys)) or \
                    not np.allclose(m8.out["oD"][0], m.out["oD"][0], atol=1e-6) or m8.out["oFog"][0] != 1:
                print("upper%d older program differs" % keys)
                bad += 1
            h = min(1.0, max(0.0, g * a + b))
            for k in range(keys):
                if not np.allclose(m.out["oT"][k][:2], (u + s2, v), atol=1e-6):
                    print("upper%d oT%d %r" % (keys, k, m.out["oT"][k][:2]))
                    bad += 1
            colour = list(haze) + [h]
            if not np.allclose(m.out["oD"][0], colour, atol=1e-6):
                print("upper%d oD0 %r want %r" % (keys, m.out["oD"][0], colour))
                bad += 1
            # Pixel programs on the texels, within 2/255.
            textures = tex[:2 * keys]
            p = program("Dome%d" % keys, "ps").run(t=[list(x) for x in textures], c=[[0, 0, 0, w]])
            want = dome_want(keys, textures, w)
            if np.abs(np.array(p.r[0][:3]) - want).max() > 2 / 255:
                print("dome%d %r want %r" % (keys, p.r[0][:3], want))
                bad += 1
            textures = tex[:keys]
            p = program("Upper%d" % keys, "ps").run(t=[list(x) for x in textures], v=[colour],
                                                    c=[[0, 0, 0, w]])
            want = upper_want(keys, textures, w, h, haze)
            if np.abs(np.array(p.r[0]) - want).max() > 2 / 255:
                print("upper%d %r want %r" % (keys, p.r[0], want))
                bad += 1
    return 1 if bad else 0


def want(argv):
    """The frame's colour bytes for a record drawn with uniform textures
    over a cleared frame: RECORD W H HAZE(3) CLEAR(3) TEXTURES(4 each)."""
    name = argv[0]
    w, h = float(argv[1]), float(argv[2])
    haze, clear = np.array([float(x) for x in argv[3:6]]), np.array([float(x) for x in argv[6:9]])
    rest = [float(x) for x in argv[9:]]
    tex = [np.array(rest[i:i + 4]) for i in range(0, len(rest), 4)]
    keys = int(name[-1])
    if name.startswith("Dome"):
        rgb = dome_want(keys, tex, w)
    else:
        c = upper_want(keys, tex, w, h, haze)
        rgb = c[:3] + (1 - c[3]) * clear
    print(" ".join(str(int(round(min(1.0, max(0.0, x)) * 255))) for x in rgb))
    return 0


def main(argv):
    if len(argv) > 3 and argv[1] == "want":
        return want(argv[2:])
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
    if len(argv) == 3 and argv[1] == "programs":
        with open(argv[2], "w") as f:
            f.write(programs_cpp())
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(int(argv[2]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
