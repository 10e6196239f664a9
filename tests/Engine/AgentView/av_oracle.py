#!/usr/bin/env python3
"""Expected answers of the agent view's base rules, written from their
description alone; one case a line, `kind inputs... : answers...`.

  heading DX0 DY0 DX1 DY1 SECONDS STEPS : HEADING DIRX DIRY FLAGS
      a view facing (DX0, DY0) whose agent turns to (DX1, DY1), after STEPS
      heading updates of SECONDS each (FLAGS: the two turn bits)
  fade DIST BASE CINEMATIC KEEP : OPACITY MODELCALLS
      two fade updates at DIST from the eye, starting from opacity 255
  hit OX OY OZ RX RY RZ BEST X Y Z RADIUS HEIGHT : HIT BEST
  near OX OY OZ RX RY RZ MAXT WIDEN X Y Z RADIUS HEIGHT : NEAR
  label OLD NEW FORCE : none | hide | EVENT SHOW TEXT STYLE COLOUR HOVERED SECOND
      the labels are {text 1, colour 0x11, proximity colour 0x22} and,
      when hovered, {text 2, colour 0x44}
  proj SX SY SZ TX TY TZ TIME FLAGS N P1X P1Y P1Z ... : null | STEP X Y Z ...
      a launch over the profile of N points; after each of 20 frames of
      TIME / 21 seconds the position the model was placed at

Arithmetic is single precision in the order the rules give, so that the
answers match to rounding.
"""
import math
import random
import sys

import numpy as np

f32 = np.float32
PI = f32(3.14159265358979)
TWO_PI = f32(6.28318530717959)


def wrap(a):
    if a > PI:
        a = f32(a - TWO_PI)
    elif a < -PI:
        a = f32(a + TWO_PI)
    return a


def atan2(y, x):
    return f32(math.atan2(float(y), float(x)))


def heading_case(d0, d1, seconds, steps):
    heading = atan2(d0[1], d0[0])
    direction = [f32(d0[0]), f32(d0[1])]
    flags = 0
    d = [f32(d1[0]), f32(d1[1])]
    if d[0] == 0 and d[1] == 0:
        d = [f32(1), f32(0)]
    for _ in range(steps):
        if d[0] == direction[0] and d[1] == direction[1]:
            flags = 0
            continue
        target = atan2(d[1], d[0])
        delta = wrap(f32(target - heading))
        if f32(-0.017453292) < delta < f32(0.017453292):
            direction = list(d)
            heading = target
        else:
            if delta > 0:
                rate = max(f32(delta * f32(6.3661976)), f32(5.0))
                step = min(f32(rate * f32(seconds)), delta)
            else:
                rate = min(f32(delta * f32(6.3661976)), f32(-5.0))
                step = max(f32(rate * f32(seconds)), delta)
            heading = wrap(f32(heading + step))
            direction = [f32(math.cos(float(heading))), f32(math.sin(float(heading)))]
        flags = (flags & 0x2000) | 0x4000 if delta <= 0 else (flags & 0x4000) | 0x2000
    return heading, direction, flags


def fade_case(dist, base, cinematic, keep):
    d = f32(np.sqrt(f32(dist) * f32(dist)))
    opacity, calls = 255, 0
    for _ in range(2):
        if d > 5000:
            new = 0
        else:
            b = 255 if (cinematic and not keep) else base
            new = b
            if d > 4750:
                f = round(float(f32(f32(f32(d - f32(4750)) * f32(b)) * f32(0.004))))
                new = b - f if f < b else 0
        if new != opacity:
            opacity = new
            calls += 1
    return opacity, calls


