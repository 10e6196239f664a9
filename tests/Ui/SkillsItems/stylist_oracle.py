#!/usr/bin/env python3
"""The hair style window's rules, from its description.

Input lines, one query each; output lines, one answer each:
  max p s faces        -> face style colour skin size   (maximum indexes)
  wrap v m             -> v'                            (a setter's wrap)
  compose own a b c d e x -> word                       (style a, colour b,
                          skin c, face d, size value e, flip sex x)
  subst word           -> word                          (hair-colour strip)
  random own flip n0 n1 n2 n7 r0 r1 r2 r3 -> face colour style skin
"""
import sys

STYLES = {0: [26, 27, 28, 27, 25, 27, 8, 9, 11, 12],
          1: [29, 29, 26, 32, 29, 28, 10, 10, 13, 11]}
COLOURS = [24, 27, 24, 28, 30, 30, 7, 7, 16, 16]
SKINS = [22, 21, 20, 20, 18, 22, 6, 7, 8, 8]

# field: (shift, width)
FIELDS = {0: (15, 5), 1: (10, 5), 2: (24, 6), 3: (20, 4), 4: (30, 2), 5: (1, 4), 6: (0, 1), 7: (5, 5)}

SUBST = [(4, 0, [19], 15), (3, 0, [0, 4, 5, 6, 7, 8, 17, 18, 19], 3), (3, 1, [4], 3),
         (1, 0, [0, 1, 21], 3), (1, 1, [20], 10), (2, 0, [17, 20], 4), (2, 1, [22], 2),
         (10, 0, [1], 0), (10, 1, [6], 3), (8, 0, [2], 3), (9, 0, [3], 2)]

M32 = 0xFFFFFFFF


def get(word, f):
    shift, width = FIELDS[f]
    return (word >> shift) & ((1 << width) - 1)


def put(word, f, v):
    shift, width = FIELDS[f]
    mask = ((1 << width) - 1) << shift
    return (word & ~mask & M32) | ((v << shift) & mask)


def wrap(v, m):
    if v == (m + 1) & M32:
        return 0
    return m if v > (m + 1) & M32 else v


def maxima(p, s, faces):
    return [(faces - 1) & M32, STYLES[s][p - 1] - 1, COLOURS[p - 1] - 1, SKINS[p - 1] - 1, 15]


def compose(own, a, b, c, d, e, x):
    w = own
    if a < 64:
        w = put(w, 2, a)
    if b < 32:
        w = put(w, 1, b)
    if c < 32:
        w = put(w, 7, c)
    if d < 32:
        w = put(w, 0, d)
    if e < 16:
        w = put(w, 5, (e - 8) & 15)
    if x:
        w = put(w, 6, 1 - get(w, 6))
    return w


def subst(word):
    p, s, h = get(word, 3), get(word, 6), get(word, 2)
    for rp, rs, styles, shown in SUBST:
        if rp == p and rs == s and h in styles:
            return put(word, 2, shown)
    return word


def main():
    rows = sum(len(r[2]) for r in SUBST)
    assert rows == 22, rows
    out = []
    for line in sys.stdin:
        t = line.split()
        if not t:
            continue
        v = [int(x, 0) for x in t[1:]]
        if t[0] == "max":
            out.append(" ".join(str(x) for x in maxima(*v)))
        elif t[0] == "wrap":
            out.append(str(wrap(*v)))
        elif t[0] == "compose":
            out.append(str(compose(*v)))
        elif t[0] == "subst":
            out.append(str(subst(v[0])))
        elif t[0] == "random":
            own, flip, n0, n1, n2, n7, r0, r1, r2, r3 = v
            p, s = get(own, 3), get(own, 6) ^ (1 if flip else 0)
            faces = n0
            mx = maxima(p, s, faces)
            out.append("%d %d %d %d" % (wrap(r0 % n0, mx[0]), wrap(r1 % n1, mx[2]),
                                        wrap(r2 % n2, mx[1]), wrap(r3 % n7, mx[3])))
        else:
            sys.exit("stylist_oracle.py: unknown query " + t[0])
    print("\n".join(out))


if __name__ == "__main__":
    main()
