#!/usr/bin/env python3
"""Checks generated vertex shaders against numpy's evaluation of their key.

Each case of the input file is a key, the constant map the generator gave and
its tokens:

  case LIGHTING FORMAT BONES WORD...   (hexadecimal)
  map SLOT REGWORD ...                 (hexadecimal pairs)
  tok TOKEN ...                        (hexadecimal)

For every case, seeded constants (consistent world, view and projection
matrices, lights, haze, texture matrices, bones) go into the registers the map
names, and a few seeded vertices run through shasm.py's interpreter. Its
outputs must equal what the key means, computed here in double precision from
the meaning of the key alone, within 1e-5 (relative above 1). Prints one line
per mismatch and 'checked N' at the end; exits 1 on any mismatch.

  vsgen_oracle.py CASES
  vsgen_oracle.py picture SCENE.json    expected ARGB of sampled pixels

A picture scene gives a key, world, view and projection matrices, bones,
further constant slots, vertices (by input register), quads drawn from four
vertices each with outputs uniform over the quad (texture coordinates vary
along the axes), the stage (texture or diffuse), a point-sampled texture, fog
colour, clear colour, the target size and the pixels to predict.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shasm  # noqa: E402

TOL = 1e-5


def affine(rng, scale=1.0, shift=1.0):
    m = np.eye(4)
    m[:3, :3] = rng.uniform(-1, 1, (3, 3)) * scale + np.eye(3)
    m[:3, 3] = rng.uniform(-shift, shift, 3)
    return m


def norm4(v):
    """A normalised vector as the shader leaves it: xyz / len, w = 1 / len."""
    length = np.sqrt(np.dot(v[:3], v[:3]))
    return np.array([v[0] / length, v[1] / length, v[2] / length, 1.0 / length])


class Scene:
    def __init__(self, rng, bones):
        self.world = affine(rng)
        self.view = affine(rng)
        self.view[2, 3] += 10.0  # vertices 5 to 15 units in front
        self.proj = np.zeros((4, 4))
        self.proj[0, 0], self.proj[1, 1] = rng.uniform(0.8, 1.5, 2)
        self.proj[2, 2], self.proj[2, 3] = 1.1, -0.5
        self.proj[3, 2] = 1.0
        self.bones = [affine(rng) for _ in range(bones)]
        self.slot = {}
        s = self.slot
        s[1] = self.view[:3]
        s[3] = self.world[:3]
        s[4] = (self.view @ self.world)[:3]
        s[5] = self.proj @ self.view @ self.world
        s[2] = self.proj @ self.view
        s[6] = rng.uniform(0, 0.5, (1, 4))
        for i in range(8):
            s[7 + i] = rng.uniform(0, 1, (1, 4))
            d = rng.uniform(-1, 1, 4)
            d[:3] /= np.linalg.norm(d[:3])
            s[15 + i] = d.reshape(1, 4)
            c = rng.uniform(0, 1, 4)
            c[3] = rng.uniform(0.5, 6.0)  # range
            s[23 + i] = c.reshape(1, 4)
            p = rng.uniform(-3, 3, 4)
            p[3] = rng.uniform(0.5, 2.0)  # intensity scale
            s[31 + i] = p.reshape(1, 4)
            s[39 + i] = rng.uniform(-1, 1, (3, 4))
        s[47] = rng.uniform(-5, 5, (1, 4))
        s[51] = rng.uniform(-0.5, 0.5, (1, 4))
        s[52] = rng.uniform(-0.5, 0.5, (1, 4))

    def constants(self, cmap):
        c = [[0.0] * 4 for _ in range(256)]
        for slot, word in cmap:
            reg, count = word & 0xFFFF, word >> 16
            if slot == 53:
                for b, m in enumerate(self.bones):
                    for k in range(3):
                        c[53 + 3 * b + k] = [float(x) for x in m[k]]
                continue
            rows = self.slot[slot]
            assert rows.shape[0] == count, (slot, count)
            for k in range(count):
                c[reg + k] = [float(x) for x in rows[k]]
        return c


class Model:
    """The outputs one vertex should get, from the key's meaning."""

    def __init__(self, scene, lw, fmt, words, v, bone):
        self.s, self.lw, self.fmt, self.words, self.v = scene, lw, fmt, words, v
        self.skinned = fmt & 0x400E == 6
        self.W = scene.bones[bone] if self.skinned else scene.world
        packed = fmt & 0x40000
        unpack = (lambda x: np.append(x[:3] * 2 - 1, 0.0)) if packed else (lambda x: x)
        self.T, self.B, self.N = unpack(v[3]), unpack(v[4]), unpack(v[2])
        self.out = {}

    def put(self, name, value, mask):
        val, old = self.out.get(name, (np.zeros(4), 0))
        val = val.copy()
        for k in range(4):
            if mask >> k & 1:
                val[k] = value[k]
        self.out[name] = (val, old | mask)

    # Shared values.
    def world_pos(self):
        return np.append(self.W[:3] @ self.v[0], 1.0)

    def view_pos(self):
        return np.append(self.s.view[:3] @ self.world_pos(), 1.0)

    def world_normal(self):
        return norm4(np.append(self.W[:3, :3] @ self.N[:3], 0.0))

    def view_normal(self):
        # Skinned from the world normal, else straight from the object's.
        if self.skinned:
            return norm4(np.append(self.s.view[:3, :3] @ self.world_normal()[:3], 0.0))
        return norm4(np.append((self.s.view[:3, :3] @ self.W[:3, :3]) @ self.N[:3], 0.0))

    def w2o(self, a):
        return a[0] * self.W[0] + a[1] * self.W[1] + a[2] * self.W[2]

    def tbn(self, x):
        return np.array([np.dot(self.T[:3], x[:3]), np.dot(self.B[:3], x[:3]), np.dot(self.N[:3], x[:3]), 0.0])

    def view_vec_world(self):
        return norm4(np.append(self.s.slot[47][0][:3] - self.world_pos()[:3], 0.0))

    def half_world(self):
        return norm4(np.append(self.view_vec_world()[:3] - self.s.slot[15][0][:3], 0.0))

    def light_world(self):
        return -self.s.slot[15][0]

    def clip(self):
        return self.s.proj @ self.s.view @ np.append(self.world_pos()[:3], 1.0)

    def vector(self, source, space):
        if source == 8 and space == 1:
            return norm4(-self.tbn(self.w2o(self.view_vec_world())))
        if source == 8 and space == 2:
            return norm4(-self.view_pos())
        if source == 8 and space == 3:
            return self.view_vec_world()
        if source == 9 and space == 1:
            return norm4(self.tbn(self.w2o(self.half_world())))
        if source == 9 and space == 2:
            return np.append(self.s.view[:3, :3] @ self.half_world()[:3], 0.0)
        if source == 9 and space == 3:
            return self.half_world()
        if source == 10 and space == 0:
            return self.w2o(self.light_world())
        if source == 10 and space == 1:
            return norm4(self.tbn(self.w2o(self.light_world())))
        if source == 10 and space == 3:
            return self.light_world()
        if source == 11:
            return [self.N, np.array([0.0, 0.0, 1.0, 1.0]), self.view_normal(), self.world_normal()][space]
        if source == 12:
            return [self.v[0], self.v[0], self.view_pos(), self.world_pos()][space]
        return np.zeros(4)

    # Lighting.
    def shape(self, x):
        if self.lw & 0x800:
            x = (x * 0.5 + 0.5) ** 2
        if self.lw & 0x400:
            return x * np.dot(self.view_vec_world()[:3], self.world_normal()[:3])
        return max(x, 0.0)

    def lighting(self):
        lw, fmt = self.lw, self.fmt
        p8, p9, half = lw & 0x100, lw & 0x200, 0.5 if lw & 0x1000 else 1.0
        if not (p8 or p9):
            return
        if fmt & 0x40:
            if p8:
                self.put('oD0', self.v[5], 0xF)
            if p9:
                self.put('oD1', self.v[5], 0xF)
            return
        if not fmt & 0x40010:
            if p8:
                self.put('oD0', np.ones(4), 0xF)
            if p9:
                self.put('oD1', np.ones(4), 0xF)
            return
        s = self.s.slot
        amb = s[6][0]
        A = (np.zeros(4) if p9 else amb.copy()) if p8 else None
        S = amb.copy() if p9 else None
        d, p = lw & 7, lw >> 3 & 7
        wn = self.world_normal()
        for i in range(0 if p8 else 1, d):
            t = self.shape(np.dot(wn[:3], -s[15 + i][0][:3]))
            if p9 and i > 0:
                S = S + t * s[7 + i][0]
            else:
                A = A + t * s[7 + i][0]
        wp = self.world_pos()
        for i in range(p):
            L = s[31 + i][0][:3] - wp[:3]
            dist = np.linalg.norm(L)
            t = self.shape(np.dot(wn[:3], L / dist)) / dist * s[31 + i][0][3]
            t *= 1.0 if dist < s[23 + i][0][3] else 0.0
            if p9:
                S = S + t * s[23 + i][0]
            else:
                A = A + t * s[23 + i][0]
        if not p9:
            self.put('oD0', A * half, 0x7)
            self.put('oD0', np.ones(4), 0x8)
            return
        if p8:
            if d + p == 1:
                self.put('oD0', A * half, 0xF)
            else:
                self.put('oD0', (A + np.minimum(S, 0.0)) * half, 0xF)
        self.put('oD1', S * half, 0x7)
        self.put('oD1', np.ones(4), 0x8)

    def texcoords(self):
        sets = self.fmt >> 8 & 15
        n = k = 0
        for i, w in enumerate(self.words):
            if w == 0xFFFFFFFF:
                self.put('oT%d' % i, np.zeros(4), 0x3)
                n += 1
                continue
            source, space, colour = w & 15, w >> 4 & 15, w & 0x20000
            three = False
            if source < 8:
                if source >= sets:
                    if colour:
                        self.put('oD%d' % k, np.zeros(4), 0xF)
                        k += 1
                    else:
                        self.put('oT%d' % n, np.zeros(4), 0x3)
                        n += 1
                    continue
                a = self.v[7 + source]
            elif source == 13:
                c = self.clip()
                a = np.array([c[2] / c[3], 1.0 / c[3], 0.0, 0.0])
            else:
                three = source in (9, 10) or (source == 8 and space == 1)
                a = self.vector(source, space)
            comps = 3 if (w & 0x200) or three else 2
            if w & 0x2000:
                nrm = [self.N, np.array([0.0, 0.0, 1.0, 1.0]), self.view_normal(), self.world_normal()][space]
                r = -np.dot(a[:3], nrm[:3])
                a = np.append(2 * (-r) * nrm[:3] - a[:3], 2 * r)
            if w & 0x400:
                a = np.array([a[0] * 0.5 + 0.5, -a[1] * 0.5 + 0.5, 0.0, 0.0])
                comps = 2
            if w & 0x18000:
                m = self.s.slot[39 + i]
                if w & 0x8000:
                    x = np.array([a[0], a[1], 1.0, 1.0])
                else:
                    x = np.array([a[0], a[1], a[2], 1.0])
                o = np.array([m[0] @ x, m[1] @ x, 0.0, 0.0])
                if (w & 0x100) or ((w & 0x10000) and comps == 3):
                    o[2] = o[3] = m[2] @ x
                a = o
            if colour:
                src = a[[3, 1, 2, 0]] if w & 0x40000 else a
                self.put('oD%d' % k, src * 0.5 + 0.5, 0xF)
                k += 1
            else:
                self.put('oT%d' % n, a, 0xF if w & 0x100 else 0x7 if comps == 3 else 0x3)
                n += 1

    def fog(self):
        mode = self.lw >> 6 & 3
        if mode == 2:
            return
        hp, hh = self.s.slot[52][0], self.s.slot[51][0]
        dz = self.view_pos()[2]
        fx = -dz * hp[2] + hp[3]
        if mode == 0:
            self.put('oFog', np.full(4, fx), 0xF)
            return
        fy = -self.world_pos()[2] * hh[2] + hh[3]
        fz = -dz * hh[1] + 1.0
        self.put('oFog', np.full(4, max(min(fx, fy), fz)), 0xF)

    def run(self):
        self.put('oPos', self.clip(), 0xF)
        self.lighting()
        self.texcoords()
        self.fog()
        return self.out


