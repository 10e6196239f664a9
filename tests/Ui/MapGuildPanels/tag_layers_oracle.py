"""Layers of a world-map location tag, written from the rules of the tags.

Reads lines of "map world flags kind mode d first second bit6 side hover
style" and writes for each the layers "kind,icon,image,pulse" separated by
spaces (an empty line for none)."""
import sys

PORT, ALIAS = 0x10000, 0x8000000


def waits(world, kind, first, d):
    if world == 0:
        return kind == 5 and not first
    if world == 2:
        return kind in (5, 6) and d == 0
    if world in (4, 5):
        return kind == 5 and d == 0
    return False


def layers(m, world, flags, kind, mode, d, first, second, bit6, side, hover, style):
    out = []
    ph = [(2, 0, hover, 0)]

    def pick(party, other):
        return party if mode else other

    if flags & ALIAS:
        if m in (374, 383):
            return [(3, 27 if style else 25, 0, 0), (3, 28 if style else 26, hover, 0)]
        if 756 <= m <= 758:
            return [(3, 46 if style else 45, hover, 0)]
        return ph
    if world not in (0, 1, 2, 3, 4, 5):
        return ph
    if flags & PORT:
        return [(3, 4 if style else 3, hover, 0)]
    w = waits(world, kind, first, d)
    if style == 1:
        ranges = {1: (10, 5), 12: (10, 5), 15: (10, 5), 4: (15, 1), 5: (0, 5), 6: (0, 5), 7: (0, 5), 9: (0, 5),
                  13: (5, 5), 19: (5, 5)}
        if kind not in ranges:
            return []
        lo, n = ranges[kind]
        img = lo + m % n
        out = [(3, 1, img, 0)]
        if w:
            out.append((3, 2, img, 1))
        return out

    def common():
        simple = {1: 11, 12: 11, 15: 11, 4: 0, 10: 12, 11: 5, 13: 13, 19: 6}
        if kind in simple:
            return [(3, simple[kind], hover, 0)]
        if kind == 2:
            return [(3, 49, 0 if bit6 else 1, 0)] if mode else []
        if kind == 5:
            r = []
            if second:
                r.append((3, pick(53, 10), 0, 0))
            if first:
                r.append((3, pick(52, 9), 0, 0))
            r.append((3, pick(55 if (first and second) else 50, 7), hover, 0))
            if w:
                r.append((3, pick(51, 8), 0, 1))
            return r
        if kind == 17:
            return [(3, pick(56, 47), 1 if first else 0, 0)]
        if kind == 18:
            return [(3, pick(57, 48), 1 if first else 0, 0)]
        return ph

    badges = [] if side == 4 else [(0, 58, hover, 0), (1, 58, hover, 0)]

    def marks(base, one, two, three, wait, with_badges):
        r = [] if mode else [(3, base, hover, 0)]
        if with_badges:
            r += badges
        for limit, ic, party in ((0, one, 52), (1, two, 53), (2, three, 54)):
            if d > limit:
                r.append((3, pick(party, ic), 0, 0))
        if w:
            r.append((3, pick(51, wait), 0, 1))
        if mode:
            r.append((3, 50 if d < 3 else 55, hover, 0))
        return r

    if world in (0, 1, 3):
        return common()
    if world == 2:
        if kind in (1, 12, 15):
            return [(3, 21, hover, 0)]
        if kind in (2, 18):
            return common()
        if kind in (5, 6):
            return marks(16, 18, 19, 20, 17, True)
        base = {7: 15, 9: 15, 10: 22, 13: 23}
        if kind in base:
            return [(3, base[kind], hover, 0)] + badges
        return ph
    if world == 4:
        if kind in (2, 18):
            return common()
        if kind == 5:
            return marks(30, 31, 32, 33, 24, False)
        base = {1: 34, 9: 29, 10: 35, 13: 36}
        return [(3, base[kind], hover, 0)] if kind in base else ph
    # world 5
    if kind == 2:
        return common()
    if kind == 5:
        return marks(39, 40, 41, 42, 24, False)
    base = {8: 37, 9: 38, 10: 43, 13: 44}
    return [(3, base[kind], hover, 0)] if kind in base else ph


for line in sys.stdin:
    v = [int(x) for x in line.split()]
    if not v:
        continue
    print(" ".join("%d,%d,%d,%d" % l for l in layers(*v)))
