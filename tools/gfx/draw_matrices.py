#!/usr/bin/env python3
"""Matrix answers for the draw code, computed with numpy from the rules
alone (row vectors, row-major):

  inv <16 in> <16 out>   the inverse, or zeros when det <= 1e-8
  obl <16 view> <16 projection> <4 plane> <16 out>
                         projection x C, C the identity with its third column
                         replaced by plane x transpose(inverse(view x proj))
Inputs are float32 values; outputs in double, printed with 9 digits.
"""
import sys

import numpy as np

rng = np.random.default_rng(20261213)


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def inverse(m):
    d = np.linalg.det(m)
    if not d > 1e-8:
        return np.zeros((4, 4))
    return np.linalg.inv(m)


def rotation():
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def view():
    v = np.eye(4)
    v[:3, :3] = rotation()
    v[3, :3] = rng.uniform(-20, 20, 3)
    return f32(v)


def projection():
    n, f = rng.uniform(0.1, 2), rng.uniform(50, 500)
    sx, sy = rng.uniform(0.5, 2, 2)
    p = np.zeros((4, 4))
    p[0, 0], p[1, 1] = sx, sy
    p[2, 2] = f / (f - n)
    p[2, 3] = 1
    p[3, 2] = -n * f / (f - n)
    return f32(p)


def words(m):
    return ' '.join('%.9g' % x for x in np.ravel(m))


def main(path):
    out = []
    for _ in range(12):
        m = f32(rng.uniform(-3, 3, (4, 4)))
        out.append('inv %s %s' % (words(m), words(inverse(m))))
    singular = f32([[1, 2, 3, 4], [2, 4, 6, 8], [0, 0, 1, 0], [0, 0, 0, 1]])
    out.append('inv %s %s' % (words(singular), words(inverse(singular))))
    mirrored = f32(np.diag([-1, 1, 1, 1]))
    out.append('inv %s %s' % (words(mirrored), words(inverse(mirrored))))
    for _ in range(8):
        v, p = view(), projection()
        n = rng.normal(size=3)
        n /= np.linalg.norm(n)
        plane = f32(np.append(n, rng.uniform(-5, 5)))
        m = inverse(v @ p).T
        c = np.eye(4)
        c[:, 2] = plane @ m
        out.append('obl %s %s %s %s' % (words(v), words(p), words(plane), words(p @ c)))
    with open(path, 'w') as fh:
        fh.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])