def hit_case(o, r, best, c, radius, height):
    ox, oy = o[0] - c[0], o[1] - c[1]
    a = r[0] ** 2 + r[1] ** 2
    b = 2 * (r[0] * ox + r[1] * oy)
    cc = ox * ox + oy * oy - radius * radius
    disc = b * b - 4 * a * cc
    if a == 0 or disc < 0:
        return 0, best
    t1 = (-b - math.sqrt(disc)) / (2 * a)
    t2 = (-b + math.sqrt(disc)) / (2 * a)
    if t1 > best and t2 > best:
        return 0, best
    h1, h2 = o[2] + t1 * r[2], o[2] + t2 * r[2]
    top, bottom = c[2] - height, c[2]
    if (h1 <= top and h2 <= top) or (h1 >= bottom and h2 >= bottom):
        return 0, best
    return 1, min(t1, t2)


def near_case(o, r, maxt, widen, c, radius, height):
    d = -(r[0] ** 2 + r[1] ** 2)
    if d == 0:
        return 0  # a ray straight down is no candidate
    ox, oy = o[0] - c[0], o[1] - c[1]
    t = (ox * r[0] + oy * r[1]) / d
    if t > maxt:
        return 0
    g = t * widen
    if not radius + g >= abs((r[0] * oy - ox * r[1]) / d):
        return 0
    h = t * r[2] + o[2]
    return int(c[2] - height - g <= h <= c[2] + g)


def label_shown(f):
    if f & 0x200:
        return 0
    if f & 0x598:
        return 1
    return int(not f & 0x800 and bool(f & 0x1000) and bool(f & 0x20))


def label_proximity(f):
    return int(not f & (0x200 | 0x598) and label_shown(f) == 1)


def label_style(f):
    return (-4 if f & 0x10 else -6) + (1 if f & 0x80 else 0)


def label_case(old, new, force):
    if label_shown(old) and not label_shown(new):
        return "hide"
    if (not force and label_style(old) == label_style(new)
            and label_shown(old) == label_shown(new)
            and label_proximity(old) == label_proximity(new)):
        return "none"
    hovered = bool(new & 0x10)
    targeted = bool(new & 0x80)
    prox = label_proximity(new)
    show = int(not prox or targeted)
    colour = 0x22 if prox and not targeted else 0x11
    event = 0x10000019 if label_shown(new) != label_shown(old) else 0x1000001b
    second = 2 if hovered else 0
    return "%d %d 1 %d %d %d %d" % (event, show, label_style(new), colour,
                                    0x100 if hovered else 0, second)


def arc(s, t, time, profile):
    """(vx, vy, w, g) or None, as the launch computes it."""
    pts = []
    for p in profile:
        dx, dy = f32(p[0] - s[0]), f32(p[1] - s[1])
        pts.append([f32(np.sqrt(f32(f32(dx * dx) + f32(dy * dy)))), f32(p[2] - s[2])])
    pts[-1][1] = min(f32(t[2] - s[2]), pts[-1][1])
    D, H = pts[-1]
    v = f32(D / time)
    g = f32(720)
    w = f32(f32(H / time) - f32(time * f32(720)))
    if v == 0:
        return None
    if time > f32(0.25):
        for d, h in pts[1:-1]:
            at = f32(d / v)
            if f32(f32(w * at) + f32(f32(g * at) * at)) > h:
                k = f32(f32(time * d) * f32(d - f32(v * time)))
                if k != 0:
                    num = f32(v * f32(f32(f32(time * v) * h) - f32(d * H)))
                    g = min(f32(num / k), f32(7200))
                    w = f32(f32(H / time) - f32(time * g))
    a = math.atan2(float(f32(t[1] - s[1])), float(f32(t[0] - s[0])))
    vx, vy = f32(f32(math.cos(a)) * v), f32(f32(math.sin(a)) * v)
    if vx == 0 and vy == 0:
        return None
    if not (abs(g) <= 7200 and abs(w) <= 5000):
        return None
    return vx, vy, w, g


