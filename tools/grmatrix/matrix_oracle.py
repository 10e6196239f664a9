#!/usr/bin/python3
"""Reference results for the engine's 3x4 matrix operations, in float64.

Writes seeded random cases: each is u32 op, 24 float32 inputs, 12 float64
expected values (little-endian). The inputs are rounded to float32 first and
every result is computed in float64 from those rounded values.
"""
import struct
import sys

import numpy as np

MUL, MUL_ROWS, ROWS_MUL, INV_RIGID, INV_GENERAL, LOOK_AT, TR_LOCAL, TR_WORLD = range(8)


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def full(m):
    """3x4 rows to a 4x4 affine matrix."""
    out = np.eye(4)
    out[:3, :] = m.reshape(3, 4)
    return out


def rotation(rng):
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def det3(a):
    return (a[0, 0] * (a[1, 1] * a[2, 2] - a[1, 2] * a[2, 1])
            - a[0, 1] * (a[1, 0] * a[2, 2] - a[1, 2] * a[2, 0])
            + a[0, 2] * (a[1, 0] * a[2, 1] - a[1, 1] * a[2, 0]))


def main(path):
    rng = np.random.default_rng(20261213)
    cases = []

    def add(op, a, b, expected):
        inputs = np.zeros(24)
        inputs[:len(a)] = a
        inputs[12:12 + len(b)] = b
        cases.append((op, inputs, np.asarray(expected, dtype=np.float64).reshape(12)))

    for _ in range(64):
        a = f32(rng.uniform(-4, 4, 12))
        b = f32(rng.uniform(-4, 4, 12))
        prod = (full(a) @ full(b))[:3, :]
        for op in (MUL, MUL_ROWS, ROWS_MUL):
            add(op, a, b, prod)
        v = f32(rng.uniform(-10, 10, 3))
        m = a.reshape(3, 4)
        local = m.copy()
        local[:, 3] = m[:, :3] @ v + m[:, 3]
        add(TR_LOCAL, a, v, local)
        world = m.copy()
        world[:, 3] = m[:, 3] + v
        add(TR_WORLD, a, v, world)

    for _ in range(64):
        m = np.zeros((3, 4))
        m[:, :3] = rotation(rng) * rng.uniform(0.25, 4)
        m[:, 3] = rng.uniform(-10, 10, 3)
        m = f32(m)
        r, t = m[:, :3], m[:, 3]
        k = 1.0 / np.dot(r[0], r[0])
        inv = np.zeros((3, 4))
        inv[:, :3] = r.T * k
        inv[:, 3] = -(r.T @ t) * k
        add(INV_RIGID, m.reshape(12), [], inv)

    general = [f32(rng.uniform(-4, 4, 12)) for _ in range(64)]
    for s in (0.002154, 0.0021544, 0.0021545, 0.003, 1e-3):
        general.append(f32([s, 0, 0, 1, 0, s, 0, 2, 0, 0, s, 3]))
    general.append(f32([-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]))  # a mirror
    for a in general:
        m = a.reshape(3, 4)
        det = det3(m[:, :3])
        if det > 1e-8:
            inv = np.linalg.inv(full(a))[:3, :]
        else:
            inv = np.zeros((3, 4))
        add(INV_GENERAL, a, [], inv)

    for _ in range(32):
        p = f32(rng.uniform(-100, 100, 3))
        d = f32(rng.uniform(-2, 2, 3))
        up = f32([0, 0, 1]) if rng.uniform() < 0.5 else f32(rng.uniform(-1, 1, 3))
        s = np.cross(up, d)
        s /= np.sqrt(np.dot(s, s))
        t = np.cross(d, s)
        t /= np.sqrt(np.dot(t, t))
        out = np.array([[*s, -np.dot(s, p)], [*t, -np.dot(t, p)], [*d, -np.dot(d, p)]])
        add(LOOK_AT, np.concatenate([p, d, up]), [], out)

    with open(path, 'wb') as f:
        for op, inputs, expected in cases:
            f.write(struct.pack('<I', op))
            f.write(inputs.astype('<f4').tobytes())
            f.write(expected.astype('<f8').tobytes())


if __name__ == '__main__':
    main(sys.argv[1])
