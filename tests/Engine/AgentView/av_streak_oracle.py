#!/usr/bin/env python3
"""Expected answers of streaks and sequence flag ids, written from their
description alone; one case a line, `kind inputs... : answers...`.

  flagid N : ID FLAGS
      the N-th sequence id registered from the alias table
  streak FRAME SLOTS MADE LAST GONE : X Y Z ALPHA U V ...
      kind 3 (128 segments, fade 0.3 s, alpha 128) over 1 s, its points
      scripted per frame (see points()); after each frame every vertex of
      every slot, or GONE = 1 when the streak finished in that frame

Arithmetic is single precision in the order the rules give.
"""
import math
import sys

import numpy as np

f32 = np.float32

# Alias rows as the table lists them: key, alias 1, alias 2, flag word.
ROWS = """
337C96C1: 3712868A, -, F; 34D2901F: 337C96C1, 3712868A, F; 30213BC4: 3001EFF5, -, F;
3001DCFE: 337C96C1, 3712868A, F; 33E47BF0: -, -, -; 3001EFF5: 338019B5, -, F;
37128598: 3712868A, 33E46F23, -; 33E46E31: 33E46F23, -, -; 370D234D: 33E48D3C, -, -;
372F7BDC: 33E48DF5, -, -; 30022D0D: 3001CE8E, -, -; 3001CE8E: 3001EFF5, -, F;
3011E7B1: 337C96C1, -, F; 35B1C59C: 33E46F23, -, -; 365BD0E4: 365BEA51, 365BE353, F;
37136D6F: 371386DC, 365BEA51, F; 372D0C35: 372D25A2, 365BEA51, F;
35A3BF31: 365BE353, 365BEA51, F; 365BEA51: 37316AC3, 365BE353, F;
371386DC: 365BEA51, 365BE353, F; 372D25A2: 365BEA51, 365BE353, F;
304ED229: 365BEA51, 365BE353, F; 304FEF53: 365BEA51, 365BE353, F;
37316AC3: 365BEA51, 365BE353, F; 300025FB: 33E46F23, -, -; 33E48D3C: 33E46F23, -, -;
305EA15B: 30321B82, 3158BD67, F; 34249693: 35731EB7, 305009BE, F;
30398267: 305009BE, 337C96C1, F; 3160244C: 30398267, 305009BE, F;
305009BE: 3176ABA3, 337C96C1, F; 3176ABA3: 305009BE, 337C96C1, F;
3869A0D8: 3712868A, -, -; 37306E37: 305009BE, 337C96C1, F; 30500FF1: 37306E37, 337C96C1, F;
35621277: 35731EB7, 305009BE, F; 30321B82: 3158BD67, 3712868A, F;
3158BD67: 30321B82, 3712868A, F; 36557AF2: 30321B82, 3158BD67, F;
3719E6E0: 30321B82, 33E46F23, F; 300F0B66: 3712868A, -, -; 3712868A: 33E46F23, -, -;
33D7112B: 300F0B66, 3712868A, -; 33E46F23: 3712868A, -, -; 370D243F: 33D7112B, -, -;
372F7CCE: 370D243F, -, -; 338019B5: -, -, -; 36FF1A97: 304FEF10, 33E46F23, F;
304FEF10: 36FF1A97, 33E46F23, F; 33E48DF5: 33E48D3C, 33E46F23, -;
36738A6D: 338019B5, -, -; 31B7057B: 300025FB, 33E46F23, -; 33BBD495: 300F0B66, 305009BE, F;
337428C9: 365BE353, -, F; 3712C1C2: 365BE353, -, F; 372C6088: 365BE353, -, F;
365BE353: 365BEA51, 337428C9, F
"""


def flag_ids(out):
    n = 0
    for row in ROWS.replace("\n", " ").split(";"):
        key, rest = row.split(":")
        flag = rest.split(",")[2].strip()
        if flag == "-":
            continue
        word = 0x9F04883F
        for ch in "bhwsutpd\0":
            c = ord(ch)
            v = (int(key, 16) * 23 + c - 0x20000061 - 4 * (c == ord("v")) - (c > ord("y"))
                 - (c == ord("z")) - (c > ord("u")) - (c > ord("j"))) % (1 << 32)
            out.append("flagid %d : %d %d" % (n, v, word))
            n += 1


