#!/usr/bin/env python3
"""The effect floater's three key tracks and its tick, from their rules alone.

Input lines: "begin" starts a floater; "o interval kind value",
"p interval kind x y" and "s interval kind value" add a key to the opacity,
position and size track (the first key's interval is dropped, the others
add up to times from the start); "tick dt" moves the animation on and
prints "opacity x y size notifications".
"""
import sys

import numpy as np

F = np.float32


def interp(kind, a, b, f):
    if kind == 1:
        return F(a + f * (b - a))
    if kind == 2:
        return F(a + F(F(f * f) * f) * (b - a))
    if kind == 3:
        return F(a + np.cbrt(F(f)) * (b - a))
    return F(a)


def value(keys, t):
    # The first key later than t, by its time.
    later = [i for i, k in enumerate(keys) if k[0] > t]
    if not later:
        return keys[-1][2]
    b = later[0]
    a = b - 1
    ta, tb = keys[a][0], keys[b][0]
    f = F(F(t - ta) / F(tb - ta))
    va, vb = keys[a][2], keys[b][2]
    return [interp(keys[b][1], x, y, f) for x, y in zip(va, vb)]


class Floater:
    def __init__(self):
        self.tracks = {"o": [], "p": [], "s": []}
        self.time = F(0)
        self.notified = 0
        self.running = True

    def add(self, track, interval, kind, values):
        keys = self.tracks[track]
        t = F(0) if not keys else F(keys[-1][0] + interval)
        keys.append((t, kind, [F(v) for v in values]))

    def end(self):
        return max(k[-1][0] for k in self.tracks.values())

    def tick(self, dt):
        if self.running:
            self.time = F(self.time + dt)
            if self.time >= self.end():
                self.time = self.end()
                self.running = False
                self.notified += 1
        o = value(self.tracks["o"], self.time)[0]
        x, y = value(self.tracks["p"], self.time)
        s = value(self.tracks["s"], self.time)[0]
        return "%.9g %.9g %.9g %.9g %d" % (o, x, y, s, self.notified)


def main():
    floater = None
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "begin":
            floater = Floater()
        elif w[0] in ("o", "s"):
            floater.add(w[0], F(float(w[1])), int(w[2]), [float(w[3])])
        elif w[0] == "p":
            floater.add(w[0], F(float(w[1])), int(w[2]), [float(w[3]), float(w[4])])
        elif w[0] == "tick":
            print(floater.tick(F(float(w[1]))))


main()
