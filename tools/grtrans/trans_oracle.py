#!/usr/bin/python3
"""Reference results for the projection stack and view matrices, in float64.

Section 1: seeded random operation sequences on the projection stack. Each
sequence is u32 op count, then per op u32 code and 16 float32 arguments; then
the expected top (12 float64), its inverse (12 float64) and the largest
product of the magnitudes of a top and its inverse along the way (float64),
which bounds how far float rounding can carry. The stack's index
bookkeeping (96 entries, 30 levels) is mirrored so that every sequence stays
within the limits.
Section 2: u32 count, then per case 16 float32 inputs (frustum rect, far
distance, eye, target, up, ortho flag) and the expected device camera (16),
device projection (16) and eye (3), all float64.
Section 3: u32 count, then per case u32 flags word, 12 float32 matrix
entries, 8 float32 (u, v) pairs and the 8 expected pairs, computed in float32
in the stated order.
Section 4: u32 count of views; per view 16 float32 inputs as in section 2,
the depth extent and five exact planes (float64), u32 bound count, then per
bound min and max corners (float32) and u32 flags: 1 when sampled points of
the box lie inside the volume (by a margin), 2 when the sphere lies outside a
plane that the frustum test always examines (planes 0, 1 and 4, or 2 and 3
while the sphere is wholly inside the opposite plane).
Section 5: u32 count of probe cases; per case u32 kind (0 ray, 1 cone,
2 cylinder), float32 width (slope or radius), origin and direction (3 float32
each), u32 vertex count and the positions (float32), u32 triangle count and
their indices (u32), then the expected nearest depth (float64, +inf for none),
the sample spacing (float64, 0 for the ray's exact answer), u32 1 when the
case is ambiguous (a ray near an edge or nearly edge-on), and per triangle
u32: 1 met, 2 clearly missed, 0 in between (near tangency) or facing away.
All inputs are rounded to float32 first; results are computed from those.
"""
import struct
import sys

import numpy as np

(IDENTITY, PUSH, POP, PUSH_ANC, MUL_ROWS, TRANSLATE, ROTATE, SCALE, SCALE3, SCALE_OFF,
 FRUSTUM, PERSPECTIVE, ORTHO, LOOK_AT, REMAP, INVERT) = range(16)


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def rows(m3x4):
    out = np.eye(4)
    out[:3, :] = np.asarray(m3x4, dtype=np.float64).reshape(3, 4)
    return out


def rotation(rng):
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def normalise(v):
    return v / np.sqrt(v @ v)


def look_at(e, t, u):
    f = normalise(t - e)
    side = normalise(np.cross(u, f))
    up = normalise(np.cross(f, side))
    m = np.eye(4)
    for i, r in enumerate((side, up, f)):
        m[i, :3] = r
        m[i, 3] = -(r @ e)
    return m


def frustum(rect, F):
    l, t, r, b = rect
    sx, sy = 2 / (r - l), 2 / (b - t)
    ox, oy = -(r + l) / (F * (r - l)), -(b + t) / (F * (b - t))
    return rows([sx, 0, ox, 0, 0, sy, oy, 0, 0, 0, 1 / F, 0])


def ortho(rect, D):
    l, t, r, b = rect
    return rows([2 / (r - l), 0, 0, -(l + r) / (r - l), 0, 2 / (b - t), 0, -(t + b) / (b - t),
                 0, 0, 1 / D, 0])


class Stack:
    def __init__(self):
        self.entries = [np.eye(4)] + [None] * 95
        self.current = 0
        self.depth = 0
        self.saved = [0] * 30

    def top(self):
        return self.entries[self.current]

    def can_append(self, n=1):
        return self.current + n < 96

    def append(self, m):
        self.current += 1
        self.entries[self.current] = m

    def level_reset(self, m):
        self.current = self.saved[self.depth] + 1
        self.entries[self.current] = m

    def merge_top(self):
        if self.current == self.saved[self.depth]:
            self.append(self.top().copy())
        return self.current

    def push(self):
        self.depth += 1
        self.saved[self.depth] = self.current

    def pop(self, n):
        self.depth -= n
        self.current = self.saved[self.depth + 1]