# Frame lengths (binary fractions, so that the elapsed time is exact).
FRAMES = [1 / 16, 1 / 64, 1 / 8, 1 / 32, 1 / 4, 3 / 64, 1 / 16, 1 / 32, 1 / 2, 1 / 16,
          1 / 16, 1 / 8, 1 / 64, 1 / 32, 1 / 16, 1 / 8, 1 / 8, 1 / 16]


def points(f):
    """The two points the model gives at frame f (0: at creation)."""
    return ([f32(20 * f), f32(4 * f * f), f32(-100 + f)],
            [f32(20 * f + 7), f32(4 * f * f - 30), f32(-20 - 2 * f)])


def rnd(x):
    return int(math.floor(f32(f32(x) + f32(0.5))))


def streak(out):
    segments, fade, alpha = 128, f32(0.3), 128
    duration = f32(1.0)
    rate = f32(f32(segments) / duration)
    decay = f32(f32(alpha) / fade)
    a0, b0 = points(0)
    prev = [a0, b0]
    cur = [a0, b0]
    verts = []  # per slot: 6 x [x, y, z, alpha, u, v]
    last = -1
    made = 0
    elapsed = f32(0)
    for frame, e in enumerate(FRAMES, 1):
        e = f32(e)
        done = True
        free = []
        if verts:
            d = int(math.floor(f32(f32(e * decay) + f32(0.5))))
            for slot, v in enumerate(verts):
                for k in (0, 1, 2, 5):
                    v[k][3] = max(0, v[k][3] - d)
                v[3][3] = v[0][3]
                v[4][3] = v[2][3]
                if v[2][3] or v[5][3]:
                    done = False
                else:
                    free.append(slot)
                    if last == slot:
                        last = -1
        if made == 0:
            done = False
        elapsed = f32(elapsed + e)
        target = int(math.floor(min(f32(rate * elapsed), f32(segments))))
        if made < target:
            na, nb = points(frame)
            n = target - made
            for k in range(1, n + 1):
                d = f32(f32(k) / f32(n))
                if d == 1:
                    pa, pb = na, nb
                else:
                    d2 = f32(d * d)
                    d3 = f32(d2 * d)
                    wn = f32(f32(f32(0.5) * d) + f32(f32(0.75) * d2)) - f32(f32(0.25) * d3)
                    wc = f32(f32(1) - f32(f32(1.5) * d2)) + f32(f32(0.5) * d3)
                    wp = f32(f32(f32(0.75) * d2) - f32(f32(0.25) * d3)) - f32(f32(0.5) * d)
                    wn, wc, wp = f32(wn), f32(wc), f32(wp)

                    def blend(i):
                        return [f32(f32(f32(wp * prev[i][j]) + f32(wc * cur[i][j]))
                                    + f32(wn * (na, nb)[i][j])) for j in range(3)]
                    pa, pb = blend(0), blend(1)
                if last >= 0:
                    oa, ob = verts[last][4][:3], verts[last][5][:3]
                    aa, ab = verts[last][4][3], verts[last][5][3]
                else:
                    oa, ob = cur[0], cur[1]
                    aa = ab = alpha
                if d == 1:
                    xa = xb = alpha
                else:
                    xa = rnd(f32(d * f32(alpha - aa)) + f32(aa))
                    xb = rnd(f32(d * f32(alpha - ab)) + f32(ab))
                u0 = f32(f32(0.1) * f32(made))
                u1 = f32(u0 + f32(0.1))
                seg = [list(ob) + [ab, u0, f32(0)], list(oa) + [aa, u0, f32(1)],
                       list(pa) + [xa, u1, f32(1)], list(ob) + [ab, u0, f32(0)],
                       list(pa) + [xa, u1, f32(1)], list(pb) + [xb, u1, f32(0)]]
                if free:
                    slot = free.pop()
                else:
                    slot = len(verts)
                    verts.append(None)
                verts[slot] = seg
                last = slot
                made += 1
            prev = cur
            cur = [na, nb]
            done = False
        if done:
            out.append("streak %d %d %d %d 1 : gone" % (frame, len(verts), made, last))
            return
        words = []
        for v in verts:
            for x in v:
                words += ["%.9g" % float(x[0]), "%.9g" % float(x[1]), "%.9g" % float(x[2]),
                          "%d" % x[3], "%.9g" % float(x[4]), "%.9g" % float(x[5])]
        out.append("streak %d %d %d %d 0 : %s" % (frame, len(verts), made, last, " ".join(words)))
    out.append("streak %d %d %d %d 0 : unfinished" % (len(FRAMES) + 1, len(verts), made, last))


def main():
    out = []
    flag_ids(out)
    streak(out)
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
