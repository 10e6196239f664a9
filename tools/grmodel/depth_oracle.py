#!/usr/bin/env python3
"""Depth planes of model palettes (back-end callback 39), in float64.

Per case: a camera (rigid rows), a frustum rectangle and far distance, and
two transforms; a model part whose groups are {0} and {0, 1} has the palette
run [T0, mean(T0, T1)]. D is the third row of projection times camera (the
frustum's rows as the transform stacks build them); each record is D times
the palette matrix, its fourth value plus D3.

Output (little-endian): u32 case count; per case 12 f32 camera rows, 4 f32
rect, f32 far, 2 x 12 f32 transform rows, then 2 x 4 f64 records.
"""
import struct
import sys

import numpy as np


def rotation(rng):
    axis = rng.normal(size=3)
    axis /= np.linalg.norm(axis)
    a = rng.uniform(-np.pi, np.pi)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(a) * k + (1 - np.cos(a)) * (k @ k)


def affine(rows):
    m = np.eye(4)
    m[:3, :] = rows
    return m


def main():
    rng = np.random.default_rng(99)
    cases = 40
    out = [struct.pack("<I", cases)]
    for _ in range(cases):
        cam = np.zeros((3, 4), dtype=np.float32)
        cam[:, :3] = rotation(rng)
        cam[:, 3] = rng.uniform(-50, 50, 3)
        w, h = rng.uniform(0.2, 2), rng.uniform(0.2, 2)
        off = rng.uniform(-0.3, 0.3, 2)
        rect = np.array([-w + off[0], -h + off[1], w + off[0], h + off[1]], dtype=np.float32)
        far = np.float32(rng.uniform(50, 500))
        l, t, r, b = (float(x) for x in rect)
        F = float(far)
        proj = np.array([[2 / (r - l), 0, -(r + l) / (F * (r - l)), 0],
                         [0, 2 / (b - t), -(b + t) / (F * (b - t)), 0],
                         [0, 0, 1 / F, 0]])
        d = (affine(proj) @ affine(cam.astype(np.float64)))[2]
        ts = [rng.uniform(-3, 3, (3, 4)).astype(np.float32) for _ in range(2)]
        run = [ts[0].astype(np.float64), (ts[0].astype(np.float64) + ts[1]) / 2]
        out.append(struct.pack("<12f4ff", *cam.reshape(-1), *rect, far))
        for tr in ts:
            out.append(struct.pack("<12f", *tr.reshape(-1)))
        for m in run:
            rec = d[:3] @ m
            rec[3] += d[3]
            out.append(struct.pack("<4d", *rec))
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
