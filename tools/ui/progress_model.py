#!/usr/bin/env python3
"""Reference model of the progress-bar art bar, the recharge sweep's fan and
the thin bar's spring, computed in double precision from their written
rules. Prints a seeded table of inputs with the expected outputs, one case a
line:

  bar x0 y0 x1 y1 u0 u1 W a b value max | n x0 x1 u0 u1 ...
  fan value max x0 y0 x1 y1 | n x y ...
  spring level velocity step count | level velocity ...
"""
import math
import random

import numpy as np


def rnd(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


def bar(x0, x1, u0, u1, w, a, b, value, maximum):
    frac = value / maximum if maximum else 0.0
    d = b - a
    e = rnd(x0 + frac * (x1 - x0 - d))
    lo, hi = min(e, e + d), max(e, e + d)
    p, q = lo - a, hi + (w - b)
    pc, qc = max(p, x0), min(q, x1)
    quads = []
    if p > x0:
        quads.append((x0, pc, u0, u0))
    quads.append((pc, qc, u0 + (pc - p) / w * (u1 - u0), u1 - (q - qc) / w * (u1 - u0)))
    if q < x1:
        quads.append((qc, x1, u1, u1))
    return quads


SEGMENTS = [(math.pi / 4, 1, 3), (3 * math.pi / 4, -1, 2), (5 * math.pi / 4, 1, 1),
            (7 * math.pi / 4, -1, 0), (2 * math.pi, 0, 3)]


def rim(edge, t, r):
    x0, y0, x1, y1 = r
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2, (y1 - y0) / 2
    if edge == 0:
        return (x0, cy - hw / t)
    if edge == 1:
        return (cx - hh * t, y0)
    if edge == 2:
        return (x1, cy + hw / t)
    return (cx + hh * t, y1)


def fan(value, maximum, r):
    angle = value / maximum * 2 * math.pi
    first = next((i for i, s in enumerate(SEGMENTS) if s[0] > angle), None)
    if first is None:
        return []
    centre = ((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
    prev = rim(SEGMENTS[first][2], math.tan(angle), r)
    tris = []
    # The darkened share runs from the angle through the end corner of the
    # angle's own segment and of every later one.
    for s in SEGMENTS[first:]:
        nxt = rim(s[2], s[1], r)
        tris += [centre, prev, nxt]
        prev = nxt
    return tris


def spring(level, velocity, step, count, smooth=0.5, target=0.0):
    out = []
    for _ in range(count):
        w = 2 / smooth
        x = w * step
        k = 1 / (1 + x + 0.5 * x * x + x ** 3 / 6)
        c = level - target
        u = (velocity + w * c) * step
        level = target + (c + u) * k
        velocity = (velocity - w * u) * k
        out.append((level, velocity))
    return out


def eighths(rng, lo, hi):
    return rng.randint(lo, hi) + rng.randint(0, 7) / 8


def main():
    rng = random.Random(1066)
    lines = []
    cells = [(256, 180, 186), (16, 6, 5), (16, 5, 4)]
    for i in range(60):
        w, a, b = cells[i % 3]
        x0 = eighths(rng, 0, 100)
        width = eighths(rng, 0, 300) if i % 7 else eighths(rng, 0, 8)
        x1 = x0 + width
        y0 = eighths(rng, 0, 50)
        y1 = y0 + eighths(rng, 1, 20)
        u0 = rng.randint(0, 63) / 64
        u1 = u0 + rng.randint(1, 16) / 64
        maximum = rng.choice([0, 1, 7, 100, 1000])
        value = rng.randint(0, maximum) if maximum else rng.randint(0, 5)
        quads = bar(x0, x1, u0, u1, w, a, b, value, maximum)
        words = [x0, y0, x1, y1, u0, u1, w, a, b, value, maximum]
        flat = [v for q in quads for v in q]
        lines.append('bar ' + ' '.join(repr(float(v)) for v in words) + ' | ' + str(len(quads)) +
                     ' ' + ' '.join(repr(v) for v in flat))
    for i in range(60):
        x0 = eighths(rng, 0, 100)
        y0 = eighths(rng, 0, 100)
        side = eighths(rng, 1, 64)
        r = (x0, y0, x0 + side, y0 + (side if i % 2 else eighths(rng, 1, 64)))
        maximum = float(rng.choice([1, 8, 30, 1000]))
        value = maximum * i / 59 if i < 40 else rng.randint(0, int(maximum * 8)) / 8
        pts = fan(value, maximum, r)
        words = [value, maximum] + list(r)
        lines.append('fan ' + ' '.join(repr(float(v)) for v in words) + ' | ' + str(len(pts)) +
                     ' ' + ' '.join(repr(c) for p in pts for c in p))
    for i in range(12):
        level = rng.randint(0, 8) / 8
        velocity = rng.randint(-16, 16) / 8
        step = rng.choice([1 / 60, 1 / 30, 0.05, 0.1, 0.25])
        out = spring(level, velocity, step, 20)
        lines.append('spring %r %r %r 20 | ' % (float(level), float(velocity), float(step)) +
                     ' '.join(repr(c) for s in out for c in s))
    # numpy sanity: the spring's factor is the series of exp(-x) to x^3.
    x = np.float64(0.2)
    assert abs(1 / (1 + x + x * x / 2 + x ** 3 / 6) - np.exp(-x)) < 1e-4
    print('\n'.join(lines))


main()
