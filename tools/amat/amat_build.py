#!/usr/bin/env python3
"""Writes material file images ("AMAT") from a short description.

A description is a dict:
  version   (default 4), signature (default b"AMAT")
  chunks    list of ("GRMT", grmt dict) | ("GRSN", grsn dict) | (id, bytes)
grmt: tex_arrays, textures, transforms, sort_code, flags, kinds, masks (4)
grsn: ops, coords, transforms, flags, slots (equal lengths); optional
      "offsets" overrides the five table offsets (each measured from its
      own offset word), optional "count" overrides N.
A chunk may carry "size" to lie about its length.

Usage: amat_build.py OUTDIR  -- writes the named fixtures the tests read.
"""
import os
import struct
import sys


def grmt(d):
    masks = d.get("masks", [0xFFFFFFFF] * 4)
    return struct.pack("<BBBBHH4I", d.get("tex_arrays", 1), d.get("textures", 1),
                       d.get("transforms", 0), d.get("sort_code", 1), d.get("flags", 0),
                       d.get("kinds", 0), *masks)


def grsn(d):
    cols = [d["ops"], d["coords"], d["transforms"], d["flags"], d["slots"]]
    n = d.get("count", len(d["ops"]))
    body = b"".join(struct.pack("<%di" % len(c), *c) for c in cols)
    # Tables follow the 24-byte head in order; offsets count from each word.
    starts, at = [], 24
    for c in cols:
        starts.append(at)
        at += 4 * len(c)
    offsets = d.get("offsets") or [s - (4 + 4 * i) for i, s in enumerate(starts)]
    return struct.pack("<I5i", n, *offsets) + body


def chunk(cid, data, size=None):
    return cid.encode("ascii") + struct.pack("<I", len(data) if size is None else size) + data


def image(desc):
    out = desc.get("signature", b"AMAT") + struct.pack("<I", desc.get("version", 4))
    for c in desc.get("chunks", []):
        cid, body = c[0], c[1]
        size = c[2] if len(c) > 2 else None
        if cid == "GRMT" and isinstance(body, dict):
            body = grmt(body)
        elif cid == "GRSN" and isinstance(body, dict):
            body = grsn(body)
        out += chunk(cid, body, size)
    return out + desc.get("tail", b"")


def c_array(name, data):
    """The lines of a C++ byte array holding a built record, and a blank line."""
    out = ["const u8 %s[%d] = {" % (name, len(data))]
    for i in range(0, len(data), 16):
        out.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    return out + ["};", ""]


STAGES2 = {"ops": [0, 12], "coords": [0, 1], "transforms": [-1, 0],
           "flags": [0, 0x6], "slots": [0, 1]}
GOOD = {"chunks": [("GRMT", {"tex_arrays": 2, "textures": 2, "transforms": 1,
                             "sort_code": 4, "flags": 0x80,
                             "masks": [0x1, 0x3, 0x3, 0x2]}),
                   ("XTRA", b"\x01\x02\x03"),
                   ("GRSN", STAGES2),
                   ("DX9S", bytes(range(20)))]}

FIXTURES = {
    "good": GOOD,
    "short7": {"raw": b"AMAT\x04\x00\x00"},
    "badsig": {"signature": b"AMAX"},
    "version3": {"version": 3, "chunks": GOOD["chunks"]},
    "texarray9": {"chunks": [("GRMT", {"tex_arrays": 9})]},
    "transform9": {"chunks": [("GRMT", {"transforms": 9})]},
    "nogrmt": {"chunks": [("GRSN", STAGES2)]},
    "grmt_short": {"chunks": [("GRMT", b"\x01\x01\x00")]},
    "grmt_past": {"chunks": [("GRMT", grmt({}), 400)]},
    # The last chunk header is 4 bytes short.
    "cut_header": {"chunks": [("XTRA", b"abcd")], "tail": b"GRMT"},
    "code6": {"chunks": [("GRMT", {}),
                         ("GRSN", {"ops": [6], "coords": [0], "transforms": [-1],
                                   "flags": [0], "slots": [0]})]},
    "grsn_offset": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                               ("GRSN", dict(STAGES2, offsets=[20, 20, 20, 20, 4000]))]},
    "grsn_negoffset": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                                  ("GRSN", dict(STAGES2, offsets=[20, 20, 20, 20, -0x7FFFFFFF]))]},
    "grsn_count": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                              ("GRSN", dict(STAGES2, count=0x40000001))]},
    "grsn_slot": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                             ("GRSN", dict(STAGES2, slots=[0, 2]))]},
    "grsn_transform": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                                  ("GRSN", dict(STAGES2, transforms=[-1, 1]))]},
    "grsn_past": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                             ("GRSN", grsn(STAGES2), 4096)]},
    # File 0x100000 (alpha only) without a combine bit.
    "grsn_alphaonly": {"chunks": [("GRMT", {"textures": 2, "transforms": 1}),
                                  ("GRSN", dict(STAGES2, flags=[0, 0x100000]))]},
    # Well formed, but an alpha-only stage cannot start a pass.
    "grsn_uncompilable": {"chunks": [("GRMT", {}),
                                     ("GRSN", {"ops": [1], "coords": [0], "transforms": [-1],
                                               "flags": [0x100005], "slots": [0]})]},
    # A cube map expected at slot 0.
    "cube0": {"chunks": [("GRMT", {"kinds": 1}),
                         ("GRSN", {"ops": [0], "coords": [0], "transforms": [-1],
                                   "flags": [0], "slots": [0]})]},
    "dx9s_past": {"chunks": [("GRMT", {}), ("DX9S", b"\x00" * 8, 64)]},
}


def build(name):
    d = FIXTURES[name]
    return d["raw"] if "raw" in d else image(d)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in FIXTURES:
        with open(os.path.join(out, name + ".amat"), "wb") as f:
            f.write(build(name))


if __name__ == "__main__":
    main()
