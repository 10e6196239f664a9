#!/usr/bin/python3
"""Reference state of mesh reduction records, computed independently.

Writes seeded meshes with the edges, face count, per-vertex quadrics and
texture accumulators that building the reduction records must give. Welding
is brute force, neighbours come from scanning every triangle, and every sum
is float64. Only the unit normals of the triangles are mirrored bit for bit
in float32, because they go through the engine's table reciprocal root.

Case record (little-endian): u32 vertex count, index count, format, stride,
texture offset; f32 tolerance, boundary weight, seam weight; the vertex data;
the u16 indices; u32 edge count and that many (u32 key, u32 flags) sorted by
key; u32 face count; per vertex 11 f64 (quadric, weight) and 4 f64
(accumulator); u32 edge count and that many (u32 key, f64 collapse cost).
"""
import math
import struct
import sys

import numpy as np

F32 = np.float32
STRIDE = 32          # position, normal, texture set 0
TEX_OFFSET = 24
FORMAT_TEX = 0x105   # position, normal, texture set 0 (bit 8)
FORMAT_NOTEX = 0x005


def f32bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def bits_f32(b):
    return np.array([b & 0xFFFFFFFF], dtype=np.uint32).view(np.float32)[0]


def rsqrt_table():
    t = []
    for i in range(256):
        x = (1.0 + ((i & 0x7F) + 1) / 128.0) * 2.0 ** ((126 + (i >> 7)) - 127)
        t.append(f32bits(1.0 / math.sqrt(x)) & 0xFFFFFF)
    t[0], t[128], t[255] = 0xB450FD, 0x7F017F, 0x3504F4
    return t


RSQRT = rsqrt_table()