def random_rect(rng, centred):
    w, h = rng.uniform(0.5, 4, size=2)
    cx, cy = (0.0, 0.0) if centred else rng.uniform(-2, 2, size=2)
    return f32([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2])


def sequence(rng):
    st = Stack()
    ops = []
    cond = 1.0
    for _ in range(int(rng.integers(4, 24))):
        args = np.zeros(16)
        code = int(rng.integers(0, 16))
        if code in (IDENTITY,):
            if st.saved[st.depth] + 1 >= 96:
                continue
            st.level_reset(np.eye(4))
        elif code == PUSH:
            if st.depth + 1 >= 30:
                continue
            st.push()
        elif code == POP:
            if st.depth == 0:
                continue
            n = int(rng.integers(1, st.depth + 1))
            args[0] = n
            st.pop(n)
        elif code == PUSH_ANC:
            if st.depth + 1 >= 30:
                continue
            n = int(rng.integers(0, st.depth + 2))
            args[0] = n
            st.push()
            st.depth -= n
            st.current = st.saved[st.depth]
        elif code == TRANSLATE:
            if not st.can_append():
                continue
            v = f32(rng.uniform(-10, 10, size=3))
            args[:3] = v
            i = st.merge_top()
            t = np.eye(4)
            t[:3, 3] = v
            st.entries[i] = st.entries[i] @ t
        elif code == INVERT:
            if st.depth == 0:
                continue
            t = st.top().copy()
            st.pop(1)
            st.append(np.linalg.inv(t) @ st.top())
        else:
            if not st.can_append():
                continue
            if code == MUL_ROWS:
                m = np.eye(4)
                m[:3, :3] = rotation(rng)
                m[:3, 3] = rng.uniform(-10, 10, size=3)
                m = rows(f32(m[:3, :].reshape(12)))
                args[:12] = m[:3, :].reshape(12)
            elif code == ROTATE:
                axis = f32(normalise(rng.normal(size=3)))
                ang = f32(rng.uniform(-3, 3))
                args[:3] = axis
                args[3] = ang
                x, y, z = axis
                c, s = np.cos(ang), np.sin(ang)
                u = 1 - c
                m = rows([c + u * x * x, u * x * y + s * z, u * x * z - s * y, 0,
                          u * x * y - s * z, c + u * y * y, u * y * z + s * x, 0,
                          u * x * z + s * y, u * y * z - s * x, c + u * z * z, 0])
            elif code == SCALE:
                k = f32(rng.uniform(0.5, 2))
                args[0] = k
                m = np.diag([k, k, k, 1.0])
            elif code == SCALE3:
                k = f32(rng.uniform(0.5, 2, size=3))
                args[:3] = k
                m = np.diag([k[0], k[1], k[2], 1.0])
            elif code == SCALE_OFF:
                k = f32(rng.uniform(0.5, 2, size=3))
                o = f32(rng.uniform(-5, 5, size=3))
                args[:3] = k
                args[3:6] = o
                m = np.diag([k[0], k[1], k[2], 1.0])
                m[:3, 3] = o
            elif code == FRUSTUM:
                rect = random_rect(rng, rng.integers(0, 2) == 0)
                F = f32(rng.uniform(1, 20))
                args[:4] = rect
                args[4] = F
                m = frustum(rect, F)
            elif code == PERSPECTIVE:
                fov = f32(rng.uniform(0.3, 2.5))
                F = f32(rng.uniform(1, 20))
                args[0] = fov
                args[1] = F
                # No device: aspect 1.
                f = np.float32(np.tan(np.float32(fov) * np.float32(0.5)) * np.float32(F) /
                               np.sqrt(np.float32(2)))
                m = frustum(f32([-f, -f, f, f]), F)
            elif code == ORTHO:
                rect = random_rect(rng, False)
                D = f32(rng.uniform(1, 20))
                args[:4] = rect
                args[4] = D
                m = ortho(rect, D)
            elif code == LOOK_AT:
                e = f32(rng.uniform(-10, 10, size=3))
                t = f32(e + rng.uniform(-10, 10, size=3))
                u = f32(normalise(rng.normal(size=3)))
                args[:3], args[3:6], args[6:9] = e, t, u
                m = look_at(e, t, u)
            elif code == REMAP:
                a = random_rect(rng, False)
                b = random_rect(rng, False)
                d = f32(rng.uniform(-1, 1, size=2))
                q = f32(rng.uniform(0.5, 2, size=2))
                proj = int(rng.integers(0, 2))
                args[:4], args[4:8], args[8:10], args[10:12], args[12] = a, b, d, q, proj
                kx = (b[2] - b[0]) / (a[2] - a[0]) * q[0]
                ky = (b[3] - b[1]) / (a[3] - a[1]) * q[1]
                ox = ((b[0] + b[2]) - (a[0] + a[2])) / 2 + d[0]
                oy = ((b[1] + b[3]) - (a[1] + a[3])) / 2 + d[1]
                col = 2 if proj else 3
                m = np.diag([kx, ky, 1.0, 1.0])
                m[0, col] = ox
                m[1, col] = oy
            st.append(st.top() @ m)
        ops.append((code, args))
        top = st.top()
        cond = max(cond, np.abs(top).max() * np.abs(np.linalg.inv(top)).max())
    top = st.top()
    return ops, top[:3, :].reshape(12), np.linalg.inv(top)[:3, :].reshape(12), cond