def ground(kind, x, y, along):
    if kind == 0:  # flat
        return f32(-40)
    if kind == 1:  # slope
        return f32(f32(0.35) * f32(x) - f32(0.2) * f32(y))
    return f32(0) if along < 0.5 else f32(-600)  # a step wall halfway


def proj_case(rng):
    kind = rng.randrange(3)
    s = [f32(rng.uniform(-3000, 3000)), f32(rng.uniform(-3000, 3000)), f32(0)]
    dist = rng.choice([rng.uniform(0, 12), rng.uniform(12, 5000), rng.uniform(12, 5000),
                       rng.uniform(12, 5000), rng.uniform(5000, 7000)])
    ang = rng.uniform(-math.pi, math.pi)
    t = [f32(s[0] + dist * math.cos(ang)), f32(s[1] + dist * math.sin(ang)), f32(0)]
    s[2] = f32(ground(kind, s[0], s[1], 0) - f32(rng.uniform(0, 150)))
    t[2] = f32(ground(kind, t[0], t[1], 1) - f32(rng.uniform(0, 150)))
    time = f32(rng.choice([rng.uniform(0.05, 0.25), rng.uniform(0.25, 3.0), rng.uniform(0.25, 3.0)]))
    flags = rng.randrange(2)
    hd = math.hypot(float(t[0] - s[0]), float(t[1] - s[1]))
    n = max(2, int(math.ceil(hd / 32.0)) + 1)
    profile = []
    for i in range(n):
        u = i / (n - 1)
        x = f32(s[0] + (t[0] - s[0]) * u)
        y = f32(s[1] + (t[1] - s[1]) * u)
        profile.append((x, y, ground(kind, x, y, u)))
    head = "proj %s %s %.9g %d %d %s" % (
        " ".join("%.9g" % c for c in s), " ".join("%.9g" % c for c in t), time, flags, n,
        " ".join("%.9g %.9g %.9g" % p for p in profile))
    d2 = f32(f32(f32((t[0] - s[0]) ** 2) + f32((t[1] - s[1]) ** 2)) + f32((t[2] - s[2]) ** 2))
    if d2 > 2.5e7 or d2 < 144:
        return head + " : null"
    res = arc(s, t, time, profile)
    if res is None:
        return head + " : null"
    vx, vy, w, g = res
    dt = f32(time / f32(21))
    e = f32(0)
    out = []
    for _ in range(20):
        e = f32(e + dt)
        out.append("%.9g %.9g %.9g" % (f32(s[0] + f32(vx * e)), f32(s[1] + f32(vy * e)),
                                       f32(s[2] + f32(e * f32(f32(g * e) + w)))))
    return head + " : " + " ".join(out)


