#!/usr/bin/env python3
"""The character preview's backdrop ring material for devices with shaders
(AMAT version 4: a GRMT header, a GRSN texture list for a device that takes
no technique, and one DX9S technique of one pass with a ps_1_1 program; the
device writes the vertex program and hands on both stages' coordinates
through texture transforms 0 and 1).

  doll_ring_record.py cpp OUT.cpp   the interface's data file (checked in as
                                    Ui/SkillsItems/Items/GmDollRingData.cpp)
  doll_ring_record.py check SEED    runs the pixel program through shasm's
                                    interpreter on random texels and colours
                                    and holds it against the shading below;
                                    exit status 0 when it agrees

Shading, the same as the plain two-texture material: the first layer tinted
by the model colour (grModelColor, colour and alpha), the second layer's
colour added over it; the pass replaces the frame.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
import amat_build  # noqa: E402
import dx9s_build  # noqa: E402
import shasm  # noqa: E402

PS = """ps_1_1
tex t0
tex t1
mul r0, t0, c0
add r0.rgb, r0, t1
"""
# c0: the model colour.
PS_CONSTS = [(0x10000, "grModelColor")]
# Wrapped, linearly filtered with linear mip levels.
SAMPLER_STATES = {5: 2, 6: 2, 7: 2}
OPAQUE = {27: 0}
SORT_CODE = 1
# Texture coordinates: set 0 through the stage's 2D texture transform.
TRANSFORM2 = 0x8000
# The pass sets the texture matrices.
TEXTURE_MATRICES = 0x800

# Engine ops and stage flags of the plain material, as the file writes them:
# op 0 (replace) with multiply, colour and alpha factor; op 3 (add); both
# through their texture transform (file bit 0x400).
GRSN = {"ops": [0, 3], "coords": [0, 0], "transforms": [0, 1], "flags": [0x40E, 0x400], "slots": [0, 1]}


def record():
    desc = {
        "samplers": [{"texture": t, "states": SAMPLER_STATES} for t in range(2)],
        "shaders": [{"asm": PS, "consts": PS_CONSTS}],
        "techniques": [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": [
            {"samplers": [0, 1], "ps": 0, "vs": 0xFFFFFFFF, "render": OPAQUE, "flags": TEXTURE_MATRICES, "lighting": 0,
             "texgen": [TRANSFORM2] * 2, "stages": [0, 1]}]}],
    }
    grmt = {"tex_arrays": 1, "textures": 2, "transforms": 2, "sort_code": SORT_CODE}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", GRSN),
                                        ("DX9S", dx9s_build.chunk(desc)[8:])]})


def cpp():
    data = record()
    out = ["// Written by tools/ui/doll_ring_record.py; do not edit.",
           '#include "Ui/SkillsItems/Items/GmDoll.h"', "", "namespace {", ""]
    out += amat_build.c_array("kRecord", data)
    out += ["}  // namespace", "",
            "const GmDollRingRecord kGmDollRingRecord = {kRecord, sizeof kRecord};", ""]
    return "\n".join(out)


def check(seed):
    rng = np.random.default_rng(seed)
    bad = 0
    program = shasm.assemble(PS)
    for _ in range(500):
        t = [list(rng.uniform(0, 1, 4)) for _ in range(2)]
        colour = list(rng.uniform(0, 1, 4))
        p = shasm.Machine(program).run(t=t, c=[colour])
        rgb = np.clip(np.array(t[0][:3]) * colour[:3] + np.array(t[1][:3]), 0, 1)
        want = list(rgb) + [t[0][3] * colour[3]]
        if np.abs(np.clip(np.array(p.r[0]), 0, 1) - want).max() > 2 / 255:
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
