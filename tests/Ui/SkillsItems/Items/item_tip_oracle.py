#!/usr/bin/env python3
"""The item tooltip's measures, written from their description alone.

Input: one case a line, "kind w h line t.w t.h d.w d.h tb.w tb.h db.w db.h
b.w b.h": the kind (single, pair or bundle), the offered size, the font's
line height, and what each line answers when measured (title, description,
the second item's title and description, the bundle line), whatever it is
offered. Output: "width height" a case, three decimals.
"""
import sys

WIDEST = 400.0
GAP = 5.0


def two_lines(w, h, t, d):
    w = min(w, WIDEST)
    wt = min(max(t[0], 0.0), w)
    ht = min(t[1], h)
    wd, hd = d
    height = ht
    if hd != 0:
        height = min(height + GAP, h)
    height = min(height + hd, h)
    return min(max(wt, wd), w), height


def measure(kind, w, h, line, t, d, tb, db, b):
    if kind == "single":
        return two_lines(w, h, t, d)
    w = min(w, WIDEST)
    a = two_lines(w, h, t, d)
    if kind == "pair":
        second = two_lines(w, max(h - a[1], 0.0), tb, db)
        return max(a[0], second[0]), a[1] + second[1] + line / 2
    so_far = min(h, a[1] + line)
    return min(max(a[0], b[0]), w), min(h, so_far + b[1])


for text in sys.stdin:
    f = text.split()
    if not f:
        continue
    v = [float(x) for x in f[1:]]
    pairs = [(v[i], v[i + 1]) for i in range(3, 13, 2)]
    width, height = measure(f[0], v[0], v[1], v[2], *pairs)
    print("%.3f %.3f" % (width, height))
