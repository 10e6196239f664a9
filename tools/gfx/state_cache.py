#!/usr/bin/env python3
"""Seeded random sequences of render, sampler and stage blocks, with the
device calls a state cache must send for each, written from the managed
state tables and the mask rules alone.

Output lines:  "seq"            a fresh cache (all states at their defaults)
               "op R 0 <n> w.." a render block (unit 0)
               "op S|T <u> <n> w.." a sampler or stage block of unit u
               "op V 0 2 s v"   one render state set on its own
               "call <text>"    an expected call, in order
"""
import random
import sys

RENDER = {8: 3, 15: 0, 19: 2, 20: 1, 22: 3, 24: 0, 25: 8, 27: 0, 34: 0, 55: 1, 56: 8}
SAMPLER = {1: 1, 2: 1, 5: 1, 6: 1, 7: 0, 8: 0, 10: 1}


def stage_defaults(u):
    return {1: 4 if u == 0 else 1, 2: 2, 3: 1, 4: 2 if u == 0 else 1, 5: 2, 6: 1,
            7: 0, 8: 0, 9: 0, 10: 0, 11: u, 24: 0}


def call(kind, unit, s, v):
    if kind == 'R' or kind == 'V':
        return 'SetRenderState(%d, 0x%x)' % (s, v)
    if kind == 'S':
        return 'SetSamplerState(%d, %d, 0x%x)' % (unit, s, v)
    return 'SetTextureStageState(%d, %d, 0x%x)' % (unit, s, v)


class Cache:
    def __init__(self):
        # per (kind, unit): {state: value} of the states whose bit is set
        self.set = {}

    def apply(self, kind, unit, named, defaults):
        cur = self.set.setdefault((kind, unit), {})
        out = []
        for s in sorted(cur):
            if s not in named:
                out.append(call(kind, unit, s, defaults[s]))
        for s in sorted(named):
            if s not in cur or cur[s] != named[s]:
                out.append(call(kind, unit, s, named[s]))
        self.set[(kind, unit)] = dict(named)
        return out

    def single(self, s, v):
        cur = self.set.setdefault(('R', 0), {})
        now = cur.get(s, RENDER[s])
        if now == v:
            return []
        if v == RENDER[s]:
            cur.pop(s, None)
        else:
            cur[s] = v
        return [call('R', 0, s, v)]


def words(named, masks):
    ms = [0] * masks
    for s in named:
        ms[s // 32] |= 1 << (s % 32)
    return ms + [named[s] for s in sorted(named)]


def pick(rng, defaults):
    named = {}
    for s, d in defaults.items():
        if rng.random() < 0.35:
            named[s] = d if rng.random() < 0.3 else rng.choice([d, d + 1, 5, 0xFF102030, 1])
    return named


def main():
    out = []
    for seed in (1, 2, 3, 4, 5):
        rng = random.Random(seed)
        cache = Cache()
        out.append('seq')
        for _ in range(400):
            r = rng.random()
            if r < 0.35:
                named = pick(rng, RENDER)
                w = words(named, 2)
                out.append('op R 0 %d %s' % (len(w), ' '.join(str(x) for x in w)))
                calls = cache.apply('R', 0, named, RENDER)
            elif r < 0.45:
                s = rng.choice(sorted(RENDER))
                v = rng.choice([RENDER[s], RENDER[s] + 1, 7])
                out.append('op V 0 2 %d %d' % (s, v))
                calls = cache.single(s, v)
            elif r < 0.7:
                u = rng.randrange(7)
                named = pick(rng, SAMPLER)
                w = words(named, 1)
                out.append('op S %d %d %s' % (u, len(w), ' '.join(str(x) for x in w)))
                calls = cache.apply('S', u, named, SAMPLER)
            else:
                u = rng.randrange(7)
                d = stage_defaults(u)
                named = pick(rng, d)
                w = words(named, 1)
                out.append('op T %d %d %s' % (u, len(w), ' '.join(str(x) for x in w)))
                calls = cache.apply('T', u, named, d)
            out.extend('call ' + c for c in calls)
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
