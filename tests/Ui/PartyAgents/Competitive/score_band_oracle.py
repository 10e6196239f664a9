"""A score chart team line written from its rules alone: a band 3 units
thick along the samples from s = offset / 2 on, sample s only giving the
first segment's direction; samples 32/15 apart from x = offset; the last
value repeated once; corners mitred where the rise changes by 32/15 or more;
vertex budget min(3 floor(width) - 2, 3 (n - s) - 2), never below 0.

Input lines: case <offset> <width> <height> <n> <values...>
Output per case: "budget <c>", then "v <x> <y>" per vertex, then "end".
"""
import math
import sys

SPACING = 32.0 / 15.0
HALF = 1.5


def y_of(v, h):
    return 12.0 + min(v, 255) * (h - 12.0) / 255.0


def normal(d):
    length = math.hypot(d[0], d[1])
    return (-d[1] / length * HALF, d[0] / length * HALF)


def shifted(p, d, side):
    n = normal(d)
    return (p[0] + side * n[0], p[1] + side * n[1])


def meet(a, d1, b, d2):
    den = d1[0] * d2[1] - d1[1] * d2[0]
    if den == 0:
        return None
    r = (b[0] - a[0], b[1] - a[1])
    s = (r[0] * d2[1] - r[1] * d2[0]) / den
    return (a[0] + s * d1[0], a[1] + s * d1[1])


def band(offset, width, height, values):
    n = len(values)
    s = offset // 2
    view = max(0, 3 * min(math.floor(width), 0xFFFF) - 2)
    samples = 3 * (n - s) - 2 if n > s + 1 else 0
    budget = min(view, samples, 0xFFFF)
    if budget < 4:
        return budget, []

    def point(j):
        i = min(s + j, n - 1)
        return (offset + (j - 1) * SPACING, y_of(values[i], height))

    last = n - s
    out = []
    p0, p1 = point(0), point(1)
    d = (p1[0] - p0[0], p1[1] - p0[1])
    out += [shifted(p1, d, 1), shifted(p1, d, -1)]
    prev, p = p0, p1
    for j in range(2, last + 1):
        if len(out) + 2 > budget:
            break
        prev, p = p, point(j)
        din = (p[0] - prev[0], p[1] - prev[1])
        if j == last:
            out += [shifted(p, din, 1), shifted(p, din, -1)]
            break
        nxt = point(j + 1)
        dout = (nxt[0] - p[0], nxt[1] - p[1])
        if abs(dout[1] - din[1]) >= SPACING:
            pair = []
            for side in (1, -1):
                c = meet(shifted(prev, din, side), din, shifted(p, dout, side), dout)
                pair.append(c if c is not None else shifted(p, din, side))
            out += pair
        else:
            out += [shifted(p, din, 1), shifted(p, din, -1)]
    return budget, out


def main():
    for line in sys.stdin:
        w = line.split()
        if not w or w[0] != "case":
            continue
        offset, width, height, n = int(w[1]), float(w[2]), float(w[3]), int(w[4])
        values = [int(x) for x in w[5:5 + n]]
        budget, verts = band(offset, width, height, values)
        print("budget %d" % budget)
        for x, y in verts:
            print("v %.6f %.6f" % (x, y))
        print("end")


main()
