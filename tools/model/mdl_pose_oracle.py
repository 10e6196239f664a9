#!/usr/bin/env python3
"""Bone poses of random skeletons computed with numpy, from the rules of pose
evaluation alone: keyed tracks sampled with clamped ends, rotations blended by
normalised linear interpolation (two Newton steps near unit length), the plain
and blended bone rules, overlay layers, full and vertical-axis billboards from
the view direction, parent steps, -pivot, and slots for every bone without the
no-slot flag. Arithmetic follows the engine's conventions: float32 values,
matrix products and local translations summed in double and rounded once,
axis lengths from the matrix columns.

Usage: mdl_pose_oracle.py OUT_DIR -- writes pose_<i>.s2 (bloated model
streams built with mdl_build) and pose.txt:
  case <i> <bones>
  <ta> <tb> <w> <layer fraction> <layer weight>
  <eye xyz> <view direction xyz>
  <position xyz> <forward xyz> <up xyz> <scale>
  slots <n>, then n lines of 12 floats (rows of 3 x 4)
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mdl_build  # noqa: E402

F = np.float32
BILLBOARD, VERTICAL, NO_SLOT = 0x40000000, 0x80000000, 0x10000000
LENGTH = 100000


def f32(x):
    return F(x)


def find(times, t):
    """(key, fraction) of a track of n >= 2 rising times at time t."""
    n = len(times)
    if t <= times[0]:
        return 0, F(0)
    if t >= times[-1]:
        return n - 2, F(1)
    k = max(i for i in range(n) if times[i] <= t)
    return k, F(F(t - times[k]) / F(times[k + 1] - times[k]))


def lerp(a, b, f):
    return [F(F(x) + F(f * F(F(y) - F(x)))) for x, y in zip(a, b)]


def qblend(a, b, f):
    a = [F(x) for x in a]
    b = [F(x) for x in b]
    dot = F(F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2])) + F(a[3] * b[3]))
    wa = F(F(1) - f)
    wb = F(-f) if dot < 0 else F(f)
    r = [F(F(wa * x) + F(wb * y)) for x, y in zip(a, b)]
    s = F(F(F(F(r[0] * r[0]) + F(r[1] * r[1])) + F(r[2] * r[2])) + F(r[3] * r[3]))
    if F(0.9) <= s <= F(1.1):
        u = F(F(3) - s)
        k = F(F(u * F(F(12) - F(s * F(u * u)))) / F(16))
    else:
        k = F(F(1) / F(np.sqrt(s)))
    return [F(x * k) for x in r]


def sample(track, t, rot=False):
    times = [k[0] for k in track]
    k, f = find(times, t)
    a, b = track[k][1], track[k + 1][1]
    return qblend(a, b, f) if rot else lerp(a, b, f)


def qrows(q, t):
    x, y, z, w = q
    two = F(2)
    return np.array([
        [F(1) - F(two * F(F(y * y) + F(z * z))), F(two * F(F(x * y) + F(z * w))),
         F(two * F(F(x * z) - F(y * w))), t[0]],
        [F(two * F(F(x * y) - F(z * w))), F(1) - F(two * F(F(x * x) + F(z * z))),
         F(two * F(F(y * z) + F(x * w))), t[1]],
        [F(two * F(F(x * z) + F(y * w))), F(two * F(F(y * z) - F(x * w))),
         F(1) - F(two * F(F(x * x) + F(y * y))), t[2]]], dtype=np.float32)


def product(m, rows):
    """m x rows for 3 x 4 affine matrices, in double, rounded once."""
    a, b = m.astype(np.float64), rows.astype(np.float64)
    out = np.zeros((3, 4))
    out[:, :3] = a[:, :3] @ b[:, :3]
    out[:, 3] = a[:, :3] @ b[:, 3] + a[:, 3]
    return out.astype(np.float32)


def translate(m, v):
    out = m.copy()
    d = m.astype(np.float64)
    out[:, 3] = (d[:, :3] @ np.array(v, dtype=np.float64) + d[:, 3]).astype(np.float32)
    return out


def drop_rotation(m):
    lengths = np.sqrt((m.astype(np.float64) ** 2).sum(axis=0))[:3].astype(np.float32)
    out = m.copy()
    out[:, :3] = np.diag(lengths)
    return out


def scale(m, s):
    return product(m, np.array([[s[0], 0, 0, 0], [0, s[1], 0, 0], [0, 0, s[2], 0]], dtype=np.float32))


def view_bases(direction):
    v = [F(-x) for x in direction]
    h = F(np.sqrt(F(F(v[1] * v[1]) + F(v[0] * v[0]))))
    r, s = F(v[1] / h), F(F(-v[0]) / h)
    n = F(np.sqrt(F(F(F(v[0] * v[0]) + F(v[1] * v[1])) + F(v[2] * v[2]))))
    v = [F(x / n) for x in v]
    full = np.array([[r, v[0], F(v[2] * s), 0], [s, v[1], F(-v[2] * r), 0],
                     [0, v[2], F(F(r * v[1]) - F(s * v[0])), 0]], dtype=np.float32)
    vertical = np.array([[r, -s, 0, 0], [s, r, 0, 0], [0, 0, 1, 0]], dtype=np.float32)
    return full, vertical


def billboard(m, flags, bases):
    if not flags & (BILLBOARD | VERTICAL):
        return m
    return product(drop_rotation(m), bases[0] if flags & BILLBOARD else bases[1])


def plain(m, bone, t, bases):
    tr = [F(x) for x in bone["pivot"]]
    if bone.get("pos"):
        v = sample(bone["pos"], t)
        tr = [F(p + x) for p, x in zip(tr, v)]
    if bone.get("rot"):
        m = product(m, qrows(sample(bone["rot"], t, True), tr))
    else:
        m = translate(m, tr)
    m = billboard(m, bone["flags"], bases)
    if bone.get("scale"):
        m = scale(m, sample(bone["scale"], t))
    return m


def blended(m, bone, ta, tb, w, bases):
    va = sample(bone["pos"], ta) if bone.get("pos") else [F(0)] * 3
    vb = sample(bone["pos"], tb) if bone.get("pos") else [F(0)] * 3
    one = F(F(1) - w)
    tr = [F(F(F(p) + F(one * a)) + F(w * b)) for p, a, b in zip(bone["pivot"], va, vb)]
    if bone.get("rot"):
        q = qblend(sample(bone["rot"], ta, True), sample(bone["rot"], tb, True), w)
        m = product(m, qrows(q, tr))
    else:
        m = translate(m, tr)
    m = billboard(m, bone["flags"], bases)
    if bone.get("scale"):
        sa, sb = sample(bone["scale"], ta), sample(bone["scale"], tb)
        m = scale(m, [F(F(one * a) + F(w * b)) for a, b in zip(sa, sb)])
    return m


def placement(p, f, u, k):
    r1 = [F(-f[0]), f[1], F(-f[2])]
    r2 = [F(-u[0]), u[1], F(-u[2])]
    r0 = [F(F(r1[1] * r2[2]) - F(r1[2] * r2[1])), F(F(r1[2] * r2[0]) - F(r1[0] * r2[2])),
          F(F(r1[0] * r2[1]) - F(r1[1] * r2[0]))]
    m = np.array([r0 + [p[0]], r1 + [p[1]], r2 + [p[2]]], dtype=np.float32)
    if k != F(1):
        m = product(m, np.array([[k, 0, 0, 0], [0, k, 0, 0], [0, 0, k, 0]], dtype=np.float32))
    return m


def pose(bones, layer_bones, ta, tb, w, lt, lw, bases, place):
    saved = [None] * (len(bones) + 2)
    depth, cur, out = 0, place, []
    for j, b in enumerate(bones):
        steps = b["flags"] & 0xFF
        saved[depth + 1] = cur
        depth = depth + 2 - steps
        cur = saved[depth]
        n = layer_bones.count(j)
        if n:
            for _ in range(n):
                cur = blended(cur, b, ta, lt, lw, bases)
        elif w != 0:
            cur = blended(cur, b, ta, tb, w, bases)
        else:
            cur = plain(cur, b, ta, bases)
        cur = translate(cur, [F(-x) for x in b["pivot"]])
        if not b["flags"] & NO_SLOT:
            out.append(cur)
    return out


def unit(rng):
    v = rng.normal(size=3)
    return [F(x) for x in v / np.linalg.norm(v)]


def track(rng, make):
    n = int(rng.integers(2, 5))
    times = sorted(rng.choice(np.arange(-10000, LENGTH + 10000, 997), size=n, replace=False))
    return [(int(t), make()) for t in times]


def random_bones(rng, count):
    bones, depth = [], 0
    for j in range(count):
        steps = int(rng.integers(1, depth + 2)) if j else 1
        depth = depth + 2 - steps
        flags = steps
        roll = rng.random()
        flags |= BILLBOARD if roll < 0.1 else VERTICAL if roll < 0.2 else 0
        if rng.random() < 0.1:
            flags |= NO_SLOT
        b = {"pivot": tuple(F(x) for x in rng.uniform(-5, 5, 3)), "flags": flags}
        if rng.random() < 0.7:
            b["pos"] = track(rng, lambda: tuple(F(x) for x in rng.uniform(-3, 3, 3)))
        if rng.random() < 0.8:
            def quat():
                q = rng.normal(size=4)
                return tuple(F(x) for x in q / np.linalg.norm(q))
            b["rot"] = track(rng, quat)
        if rng.random() < 0.4:
            b["scale"] = track(rng, lambda: tuple(F(x) for x in rng.uniform(0.5, 1.5, 3)))
        bones.append(b)
    return bones


def fmt(values):
    return " ".join("%.9g" % float(v) for v in values)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261213)
    counts = [1, 2, 60, 60] + [int(x) for x in rng.integers(1, 61, size=12)]
    lines = []
    for i, count in enumerate(counts):
        bones = random_bones(rng, count)
        layer_bones = sorted(int(x) for x in rng.integers(0, count, size=int(rng.integers(0, 4))))
        d = mdl_build.minimal()
        d["anim"] = {
            "bones": [{k: v for k, v in b.items()} for b in bones],
            "sequences": [{"key": 1, "a": 0, "b": LENGTH}, {"key": 2, "a": 0, "b": LENGTH}],
            "layers": [{"head": (2, 0, 0), "bones": [j + 1 for j in layer_bones]}]
            if layer_bones else [],
            "bounds": [(0, 36.0, 72.0, 0.0)],
        }
        with open(os.path.join(out, "pose_%d.s2" % i), "wb") as f:
            f.write(mdl_build.stream2(d))
        ta, tb = int(rng.integers(-5000, LENGTH)), int(rng.integers(-5000, LENGTH + 5000))
        w = F(0) if i % 4 == 0 else F(1) if i % 4 == 1 else F(rng.uniform(0, 1))
        lt = int(rng.integers(0, LENGTH))
        lw = F(rng.uniform(0, 1))
        eye = [F(x) for x in rng.uniform(-100, 100, 3)]
        direction = unit(rng)
        p = [F(x) for x in rng.uniform(-200, 200, 3)]
        fw, up = unit(rng), unit(rng)
        k = F(1) if i % 3 == 0 else F(rng.uniform(0.5, 2))
        bases = view_bases(direction)
        slots = pose(bones, layer_bones, ta, tb, w, lt, lw, bases, placement(p, fw, up, k))
        lines.append("case %d %d" % (i, count))
        lines.append("%d %d %s %d %s" % (ta, tb, fmt([w]), lt, fmt([lw])))
        lines.append(fmt(eye + direction))
        lines.append(fmt(p + fw + up + [k]))
        lines.append("slots %d" % len(slots))
        lines += [fmt(m.reshape(-1)) for m in slots]
    with open(os.path.join(out, "pose.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
