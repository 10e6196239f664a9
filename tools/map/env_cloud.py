#!/usr/bin/env python3
"""Cloud alpha fade over a seeded height field, and the sun highlight direction.

Usage: env_cloud.py SEED
Prints "fade A f E byte" lines (float32 arithmetic, as the client computes)
and "light vx vy vz ox oy oz" lines (float64 rotation of the reversed view
by pi/3 about (vy, -vx, 0) normalised).
"""
import sys

import numpy as np


def fade(a, frac, e):
    f = np.float32
    g = a * frac
    top = a - f(2) * g
    alpha = np.ones_like(e)
    up = -e > top
    alpha[up] = f(1) - np.minimum(f(1), (-e[up] - top) / (f(2) * g))
    return (alpha * f(255)).astype(np.uint8)


def rotate(v):
    r = -v
    k = np.array([v[1], -v[0], 0.0])
    k /= np.linalg.norm(k)
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    t = np.pi / 3
    m = np.eye(3) + np.sin(t) * kx + (1 - np.cos(t)) * kx @ kx
    return m @ r


def main():
    rng = np.random.default_rng(int(sys.argv[1]))
    out = []
    for a, frac in ((1600.0, 0.25), (900.0, 0.5), (3000.0, 0.1)):
        a, frac = np.float32(a), np.float32(frac)
        e = rng.uniform(-1.2 * a, 200, 300).astype(np.float32)
        for h, b in zip(e, fade(a, frac, e)):
            out.append("fade %r %r %r %d" % (float(a), float(frac), float(h), b))
    for _ in range(50):
        v = rng.normal(size=3)
        v /= np.linalg.norm(v)
        v = v.astype(np.float32).astype(np.float64)
        o = rotate(v)
        out.append("light %r %r %r %r %r %r" % (*v, *o))
    print("\n".join(out))


if __name__ == "__main__":
    main()