def main():
    lines = []
    # Turns: snaps below one degree, half turns either way, wraps over pi.
    deg = math.pi / 180
    for start, turn, seconds, steps in [
            (0.0, 0.5 * deg, 0.016, 1), (1.0, -0.9 * deg, 0.016, 1), (3.1, 0.6 * deg, 0.1, 1),
            (0.0, 3.1, 0.01, 1), (0.0, 3.1, 0.05, 1), (0.0, 3.1, 0.2, 1), (0.0, 3.1, 0.05, 20),
            (0.0, -3.1, 0.05, 20), (0.0, math.pi - 0.001, 0.02, 40), (3.0, 0.5, 0.02, 10),
            (-3.0, -0.5, 0.02, 10), (0.5, 0.2, 0.016, 1), (0.5, 0.2, 0.016, 5),
            (2.0, -1.5, 1.0, 1), (0.0, 0.1, 0.001, 3), (0.0, 0.0, 0.1, 1)]:
        d0 = (f32(math.cos(start)), f32(math.sin(start)))
        d1 = (f32(math.cos(start + turn)), f32(math.sin(start + turn)))
        h, d, fl = heading_case(d0, d1, seconds, steps)
        lines.append("heading %.9g %.9g %.9g %.9g %.9g %d : %.9g %.9g %.9g %d" % (
            d0[0], d0[1], d1[0], d1[1], seconds, steps, h, d[0], d[1], fl))
    for dist, base, cine, keep in [
            (100, 255, 0, 0), (4750, 255, 0, 0), (4751, 255, 0, 0), (4875, 255, 0, 0),
            (4875, 200, 0, 0), (4990, 255, 0, 0), (4999, 255, 0, 0), (5000, 255, 0, 0),
            (5000.5, 255, 0, 0), (6000, 255, 0, 0), (6000, 10, 1, 1), (100, 90, 1, 0),
            (100, 90, 1, 1), (4875, 90, 1, 0), (4800, 90, 0, 0), (100, 90, 0, 0), (200, 0, 0, 0)]:
        op, calls = fade_case(dist, base, cine, keep)
        lines.append("fade %.9g %d %d %d : %d %d" % (dist, base, cine, keep, op, calls))
    c, radius, height = (100.0, 50.0, -10.0), 20.0, 80.0
    for o, r, best in [
            ((0, 50, -50), (1, 0, 0), 1e9),      # across the middle
            ((0, 50, -50), (1, 0, 0), 50),       # farther than the best so far
            ((0, 50, -200), (1, 0, 0), 1e9),     # above the top
            ((0, 50, 40), (1, 0, 0), 1e9),       # below the ground
            ((0, 50, -200), (0.6, 0, 0.8), 1e9),  # slanting down into it
            ((100, 50, -500), (0, 0, 1), 1e9),   # straight down through it
            ((0, 90, -50), (1, 0, 0), 1e9),      # passing beside it
            ((0, 69, -50), (1, 0, 0), 1e9),      # grazing the side
            ((100, 50, -50), (1, 0, 0), 1e9),    # from inside
            ((0, 0, -50), (0.7071, 0.7071, 0), 1e9)]:
        hit, nb = hit_case(o, r, best, c, radius, height)
        lines.append("hit %s %s %.9g %s %.9g %.9g : %d %.9g" % (
            " ".join("%.9g" % v for v in o), " ".join("%.9g" % v for v in r), best,
            " ".join("%.9g" % v for v in c), radius, height, hit, nb))
    for o, r, maxt, widen in [
            ((0, 50, -50), (-1, 0, 0), 1e9, 0), ((0, 50, -50), (1, 0, 0), 1e9, 0),
            ((0, 50, -50), (1, 0, 0), 50, 0), ((0, 75, -50), (1, 0, 0), 1e9, 0),
            ((0, 75, -50), (1, 0, 0), 1e9, 0.1), ((0, 50, -300), (1, 0, 0), 1e9, 0),
            ((0, 50, -300), (1, 0, 0), 1e9, 3), ((0, 50, 60), (1, 0, 0), 1e9, 0),
            ((0, 50, -400), (0.6, 0, 0.8), 1e9, 0), ((100, 50, -500), (0, 0, 1), 1e9, 0),
            ((100, 50, -500), (0, 0, 1), 1e9, 5)]:
        lines.append("near %s %s %.9g %.9g %s %.9g %.9g : %d" % (
            " ".join("%.9g" % v for v in o), " ".join("%.9g" % v for v in r), maxt, widen,
            " ".join("%.9g" % v for v in c), radius, height,
            near_case(o, r, maxt, widen, c, radius, height)))
    bits = [0x10, 0x20, 0x80, 0x200, 0x800, 0x1000]
    for word in range(64):
        old = sum(b for i, b in enumerate(bits) if word >> i & 1)
        for b in bits + [0x8, 0x100, 0x400]:
            new = old ^ b
            lines.append("label %d %d 0 : %s" % (old, new, label_case(old, new, 0)))
        lines.append("label %d %d 1 : %s" % (old, old, label_case(old, old, 1)))
    rng = random.Random(20261214)
    for _ in range(200):
        lines.append(proj_case(rng))
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")


main()
