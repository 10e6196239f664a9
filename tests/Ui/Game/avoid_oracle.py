#!/usr/bin/env python3
"""Upward overlap pass of the items over agents, in single precision.

Input: blocks "layout n" followed by n lines "left bottom right top", the
items' rectangles in creation order as placed before the pass. Output: per
block, n lines of the rectangles after the pass, in creation order.
"""
import sys

import numpy as np

F = np.float32


def centre(r):
    return r[1] + (r[3] - r[1]) * F(0.5)


def overlap(a, b):
    return max(a[0], b[0]) < min(a[2], b[2]) and max(a[1], b[1]) < min(a[3], b[3])


def run(rects):
    order = []
    for i, r in enumerate(rects):
        c = centre(r)
        at = len(order)
        for k, j in enumerate(order):
            if centre(rects[j]) > c:
                at = k
                break
        order.insert(at, i)
    for pos in range(1, len(order)):
        s = rects[order[pos]]
        k = pos - 1
        while k >= 0:
            p = rects[order[k]]
            if overlap(p, s):
                d = F(p[3] - s[1])
                s[1] = F(s[1] + d)
                s[3] = F(s[3] + d)
                k = pos - 1
                continue
            k -= 1
    return rects


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    i = 0
    out = []
    while i < len(lines):
        assert lines[i][0] == "layout"
        n = int(lines[i][1])
        rects = [np.array([F(float(v)) for v in lines[i + 1 + k]], dtype=np.float32) for k in range(n)]
        i += 1 + n
        for r in run(rects):
            out.append(" ".join("%.9g" % float(v) for v in r))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