def fast_rsqrt(x):
    b = f32bits(x)
    return bits_f32(RSQRT[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000)


def cross32(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit_fast(v):
    s = fast_rsqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return np.array([v[0] * s, v[1] * s, v[2] * s], dtype=np.float64)


def sub32(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def area(a, b, c):
    return 0.5 * np.linalg.norm(np.cross(b - a, c - a))


def plane_quadric(n, d, w):
    a, b, c = n
    p = np.array([a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d])
    return np.append(p * w, w)


def weld(pos, tol):
    """Groups of vertices within the tolerance, found by comparing all pairs."""
    n = len(pos)
    rep = list(range(n))

    def root(i):
        while rep[i] != i:
            i = rep[i]
        return i
    for i in range(n):
        for j in range(i):
            if np.sum((pos[i] - pos[j]) ** 2) <= tol * tol:
                rep[root(i)] = root(j)
    return [root(i) for i in range(n)]


def reference(vdata, idx, tol, bw, sw, tex_on):
    nv = len(vdata) // STRIDE
    raw = np.frombuffer(vdata, dtype=np.float32).reshape(nv, STRIDE // 4)
    p32 = [tuple(F32(x) for x in raw[i, :3]) for i in range(nv)]
    pos = raw[:, :3].astype(np.float64)
    uv = raw[:, TEX_OFFSET // 4:TEX_OFFSET // 4 + 2].astype(np.float64)
    root = weld(pos, tol)
    tris = [tuple(idx[3 * t:3 * t + 3]) for t in range(len(idx) // 3)]

    def sides(t):
        c = tris[t]
        return [(c[k], c[(k + 1) % 3]) for k in range(3)]

    def first_with(pred):
        for u in range(len(tris)):
            if any(pred(a, b) for a, b in sides(u)):
                return u
        return -1

    edges = {}        # key -> [flags, first side (a, b)]
    faces = set()
    quad = np.zeros((nv, 11))
    for t, c in enumerate(tris):
        for k, (a, b) in enumerate(sides(t)):
            key = (min(a, b) << 16) | max(a, b)
            e = edges.setdefault(key, [0, (a, b)])
            p = first_with(lambda x, y: root[x] == root[b] and root[y] == root[a])
            i = first_with(lambda x, y: x == b and y == a)
            if p == -1:
                e[0] |= 2
            if p != i:
                e[0] |= 4
        faces.add(tuple(sorted(c)))
        n = unit_fast(cross32(sub32(p32[c[2]], p32[c[1]]), sub32(p32[c[0]], p32[c[1]])))
        q = plane_quadric(n, -n @ pos[c[0]], area(pos[c[0]], pos[c[1]], pos[c[2]]))
        for v in c:
            quad[v] += q

    acc = np.zeros((nv, 4))
    if tex_on:
        w = quad[:, 10]
        acc = np.stack([w, w * uv[:, 0], w * uv[:, 1], w * (uv[:, 0] ** 2 + uv[:, 1] ** 2)], axis=1)

    for key, (flags, (a, b)) in edges.items():
        if not flags & 6:
            continue
        scale = (bw if flags & 2 else 0.0) + (sw if flags & 4 else 0.0)
        for c in tris:
            if key not in [(min(x, y) << 16) | max(x, y) for x, y in
                           [(c[0], c[1]), (c[1], c[2]), (c[2], c[0])]]:
                continue
            n = unit_fast(cross32(sub32(p32[c[2]], p32[c[1]]), sub32(p32[c[0]], p32[c[1]])))
            m = np.cross(n, pos[b] - pos[a])
            m /= np.linalg.norm(m)
            q = plane_quadric(m, -m @ pos[a], area(pos[c[0]], pos[c[1]], pos[c[2]]))
            q[:10] *= scale
            quad[a] += q
            quad[b] += q

    groups = {}
    for v in range(nv):
        groups.setdefault(root[v], []).append(v)
    for members in groups.values():
        if len(members) > 1:
            quad[members] = quad[members].sum(axis=0)
            acc[members] = acc[members].sum(axis=0)
    edge_list = sorted((k, f) for k, (f, _) in edges.items())
    costs = edge_costs(edges, tris, pos, uv, quad, acc, groups, root, tex_on)
    return edge_list, len(faces), quad, acc, costs


def tex_area(t0, t1, t2):
    b = np.linalg.norm(t2 - t0)
    n = np.array([t2[1] - t0[1], t0[0] - t2[0]])
    if not n.any():
        return 0.0
    n /= np.linalg.norm(n)
    return 0.5 * b * abs(n @ t1 - n @ t0)


def move_valid(r, k, tris, pos, uv, tex_on):
    old_area = old_tex = new_tex = 0.0
    for c in tris:
        if r not in c:
            continue
        v = list(c)
        n_old = np.cross(pos[v[1]] - pos[v[0]], pos[v[2]] - pos[v[0]])
        old_area += np.linalg.norm(n_old)
        if tex_on:
            old_tex += tex_area(uv[v[0]], uv[v[1]], uv[v[2]])
        v = [k if x == r else x for x in v]
        if len(set(v)) < 3:
            continue
        n_new = np.cross(pos[v[1]] - pos[v[0]], pos[v[2]] - pos[v[0]])
        if np.linalg.norm(n_new) < 0.001 and old_area >= 0.001:
            return False
        if n_new @ n_old < 0.001:
            return False
        if tex_on:
            new_tex += tex_area(uv[v[0]], uv[v[1]], uv[v[2]])
    return not (0.6 * old_tex > new_tex)


def edge_costs(edges, tris, pos, uv, quad, acc, groups, root, tex_on):
    """The collapse cost of every edge of the freshly built records, exact roots."""
    out = []
    for key, (_, (a, b)) in edges.items():
        q = quad[a] + quad[b]
        t = acc[a] + acc[b]
        m = np.array([[q[0], q[1], q[2], q[3]], [q[1], q[4], q[5], q[6]],
                      [q[2], q[5], q[7], q[8]], [q[3], q[6], q[8], q[9]]])

        def keep(v):
            p = np.append(pos[v], 1.0)
            e = q[10] * math.sqrt(abs(p @ m @ p) / q[10])
            if tex_on:
                u = uv[v]
                ms = ((u @ u) * t[0] - 2 * (u[0] * t[1] + u[1] * t[2]) + t[3]) / t[0]
                e += t[0] * math.sqrt(math.sqrt(max(ms, 0.0)) * t[0] * 1.4142135 * 0.15915494)
            return e / (t[0] + q[10])
        keep_b, keep_a = keep(b), keep(a)
        cost, r, k = (keep_b, a, b) if keep_b < keep_a else (keep_a, b, a)
        members = groups[root[r]] if len(groups[root[r]]) > 1 else [r]
        if not all(move_valid(d, k, tris, pos, uv, tex_on) for d in members):
            cost *= 4.0
        out.append((key, cost))
    return out


def vertex_bytes(pos, uv):
    out = bytearray()
    for p, t in zip(pos, uv):
        out += struct.pack('<8f', p[0], p[1], p[2], 0.0, 0.0, 1.0, t[0], t[1])
    return bytes(out)


def grid_with_seam(rng, nx, ny, seam):
    """A bumpy grid whose column `seam` is split: the triangles right of it use
    copies of its vertices with their own texture coordinates."""
    pos, uv, index = [], [], {}
    for j in range(ny + 1):
        for i in range(nx + 1):
            index[(i, j, 0)] = len(pos)
            pos.append((i + rng.uniform(-0.2, 0.2), j + rng.uniform(-0.2, 0.2), rng.uniform(-0.5, 0.5)))
            uv.append((i / nx, j / ny))
    for j in range(ny + 1):
        index[(seam, j, 1)] = len(pos)
        pos.append(pos[index[(seam, j, 0)]])
        uv.append((seam / nx + 0.5, j / ny + 0.25))
    order = rng.permutation(len(pos))          # vertices in no particular order
    where = np.empty(len(pos), dtype=int)
    where[order] = np.arange(len(pos))
    pos = [pos[o] for o in order]
    uv = [uv[o] for o in order]
    idx = []
    for j in range(ny):
        for i in range(nx):
            def v(x, y):
                return int(where[index[(x, y, 1 if x == seam and i >= seam else 0)]])
            idx += [v(i, j), v(i + 1, j), v(i + 1, j + 1)]
            idx += [v(i, j), v(i + 1, j + 1), v(i, j + 1)]
    return pos, uv, idx


def main(path):
    rng = np.random.default_rng(7311)
    cases = []
    tri_pos = [(0.3, -1.2, 0.7), (2.1, 0.4, -0.3), (-0.5, 1.7, 1.1)]
    tri_uv = [(0.1, 0.2), (0.9, 0.3), (0.4, 0.8)]
    cases.append((tri_pos, tri_uv, [0, 1, 2], FORMAT_TEX, 100.0, 100.0))
    pos, uv, idx = grid_with_seam(rng, 5, 4, 2)
    cases.append((pos, uv, idx, FORMAT_TEX, 100.0, 100.0))
    cases.append((pos, uv, idx, FORMAT_TEX, 3.0, 5.0))
    cases.append((pos, uv, idx, FORMAT_NOTEX, 3.0, 5.0))

    out = bytearray()
    tol = 0.1
    for pos, uv, idx, fmt, bw, sw in cases:
        vdata = vertex_bytes(pos, uv)
        edges, nfaces, quad, acc, costs = reference(vdata, idx, tol, bw, sw, fmt & 0x100)
        out += struct.pack('<5I3f', len(pos), len(idx), fmt, STRIDE, TEX_OFFSET, tol, bw, sw)
        out += vdata
        out += struct.pack('<%dH' % len(idx), *idx)
        out += struct.pack('<I', len(edges))
        for k, f in edges:
            out += struct.pack('<2I', k, f)
        out += struct.pack('<I', nfaces)
        for v in range(len(pos)):
            out += struct.pack('<15d', *quad[v], *acc[v])
        out += struct.pack('<I', len(costs))
        for k, c in costs:
            out += struct.pack('<Id', k, c)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
