#!/usr/bin/env python3
"""Model of the agent state table: three resource pools and a flags word per
agent id, driven by the agent value messages, in 32-bit float arithmetic.

Reads operations, one a line, from the file given (or standard input):
    time T                      the agent clock stands at T (u32 ms)
    pool2 AGENT A B             message 158; A and B are float bits (hex)
    int KIND AGENT VALUE        messages 160/161
    float KIND AGENT BITS       messages 163/164; BITS is hex
    flags AGENT VALUE           messages 241/242
Writes one line per record in agent order:
    AGENT FLAGS then value max rate time of pools 1-3 (floats as hex bits)
"""
import struct
import sys

import numpy as np

F = np.float32
AGENT_LIMIT = 0x40000
DISABLED = 0x10


def bits(x):
    return struct.unpack('<I', struct.pack('<f', float(x)))[0]


def from_bits(b):
    return F(struct.unpack('<f', struct.pack('<I', b))[0])


def u32_to_i32(v):
    return v - (1 << 32) if v & 0x80000000 else v


class Pool:
    def __init__(self):
        self.value, self.maximum, self.rate, self.time = F(1), F(1), F(0), 0

    def elapsed(self, t):
        return F(u32_to_i32((t - self.time) & 0xFFFFFFFF)) * F(0.001)

    def limited(self, base, delta):
        v = F(base + delta)
        if v > self.maximum:
            v = self.maximum
        lower = F(0) if base > 0 else base
        return lower if v < lower else v

    def current(self, t):
        return self.limited(self.value, self.elapsed(t) * self.rate)

    def add(self, t, base, delta):
        self.value, self.time = self.limited(base, delta), t

    def advance(self, t):
        self.add(t, self.value, self.elapsed(t) * self.rate)

    def set_value(self, t, v):
        self.value, self.time = min(F(v), self.maximum), t

    def set_fraction(self, t, f):
        self.set_value(t, F(f) * self.maximum)

    def set_rate(self, t, r):
        if F(r) != self.rate:
            self.advance(t)
            self.rate = F(r)

    def set_max(self, t, m, adjust):
        m = F(m)
        if m == 0 or m == self.maximum:
            return
        self.advance(t)
        old = self.maximum
        self.maximum = m
        v = self.value
        if adjust:
            v = F(v + min(F(m - old), F(m - v))) if m > old else F(v + F(m - old))
        self.value = min(v, m)


class Record:
    def __init__(self):
        self.pools = [Pool(), Pool(), Pool()]
        self.flags = 0


def run(lines):
    table = []
    t = 0

    def record(agent):
        if agent >= AGENT_LIMIT:
            return None
        while len(table) <= agent:
            table.append(Record())
        return table[agent]

    for line in lines:
        w = line.split()
        if not w:
            continue
        op = w[0]
        if op == 'time':
            t = int(w[1])
            continue
        if op == 'pool2':
            r = record(int(w[1]))
            a, b = from_bits(int(w[2], 16)), from_bits(int(w[3], 16))
            if r is None or not (np.isfinite(a) and np.isfinite(b)):
                continue
            p = r.pools[1]
            p.set_value(t, min(a * p.maximum, p.maximum))
            p.set_rate(t, b * p.maximum)
        elif op == 'int':
            kind, r, value = int(w[1]), record(int(w[2])), int(w[3])
            if r is None:
                continue
            adjust = not (r.flags & DISABLED)
            if kind == 32:
                r.pools[2].set_fraction(t, 1.0)
                r.pools[2].set_rate(t, 0.0)
            elif kind == 41:
                r.pools[0].set_max(t, u32_to_i32(value), adjust)
                r.pools[1].set_max(t, u32_to_i32(value), adjust)
            elif kind == 42:
                r.pools[2].set_max(t, u32_to_i32(value), adjust)
        elif op == 'float':
            kind, r, v = int(w[1]), record(int(w[2])), from_bits(int(w[3], 16))
            if r is None or kind not in (16, 55, 33, 34, 43, 44, 52, 62) or not np.isfinite(v):
                continue
            p1, p2, p3 = r.pools
            if kind in (16, 55):
                p3.add(t, p3.current(t), v * p3.maximum)
            elif kind == 33:
                p1.set_value(t, v * p1.maximum)
            elif kind == 34:
                p3.set_value(t, v * p3.maximum)
            elif kind == 43:
                p1.set_rate(t, v * p1.maximum)
            elif kind == 44:
                p3.set_rate(t, v * p3.maximum)
            else:
                p1.add(t, min(p2.current(t), p1.current(t)), v * p1.maximum)
        elif op == 'flags':
            r, value = record(int(w[1])), int(w[2])
            if r is None:
                continue
            r.flags = value
            if value & DISABLED:
                for p in r.pools:
                    p.set_value(t, 0.0)
                    p.set_rate(t, 0.0)
        else:
            raise SystemExit('unknown operation: ' + line)
    out = []
    for agent, r in enumerate(table):
        words = [str(agent), str(r.flags)]
        for p in r.pools:
            words += ['%08x' % bits(p.value), '%08x' % bits(p.maximum), '%08x' % bits(p.rate), str(p.time)]
        out.append(' '.join(words))
    return out


def main():
    with np.errstate(all='ignore'):
        source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
        for line in run(source.read().splitlines()):
            print(line)


if __name__ == '__main__':
    main()
