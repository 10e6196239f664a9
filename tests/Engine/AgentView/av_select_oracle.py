#!/usr/bin/env python3
"""Answers of the automatic-target scores and of target cycling, written
from the rules alone in float32 arithmetic in the rules' order.

Lines: `enemy <stickiness> <ref x> <ref y> <facing x> <facing y> <incumbent>
<n> (<x> <y>)*n : <winner>` and `cycle <x> <y> <dir x> <dir y> <n>
(<x> <y> <word> <pass>)*n <ops> (<op> <arg>)*ops : <result>*ops` with ops
0 nearest, 1 next, 2 previous (arg the mask) and 3 removal (arg the agent).
Agents are numbered 1..n in table order."""
import math
import random
import sys

import numpy as np

F = np.float32
TWO_PI = F(6.28318530717959)
PI = F(3.14159265358979)


def enemy_winner(stickiness, ref, facing, incumbent, views):
    k = F(F(F(stickiness) * F(5.0)) * F(0.100000024)) + F(1.0)
    winner, best = 0, F(0.0)
    for i, (x, y) in enumerate(views, start=1):
        dx, dy = F(x) - F(ref[0]), F(y) - F(ref[1])
        sq = F(dx * dx) + F(dy * dy)
        if sq > F(1562500.0):
            continue
        d = np.sqrt(sq)
        near = max(F((F(168.0) - d) * F(0.005952381)), F(0.0))
        far = max(F((F(12499.997) - d) * F(0.00008000002)), F(0.0))
        f = F(0.0)
        if d > F(0.0):
            c = F(F(dx * F(facing[0])) + F(dy * F(facing[1]))) / d
            if c > F(0.5):
                g = F((c - F(0.5)) * F(2.0))
                f = F(F(g * g) * g)
        t = F(1.0) - near
        score = F(F(F(F(F(1.0) - F(t * t)) * F(0.2)) + near) + F(f * F(far - near))) * F(0.8333333)
        b = best
        if i == incumbent:
            b = F(b / k)
        if winner and winner == incumbent:
            b = F(b * k)
        if b < score:
            best, winner = score, i
    return winner


def angle01(a):
    a = np.fmod(F(a), TWO_PI)
    return F(a + TWO_PI) if a < F(0.0) else F(a)


class Cycle:
    def __init__(self, focus, direction, views):
        self.views = views  # id -> [x, y, word, pass]
        self.ref = (F(focus[0]), F(focus[1]))
        self.heading = angle01(np.arctan2(F(direction[1]), F(direction[0])))
        self.current = None
        self.mask = 0
        self.visited = []

    def score(self, i):
        x, y, w, p = self.views[i]
        if not (self.mask & p):
            return None
        dx, dy = F(x) - self.ref[0], F(y) - self.ref[1]
        a = angle01(np.arctan2(dy, dx))
        diff = angle01(F(self.heading - a))
        if diff > PI:
            diff = F(TWO_PI - diff)
        s = F(F(diff * F(3.1830988)) + F(F(w) * F(750.0))) + np.sqrt(F(F(dx * dx) + F(dy * dy)))
        return None if s > F(4500.0) else s

    def reset(self, mask):
        self.current, self.mask, self.visited = None, mask, []

    def nearest(self, mask):
        self.reset(mask)
        best, best_s = None, None
        for i in sorted(self.views):
            s = self.score(i)
            if s is not None and (best is None or s < best_s):
                best, best_s = i, s
        if best is not None:
            self.visited = [best]
        self.current = best
        return best or 0

    def first_scoring(self, start, forward):
        # Walks the visited list from index `start`, dropping entries that
        # no longer score.
        i = start
        while 0 <= i < len(self.visited):
            v = self.visited[i]
            if self.score(v) is not None:
                return v
            if v == self.current:
                self.current = None
            del self.visited[i]
            if not forward:
                i -= 1
        return None

    def step(self, mask, forward):
        if mask != self.mask:
            self.reset(mask)
        if self.current is not None:
            at = self.visited.index(self.current)
            v = self.first_scoring(at + 1 if forward else at - 1, forward)
            if v is not None:
                self.current = v
                return v
        best, best_s = None, None
        for i in sorted(self.views):
            if i in self.visited:
                continue
            s = self.score(i)
            if s is None:
                continue
            if best is None or (s <= best_s if forward else s >= best_s):
                best, best_s = i, s
        if best is not None:
            if forward:
                self.visited.append(best)
            else:
                self.visited.insert(0, best)
            self.current = best
            return best
        if self.current is None or not self.visited:
            return 0
        v = self.first_scoring(0 if forward else len(self.visited) - 1, forward)
        if v is None:
            self.current = None
            return 0
        self.visited.remove(v)
        if forward:
            self.visited.append(v)
        else:
            self.visited.insert(0, v)
        self.current = v
        return v

    def remove(self, agent):
        if agent in self.visited:
            if self.current == agent:
                at = self.visited.index(agent)
                nxt = None
                for v in self.visited[at + 1:]:
                    if self.score(v) is not None:
                        nxt = v
                        break
                if nxt is None:
                    for v in self.visited[:at]:
                        nxt = v
                        break
                self.current = nxt
            self.visited.remove(agent)
        del self.views[agent]
        return self.current or 0


