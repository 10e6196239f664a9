#!/usr/bin/env python3
"""Expected pixels of fixed-function texture stages and frame-buffer blends,
one request per input line, one answer per line.

  draw DIFFUSE FACTOR DST P  then P passes, each  MODE N  and N stages
       OPERANDS COLOROP ALPHAOP FLAGS TEXELS

DIFFUSE and FACTOR are ARGB words in hex; DST and TEXELS are 256 ARGB
words (16 x 16 pixels) in hex joined by commas. The passes are drawn in
order over DST. The answer is the 256 resulting RGB words in hex.

Stage operations follow the material operation table (index -> operation,
swapped arguments, complemented first argument); every stage result is
clamped to [0, 1]; the blend modes, alpha tests and references follow the
blend table of the stage programs.
"""
import sys

import numpy as np

# index -> (operation, swap, complement)
OPS = {
    0: ("arg1", False, False),
    3: ("add", False, False),
    5: ("modalpha_addcolor", False, False),
    6: ("addsmooth", False, False),
    7: ("blend_texalpha", False, False),
    11: ("blend_texalpha_pm", False, False),
    13: ("modulate", False, False),
    14: ("modulate2x", False, False),
    15: ("modulate", False, True),
    16: ("arg2", False, False),
    19: ("modalpha_addcolor", True, False),
    21: ("blend_curalpha", False, False),
    22: ("blend_curalpha", True, False),
}

ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTCOLOR = range(7)
# mode -> (source factor, destination factor, alpha test)
BLENDS = [
    (ONE, ZERO, False), (ONE, ZERO, True), (ONE, ZERO, True), (ONE, ONE, False),
    (SRCALPHA, ONE, True), (ONE, SRCALPHA, True), (ONE, INVSRCCOLOR, False),
    (SRCALPHA, INVSRCALPHA, True), (INVSRCALPHA, SRCALPHA, True),
    (SRCCOLOR, INVSRCCOLOR, False), (INVSRCCOLOR, SRCCOLOR, False),
    (ONE, INVSRCALPHA, False), (INVSRCALPHA, ONE, True), (DESTCOLOR, ZERO, False),
    (DESTCOLOR, SRCCOLOR, False), (ZERO, INVSRCCOLOR, False), (ZERO, ONE, False),
    (ONE, ZERO, True), (ONE, ZERO, True), (SRCALPHA, ONE, True), (ONE, SRCALPHA, True),
    (SRCALPHA, INVSRCALPHA, True), (INVSRCALPHA, SRCALPHA, True), (ZERO, ZERO, False),
]


def rgba(words):
    """ARGB words -> float (n, 4) array of r, g, b, a in [0, 1]."""
    w = np.array(words, dtype=np.uint64)
    return np.stack([(w >> 16) & 255, (w >> 8) & 255, w & 255, (w >> 24) & 255], axis=1).astype(np.float64) / 255.0


def arg(source, complement, diffuse, factor, cur, tex):
    v = {"texture": tex, "diffuse": diffuse, "factor": factor, "current": cur}[source]
    return 1.0 - v if complement else v


def channel(operands, index, alpha, diffuse, factor, cur, tex):
    """Result (n, 4) of one channel's operation; the caller keeps rgb or a."""
    op, swap, comp = OPS[index]
    if alpha:
        t, d, f, toggle, d2, f2, c2 = 0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000
    else:
        t, d, f, toggle, d2, f2, c2 = 0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000
    s1 = "texture" if operands & t else "diffuse" if operands & d else "factor" if operands & f else "current"
    s2 = "diffuse" if operands & d2 else "factor" if operands & f2 else "current"
    a1 = arg(s1, bool(operands & toggle) != comp, diffuse, factor, cur, tex)
    a2 = arg(s2, bool(operands & c2), diffuse, factor, cur, tex)
    if swap:
        a1, a2 = a2, a1
    ta, ca = tex[:, 3:4], cur[:, 3:4]
    if op == "arg1":
        return a1
    if op == "arg2":
        return a2
    if op == "add":
        return a1 + a2
    if op == "modulate":
        return a1 * a2
    if op == "modulate2x":
        return 2.0 * a1 * a2
    if op == "addsmooth":
        return a1 + a2 - a1 * a2
    if op == "blend_texalpha":
        return a1 * ta + a2 * (1.0 - ta)
    if op == "blend_texalpha_pm":
        return a1 + a2 * (1.0 - ta)
    if op == "blend_curalpha":
        return a1 * ca + a2 * (1.0 - ca)
    if op == "modalpha_addcolor":
        assert not alpha, "colour only"
        return a1 + a1[:, 3:4] * a2
    raise ValueError(op)


def stages(records, diffuse, factor):
    cur = diffuse.copy()
    for operands, colour_op, alpha_op, _flags, tex in records:
        c = channel(operands, colour_op, False, diffuse, factor, cur, tex)[:, :3]
        if alpha_op == 16:
            a = cur[:, 3:4]
        else:
            a = channel(operands, alpha_op, True, diffuse, factor, cur, tex)[:, 3:4]
        cur = np.clip(np.concatenate([c, a], axis=1), 0.0, 1.0)
    return cur


def factor_of(kind, src, dst):
    return {
        ZERO: np.zeros_like(src[:, :3]),
        ONE: np.ones_like(src[:, :3]),
        SRCCOLOR: src[:, :3],
        INVSRCCOLOR: 1.0 - src[:, :3],
        SRCALPHA: np.repeat(src[:, 3:4], 3, axis=1),
        INVSRCALPHA: np.repeat(1.0 - src[:, 3:4], 3, axis=1),
        DESTCOLOR: dst,
    }[kind]


def blend(mode, records, src, dst):
    if mode == 0:
        return src[:, :3]
    sf, df, test = BLENDS[mode]
    out = np.clip(src[:, :3] * factor_of(sf, src, dst) + dst * factor_of(df, src, dst), 0.0, 1.0)
    if not test:
        return out
    high = False
    for _operands, _c, alpha_op, flags, _tex in records:
        if alpha_op != 16:
            high = bool(flags & 0x40000)
    x = 0 if mode == 5 else 0xC0 if high else 0x80 if mode in (1, 2) else 1
    a = np.round(src[:, 3] * 255.0)
    keep = a <= 255 - x if mode in (2, 8) else a >= x
    return np.where(keep[:, None], out, dst)


def draw(words):
    diffuse = np.repeat(rgba([int(words[0], 16)]), 256, axis=0)
    factor = np.repeat(rgba([int(words[1], 16)]), 256, axis=0)
    dst = rgba([int(v, 16) for v in words[2].split(",")])[:, :3]
    passes = int(words[3])
    at = 4
    for _ in range(passes):
        mode, n = int(words[at]), int(words[at + 1])
        at += 2
        records = []
        for _ in range(n):
            operands, colour_op, alpha_op, flags = (int(v, 0) for v in words[at:at + 4])
            tex = rgba([int(v, 16) for v in words[at + 4].split(",")])
            records.append((operands, colour_op, alpha_op, flags, tex))
            at += 5
        src = stages(records, diffuse, factor)
        # The frame buffer holds 8 bits between passes.
        dst = np.round(blend(mode, records, src, dst) * 255.0) / 255.0
    q = np.round(dst * 255.0).astype(np.uint32)
    return " ".join("%x" % (r << 16 | g << 8 | b) for r, g, b in q)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "draw":
            print(draw(words[1:]))
        else:
            raise ValueError(words[0])


if __name__ == "__main__":
    main()