def written(tokens):
    """Output register name -> write mask, from the code."""
    out = {}
    for ins in shasm.decode(tokens):
        if ins['op'] in (shasm.DCL, shasm.DEF) or 'dst' not in ins:
            continue
        d = ins['dst']
        t, i, mask = shasm.rtype_of(d), d & 0x7FF, d >> 16 & 0xF
        name = {4: ['oPos', 'oFog', 'oPts'][min(i, 2)], 5: 'oD%d' % i, 6: 'oT%d' % i}.get(t)
        if name:
            out[name] = out.get(name, 0) | mask
    return out


def machine_value(m, name):
    if name in ('oPos', 'oFog', 'oPts'):
        return m.out[name]
    return m.out[name[:2]][int(name[2:])]


def check(index, lw, fmt, bones, words, cmap, tokens, rng):
    bad = []
    scene = Scene(rng, 4)
    consts = scene.constants(cmap)
    have = written(tokens)
    machine = shasm.Machine(tokens)
    for vertex in range(3):
        v = [rng.uniform(-1, 1, 4) for _ in range(16)]
        v[0][3] = 1.0
        if fmt & 0x40000:
            for r in (2, 3, 4):
                v[r] = rng.uniform(0, 1, 4)
        bone = int(rng.integers(0, 4))
        v[1] = np.array([0.0, 0.0, (3 * bone + 0.5) / 768.0, 0.0])
        m = machine.run(v=[[float(x) for x in r] for r in v], c=consts)
        want = Model(scene, lw, fmt, words, v, bone).run()
        if {k: mk for k, (_, mk) in want.items()} != have:
            bad.append('case %d: outputs written %s, expected %s' % (index, have, {k: mk for k, (_, mk) in want.items()}))
            break
        for name, (val, mask) in want.items():
            got = machine_value(m, name)
            for c in range(4):
                if mask >> c & 1:
                    e = float(val[c])
                    if not abs(got[c] - e) <= TOL * max(1.0, abs(e)):
                        bad.append('case %d vertex %d: %s.%s = %.9g, expected %.9g' %
                                   (index, vertex, name, 'xyzw'[c], got[c], e))
    return bad


