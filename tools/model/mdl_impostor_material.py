#!/usr/bin/env python3
"""The material record that shows an impostor cell on its quad.

One stage (GRSN) takes the cell texture's colour and alpha through texture
transform 0 and blends it into the frame by that alpha (file op 6, the
engine's blend by texture alpha); GRMT sorts it with the blended materials
(sort code 8) and marks it translucent (flag 0x80).

  mdl_impostor_material.py cpp OUT.cpp   the engine's data file (checked in
                                         as Engine/Model/MdlImpostorData.cpp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
sys.path.insert(0, os.path.join(HERE, "..", "map"))
import amat_build  # noqa: E402
from sky_build import c_array  # noqa: E402

OP_BLEND_TEXTURE_ALPHA = 6
STAGE_FLAGS = 0x0A  # the engine's 0x12: colour and alpha from the texture


def record():
    grmt = {"tex_arrays": 1, "textures": 1, "transforms": 1, "sort_code": 8, "flags": 0x80}
    grsn = {"ops": [OP_BLEND_TEXTURE_ALPHA], "coords": [0], "transforms": [0],
            "flags": [STAGE_FLAGS], "slots": [0]}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", grsn)]})


def cpp():
    out = ["// Written by tools/model/mdl_impostor_material.py; do not edit.",
           '#include "Engine/Model/MdlImpostor.h"', "", "namespace {", ""]
    out += c_array("kRecord", record())
    out.append("}  // namespace")
    out.append("")
    out.append("const u8* const kImpostorMaterialRecord = kRecord;")
    out.append("const u32 kImpostorMaterialRecordSize = sizeof kRecord;")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "cpp":
        with open(argv[2], "w") as f:
            f.write(cpp())
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
