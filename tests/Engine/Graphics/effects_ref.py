#!/usr/bin/env python3
"""Float32 reference of the cloud simulation and its vertices.

Written from the description of clouds alone: the same C-library generator
(state 1, s = s * 214013 + 2531011, r = (s >> 16) & 0x7FFF), the same order
of draws per puff, every operation rounded to float32 in the written order.
Scripted clouds run over a dt sequence; after every update the puffs are
written, and after the last the vertices and indices of one draw.

Output (little-endian u32/f32 words): scenario count, then per scenario the
script (cloud, emitters, keys, planes, frames, camera, draw flags, steps)
followed by the expected states, in the order the test reads them. Vertices
are given as puff centre and corner offset at world scale 1, since the
world scale goes through the engine's approximate square root.
"""
import struct
import sys

import numpy as np

F = np.float32


class Rand:
    def __init__(self):
        self.s = 1

    def __call__(self):
        self.s = (self.s * 214013 + 2531011) & 0xFFFFFFFF
        return (self.s >> 16) & 0x7FFF


def draw(rng, g):
    if g[1] == F(0):
        return g[0]
    return g[0] + (g[1] * F(rng())) / F(32767)


def rand_vec(rng, g):
    if g[0] == F(0) and g[1] == F(0):
        return [F(0)] * 3
    assert g[0] == F(0), 'only the uniform-ball branch is modelled'
    k = (F(2) * g[1]) / F(32767)
    while True:
        u1 = F(rng()) * k - g[1]
        u2 = F(rng()) * k - g[1]
        u3 = F(rng()) * k - g[1]
        if (u1 * u1 + u2 * u2) + u3 * u3 <= g[1] * g[1]:
            return [u3, u2, u1]


