#!/usr/bin/env python3
"""Float32 reference of lightning bolts and their vertices.

Written from the description of lightning alone, with the generator and the
vector draws of the cloud reference (effects_ref.py) and every operation
rounded to float32 in the written order. The scenarios are fixed here and in
the test; ribbons have no width, so the engine's approximate square root
plays no part.

Output (little-endian u32/f32 words), per scenario after the last update:
jitter, bolt count, per bolt start, end, age, phase and the n + 2 offset
pairs, then the vertex count and per vertex x, y, z, u, v.
"""
import struct
import sys

import numpy as np

from effects_ref import F, Rand, draw, rand_vec, dot

SCENARIOS = [
    # n, life, reshape rate, scroll rate, texture length, displacement, flags,
    # sources (kind, period, extent, position, mask), targets (kind, extent,
    # position), updates (sources, dt, targets).
    dict(n=5, life=(0.3, 0.8), reshape=4.0, scroll=1.5, tex=2.0, disp=0.3, flags=1,
         sources=[(0, 0.07, (0.1, 0.5), (0, 0, 0), 0b111),
                  (1, 0.11, (0.0, 0.3), (1, 2, 0), 0b110),
                  (2, 0.05, (0.0, 0.2), (-1, 0, 1), 0b101)],
         targets=[(0, (0.0, 0.4), (4, 0, 0)),
                  (1, (0.0, 0.3), (0, 4, 1)),
                  (2, (0.0, 0.5), (-3, -2, 2))],
         updates=[(7, 0.05, 7)] * 10 + [(5, 0.13, 3), (2, 0.2, 6), (7, 0.04, 7)]),
    dict(n=1, life=(0.5, 0.5), reshape=0.0, scroll=0.0, tex=1.0, disp=1.0, flags=0,
         sources=[(2, 0.1, (0.0, 0.1), (0, 0, 0), 1)],
         targets=[(1, (0.0, 0.2), (0, 0, 3))],
         updates=[(1, 0.25, 1), (1, 0.25, 1), (1, 0.3, 1)]),
]