def g(v):
    return '%.9g' % float(F(v))


def main():
    rng = random.Random(201)
    out = []
    # Enemy scores: the range edge, stickiness and random layouts.
    edge = [(0.0, (0, 0), (1, 0), 0, [(1250, 0)]), (0.0, (0, 0), (1, 0), 0, [(1251, 0)]),
            (0.0, (0, 0), (0, 1), 0, [(0, 1250)]), (0.0, (0, 0), (0, 1), 0, [(0, -1251)])]
    cases = list(edge)
    for _ in range(120):
        n = rng.randint(1, 6)
        ref = (rng.uniform(-2000, 2000), rng.uniform(-2000, 2000))
        a = rng.uniform(-math.pi, math.pi)
        facing = (math.cos(a), math.sin(a))
        views = [(ref[0] + rng.uniform(-1400, 1400), ref[1] + rng.uniform(-1400, 1400)) for _ in range(n)]
        stickiness = rng.choice([0.0, 0.1, 0.2])
        incumbent = rng.randint(1, n) if rng.random() < 0.6 else 0
        cases.append((stickiness, ref, facing, incumbent, views))
    # The incumbent against a newcomer straight ahead at the same distance,
    # scoring `margin` times as much: around 10 % apart.
    for margin in (1.05, 1.09, 1.11, 1.25):
        c = (1.0 / margin) ** (1.0 / 3.0) / 2.0 + 0.5
        cases.append((0.2, (0, 0), (1, 0), 1, [(600 * c, 600 * math.sqrt(1 - c * c)), (600, 0)]))
    for stickiness, ref, facing, incumbent, views in cases:
        ref = (F(ref[0]), F(ref[1]))
        facing = (F(facing[0]), F(facing[1]))
        views = [(F(x), F(y)) for x, y in views]
        # The incumbent must win alone first.
        if incumbent and enemy_winner(0.0, ref, facing, 0, [views[incumbent - 1]]) != 1:
            continue
        w = enemy_winner(stickiness, ref, facing, incumbent, views)
        line = 'enemy %s %s %s %s %s %d %d' % (g(stickiness), g(ref[0]), g(ref[1]), g(facing[0]),
                                               g(facing[1]), incumbent, len(views))
        line += ''.join(' %s %s' % (g(x), g(y)) for x, y in views)
        out.append(line + ' : %d' % w)
    # Target cycling over 20 layouts.
    for _ in range(20):
        focus = (F(rng.uniform(-1000, 1000)), F(rng.uniform(-1000, 1000)))
        a = rng.uniform(-math.pi, math.pi)
        direction = (F(math.cos(a)), F(math.sin(a)))
        n = rng.randint(5, 12)
        views = {}
        for i in range(1, n + 1):
            views[i] = [F(focus[0] + rng.uniform(-2500, 2500)), F(focus[1] + rng.uniform(-2500, 2500)),
                        rng.choice([0, 0, 0, 1, 2]), rng.choice([1, 2, 3])]
        layout = {i: list(v) for i, v in views.items()}
        c = Cycle(focus, direction, views)
        ops, results = [], []
        for _ in range(16):
            r = rng.random()
            if r < 0.08 and len(c.views) > 1:
                agent = rng.choice(sorted(c.views))
                ops.append((3, agent))
                results.append(c.remove(agent))
                continue
            mask = rng.choice([1, 1, 1, 2, 3]) if r < 0.9 else rng.choice([2, 3])
            op = 0 if r < 0.12 else (1 if r < 0.6 else 2)
            ops.append((op, mask))
            results.append(c.nearest(mask) if op == 0 else c.step(mask, op == 1))
        line = 'cycle %s %s %s %s %d' % (g(focus[0]), g(focus[1]), g(direction[0]), g(direction[1]), n)
        line += ''.join(' %s %s %d %d' % (g(v[0]), g(v[1]), v[2], v[3]) for _, v in sorted(layout.items()))
        line += ' %d' % len(ops) + ''.join(' %d %d' % op for op in ops)
        out.append(line + ' : ' + ' '.join(str(r) for r in results))
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
