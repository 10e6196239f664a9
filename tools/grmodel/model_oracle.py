#!/usr/bin/env python3
"""Seeded random models and what their palettes must hold, in float64.

Each model has parts of groups (vertex ranges); a group names 1 to 4
transforms (repeats allowed, shared between groups) and holds one triangle
about a point. For given transforms (three rows each) every group matrix is
the element-wise mean of its transforms with their kind bits OR'ed, and the
group's sphere centre is its local centre through that matrix (only moved
by the translation when the matrix is neither rotated nor scaled).

Output (little-endian): u32 case count; per case: u32 T, u32 part count;
per part u32 group count and per group u32 m, m u32 indices, 3 f32 centre;
then T transforms as 12 f32 rows and u32 kind; then per group 12 f64 mean,
u32 kind, 3 f64 sphere centre.
"""
import struct
import sys

import numpy as np


def kind_of(rows):
    m = rows[:, :3].astype(np.float64)
    kind = 0
    if np.any(m - np.diag(np.diag(m)) != 0):
        kind |= 1
    sq = (m * m).sum(axis=1)
    if np.any(np.abs(sq - 1) > 0.01):
        kind |= 2
        if abs(sq[0] - sq[1]) > 0.01 or abs(sq[0] - sq[2]) > 0.01:
            kind |= 4
    return kind


def main():
    rng = np.random.default_rng(77)
    cases = 60
    out = [struct.pack("<I", cases)]
    for _ in range(cases):
        T = int(rng.integers(1, 7))
        parts = []
        for _ in range(int(rng.integers(1, 4))):
            groups = []
            for _ in range(int(rng.integers(1, 5))):
                m = int(rng.integers(1, 5))
                idx = [int(x) for x in rng.integers(0, T, m)]
                at = rng.uniform(-3, 3, 3).astype(np.float32)
                groups.append((idx, at))
            parts.append(groups)
        mats = []
        for _ in range(T):
            rows = rng.uniform(-2, 2, (3, 4)).astype(np.float32)
            rows[:, 3] *= 40
            pick = rng.integers(0, 3)
            if pick == 0:  # translation only
                rows[:, :3] = np.eye(3, dtype=np.float32)
            elif pick == 1:  # uniform scale, no rotation
                rows[:, :3] = np.eye(3, dtype=np.float32) * np.float32(rng.uniform(0.5, 2))
            mats.append((rows, kind_of(rows)))
        out.append(struct.pack("<II", T, len(parts)))
        for groups in parts:
            out.append(struct.pack("<I", len(groups)))
            for idx, at in groups:
                out.append(struct.pack("<I%dI3f" % len(idx), len(idx), *idx, *at))
        for rows, kind in mats:
            out.append(struct.pack("<12fI", *rows.reshape(-1), kind))
        for groups in parts:
            for idx, at in groups:
                mean = np.mean([mats[i][0].astype(np.float64) for i in idx], axis=0)
                kind = 0
                for i in idx:
                    kind |= mats[i][1]
                c = at.astype(np.float64)
                if kind & 3:
                    centre = mean[:, :3] @ c + mean[:, 3]
                else:
                    centre = c + mean[:, 3]
                out.append(struct.pack("<12dI3d", *mean.reshape(-1), kind, *centre))
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