class GivenScene(Scene):
    def __init__(self, d):
        m4 = lambda rows: np.array(rows, dtype=float).reshape(4, 4)
        self.world, self.view, self.proj = m4(d['world']), m4(d['view']), m4(d['proj'])
        self.bones = [np.vstack([np.array(b, dtype=float).reshape(3, 4), [0, 0, 0, 1]]) for b in d.get('bones', [])]
        self.slot = {}
        s = self.slot
        s[1] = self.view[:3]
        s[3] = self.world[:3]
        s[4] = (self.view @ self.world)[:3]
        s[5] = self.proj @ self.view @ self.world
        s[2] = self.proj @ self.view
        for k, rows in d.get('slots', {}).items():
            s[int(k)] = np.array(rows, dtype=float).reshape(-1, 4)
        for k in list(range(6, 53)):
            s.setdefault(k, np.zeros((3 if 39 <= k < 47 else 1, 4)))


def argb(c):
    v = [int(round(min(1.0, max(0.0, float(x))) * 255)) for x in c]
    return v[3] << 24 | v[0] << 16 | v[1] << 8 | v[2]


def picture(path):
    with open(path) as f:
        d = json.load(f)
    scene = GivenScene(d)
    size = d['size']
    outs = []
    for vtx in d['vertices']:
        v = [np.zeros(4) for _ in range(16)]
        for reg, val in vtx.items():
            v[int(reg)] = np.array(val, dtype=float)
        bone = int(np.floor(v[1][2] * 768.0)) // 3
        outs.append(Model(scene, d['lw'], d['fmt'], d['words'], v, bone).run())
    quads = []
    for q in d['quads']:
        corners = []
        for i in q:
            p = outs[i]['oPos'][0]
            corners.append(((p[0] / p[3] + 1) / 2 * size, (1 - p[1] / p[3]) / 2 * size, i))
        x0, x1 = min(c[0] for c in corners), max(c[0] for c in corners)
        y0, y1 = min(c[1] for c in corners), max(c[1] for c in corners)
        left = min(corners, key=lambda c: (c[0], c[1]))[2]
        right = max(corners, key=lambda c: (c[0], -c[1]))[2]
        quads.append((x0, x1, y0, y1, outs[left], outs[right], outs[q[0]]))
    tex = d.get('texture')
    for px, py in d['pixels']:
        cx, cy = px + 0.5, py + 0.5
        colour = None
        for x0, x1, y0, y1, lo, hi, o in quads:
            if x0 < cx < x1 and y0 < cy < y1:
                if d['stage'] == 'texture':
                    u0, u1 = lo['oT0'][0][0], hi['oT0'][0][0]
                    u = u0 + (cx - x0) / (x1 - x0) * (u1 - u0)
                    t = tex['argb'][min(tex['w'] - 1, int(np.floor(u * tex['w'])))]
                    c = np.array([t >> 16 & 255, t >> 8 & 255, t & 255, t >> 24 & 255]) / 255.0
                else:
                    c = o['oD0'][0]
                if d.get('fog') is not None:
                    f = min(1.0, max(0.0, o['oFog'][0][0]))
                    fog = np.append(np.array(d['fog'], dtype=float), c[3])
                    c = f * c + (1 - f) * fog
                colour = argb(c)
        print('%08X' % (colour if colour is not None else d['clear']))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == 'picture':
        return picture(argv[2])
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    cases, cur = [], None
    with open(argv[1]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            vals = [int(x, 16) for x in parts[1:]]
            if parts[0] == 'case':
                cur = {'lw': vals[0], 'fmt': vals[1], 'bones': vals[2], 'words': vals[3:]}
                cases.append(cur)
            elif parts[0] == 'map':
                cur['map'] = list(zip(vals[0::2], vals[1::2]))
            elif parts[0] == 'tok':
                cur['tok'] = vals
    rng = np.random.default_rng(20261213)
    bad = []
    for i, c in enumerate(cases):
        bad += check(i, c['lw'], c['fmt'], c['bones'], c['words'], c.get('map', []), c['tok'], rng)
    for b in bad:
        print(b)
    print('checked %d' % len(cases))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
