#!/usr/bin/env python3
"""Speech bubble geometry in single precision.

Input lines "left bottom right top anchor width": the content rectangle, the
anchor's distance from the item's left edge and the item's width. Output per
input line, one number a line: the 24 vertices {x y z u v} column by
column, then the 90 indices.
"""
import sys

import numpy as np

F = np.float32


def mesh(left, bottom, right, top, a, fw):
    inner = max(F(0), min(a, fw)) - F(4)
    t = F(left + max(F(4), min(F(inner), F(F(right - left) - F(12)))))
    xs = [left, F(left + F(4)), t, F(t + F(8)), F(right - F(4)), right]
    ys = [top, F(top - F(4)), F(bottom + F(10)), bottom]
    us = [0, 0.0625, 0.4375, 0.5625, 0.9375, 1]
    vs = [0, 0.0625, 0.84375, 1]
    out = []
    for c in range(6):
        for r in range(4):
            out += [xs[c], ys[r], F(0), F(us[c]), F(vs[r])]
    idx = []
    for c in range(5):
        for r in range(3):
            a0 = c * 4 + r
            idx += [a0, a0 + 4, a0 + 5, a0, a0 + 5, a0 + 1]
    return out, idx


for line in sys.stdin.read().splitlines():
    if not line.strip():
        continue
    v = [F(float(x)) for x in line.split()]
    verts, idx = mesh(*v)
    for x in verts:
        print("%.9g" % float(x))
    for i in idx:
        print(i)