def dot(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def rnd(x):
    return int(np.rint(np.float64(x)))


class Cloud:
    def __init__(self, spec):
        self.force = [F(v) for v in spec['force']]
        self.gravity = [F(v) for v in spec['gravity']]
        self.drag = F(spec['drag'])
        self.size = F(spec['size'])
        lo, hi = F(spec['life'][0]), F(spec['life'][1])
        self.life = (lo, hi - lo)
        self.flags = spec['flags']
        if self.flags & 2:
            self.flags |= 1
        self.updated = 0
        self.emitters = []
        self.puffs = []
        self.planes = []
        self.colors = [0xFFFFFFFF]
        self.sizes = []
        self.scale = F(0)
        self.frames = None

    def L(self):
        return self.life[0] + self.life[1]

    def add_emitter(self, e):
        pair = lambda p: (F(p[0]), F(p[1]) - F(p[0]))
        self.emitters.append(dict(
            shape=e['shape'], interval=F(e['interval']), acc=F(e['interval']),
            extent=pair(e['extent']), velocity=[F(v) for v in e['velocity']],
            inherit=pair(e['inherit']), radial=pair(e['radial']),
            scatter=pair(e['scatter']), weight=pair(e['weight']),
            prev=[F(0)] * 3, prev_vel=[F(0)] * 3, pos=[F(0)] * 3))

    def samples(self):
        n = int(np.floor(np.float64(self.L() * F(60))))
        return 256 if n >= 255 else n + 1

    def sample(self, count, times, values, lerp):
        out = []
        step = F(1) / self.scale if self.scale > F(0) else F(0)
        age = F(0)
        n = len(times)
        for _ in range(count):
            if age < times[0]:
                v = values[0]
            elif age >= times[n - 1]:
                v = values[n - 1]
            else:
                i = 0
                while i + 2 < n and age >= times[i + 1]:
                    i += 1
                f = (age - times[i]) / (times[i + 1] - times[i])
                v = lerp(values[i], values[i + 1], f)
            out.append(v)
            age = age + step
        return out

    def set_colors(self, times, colors):
        times = [F(t) for t in times]
        if len(times) <= 1 and not self.sizes:
            self.colors = [colors[0]]
            self.scale = F(0)
            return
        count = self.samples()
        self.scale = F(count - 1) / self.L()

        def lerp(a, b, f):
            out = 0
            for sh in range(0, 32, 8):
                x, y = F((a >> sh) & 0xFF), F((b >> sh) & 0xFF)
                out |= (int(x + (y - x) * f) & 0xFF) << sh
            return out
        self.colors = self.sample(count, times, colors, lerp)

    def set_sizes(self, times, sizes):
        times = [F(t) for t in times]
        sizes = [F(s) for s in sizes]
        if len(times) <= 1:
            self.sizes = []
            self.size = sizes[0]
            return
        count = self.samples()
        self.scale = F(count - 1) / self.L()
        self.sizes = self.sample(count, times, sizes, lambda a, b, f: a + (b - a) * f)
        if len(self.colors) != count:
            self.colors = [self.colors[0]] * count
        self.size = max([F(0)] + sizes)

    def collide(self, p, old_pos, old_vel_in, dt):
        old_vel = list(old_vel_in)
        for n, kind, damp in self.planes:
            d_new = dot(n, p['pos']) + n[3]
            if d_new > F(0):
                continue
            d_old = dot(n, old_pos) + n[3]
            if d_old <= F(0):
                continue
            if kind == 3:
                return False
            f = d_old / (d_old - d_new)
            for i in range(3):
                p['pos'][i] = old_pos[i] * (F(1) - f) + p['pos'][i] * f
                p['vel'][i] = old_vel[i] * (F(1) - f) + p['vel'][i] * f
            ahead = [p['pos'][i] + p['vel'][i] for i in range(3)]
            if dot(n, ahead) + n[3] > F(0):
                for v in (p['vel'], old_vel, p['acc']):
                    d = dot(v, n)
                    for i in range(3):
                        v[i] = v[i] - d * n[i]
            if kind == 2:
                for i in range(3):
                    p['vel'][i] = old_vel[i] = p['acc'][i] = F(0)
                continue
            if kind == 0:
                for v in (p['vel'], old_vel):
                    d = dot(v, n)
                    for i in range(3):
                        v[i] = v[i] - (F(2) * d) * n[i]
            for i in range(3):
                p['vel'][i] = p['vel'][i] - p['vel'][i] * damp
                old_vel[i] = old_vel[i] - old_vel[i] * damp
                p['pos'][i] = p['pos'][i] + (p['vel'][i] * (F(1) - f)) * dt
        return True

    def step(self, a, dt):
        i = len(self.puffs)
        while i > a:
            i -= 1
            p = self.puffs[i]
            p['age'] = p['age'] + dt
            if p['age'] > p['life']:
                self.puffs[i] = self.puffs[-1]
                self.puffs.pop()
                continue
            old_pos, old_vel = list(p['pos']), list(p['vel'])
            for k in range(3):
                dv = dt * (p['acc'][k] - self.drag * p['vel'][k])
                p['pos'][k] = p['pos'][k] + dt * (p['vel'][k] + dv / F(2))
                p['vel'][k] = p['vel'][k] + dv
            if self.planes and not self.collide(p, old_pos, old_vel, dt):
                self.puffs[i] = self.puffs[-1]
                self.puffs.pop()

    def emit(self, rng, e, dt):
        if e['acc'] + dt < e['interval']:
            e['acc'] = e['acc'] + dt
            return
        C = e['pos']
        V = [(C[i] - e['prev'][i]) / dt for i in range(3)]
        T0 = [e['prev_vel'][i] * dt for i in range(3)]
        T1 = [V[i] * dt for i in range(3)]
        P0 = e['prev']
        c = []
        for i in range(3):
            c.append((P0[i], T0[i],
                      (F(3) * (C[i] - P0[i]) - F(2) * T0[i]) - T1[i],
                      (F(2) * (P0[i] - C[i]) + T0[i]) + T1[i]))
        at = lambda t: [((k[3] * t + k[2]) * t + k[1]) * t + k[0] for k in c]
        tangent = lambda t: [((F(3) * k[3]) * t + F(2) * k[2]) * t + k[1] for k in c]
        e['acc'] = e['acc'] + dt
        L = self.L()
        if e['acc'] > L:
            k = rnd((e['acc'] - L) / e['interval'])
            e['acc'] = e['acc'] - F(k) * e['interval']
        X = [F(1), F(0), F(0)]
        Y = [F(0), F(1), F(0)]
        while e['acc'] >= e['interval']:
            e['acc'] = e['acc'] - e['interval']
            t = (dt - e['acc']) / dt
            R = [F(0)] * 3
            ext = e['extent']
            none = ext[0] == F(0) and ext[1] == F(0)
            shape = e['shape']
            pos = at(t)
            if shape == 0 and not none:
                angle = (F(6.2831855) * F(rng())) / F(32767)
                radius = draw(rng, ext)
                rc, rs = radius * np.cos(angle), radius * np.sin(angle)
                R = [rc * X[i] + rs * Y[i] for i in range(3)]
            elif shape == 1 and not none:
                d = draw(rng, ext)
                R = [d * X[i] for i in range(3)]
            elif shape == 3 and not none:
                a = F(2) * (F(rng()) / F(32767) - F(0.5))
                b = F(2) * (F(rng()) / F(32767) - F(0.5))
                w = ext[0] + ext[1]
                R = [(w * a) * X[i] + (ext[0] * b) * Y[i] for i in range(3)]
            elif shape == 4:
                R = rand_vec(rng, ext)
            pos = [pos[i] + R[i] for i in range(3)]
            vel = list(e['velocity'])
            if not (e['inherit'][0] == F(0) and e['inherit'][1] == F(0)):
                k = draw(rng, e['inherit'])
                tan = tangent(t)
                vel = [vel[i] + (k * tan[i]) / dt for i in range(3)]
            if not (e['radial'][0] == F(0) and e['radial'][1] == F(0)):
                k = draw(rng, e['radial'])
                vel = [vel[i] + k * R[i] for i in range(3)]
            if not (e['scatter'][0] == F(0) and e['scatter'][1] == F(0)):
                s = rand_vec(rng, e['scatter'])
                vel = [vel[i] + s[i] for i in range(3)]
            inv = F(1) / draw(rng, e['weight'])
            life = draw(rng, self.life)
            acc = [self.force[i] * inv + self.gravity[i] for i in range(3)]
            rot = rng() & 15
            self.puffs.append(dict(pos=pos, vel=vel, acc=acc, age=F(0), life=life, rot=rot))
            self.step(len(self.puffs) - 1, e['acc'])
        e['prev'] = list(C)
        e['prev_vel'] = V

    def update(self, rng, dt, switches):
        self.updated = 1
        dt = F(dt)
        if dt == F(0):
            return 1 if self.puffs else 0
        self.step(0, dt)
        for i in reversed(range(min(len(switches), len(self.emitters)))):
            if switches[i]:
                self.emit(rng, self.emitters[i], dt)
        return 1 if self.puffs else 0

    def output(self, cam, draw_flags):
        R0 = [F(v) for v in cam[0][:3]]
        R1 = [F(v) for v in cam[1][:3]]
        s = F(1)  # identity world; the test applies its approximate root
        facing = [[s * (F(-0.5) * R0[i] + F(0.5) * R1[i]) for i in range(3)],
                  [s * (F(0.5) * R0[i] + F(0.5) * R1[i]) for i in range(3)],
                  [s * (F(0.5) * R0[i] - F(0.5) * R1[i]) for i in range(3)],
                  [s * (F(-0.5) * R0[i] - F(0.5) * R1[i]) for i in range(3)]]
        tri = [[(s * F(1.5)) * R1[i] for i in range(3)],
               [s * (R0[i] - F(0.5) * R1[i]) for i in range(3)],
               [s * (-R0[i] - F(0.5) * R1[i]) for i in range(3)]]
        plain = [(0, 0), (1, 0), (1, 1), (0, 1)]
        tri_uv = [(0.5, -1), (1.5, 1), (-0.5, 1)]
        verts, idx = [], []
        for n, p in enumerate(self.puffs):
            k = min(rnd(self.scale * p['age']), len(self.colors) - 1)
            color = self.colors[k]
            if draw_flags & 0x2000:
                color = (color >> 1) & 0x7F7F7F7F
            size = self.sizes[k] if self.sizes else self.size
            centre = p['pos']
            if self.flags & 1:
                uv = plain
                if self.frames:
                    cols, rows, first, count, rate, table = self.frames
                    entry = (rnd(rate * p['age']) + first) % count
                    uv = table[entry]
                for j in range(4):
                    verts.append((centre, [size * facing[j][i] for i in range(3)], color,
                                  uv[j]))
                b = 4 * n
                idx += [b, b + 1, b + 3, b + 3, b + 1, b + 2]
            else:
                for j in range(3):
                    verts.append((centre, [size * tri[j][i] for i in range(3)], color,
                                  tri_uv[j]))
        return verts, idx

    def set_frames(self, cols, rows, first, count, rate):
        du, dv = F(1) / F(cols), F(1) / F(rows)
        table = []
        for i in range(count):
            cell = first + i
            u, v = du * F(cell % cols), dv * F(cell // cols)
            table.append([(u, v), (u + du, v), (u + du, v + dv), (u, v + dv)])
        self.frames = (cols, rows, first, count, F(rate), table)
        self.flags |= 1


def camera():
    # Looking from (4, -6, 3) at the origin, z up: rows right, up, forward.
    eye = np.array([4.0, -6.0, 3.0])
    fwd = -eye / np.linalg.norm(eye)
    right = np.cross(fwd, [0.0, 0.0, 1.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, fwd)
    rows = []
    for r in (right, up, fwd):
        rows.append([F(r[0]), F(r[1]), F(r[2]), F(-r.dot(eye))])
    return rows


SCENARIOS = [
    dict(
        cloud=dict(force=(0, 0, 1), gravity=(0, 0, -2), drag=0.3, size=0.5, life=(0.5, 1.5),
                   flags=0),
        emitters=[
            dict(shape=0, interval=0.05, extent=(0.5, 1.0), velocity=(1, 0, 0),
                 inherit=(0.2, 0.6), radial=(0, 0.5), scatter=(0, 0.3), weight=(1, 2)),
            dict(shape=1, interval=0.07, extent=(0, 2), velocity=(0, 1, 0), inherit=(0, 0),
                 radial=(0.1, 0.2), scatter=(0, 0), weight=(0.5, 1)),
            dict(shape=2, interval=0.1, extent=(0, 1), velocity=(0, 0, 1), inherit=(0, 0),
                 radial=(0, 0), scatter=(0, 1), weight=(1, 1)),
            dict(shape=3, interval=0.03, extent=(1, 2), velocity=(0, 0, 0), inherit=(1, 1),
                 radial=(0, 1), scatter=(0, 0), weight=(1, 3)),
            dict(shape=4, interval=0.04, extent=(0, 1.5), velocity=(-1, 0, 2), inherit=(0, 0),
                 radial=(0, 0), scatter=(0, 0.5), weight=(2, 2)),
        ],
        colors=([0, 0.4, 1.2], [0xFF102030, 0x80FF8040, 0x00FFFFFF]),
        sizes=([0, 0.5, 1.5], [0.2, 1.0, 0.4]),
        planes=[((0, 0, 1, 0.5), 0, 0.2), ((0, -1, 0, 2.5), 1, 0.1), ((0, 0, -1, 1.2), 2, 0),
                ((1, 0, 0, -1.5), 3, 0)],
        frames=(4, 4, 1, 6, 12.0),
        draw_flags=0x2000,
        steps=[0.016, 0.033, 0, 0.02, 0.5, 0.016, 3.0, 0.016, 0.01, 0.25, 0.04],
    ),
    dict(
        cloud=dict(force=(0.5, 0, 0), gravity=(0, 0, -1), drag=0, size=1.25, life=(2, 2),
                   flags=0),
        emitters=[
            dict(shape=4, interval=0.1, extent=(0, 1), velocity=(0, 0, 3), inherit=(0.5, 0.5),
                 radial=(1, 1), scatter=(0, 2), weight=(1, 4)),
        ],
        colors=([0], [0xFF00FF00]),
        sizes=None,
        planes=[],
        frames=None,
        draw_flags=0,
        steps=[0.1, 0.1, 0.35, 0, 1.0, 0.05],
    ),
]


def emitter_place(k, i):
    # A path per emitter: each step moves it, some steps switch it off.
    x = F(0.5 * i) + F(0.3 * k)
    y = F(-1.0 + 0.2 * i * k)
    z = F(0.1 * (k % 3))
    on = 0 if (k + i) % 5 == 4 else 1
    return (x, y, z), on


def main():
    out = []
    w32 = lambda *v: out.append(struct.pack('<%dI' % len(v), *v))
    wf = lambda *v: out.append(struct.pack('<%df' % len(v), *[float(x) for x in v]))
    w32(len(SCENARIOS))
    for sc in SCENARIOS:
        rng = Rand()
        c = sc['cloud']
        wf(*c['force'], c['size'], *c['gravity'], c['drag'], *c['life'])
        w32(c['flags'])
        cloud = Cloud(c)
        w32(len(sc['emitters']))
        for e in sc['emitters']:
            w32(e['shape'])
            wf(e['interval'], *e['extent'], *e['velocity'], *e['inherit'], *e['radial'],
               *e['scatter'], *e['weight'])
            cloud.add_emitter(e)
        times, cols = sc['colors']
        w32(len(times))
        wf(*times)
        w32(*cols)
        cloud.set_colors(times, cols)
        if sc['sizes']:
            times, sizes = sc['sizes']
            w32(len(times))
            wf(*times)
            wf(*sizes)
            cloud.set_sizes(times, sizes)
        else:
            w32(0)
        w32(len(sc['planes']))
        for n, kind, damp in sc['planes']:
            wf(*n)
            w32(kind)
            wf(damp)
            cloud.planes.append(([F(v) for v in n], kind, F(damp)))
        if sc['frames']:
            w32(1)
            cols_, rows_, first, count, rate = sc['frames']
            w32(cols_, rows_, first, count)
            wf(rate)
            cloud.set_frames(cols_, rows_, first, count, rate)
        else:
            w32(0)
        cam = camera()
        for r in cam:
            wf(*r)
        w32(sc['draw_flags'])
        w32(len(sc['steps']))
        for k, dt in enumerate(sc['steps']):
            wf(dt)
            switches = []
            for i, e in enumerate(cloud.emitters):
                pos, on = emitter_place(k, i)
                wf(*pos)
                w32(on)
                e['pos'] = list(pos)
                if not cloud.updated:
                    e['prev'] = list(pos)
                switches.append(on)
            result = cloud.update(rng, dt, switches)
            w32(result, len(cloud.puffs))
            for p in cloud.puffs:
                wf(*p['pos'], *p['vel'], p['age'], p['life'])
                w32(p['rot'])
        verts, idx = cloud.output(cam, sc['draw_flags'])
        w32(len(verts))
        for centre, offset, color, uv in verts:
            wf(*centre, *offset)
            w32(color)
            wf(*uv)
        w32(len(idx))
        if idx:
            w32(*idx)
    with open(sys.argv[1], 'wb') as f:
        f.write(b''.join(out))


if __name__ == '__main__':
    main()