def view_case(rng, orthographic):
    rect = random_rect(rng, rng.integers(0, 2) == 0)
    F = f32(rng.uniform(10, 2000))
    e = f32(rng.uniform(-100, 100, size=3))
    t = f32(e + rng.uniform(-50, 50, size=3))
    u = f32(normalise(rng.normal(size=3)))
    inputs = np.zeros(16)
    inputs[:4], inputs[4], inputs[5:8], inputs[8:11], inputs[11:14] = rect, F, e, t, u
    inputs[14] = orthographic
    cam = look_at(e, t, u)
    dev_cam = cam.T.copy()
    proj = ortho(rect, F) if orthographic else frustum(rect, F)
    if orthographic:
        dev_proj = proj.T.copy()
    else:
        k = 1024.0 / 1023.0
        p = proj[:3, :]
        dev_proj = np.zeros((4, 4))
        for j in range(4):
            dev_proj[j] = [p[0, j], p[1, j], k * (p[2, j] - (1 / 1024 if j == 3 else 0)), p[2, j]]
        dev_proj /= dev_proj[2, 3]
    eye = -cam[:3, :3].T @ cam[:3, 3]
    return inputs, dev_cam.reshape(16), dev_proj.reshape(16), eye


def tex_case(rng, kind):
    m = rng.uniform(-2, 2, size=12).astype(np.float32)
    uv = rng.uniform(-4, 4, size=16).astype(np.float32)
    u, v = uv[0::2], uv[1::2]
    m00, m01, m03, m10, m11, m13 = m[0], m[1], m[3], m[4], m[5], m[7]
    if kind == 0:
        nu, nv = u + m03, v + m13
    elif kind == 2:
        nu, nv = u * m00 + m03, v * m11 + m13
    else:
        nu = (u * m00 + v * m01) + m03
        nv = (u * m10 + v * m11) + m13
    want = np.empty(16, dtype=np.float32)
    want[0::2], want[1::2] = nu, nv
    return kind, m, uv, want


