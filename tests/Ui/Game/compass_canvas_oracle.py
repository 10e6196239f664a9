#!/usr/bin/env python3
"""The compass canvas's line geometry, from its rules alone.

Input: groups of lines, each group one frame of drawings:
  "frame w h cx cy hx hy now"            the rectangle, shown centre, heading, clock (ms)
  "drawing owner colour n"               then n lines "appear age x y" (world units)
  "end"                                  -> the geometry
Output per frame: "vertices V indices I", then V lines "x y colour u v"
(colour as an unsigned integer), then one line of the I indices.
"""
import math
import sys

K = 0.40625 / 4500
LINE_RADIUS = 0.375
WIDTH = 1.92


def clamp_disc(px, py, w, h, radius):
    a, b = px / w - 0.5, py / h - 0.5
    r2 = a * a + b * b
    if r2 > radius * radius:
        k = radius / math.sqrt(r2)
        a, b = a * k, b * k
        return (a + 0.5) * w, (b + 0.5) * h
    return px, py


def strip_of(frame, owner, colour, points):
    w, h, cx, cy, hx, hy, now = frame
    if len(points) < 2:
        return None
    pos, alphas = [], []
    for appear, age, x, y in points:
        dx, dy = x - cx, y - cy
        u, v = (dx * hy - dy * hx) * K, (dx * hx + dy * hy) * K
        pos.append(clamp_disc(w * (u + 0.5), h * (v + 0.5), w, h, LINE_RADIUS))
        if now < appear and owner != 0:
            a = 1 - (appear - now) * 0.04
        else:
            a = 1 - (0.2 * age) ** 2
        alphas.append(max(a, 0.0))
    return pos, alphas, colour


def unit(t, fallback):
    n = math.hypot(t[0], t[1])
    return (t[0] / n, t[1] / n) if n > 0 else fallback


def geometry(frame, strips):
    w, h = frame[0], frame[1]
    mid = (w / 2, h / 2)
    reach = LINE_RADIUS * w
    verts, idx = [], []
    for pos, alphas, colour in strips:
        n = len(pos)
        state = {"prev": (1.0, 0.0), "have": False}

        def pair(q, t, v, c):
            t = unit(t, state["prev"])
            p = state["prev"]
            if state["have"] and t[0] * p[0] + t[1] * p[1] < 0:
                t = (-t[0], -t[1])
            state["prev"] = t
            d = (-t[1] * WIDTH, t[0] * WIDTH)
            b = len(verts)
            verts.append((q[0] - d[0], q[1] - d[1], c, 0.0, v))
            verts.append((q[0] + d[0], q[1] + d[1], c, 0.5, v))
            if state["have"]:
                idx.extend([b - 2, b, b - 1, b - 1, b, b + 1])
            state["have"] = True

        for i in range(n):
            P0 = pos[i - 1] if i > 0 else pos[0]
            P1 = pos[i]
            P2 = pos[i + 1] if i + 1 < n else P1
            P3 = pos[i + 2] if i + 2 < n else P2
            a1 = tuple(0.5 * (P2[k] - P0[k]) for k in range(2))
            a2 = tuple(P0[k] + 2 * P2[k] - 2.5 * P1[k] - 0.5 * P3[k] for k in range(2))
            a3 = tuple(0.5 * (-P0[k] + 3 * P1[k] - 3 * P2[k] + P3[k]) for k in range(2))
            v = 0.0 if i == 0 else 0.5 if i == n - 1 else 0.25
            c = (colour & 0xFFFFFF) | (min(255, max(0, math.floor(alphas[i] * 255))) << 24)
            pair(P1, a1, v, c)
            if i == n - 1:
                continue
            for s in (0.25, 0.5, 0.75):
                q = tuple(P1[k] + a1[k] * s + a2[k] * s * s + a3[k] * s ** 3 for k in range(2))
                dx, dy = q[0] - mid[0], q[1] - mid[1]
                r = math.hypot(dx, dy)
                if r > reach:
                    q = (mid[0] + dx * reach / r, mid[1] + dy * reach / r)
                t = tuple(a1[k] + 2 * a2[k] * s + 3 * a3[k] * s * s for k in range(2))
                pair(q, t, 0.25, c)
    return verts, idx


def main():
    frame, strips, drawing = None, [], None
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "frame":
            frame = [float(x) for x in w[1:7]] + [int(w[7])]
            strips = []
        elif w[0] == "drawing":
            drawing = [int(w[1]), int(w[2]), int(w[3]), []]
            if drawing[2] == 0:
                drawing = None
        elif w[0] == "p":
            drawing[3].append((int(w[1]), float(w[2]), float(w[3]), float(w[4])))
            if len(drawing[3]) == drawing[2]:
                s = strip_of(frame, drawing[0], drawing[1], drawing[3])
                if s:
                    strips.append(s)
        elif w[0] == "end":
            verts, idx = geometry(frame, strips)
            print("vertices %d indices %d" % (len(verts), len(idx)))
            for x, y, c, u, v in verts:
                print("%.9g %.9g %d %.9g %.9g" % (x, y, c, u, v))
            print(" ".join(str(i) for i in idx))
        else:
            sys.exit("unknown line: " + line)


if __name__ == "__main__":
    main()
