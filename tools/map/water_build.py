#!/usr/bin/env python3
"""The water's built-in material records (AMAT version 4: a GRMT header and
one DX9S technique, vs_1_1 and ps_1_1 programs) for the shader levels: level
3 one pass, level 4 the same pass and a second, additive one for the sun
highlight; and their checks.

  water_build.py cpp OUT.cpp   the engine's data file (checked in as
                               Engine/Map/MapWaterData.cpp)
  water_build.py check SEED    runs the surface programs through shasm's
                               interpreter on random texels and constants
                               and holds them against the surface colour in
                               numpy; exit status 0 when all agree
  water_build.py want ...      the frame's colour bytes of one drawn pixel,
                               see want()

Textures: 0 bump, 1 reflection target, 2 Fresnel, 3 base, 4 highlight
(level 4). The reflection target and the base texture are read with texbem
from the bump texture's two signed channels and the stage's bump matrix.

Vertex constants: c0-c3 "grWorldViewProj", c4-c6 "grWorldView", c7-c9
"grTexTrans0" (bump), c10-c12 "grTexTrans1" (reflection, projective),
c13-c15 "grTexTrans3" (highlight, projective), c16 "grCameraPosition",
c17-c19 "grWorld", c20 "grHazeParams" (the haze factor h is
-z_view * c20.z + c20.w, clamped to 0..1), c21 "grHazeColor",
c22 "waterFresnel", c23-c25 "grTexTrans2" (base). Pixel constants: c0
"waterAbsorption", c1 "waterPattern", c2 "waterSpecularColor".

Per pixel, with A the absorption, W the pattern, R the reflection, P the
base, f the Fresnel texel's alpha at u = -e.z p6 (e the unit vector from
the surface point to the camera):
  r = R A (colour), rho = f A.a, p = P W,
  c = p.a p + (1 - p.a) rho r,
  colour = h c + (1 - h) H, alpha = 1 - (1 - p.a)(1 - rho) h,
blended over the scene by that alpha.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402
import shasm  # noqa: E402
from sky_build import c_array, used_consts  # noqa: E402

# The clip position and the camera-space point r0.
VS_HEAD = """vs_1_1
dcl_position v0
def c30, 0, 0.5, 1, 0
m4x4 oPos, v0, c0
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mov r0.w, c30.z
"""

VS_SURFACE = VS_HEAD + """dp4 oT0.x, r0, c7
dp4 oT0.y, r0, c8
mov oT0.zw, c30.xxxz
dp4 r1.x, r0, c10
dp4 r1.y, r0, c11
dp4 r1.w, r0, c12
rcp r1.w, r1.w
mul oT1.xy, r1, r1.w
mov oT1.zw, c30.xxxz
dp4 r2.x, v0, c17
dp4 r2.y, v0, c18
dp4 r2.z, v0, c19
add r2.xyz, c16, -r2
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.z, r2.z, r2.w
mul oT2.x, -r2.z, c22.x
mov oT2.yzw, c30.xyxz
dp4 oT3.x, r0, c23
dp4 oT3.y, r0, c24
mov oT3.zw, c30.xxxz
mad r3.x, -r0.z, c20.z, c20.w
max r3.x, r3.x, c30.x
min r3.x, r3.x, c30.z
mov oD0.xyz, c21
mov oD0.w, r3.x
mov oFog.x, c30.z
"""

PS_SURFACE = """ps_1_1
def c7, 1, 1, 1, 1
tex t0
texbem t1, t0
tex t2
texbem t3, t0
mul t3, t3, c1
mul r1.rgb, t1, c0
+mul r1.a, t2.a, c0.a
mul r1.rgb, r1, r1.a
+mad r0.a, r1.a, 1-t3.a, t3.a
lrp r1.rgb, t3.a, t3, r1
+lrp r0.a, v0.a, r0.a, c7.a
lrp r0.rgb, v0.a, r1, v0
"""

# The highlight over the surface: its texture times the specular colour,
# added.
VS_HIGHLIGHT = VS_HEAD + """dp4 r1.x, r0, c13
dp4 r1.y, r0, c14
dp4 r1.w, r0, c15
rcp r1.w, r1.w
mul oT0.xy, r1, r1.w
mov oT0.zw, c30.xxxz
mov oFog.x, c30.z
"""

PS_HIGHLIGHT = """ps_1_1
tex t0
mul r0, t0, c2
"""

VS_CONSTS = [(0x40000, "grWorldViewProj"), (0x30004, "grWorldView"), (0x30007, "grTexTrans0"),
             (0x3000A, "grTexTrans1"), (0x3000D, "grTexTrans3"), (0x10010, "grCameraPosition"),
             (0x30011, "grWorld"), (0x10014, "grHazeParams"), (0x10015, "grHazeColor"),
             (0x10016, "waterFresnel"), (0x30017, "grTexTrans2")]
PS_CONSTS = [(0x10000, "waterAbsorption"), (0x10001, "waterPattern"), (0x10002, "waterSpecularColor")]

# Linear filtering with linear mip levels; the reflection and the Fresnel
# ramp clamped.
WRAP = {5: 2, 6: 2, 7: 2}
CLAMP = {1: 3, 2: 3, 5: 2, 6: 2, 7: 2}
SAMPLERS = [WRAP, CLAMP, CLAMP, WRAP, CLAMP]
BLEND = {19: 5, 20: 6, 27: 1}   # source alpha, inverse source alpha
ADD = {19: 2, 20: 2, 27: 1}     # one, one


def record(level):
    shaders = [{"asm": PS_SURFACE, "consts": used_consts(PS_SURFACE, PS_CONSTS)},
               {"asm": VS_SURFACE, "consts": used_consts(VS_SURFACE, VS_CONSTS)}]
    # Stage words name the material's transforms 0..3; 0x100 marks the
    # stages whose bump matrix texbem reads (and the projective ones).
    passes = [{"samplers": [0, 1, 2, 3], "ps": 0, "vs": 1, "render": BLEND, "flags": 0,
               "texgen": [0, 0, 0, 0], "stages": [0, 0x101, 2, 0x103]}]
    textures = 4
    if level == 4:
        shaders += [{"asm": PS_HIGHLIGHT, "consts": used_consts(PS_HIGHLIGHT, PS_CONSTS)},
                    {"asm": VS_HIGHLIGHT, "consts": used_consts(VS_HIGHLIGHT, VS_CONSTS)}]
        passes.append({"samplers": [4], "ps": 2, "vs": 3, "render": ADD, "flags": 0,
                       "texgen": [0, 0, 0, 0], "stages": [0, 0, 0, 0]})
        textures = 5
    desc = {
        "samplers": [{"texture": t, "states": SAMPLERS[t]} for t in range(textures)],
        "shaders": shaders,
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": passes}],
    }
    grmt = {"tex_arrays": 0, "textures": textures, "transforms": 4, "sort_code": 5}
    return amat_build.image({"chunks": [("GRMT", grmt), ("DX9S", dx9s_build.chunk(desc)[8:])]})


def records():
    return [("Level3", record(3)), ("Level4", record(4))]


def cpp():
    out = ["// Written by tools/map/water_build.py from its programs; do not edit.",
           '#include "Engine/Map/MapWaterData.h"', "", "namespace {", ""]
    for name, data in records():
        out += c_array("k" + name, data)
    out.append("}  // namespace")
    out.append("")
    out.append("const MapWaterRecord kMapWaterRecords[2] = {")
    for name, _ in records():
        out.append("    {k%s, sizeof k%s}," % (name, name))
    out.append("};")
    return "\n".join(out) + "\n"


def surface(R, f, P, A, W, h, H):
    """Colour (r, g, b) and alpha of the surface, all values 0..1."""
    r = R[:3] * A[:3]
    rho = f * A[3]
    p = P * W
    c = p[3] * p[:3] + (1 - p[3]) * rho * r
    return h * c + (1 - h) * H, 1 - (1 - p[3]) * (1 - rho) * h


def check(seed):
    rng = np.random.default_rng(seed)
    ps = shasm.Machine(shasm.assemble(PS_SURFACE))
    bad = 0
    for _ in range(300):
        R, P, A, W = (rng.uniform(0, 1, 4) for _ in range(4))
        f, h = rng.uniform(0, 1, 2)
        H = rng.uniform(0, 1, 3)
        ps.run(t=[[0, 0, 0, 0], list(R), [0, 0, 0, f], list(P)], v=[list(H) + [h]], c=[list(A), list(W)])
        colour, alpha = surface(R, f, P, A, W, h, H)
        got = np.array(ps.r[0])
        if np.abs(got[:3] - colour).max() > 1e-4 or abs(got[3] - alpha) > 1e-4:
            print("surface %r want %r %r" % (got, colour, alpha))
            bad += 1
    return 1 if bad else 0


def want(argv):
    """R(4) f P(4) A(4) W(4) h H(3) CLEAR(3): the colour bytes of the surface
    blended by its alpha over the cleared frame."""
    x = [float(a) for a in argv]
    R, f, P, A, W = np.array(x[0:4]), x[4], np.array(x[5:9]), np.array(x[9:13]), np.array(x[13:17])
    h, H, clear = x[17], np.array(x[18:21]), np.array(x[21:24])
    colour, alpha = surface(R, f, P, A, W, h, H)
    rgb = alpha * colour + (1 - alpha) * clear
    print(" ".join(str(int(round(min(1.0, max(0.0, v)) * 255))) for v in rgb))
    return 0


def main(argv):
    if len(argv) > 2 and argv[1] == "want":
        return want(argv[2:])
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
