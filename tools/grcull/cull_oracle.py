#!/usr/bin/env python3
"""Random view volumes and ground points under them, in float64.

Each case: a camera basis and frustum extents give the eye and four far
corners; the five outward planes follow from them; points are drawn in the
bounding box of the volume and kept when all five planes say inside (with a
small margin), then projected on the ground (x, y).

Output (little-endian): u32 case count; per case 5x3 f32 points, 5x4 f32
planes, u32 sample count, samples x 2 f32.
"""
import struct
import sys

import numpy as np

rng = np.random.default_rng(0x6C7A)
CASES = 40
SAMPLES = 400


def plane(p0, p1, p2, inside):
    n = np.cross(p1 - p0, p2 - p0)
    n /= np.linalg.norm(n)
    d = -n.dot(p0)
    if n.dot(inside) + d > 0:
        n, d = -n, -d
    return np.array([n[0], n[1], n[2], d])


out = [struct.pack('<I', CASES)]
for case in range(CASES):
    eye = rng.uniform(-3000, 3000, 3)
    eye[2] = rng.uniform(-500, 1500)
    fwd = rng.normal(size=3)
    if case % 4 == 0:
        fwd[2] = -abs(fwd[2]) - 1.0  # mostly down
    fwd /= np.linalg.norm(fwd)
    up = np.array([0.0, 0.0, 1.0])
    right = np.cross(fwd, up)
    if np.linalg.norm(right) < 1e-3:
        right = np.array([1.0, 0.0, 0.0])
    right /= np.linalg.norm(right)
    top = np.cross(right, fwd)
    roll = rng.uniform(-0.6, 0.6)
    right, top = (np.cos(roll) * right + np.sin(roll) * top,
                  -np.sin(roll) * right + np.cos(roll) * top)
    far = rng.uniform(200, 5000)
    w = far * rng.uniform(0.2, 1.5)
    h = far * rng.uniform(0.2, 1.5)
    c = eye + far * fwd
    corners = [c - w * right + h * top, c + w * right + h * top,
               c + w * right - h * top, c - w * right - h * top]
    pts = np.array([eye] + corners)
    centre = pts.mean(axis=0)
    planes = np.array([
        plane(eye, pts[1], pts[4], centre),
        plane(eye, pts[1], pts[2], centre),
        plane(eye, pts[2], pts[3], centre),
        plane(eye, pts[3], pts[4], centre),
        plane(pts[1], pts[2], pts[3], centre),
    ])
    lo, hi = pts.min(axis=0), pts.max(axis=0)
    samples = []
    while len(samples) < SAMPLES:
        q = rng.uniform(lo, hi, size=(4096, 3))
        dist = q @ planes[:, :3].T + planes[:, 3]
        ok = q[(dist < -1e-3 * far).all(axis=1)]
        samples.extend(ok[:, :2].tolist())
    samples = np.array(samples[:SAMPLES])
    out.append(pts.astype('<f4').tobytes())
    out.append(planes.astype('<f4').tobytes())
    out.append(struct.pack('<I', len(samples)))
    out.append(samples.astype('<f4').tobytes())

with open(sys.argv[1], 'wb') as f:
    f.write(b''.join(out))