def cull_view(rng, orthographic):
    """A camera and projection, exact planes, and boxes classified by sampling."""
    inputs, _, _, _ = view_case(rng, orthographic)
    # A view about as wide as it is deep.
    inputs[:4] = f32(inputs[:4] * inputs[4] * rng.uniform(0.2, 0.6))
    rect, F = inputs[:4], inputs[4]
    e, t, u = inputs[5:8], inputs[8:11], inputs[11:14]
    cam = look_at(e, t, u)
    proj = ortho(rect, F) if orthographic else frustum(rect, F)
    inv_proj = np.linalg.inv(proj)
    inv_cam = np.linalg.inv(cam)

    def world(x, y, w):
        q = inv_proj @ np.array([x, y, w, 1.0])
        return (inv_cam @ np.array([q[0], q[1], q[2], 1.0]))[:3]

    far = [(0, 0, 0), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    pts = [world(*p) for p in far]
    near = [world(x, y, 0) for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1))]

    def plane(a, b, c):
        n = np.cross(c - b, a - b)
        n /= np.sqrt(n @ n)
        return np.append(n, -(n @ a))

    if orthographic:
        planes = [plane(pts[1], pts[4], near[3]), plane(pts[2], pts[1], near[0]),
                  plane(pts[3], pts[2], near[1]), plane(pts[4], pts[3], near[2]),
                  plane(pts[3], pts[4], pts[1])]
    else:
        planes = [plane(pts[a], pts[b], pts[c])
                  for a, b, c in ((1, 4, 0), (2, 1, 0), (3, 2, 0), (4, 3, 0), (1, 2, 3))]
    planes = np.array(planes)
    near_centre = world(0, 0, 1 / 1024)
    extent = np.sqrt(np.sum((np.mean(pts[1:], axis=0) - near_centre) ** 2))
    size = np.max(np.abs(np.array(pts) - pts[0]))
    margin = 0.01 * size
    bounds = []
    lo = np.min(pts, axis=0) - 0.3 * size
    hi = np.max(pts, axis=0) + 0.3 * size
    for _ in range(200):
        c = rng.uniform(lo, hi)
        h = rng.uniform(0.005, 0.1, size=3) * size
        mn, mx = f32(c - h), f32(c + h)
        c, h = (mn + mx) / 2, (mx - mn) / 2
        r = np.sqrt(h @ h)
        samples = rng.uniform(mn, mx, size=(3000, 3))
        d = samples @ planes[:, :3].T + planes[:, 3]
        inside = np.all(d < -margin, axis=1) & (d[:, 4] > -extent + margin)
        flags = 1 if inside.any() else 0
        dc = planes[:, :3] @ c + planes[:, 3]
        out = dc > r + margin
        if out[0] or out[1] or out[4] or (out[2] and dc[0] < -r - margin) or \
                (out[3] and dc[1] < -r - margin):
            flags |= 2
        bounds.append((mn, mx, flags))
    return inputs, extent, planes.reshape(20), bounds


def probe_case(rng, kind):
    """Triangles ahead of a probe; the nearest front-facing meeting depth."""
    d = f32(normalise(rng.normal(size=3)))
    dd = d / np.sqrt(d @ d)
    o = f32(rng.uniform(-20, 20, size=3))
    w = 0.0
    if kind == 1:
        w = float(np.float32(rng.uniform(0.02, 0.15)))
    elif kind == 2:
        w = float(np.float32(rng.uniform(0.3, 2.0)))
    # Triangles about the axis between 10 and 40 units ahead.
    verts, tris = [], []
    for t in range(int(rng.integers(3, 12))):
        c = o + dd * rng.uniform(10, 40) + rng.normal(size=3) * 2.5
        for _ in range(3):
            verts.append(c + rng.normal(size=3) * 1.5)
        tris.append([3 * t, 3 * t + 1, 3 * t + 2])
    verts = f32(np.array(verts))
    tris = np.array(tris, dtype=np.int64)
    best, ambiguous = np.inf, 0
    spacing = 0.0
    met = []
    N = 120
    a_, b_ = np.meshgrid(np.arange(N + 1), np.arange(N + 1))
    keep = a_ + b_ <= N
    bary = np.stack([a_[keep], b_[keep]], axis=1) / N
    for tri in tris:
        p0, p1, p2 = verts[tri]
        n = np.cross(p2 - p1, p0 - p1)
        if n @ dd > 0:
            met.append(0)
            continue  # faces away
        if kind == 0:
            e1, e2 = p1 - p0, p2 - p0
            h = np.cross(dd, e2)
            a = e1 @ h
            f = 1 / a
            sv = o - p0
            u = f * (sv @ h)
            q = np.cross(sv, e1)
            v = f * (dd @ q)
            t = f * (e2 @ q)
            cosang = abs(n @ dd) / np.sqrt(n @ n)
            bmin = min(u, v, 1 - u - v)
            if abs(bmin) < 1e-3 or (cosang < 0.05 and bmin > -1e-3):
                ambiguous = 1
            hit = bmin >= 0 and t >= 0
            met.append(1 if hit else 2)
            if hit:
                best = min(best, t)
            continue
        pts = p0 + bary[:, :1] * (p1 - p0) + bary[:, 1:] * (p2 - p0)
        edge = max(np.linalg.norm(p1 - p0), np.linalg.norm(p2 - p1), np.linalg.norm(p0 - p2))
        sp = edge / N
        spacing = max(spacing, sp)
        rel = pts - o
        t = rel @ dd
        dist = np.linalg.norm(rel - np.outer(t, dd), axis=1)
        lim = w * t if kind == 1 else np.full_like(t, w)
        gap = dist - lim
        inside = (gap <= 0) & (t > 0)
        if inside.any():
            best = min(best, t[inside].min())
        if (gap < -1e-3).any():
            met.append(1)
        elif gap.min() > 2 * sp * (1 + w):
            met.append(2)
        else:
            met.append(0)
    return kind, w, o, d, verts.reshape(-1), tris.reshape(-1), best, spacing, ambiguous, met


