#!/usr/bin/env python3
"""Fireworks re-run from the C library generator's sequence.

Usage: fireworks_model.py SEED FRAMES DT VARIANT

Replays the fireworks' spawners, rockets and particles (float32 arithmetic,
as the client computes) from the generator state SEED for FRAMES frames of
DT seconds, and prints the particles of the four groups in storage order:
"p GROUP x y z age light r g b a" lines, then "rockets N".
"""
import math
import sys

import numpy as np

F = np.float32
PI = F(3.14159265358979323846)
RADIUS = F(14036.0)
RISE = F(1.0)
TRAIL_STEP = RISE / F(40.0)
SPAWNERS = [(F(5.0), F(1.0), "flash"), (F(3.0), F(0.25), "ring"), (F(3.0), F(0.5), "burst")]
COLOURS = [
    [(255, 247, 16), (233, 150, 0), (255, 211, 0), (0, 69, 238), (0, 41, 200), (0, 158, 247)],
    [(90, 135, 33), (230, 255, 7), (63, 200, 76), (6, 137, 41), (131, 185, 44), (144, 105, 163)],
]
WHITE = (255, 255, 255, 255)


class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def uniform(self):
        return F(self.next()) / F(32768)

    def between(self, lo, hi):
        lo, hi = F(lo), F(hi)
        return lo + (hi - lo) * (F(self.next()) / F(32767))

    def direction(self):
        d = [F(self.next()) * (F(2.0) / F(32767.0)) - F(1.0) for _ in range(3)]
        if d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < F(0.01):
            return [F(0), F(0), F(-1)]
        return d


def normalize(v):
    n = np.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return [x / n for x in v] if n > 0 else v


class Particle:
    def __init__(self, at, vel, life, s0, s1, colour, fade_in, plateau):
        self.pos = [F(x) for x in at]
        self.vel = [F(x) for x in vel]
        self.age = F(0)
        self.life = F(life)
        self.colour = colour
        self.light = 0
        self.fade_in = F(fade_in)
        self.plateau = F(plateau)


class Fireworks:
    def __init__(self, seed, variant):
        self.rand = Rand(seed)
        self.groups = [[], [], [], []]
        self.light_in_use = 0
        self.rockets = []
        self.timers = [F(0)] * 3
        self.variant = 1 if variant else 0

    def add(self, group, p, light):
        if light and not self.light_in_use:
            p.light = 1
            self.light_in_use = 1
        self.groups[group].append(p)

    def launch_point(self):
        a = self.rand.between(-PI, F(0))
        b = self.rand.between(PI / F(16), F(2) * PI / F(5))
        return [F(math.cos(a)) * RADIUS, F(math.sin(a)) * RADIUS, -F(math.sin(b)) * RADIUS]

    def spawn(self, kind):
        end = self.launch_point()
        if len(self.rockets) + 1 >= 20:
            return
        self.rockets.append({"kind": kind, "end": end, "start": [end[0], end[1], F(0)], "age": F(0),
                             "trail": F(0)})

    def colour(self):
        c = COLOURS[self.variant][self.rand.next() % 6]
        return (c[0], c[1], c[2], 255)

    def burst(self, r):
        colour = self.colour()
        for i in range(100):
            if i == 99:
                self.add(1, Particle(r["end"], [0, 0, 0], 2.0, 0, 0, colour, 0.1, 0.3), True)
            else:
                v = [x * F(2000) for x in normalize(self.rand.direction())]
                self.add(1, Particle(r["end"], v, 2.0, 100, 1000, colour, 0.1, 0.3), False)

    def ring(self, r):
        k = self.rand.uniform()
        speed = F(1200) + F(1300) * k
        fade_in = self.rand.between(0.05, 0.15)
        plateau = self.rand.between(0.0, 0.6)
        self.add(0, Particle(r["end"], [0, 0, 0], 0.6, 250, F(5000) * (F(0.8) + F(0.7) * k), WHITE, fade_in,
                             plateau), False)
        axis = normalize(self.rand.direction())
        colour = self.colour()
        for i in range(60):
            if i == 59:
                self.add(0, Particle(r["end"], [0, 0, 0], 2.0, 0, 0, colour, 0.1, 0.3), True)
                continue
            d = normalize(self.rand.direction())
            if d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] >= F(0.95):
                d = normalize(self.rand.direction())
            along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]
            d = normalize([d[j] - along * axis[j] for j in range(3)])
            self.add(0, Particle(r["end"], [x * speed for x in d], 2.0, 100, 500, colour, 0.1, 0.3), False)

    def update_rocket(self, r, dt):
        if r["kind"] == "flash":
            self.add(0, Particle(r["end"], [0, 0, 0], 0.6, 250, 5000, WHITE, 0.1, 0.0), True)
            return True
        r["age"] += dt
        p = min(F(1), r["age"] / RISE)
        at = [r["start"][i] + (r["end"][i] - r["start"][i]) * p for i in range(3)]
        r["trail"] += dt
        if r["trail"] > TRAIL_STEP:
            r["trail"] = F(0)
            self.add(2, Particle(at, [0, 0, 0], 2.0, 100, 2000, (255, 255, 255, 48), 0.1, 0.4), False)
        if r["age"] < RISE:
            return False
        if r["kind"] == "burst":
            self.burst(r)
        else:
            self.ring(r)
        return True

    def update(self, dt):
        for i, (a, b, kind) in enumerate(SPAWNERS):
            self.timers[i] -= dt
            if self.timers[i] > 0:
                continue
            r1 = self.rand.uniform()
            r2 = self.rand.uniform()
            self.timers[i] = r2 * (a + (b - a) * r1)
            self.spawn(kind)
        for group in self.groups:
            for k in range(len(group) - 1, -1, -1):
                p = group[k]
                p.age += dt
                if p.age > p.life:
                    if p.light:
                        self.light_in_use = 0
                    group[k] = group[-1]
                    group.pop()
                    continue
                p.pos = [p.pos[i] + p.vel[i] * dt for i in range(3)]
        self.rockets = [r for r in self.rockets if not self.update_rocket(r, dt)]


def main(argv):
    seed, frames, dt, variant = int(argv[1]), int(argv[2]), F(float(argv[3])), int(argv[4])
    fw = Fireworks(seed, variant)
    for _ in range(frames):
        fw.update(dt)
    out = []
    for g, group in enumerate(fw.groups):
        for p in group:
            out.append("p %d %r %r %r %r %d %d %d %d %d" % (g, float(p.pos[0]), float(p.pos[1]), float(p.pos[2]),
                                                          float(p.age), p.light, *p.colour))
    out.append("rockets %d" % len(fw.rockets))
    print("\n".join(out))


main(sys.argv)
