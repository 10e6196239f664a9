#!/usr/bin/env python3
"""Placement rows of models computed with numpy in float32: for random unit
forward and up vectors, positions and scales, row 1 = (-F.x, F.y, -F.z),
row 2 = (-U.x, U.y, -U.z), row 0 = row 1 x row 2, each multiplied by the
scale, the position as the fourth element.

Usage: mdl_rows_oracle.py OUT  -- writes u32 n, then n records of 22 float32:
position, forward, up, scale, then the three rows of four.
"""
import struct
import sys

import numpy as np


def unit(rng, n):
    v = rng.normal(size=(n, 3))
    return (v / np.linalg.norm(v, axis=1, keepdims=True)).astype(np.float32)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    rng = np.random.default_rng(20240611)
    n = 500
    f, u = unit(rng, n), unit(rng, n)
    p = rng.uniform(-50000, 50000, size=(n, 3)).astype(np.float32)
    s = rng.uniform(0.01, 20.0, size=n).astype(np.float32)
    s[:50] = np.float32(1.0)
    sign = np.array([-1, 1, -1], dtype=np.float32)
    r1, r2 = f * sign, u * sign
    r0 = np.cross(r1, r2).astype(np.float32)
    out = struct.pack("<I", n)
    for i in range(n):
        rows = [np.append(r * s[i], p[i][k]).astype(np.float32)
                for k, r in enumerate((r0[i], r1[i], r2[i]))]
        rec = np.concatenate([p[i], f[i], u[i], [s[i]]] + rows).astype("<f4")
        out += rec.tobytes()
    with open(sys.argv[1], "wb") as fh:
        fh.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