def main(path):
    rng = np.random.default_rng(58102)
    out = bytearray()
    seqs = [sequence(rng) for _ in range(300)]
    out += struct.pack('<I', len(seqs))
    for ops, top, inv, cond in seqs:
        out += struct.pack('<I', len(ops))
        for code, args in ops:
            out += struct.pack('<I', code) + np.asarray(args, dtype='<f4').tobytes()
        out += np.asarray(top, dtype='<f8').tobytes() + np.asarray(inv, dtype='<f8').tobytes()
        out += struct.pack('<d', cond)
    views = [view_case(rng, i % 3 == 2) for i in range(60)]
    out += struct.pack('<I', len(views))
    for inputs, cam, proj, eye in views:
        out += np.asarray(inputs, dtype='<f4').tobytes()
        for a in (cam, proj, eye):
            out += np.asarray(a, dtype='<f8').tobytes()
    tex = [tex_case(rng, kind) for kind in (0, 2, 1, 3, 0, 2, 1)]
    out += struct.pack('<I', len(tex))
    for kind, m, uv, want in tex:
        out += struct.pack('<I', kind) + m.astype('<f4').tobytes()
        out += uv.astype('<f4').tobytes() + want.astype('<f4').tobytes()
    cull = [cull_view(rng, i % 4 == 3) for i in range(24)]
    out += struct.pack('<I', len(cull))
    for inputs, extent, planes, bounds in cull:
        out += np.asarray(inputs, dtype='<f4').tobytes()
        out += struct.pack('<d', extent) + np.asarray(planes, dtype='<f8').tobytes()
        out += struct.pack('<I', len(bounds))
        for mn, mx, flags in bounds:
            out += np.asarray(mn, dtype='<f4').tobytes() + np.asarray(mx, dtype='<f4').tobytes()
            out += struct.pack('<I', flags)
    probes = [probe_case(rng, i % 3) for i in range(150)]
    out += struct.pack('<I', len(probes))
    for kind, w, o, d, verts, tris, best, spacing, ambiguous, met in probes:
        out += struct.pack('<If', kind, w) + np.asarray(o, '<f4').tobytes()
        out += np.asarray(d, '<f4').tobytes()
        out += struct.pack('<I', len(verts) // 3) + np.asarray(verts, '<f4').tobytes()
        out += struct.pack('<I', len(tris) // 3) + np.asarray(tris, '<u4').tobytes()
        out += struct.pack('<ddI', best, spacing, ambiguous)
        out += np.asarray(met, '<u4').tobytes()
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
