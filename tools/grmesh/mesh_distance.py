#!/usr/bin/python3
"""Largest distance of a mesh's vertices from reduced versions of it.

Input (little-endian): u32 vertex count, that many 3 x f32 positions; u32
index count and u32 indices of the original; then any number of reduced
index lists, each a u32 count and u32 indices. Prints one line per reduced
list: the largest distance of an original vertex from its triangles.
"""
import struct
import sys

import numpy as np


def segment_distance(p, a, b):
    """p (n, 3) against segments a-b given per point, (n, k, 3)."""
    ab = b - a
    t = np.einsum('nkc,nkc->nk', p[:, None, :] - a, ab) / np.maximum(np.einsum('nkc,nkc->nk', ab, ab), 1e-30)
    closest = a + np.clip(t, 0.0, 1.0)[..., None] * ab
    return np.linalg.norm(p[:, None, :] - closest, axis=2)


def point_triangle_distance(p, a, b, c):
    """Distance of each point to the nearest of its candidate triangles (n, k, 3 each)."""
    n = np.cross(b - a, c - a)
    area2 = np.linalg.norm(n, axis=2)
    unit = n / np.maximum(area2, 1e-30)[..., None]
    d = np.einsum('nkc,nkc->nk', p[:, None, :] - a, unit)
    q = p[:, None, :] - d[..., None] * unit
    inside = area2 > 1e-20
    for u, v in ((a, b), (b, c), (c, a)):
        inside &= np.einsum('nkc,nkc->nk', np.cross(v - u, q - u), unit) >= 0
    best = np.where(inside, np.abs(d), np.inf)
    for u, v in ((a, b), (b, c), (c, a)):
        best = np.minimum(best, segment_distance(p, u, v))
    return best.min(axis=1)


NEAREST = 48  # candidate triangles per point, by centroid distance


def main(path):
    data = open(path, 'rb').read()
    at = 0

    def u32s(n):
        nonlocal at
        out = np.frombuffer(data, dtype='<u4', count=n, offset=at)
        at += 4 * n
        return out
    nv = int(u32s(1)[0])
    pos = np.frombuffer(data, dtype='<f4', count=3 * nv, offset=at).reshape(nv, 3).astype(np.float64)
    at += 12 * nv
    u32s(int(u32s(1)[0]))
    while at < len(data):
        idx = u32s(int(u32s(1)[0])).reshape(-1, 3)
        tri = pos[idx]
        centroid = tri.mean(axis=1)
        k = min(NEAREST, len(idx))
        worst = 0.0
        for start in range(0, nv, 256):
            p = pos[start:start + 256]
            near = np.argpartition(((p[:, None, :] - centroid[None]) ** 2).sum(axis=2), k - 1, axis=1)[:, :k]
            t = tri[near]
            d = point_triangle_distance(p, t[:, :, 0], t[:, :, 1], t[:, :, 2])
            worst = max(worst, float(d.max()))
        print('%.6f' % worst)


if __name__ == '__main__':
    main(sys.argv[1])
