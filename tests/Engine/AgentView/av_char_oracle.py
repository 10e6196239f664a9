#!/usr/bin/env python3
"""Expected answers of the character bars, written from their description
alone; one case a line, `kind inputs... : answers...`.

  add BASE DELTA : RESULT APPLIED
      add with clamp: above 1 it is 1, below min(base, 0) it is that
  change VALUE CAP DELTA : VALUE APPLIED
      a delta applied to the displayed level min(value, cap)
  tick VALUE VRATE CAP CRATE SECONDS : VALUE CAP
      both pairs advance by rate x seconds with the clamp
  max OLD NEW VALUE VRATE CAP CRATE : VALUE VRATE CAP CRATE MAXIMUM
      a new maximum rescales both pairs (a maximum of 0 resets the bar;
      from 0 it is stored)

Arithmetic is single precision in the order the rules give.
"""
import random
import sys

import numpy as np

f32 = np.float32


def add(base, delta):
    r = f32(base + delta)
    if r > f32(1):
        r = f32(1)
    low = min(base, f32(0))
    if r < low:
        r = low
    return r


def change(value, cap, delta):
    base = min(value, cap)
    v = add(base, delta)
    return v, f32(v - base)


def tick(value, vrate, cap, crate, seconds):
    if vrate != 0:
        value = add(value, f32(vrate * seconds))
    if crate != 0:
        cap = add(cap, f32(crate * seconds))
    return value, cap


def rescale(old, new, value, vrate, cap, crate):
    if new == 0:
        return f32(1), f32(0), f32(1), f32(0), 0
    if old == 0:
        return value, vrate, cap, crate, new
    m, big = f32(old), f32(new)

    def one(fraction, rate):
        p = f32(m * fraction)
        if big > m:
            fraction = f32(f32(p + min(f32(big - m), f32(big - p))) / big)
        else:
            fraction = f32(f32(f32(p + big) - m) / big)
        return fraction, f32(f32(rate * m) / big)

    value, vrate = one(value, vrate)
    cap, crate = one(cap, crate)
    return value, vrate, cap, crate, new


def g(x):
    return "%.9g" % float(x)


def main(path):
    rnd = random.Random(203)
    lines = []

    def fr(lo, hi):
        return f32(rnd.uniform(lo, hi))

    adds = [(f32(0.5), f32(0.7)), (f32(0), f32(-0.3)), (f32(0.2), f32(-0.9)),
            (f32(-0.4), f32(-0.3)), (f32(-0.4), f32(0.1)), (f32(1), f32(0.5)),
            (f32(0.99), f32(0.01))]
    adds += [(fr(-1, 1.2), fr(-2, 2)) for _ in range(40)]
    for base, delta in adds:
        r = add(base, delta)
        lines.append("add %s %s : %s %s" % (g(base), g(delta), g(r), g(f32(r - base))))

    changes = [(f32(1), f32(0.5), f32(-0.25)), (f32(0.3), f32(0.8), f32(0.9))]
    changes += [(fr(-0.5, 1), fr(0, 1), fr(-1.5, 1.5)) for _ in range(20)]
    for value, cap, delta in changes:
        v, applied = change(value, cap, delta)
        lines.append("change %s %s %s : %s %s" % (g(value), g(cap), g(delta), g(v), g(applied)))

    for _ in range(40):
        args = (fr(-0.5, 1), fr(-0.3, 0.3) if rnd.random() < 0.8 else f32(0), fr(0, 1),
                fr(-0.2, 0.2) if rnd.random() < 0.5 else f32(0), fr(0, 10))
        value, cap = tick(*args)
        lines.append("tick %s : %s %s" % (" ".join(g(a) for a in args), g(value), g(cap)))

    maxes = [(100, 150, f32(0.5), f32(0), f32(1), f32(0)),
             (150, 100, f32(1), f32(0), f32(1), f32(0)),
             (100, 0, f32(0.3), f32(0.1), f32(0.5), f32(0.2)),
             (0, 480, f32(0.3), f32(0.1), f32(0.5), f32(0.2))]
    for _ in range(30):
        maxes.append((rnd.randint(1, 2000), rnd.randint(1, 2000), fr(0, 1), fr(-0.2, 0.2),
                      fr(0, 1), fr(-0.1, 0.1)))
    for old, new, value, vrate, cap, crate in maxes:
        out = rescale(old, new, value, vrate, cap, crate)
        lines.append("max %d %d %s %s %s %s : %s" % (old, new, g(value), g(vrate), g(cap), g(crate),
                                                   " ".join(g(x) for x in out)))

    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
