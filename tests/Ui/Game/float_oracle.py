#!/usr/bin/env python3
"""Keyframe curves of the model floats, from their rules alone.

Input lines: "curve smooth t0 v0 t1 v1 ..." starts a curve (keys in time
order, possibly none); "at t" evaluates the last curve at time t and prints
its value.
"""
import sys

import numpy as np

F = np.float32


def evaluate(keys, t, smooth):
    n = len(keys)
    if n == 0:
        return F(0)
    i = n
    for k in range(n):
        if not keys[k][0] < t:
            i = k
            break
    if i >= n or n == 1:
        return keys[-1][1]
    j = i - 1 if i > 0 else 0
    if t < keys[j][0]:
        return keys[j][1]
    span = F(keys[j + 1][0] - keys[j][0])
    u = F((t - keys[j][0]) / span) if span != 0 else F(0)
    if not smooth:
        return F(keys[j][1] + F(keys[j + 1][1] - keys[j][1]) * u)
    p0 = keys[j - 1][1] if j > 0 else keys[0][1]
    p1, p2 = keys[j][1], keys[j + 1][1]
    p3 = keys[j + 2][1] if j + 2 < n else keys[j + 1][1]
    a1 = F(0.5) * (p2 - p0)
    a2 = p0 - F(2.5) * p1 + F(2) * p2 - F(0.5) * p3
    a3 = F(0.5) * (F(3) * p1 - F(3) * p2 + p3 - p0)
    return F(p1 + ((a3 * u + a2) * u + a1) * u)


keys, smooth = [], 0
for line in sys.stdin.read().splitlines():
    w = line.split()
    if not w:
        continue
    if w[0] == "curve":
        smooth = int(w[1])
        v = [F(float(x)) for x in w[2:]]
        keys = [(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    elif w[0] == "at":
        print("%.9g" % float(evaluate(keys, F(float(w[1])), smooth)))
