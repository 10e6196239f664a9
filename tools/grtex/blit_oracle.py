#!/usr/bin/env python3
"""Texture blit oracle: seeded random blits between ARGB 8888 textures with
the expected level 0 of the destination, from the clipping rules and the
16-step blend by source alpha, computed with numpy.

File: u32 magic 'GRBO', u32 case count, then per case 14 u32 words
(dst w, h, src w, h, src levels, x, y, left, top, right, bottom, level offset,
blit flags, expected log: 0 none, 1 level offset, 2 outside), every source
level, the destination's level 0 before and after, all as packed ARGB words.
"""
import struct
import sys

import numpy as np

WHOLE = 0xFFFFFFFF


def table(j, v):
    v = v.astype(np.int64)
    if j < 8:
        return (j * v + 8) // 15
    return v - ((15 - j) * v + 8) // 15


def blend(s, d):
    a_s = (s >> 24) & 0xFF
    a_d = (d >> 24) & 0xFF
    k = (a_s * 15 + 128) // 255
    out = np.maximum(a_s, a_d) << 24
    for shift in (16, 8, 0):
        sc = (s >> shift) & 0xFF
        dc = (d >> shift) & 0xFF
        ch = np.zeros_like(sc)
        for j in range(16):
            m = k == j
            ch[m] = table(j, sc[m]) + table(15 - j, dc[m])
        out |= ch << shift
    return out


def levels_of(w, h):
    n = 1
    while w > 1 or h > 1:
        w, h, n = max(1, w >> 1), max(1, h >> 1), n + 1
    return n


def main(path):
    rng = np.random.default_rng(20261213)
    sides = [4, 8, 16, 32, 64]
    cases = []
    for _ in range(240):
        dw, dh = int(rng.choice(sides)), int(rng.choice(sides))
        sw, sh = int(rng.choice(sides + [128])), int(rng.choice(sides + [128]))
        nlev = levels_of(sw, sh)
        L = nlev if rng.random() < 0.05 else int(rng.integers(0, min(nlev, 3)))
        lw, lh = max(1, sw >> L), max(1, sh >> L)
        x = int(rng.integers(0, dw + 4 if rng.random() < 0.1 else dw))
        y = int(rng.integers(0, dh + 4 if rng.random() < 0.1 else dh))
        whole = rng.random() < 0.15 and L < nlev
        if whole:
            # The destination is the source level: the whole-texture path.
            dw, dh, x, y = max(4, lw), max(4, lh), 0, 0
        if whole or rng.random() < 0.1:
            l, t, r, b = 0, 0, WHOLE, WHOLE
        else:
            l = int(rng.integers(0, lw + 2))
            t = int(rng.integers(0, lh + 2))
            r = l + int(rng.integers(0, lw + 3))
            b = t + int(rng.integers(0, lh + 3))
        flags = int(rng.integers(0, 2))
        src = []
        for k in range(nlev):
            n = max(1, sw >> k) * max(1, sh >> k)
            src.append(rng.integers(0, 2**32, n, dtype=np.uint64).astype(np.int64))
        dst = rng.integers(0, 2**32, dw * dh, dtype=np.uint64).astype(np.int64)
        out = dst.copy()
        log = 0
        if L >= nlev:
            log = 1
        else:
            cx, cy = min(x, dw), min(y, dh)
            cr, cb = min(r, lw), min(b, lh)
            cr, cb = min(cr, l + dw - cx), min(cb, t + dh - cy)
            if l >= cr or t >= cb:
                log = 2
            else:
                s2 = src[L].reshape(lh, lw)[t:cb, l:cr]
                o2 = out.reshape(dh, dw)
                region = o2[cy:cy + (cb - t), cx:cx + (cr - l)]
                o2[cy:cy + (cb - t), cx:cx + (cr - l)] = blend(s2, region) if flags else s2
        cases.append((dw, dh, sw, sh, nlev, x, y, l, t, r, b, L, flags, log, src, dst, out))

    with open(path, "wb") as f:
        f.write(b"GRBO")
        f.write(struct.pack("<I", len(cases)))
        for c in cases:
            f.write(struct.pack("<14I", *c[:14]))
            for lev in c[14]:
                f.write(lev.astype("<u4").tobytes())
            f.write(c[15].astype("<u4").tobytes())
            f.write(c[16].astype("<u4").tobytes())


if __name__ == "__main__":
    main(sys.argv[1])
