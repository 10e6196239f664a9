#!/usr/bin/env python3
"""Vertex layouts as a Direct3D 9 declaration must describe them, computed
from the vertex-format table alone: components in ascending bit order, no
padding. One line per format the back ends can meet (position always, any
of matrix index, normal, colour, tangent, binormal, packed frame except the
packed frame beside a float frame, 0 to 8 texture sets):

  format stride usage.index@offset ...

numbers in hexadecimal for the format, decimal otherwise; usages are the
declaration usage numbers (position 0, blend indices 2, normal 3,
texcoord 5, tangent 6, binormal 7, colour 10).
Usage: vertex_layout.py OUTPUT
"""
import itertools
import sys

POSITION, BLEND, NORMAL, TEXCOORD, TANGENT, BINORMAL, COLOR = 0, 2, 3, 5, 6, 7, 10

# bit: (bytes, [(usage, offset within the component)])
COMPONENTS = [
    (0x01, 12, [(POSITION, 0)]),
    (0x02, 4, [(BLEND, 0)]),
    (0x04, 12, [(NORMAL, 0)]),
    (0x08, 4, [(COLOR, 0)]),
    (0x10, 12, [(TANGENT, 0)]),
    (0x20, 12, [(BINORMAL, 0)]),
    (0x40, 12, [(NORMAL, 0), (TANGENT, 4), (BINORMAL, 8)]),
]


def layout(fmt):
    out, o = [], 0
    for bit, size, parts in COMPONENTS:
        if fmt & bit:
            out += ["%d.0@%d" % (u, o + d) for u, d in parts]
            o += size
    for k in range(8):
        if fmt & (0x100 << k):
            out.append("%d.%d@%d" % (TEXCOORD, k, o))
            o += 8
    return o, out


def main():
    lines = []
    for bits in itertools.product([0, 1], repeat=6):
        fmt = 0x01
        for b, on in zip([0x02, 0x04, 0x08, 0x10, 0x20, 0x40], bits):
            fmt |= b if on else 0
        if fmt & 0x40 and fmt & (0x04 | 0x10 | 0x20):
            continue
        for sets in range(9):
            f = fmt | (((1 << sets) - 1) << 8)
            stride, parts = layout(f)
            lines.append("0x%04x %d %s" % (f, stride, " ".join(parts)))
    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
