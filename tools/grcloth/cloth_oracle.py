#!/usr/bin/env python3
"""Reference cloth in float64 with exact reciprocals and roots.

A 5 x 5 cloth hangs from its pinned top row in the x-z plane under gravity,
its anchor drifting along +x, over a floor plane and through a sphere, both
bound to the anchor. Writes the particle positions after 30 fixed steps as
25 x 3 little-endian float64 values.
"""
import sys

import numpy as np

N = 5
H = float(np.float32(1.0 / 30.0))
STEPS = 30
ITERATIONS = 8
GRAVITY = np.array([0.0, 0.0, -9.8])
INERTIA = 2.0
DRIFT = 0.05  # anchor x per step


def scene():
    rest = np.array([[c * 1.0, 0.0, -r * 1.0] for r in range(N) for c in range(N)])
    pairs = []
    for r in range(N):
        for c in range(N):
            i = r * N + c
            if c + 1 < N:
                pairs.append((i, i + 1, 1.0))
            if r + 1 < N:
                pairs.append((i, i + N, 1.0))
            if c + 1 < N and r + 1 < N:
                pairs.append((i, i + N + 1, np.sqrt(2.0)))
    pairs.sort(key=lambda p: (p[0], p[1]))
    return rest, pairs


def anchor(k):
    return np.array([DRIFT * k, 0.0, 0.0])


def run():
    rest, pairs = scene()
    pinned = N
    plane_c, plane_n = np.array([0.0, 0.0, -3.5]), np.array([0.0, 0.0, 1.0])
    sphere_c, sphere_r = np.array([2.0, 0.3, -2.0]), 0.8
    pos = prev = None
    prev_anchor = None
    for k in range(1, STEPS + 1):
        a = anchor(k)
        acc = GRAVITY.copy()
        if pos is None:
            pos = rest + a
            prev = pos.copy()
            teleported = True
            older = a
        else:
            teleported = False
            older = prev_anchor
        prev_anchor = a
        v = a - older
        if np.linalg.norm(v) > 1e-8 and not teleported:
            acc = acc - (v / H) / INERTIA
        new = 2 * pos - prev + acc * H * H
        prev, pos = pos, new
        targets = rest[:pinned] + a
        for _ in range(ITERATIONS):
            for i, j, length in pairs:
                d = pos[j] - pos[i]
                s = d @ d + length * length
                c = min(2 * length / s, 1.0)
                kk = 0.5 * c * (s / (2 * length) - length)
                pos[i] = pos[i] + kk * d
                pos[j] = pos[j] - kk * d
            pc = plane_c + a
            b = pc @ plane_n
            for i in range(pinned, N * N):
                if pos[i] @ plane_n < b:
                    pos[i] = pos[i] + plane_n * (b - pos[i] @ plane_n)
            sc = sphere_c + a
            for i in range(pinned, N * N):
                d = pos[i] - sc
                q = d @ d
                if q < sphere_r * sphere_r:
                    pos[i] = sc + d * sphere_r / ((q + sphere_r * sphere_r) / (2 * sphere_r) + 1e-8)
            pos[:pinned] = targets
        if teleported:
            prev = pos.copy()
    return pos


def refine():
    """Fine particles from weighted coarse ones (level change 1 -> 0)."""
    coarse = np.array([[0.5 * i, 1.0 - 0.25 * i, 0.1 * i * i] for i in range(6)])
    weights = np.array([[0.2, 0.3, 0.5], [1.0, 0.0, 0.0], [0.25, 0.25, 0.5]])
    tris = [(0, 1, 2), (3, 4, 5), (5, 2, 0)]
    fine = np.array([sum(w[j] * coarse[t[j]] for j in range(3)) for w, t in zip(weights, tris)])
    return coarse, weights, tris, fine


def main():
    out = run()
    coarse, weights, tris, fine = refine()
    with open(sys.argv[1], "wb") as f:
        f.write(out.astype("<f8").tobytes())
        f.write(fine.astype("<f8").tobytes())


if __name__ == "__main__":
    main()