class Lightning:
    def __init__(self, rng, sc):
        self.rng = rng
        self.n = sc['n']
        self.life = (F(sc['life'][0]), F(sc['life'][1]))
        self.rate = F(sc['reshape'])
        self.countdown = F(1) / self.rate if self.rate != 0 else F(np.inf)
        self.scroll = F(sc['scroll'])
        self.tex = F(sc['tex'])
        self.disp = F(sc['disp'])
        self.flags = sc['flags']
        self.jitter = F(0)
        self.bolts = []
        self.sources = []
        self.targets = []
        for kind, period, ext, pos, mask in sc['sources']:
            p = max(F(period), F(0.01))
            timer = (F(rng()) * p) / F(32767)
            self.sources.append(dict(kind=kind, period=p, timer=timer, mask=mask,
                                     ext=(F(ext[0]), F(ext[1]) - F(ext[0])),
                                     pos=[F(v) for v in pos]))
        for kind, ext, pos in sc['targets']:
            self.targets.append(dict(kind=kind, ext=(F(ext[0]), F(ext[1]) - F(ext[0])),
                                     pos=[F(v) for v in pos]))

    def unit2(self):
        return (F(2) * F(self.rng())) / F(32767) - F(1)

    def point(self, kind, ext, centre, d):
        if kind == 0:
            angle = (F(6.2831855) * F(self.rng())) / F(32767)
            radius = draw(self.rng, ext)
            v = [radius * np.cos(angle), radius * np.sin(angle), F(0)]
        else:
            v = rand_vec(self.rng, ext)
            if kind == 1 and dot(v, d) < F(0):
                v = [-x for x in v]
        return [centre[i] + v[i] for i in range(3)]

    def subdivide(self, pts, a, b):
        while b - a >= 2:
            m = a + (b - a) // 2
            g = F(b - a) / F(self.n)
            q1 = self.unit2()
            q2 = self.unit2()
            pts[m] = [(pts[a][0] + pts[b][0]) * F(0.5) + (self.disp * g) * q2,
                      (pts[a][1] + pts[b][1]) * F(0.5) + (self.disp * g) * q1]
            self.subdivide(pts, a, m)
            a = m

    def shape(self, b):
        b['pts'] = [[F(0), F(0)] for _ in range(self.n + 2)]
        self.subdivide(b['pts'], 0, self.n + 1)
        b['phase'] = F(self.rng()) / F(32767)

    def fire(self, si, tmask):
        s = self.sources[si]
        cand = tmask & s['mask']
        if cand == 0:
            return
        k = self.rng() % bin(cand).count('1')
        for _ in range(k):
            cand &= cand - 1
        ti = (cand & -cand).bit_length() - 1
        t = self.targets[ti]
        D = [t['pos'][i] - s['pos'][i] for i in range(3)]
        end = self.point(t['kind'], t['ext'], t['pos'], [-x for x in D])
        lo, hi = self.life
        life = lo if lo == hi else lo + ((hi - lo) * F(self.rng())) / F(32767)
        start = self.point(s['kind'], s['ext'], s['pos'], D)
        b = dict(start=start, end=end, age=F(0), life=life)
        self.shape(b)
        self.bolts.append(b)

    def update(self, smask, dt, tmask):
        dt = min(F(dt), F(1))
        smask &= (1 << len(self.sources)) - 1
        tmask &= (1 << len(self.targets)) - 1
        i = 0
        while i < len(self.bolts):
            b = self.bolts[i]
            b['age'] = b['age'] + dt
            if b['age'] > b['life']:
                self.bolts[i] = self.bolts[-1]
                self.bolts.pop()
                continue
            i += 1
        self.countdown = self.countdown - dt
        if self.countdown <= F(0) and self.rate > F(0):
            self.jitter = (F(2) * F(self.rng())) / F(32767) - F(1)
            self.countdown = F(1) / self.rate
            for b in self.bolts:
                self.shape(b)
        for si, s in enumerate(self.sources):
            if not smask & (1 << si):
                continue
            s['timer'] = s['timer'] + dt
            while s['timer'] > s['period']:
                s['timer'] = s['timer'] - s['period']
                self.fire(si, tmask)

    def vertices(self):
        out = []
        n = self.n
        step = F(1) / F(n + 1)
        for b in self.bolts:
            d = [b['end'][i] - b['start'][i] for i in range(3)]
            L = np.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])
            u = [x / L for x in d]
            p1 = [u[1], -u[0], F(0)]
            p2 = [u[1] * p1[2] - u[2] * p1[1], u[2] * p1[0] - u[0] * p1[2],
                  u[0] * p1[1] - u[1] * p1[0]]
            u0 = (np.fmod(-b['age'], F(1) / self.scroll) * self.scroll
                  if self.scroll != F(0) else F(0))
            u0 = u0 + self.jitter
            if self.flags & 1:
                u0 = u0 + b['phase']
            out.append((*b['start'], u0, F(0.5)))
            du = (step * L) / self.tex
            uc = u0 + du
            f = F(0)
            for i in range(1, n + 1):
                f = f + step
                pt = b['pts'][i]
                base = [b['start'][c] + (u[c] * f) * L for c in range(3)]
                off = [(p1[c] * pt[1] + p2[c] * pt[0]) * L for c in range(3)]
                a = [base[c] + off[c] for c in range(3)]
                out.append((*a, uc, F(0)))
                out.append((*a, uc, F(1)))
                uc = uc + du
            out.append((*b['end'], uc, F(0.5)))
        return out


def main():
    rng = Rand()
    out = []
    wf = lambda *v: out.append(struct.pack('<%df' % len(v), *[float(x) for x in v]))
    w32 = lambda *v: out.append(struct.pack('<%dI' % len(v), *v))
    for sc in SCENARIOS:
        rng.s = 1
        lt = Lightning(rng, sc)
        for smask, dt, tmask in sc['updates']:
            lt.update(smask, dt, tmask)
        wf(lt.jitter)
        w32(len(lt.bolts))
        for b in lt.bolts:
            wf(*b['start'], *b['end'], b['age'], b['phase'])
            for p in b['pts']:
                wf(*p)
        verts = lt.vertices()
        w32(len(verts))
        for v in verts:
            wf(*v)
    with open(sys.argv[1], 'wb') as f:
        f.write(b''.join(out))


if __name__ == '__main__':
    with np.errstate(all='ignore'):
        main()
