#!/usr/bin/env python3
"""The two material records of the skill icon.

Normal: the icon texture through the first texture coordinates, then the
border cell of the border sheet through the second ones, laid over it by the
border's alpha. Dimmed: the same, then the dimming colour texture over both
by its alpha. Every stage takes colour and alpha from its texture (file stage
flags 0x0A, the engine's 0x12) and blends by the texture's alpha (file op 6);
GRMT sorts the material with the blended ones (sort code 8).

  skill_icon_materials.py cpp OUT.cpp   the control's data file (checked in as
                                        Ui/SkillsItems/Skills/GmCtlSkMaterialData.cpp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
import amat_build  # noqa: E402

OP_BLEND_TEXTURE_ALPHA = 6
STAGE_FLAGS = 0x0A


def record(dimmed):
    n = 3 if dimmed else 2
    grmt = {"tex_arrays": 2, "textures": n, "transforms": 0, "sort_code": 8, "flags": 0x80}
    grsn = {"ops": [OP_BLEND_TEXTURE_ALPHA] * n, "coords": [0, 1, 0][:n], "transforms": [-1] * n,
            "flags": [STAGE_FLAGS] * n, "slots": list(range(n))}
    return amat_build.image({"chunks": [("GRMT", grmt), ("GRSN", grsn)]})


def c_array(name, data):
    out = ["const u8 %s[%d] = {" % (name, len(data))]
    for i in range(0, len(data), 16):
        out.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    return out + ["};", ""]


def cpp():
    out = ["// Written by tools/skills/skill_icon_materials.py; do not edit.",
           '#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"', "", "namespace {", ""]
    out += c_array("kNormal", record(False))
    out += c_array("kDimmed", record(True))
    out.append("}  // namespace")
    out.append("")
    out.append("GmCtlSkMaterialRecord GmCtlSkMaterialData(bool dimmed) {")
    out.append("    return dimmed ? GmCtlSkMaterialRecord{kDimmed, sizeof kDimmed}"
               " : GmCtlSkMaterialRecord{kNormal, sizeof kNormal};")
    out.append("}")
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
