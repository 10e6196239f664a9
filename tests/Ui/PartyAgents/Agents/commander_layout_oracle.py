#!/usr/bin/env python3
"""Where the agent and pet commanders put their children, from the layout
steps alone (y grows upward; a rectangle is left bottom right top). A cut never
moves a side past the opposite one.

Each input line: kind width height bar effects maintained, kind "agent"
(bar = the skill bar's measured height) or "pet" (bar = the health bar's).
Each output line: the children "id:left,bottom,right,top" by id, for the
ids the panel has, separated by spaces.
"""
import sys


def agent(w, h, b, eff, mnt):
    out = {}
    # The lock at the bottom left, 32 square, consuming its width; 2 more.
    out[8] = (0, 0, 32, 32)
    left = 32 + 2
    out[5] = (left, 0, w, b)
    header = max(32, b)
    # Back to the full rectangle, less the header and 3, and 3 on the left.
    l, bot, r, top = 3, header + 3, w, h
    side = top - bot
    out[3] = (l, top - side, l + side, top)
    l = min(r, l + side)
    bot = min(top, bot + 2)
    top = max(bot, top - 2)
    s = max(0, top - bot - 4)
    mid = (bot + top) / 2
    for i in (2, 1, 0):
        out[i] = (r - s, mid - s / 2, r, mid + s / 2)
        r = max(l, r - s)
    l = min(r, l + 4)
    r = max(l, r - 2)
    half = (top - bot) / 2
    out[7] = (l, top - half, r, top)
    out[6] = (l, bot, r, bot + half)
    y9 = -9 - mnt
    out[9] = (0, y9, w, y9 + mnt)
    y4 = y9 - 3 - eff
    out[4] = (0, y4, w, y4 + eff)
    return out


def pet(w, h, hb, eff, mnt):
    out = {}
    l, bot, r, top = 3, 0, w, h
    out[4] = (l, 0, l + h, h)
    l = min(r, l + h)
    beside = (l, r)
    bot = min(top, bot + 2)
    top = max(bot, top - 2)
    s = max(0, top - bot - 20)
    for i in (0, 1, 2):
        out[i] = (l, top - s, l + s, top)
        l = min(r, l + s)
    l, r = beside
    top = max(bot, top - s - 2)
    out[6] = (l, top - hb, r, top)
    y7 = -9 - mnt
    out[7] = (0, y7, w, y7 + mnt)
    y5 = y7 - 3 - eff
    out[5] = (0, y5, w, y5 + eff)
    return out


def fmt(v):
    return ("%g" % v)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    kind = parts[0]
    w, h, b, eff, mnt = (float(x) for x in parts[1:6])
    rects = agent(w, h, b, eff, mnt) if kind == "agent" else pet(w, h, b, eff, mnt)
    print(" ".join("%d:%s" % (i, ",".join(fmt(v) for v in rects[i])) for i in sorted(rects)))
