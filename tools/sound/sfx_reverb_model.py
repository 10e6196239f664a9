#!/usr/bin/env python3
"""Reference model of the SFX reverb engine's block algorithm in float32.

Reads a case file: "init fs", then per block a "block" line
  block C n dry mask refl rev diff norm incoef tap0 late_t late_sp late_ra
        base ratio tapbase tapratio lf b0 b1 b2 a1 a2 decay*8 damp*8
(floats as hex bits) and a line of n*C input floats (hex bits). Prints each
block's output as hex bits, one line per block.
"""
import math
import struct
import sys

import numpy as np

F = np.float32


def fbits(h):
    return F(struct.unpack('<f', struct.pack('<I', int(h, 16)))[0])


def hexf(v):
    return '%08x' % struct.unpack('<I', struct.pack('<f', float(F(v))))[0]


def trunc(v):
    v = F(v)
    return 0 if not v > 0 else int(v)


def pow2above(x):
    q = F(math.log(float(F(x)))) / F(math.log(2.0))
    return 1 << (int(q) + 1)


class Ramp:
    def __init__(self, v):
        self.value = self.in_use = self.start = self.previous = F(v)
        self.ramp = False

    def begin(self):
        self.in_use = self.value
        self.ramp = self.value != self.previous
        if self.ramp:
            self.start = self.previous
            self.previous = self.in_use

    def at(self, j, n, inv):
        if self.ramp:
            return (F(j) * self.in_use + F(n - j) * self.start) * inv
        return self.in_use


class Line:
    def __init__(self, length):
        self.buf = [F(0)] * length
        self.mask = length - 1
        self.write = 0


class Reverb:
    def __init__(self, fs):
        fs = F(fs)
        self.tap_delay = [0] * 9
        self.tap_prev = [0] * 9
        self.tap_read = [0] * 9
        self.tap_prev_read = [0] * 9
        self.tap_changed = [False] * 9
        self.tap_delay[0] = trunc(F(0.04) * fs)
        self.set_late(F(0.06), F(0.0187), F(1.29), fs)
        self.tap_prev = list(self.tap_delay)
        self.early_delay = [trunc(fs * (F(0.005) * np.power(F(1.59), F(k)))) for k in range(7)]
        self.early_read = [d - 1 for d in self.early_delay]
        ap_t = [F(0.0059), F(0.0077)]
        self.ap_delay = [trunc(fs * t) for t in ap_t]
        self.ap_read = [d - 1 for d in self.ap_delay]
        self.lines = []
        self.seconds = [F(0)] * 8
        self.fb = [0] * 8
        self.out_tap = [0] * 8
        self.set_lengths(F(0.061), F(1.32), F(0.0015), F(1.47), fs)
        self.prev_fb = list(self.fb)
        self.lines = [Line(pow2above(trunc(fs * self.seconds[i]) + 1)) for i in range(8)]
        longest = F(0.4) + F(0.0187) * np.power(F(1.29), F(6))
        self.main = Line(pow2above(trunc(fs * longest) + 1))
        self.ap = [Line(pow2above(trunc(fs * t) + 1)) for t in ap_t]
        self.early = Line(pow2above(trunc(fs * (F(0.005) * np.power(F(1.59), F(6)))) + 1))
        self.changed = [False] * 8
        self.fb_read = [0] * 8
        self.prev_fb_read = [0] * 8
        self.out_read = [0] * 8
        self.incoef = Ramp(0.98)
        self.diff = Ramp(1.0)
        self.refl = Ramp(0.0)
        self.rev = Ramp(0.0)
        self.norm = Ramp(1.0)
        self.norm.value = F(0.25)
        self.decay = [[F(0.32)] * 4 for _ in range(8)]  # value, in use, previous, start
        self.damp = [[F(0.4), F(0.4), F(0.6), F(0.4), F(0.4)] for _ in range(8)]  # value, in use, compl, start, prev
        self.damp_ramp = [False] * 8
        self.state = [F(0)] * 8
        self.s1 = self.s2 = self.z1 = self.z2 = F(0)
        self.shelf = [F(1), F(0), F(0), F(0), F(0)]
        self.lf = F(0)

    def set_late(self, t, sp, ra, fs):
        self.tap_delay[1] = max(1, trunc(t * fs))
        for k in range(7):
            self.tap_delay[k + 2] = trunc(fs * (t + sp * np.power(ra, F(k))))

    def set_lengths(self, base, ratio, tb, tr, fs):
        for i in range(8):
            self.seconds[i] = base * np.power(ratio, F(i))
            self.fb[i] = trunc(fs * self.seconds[i] + F(0.5))
            self.out_tap[i] = trunc(tb * fs * np.power(tr, F(i)) + F(0.5))

    def process(self, inp, C, n, dry, mask):
        out = [F(0)] * (n * C)
        for f in range(n):
            g = F(-1e-15) if f & 1 else F(1e-15)
            for ch in range(C):
                out[f * C + ch] = inp[f * C + ch] + g
        mono = []
        for f in range(n):
            s = out[f * C]
            for ch in range(1, C):
                s = s + out[f * C + ch]
            mono.append(s)
        M = self.main
        for k in range(9):
            self.tap_read[k] = (M.write + self.tap_delay[k] - 1) & M.mask
            self.tap_changed[k] = self.tap_delay[k] != self.tap_prev[k]
            if self.tap_changed[k]:
                self.tap_prev_read[k] = (M.write + self.tap_prev[k] - 1) & M.mask
                self.tap_prev[k] = self.tap_delay[k]
        for i in range(8):
            L = self.lines[i]
            self.fb_read[i] = (L.write + self.fb[i] - 1) & L.mask
            self.out_read[i] = (L.write + self.out_tap[i] - 1) & L.mask
            self.changed[i] = self.fb[i] != self.prev_fb[i]
            if self.changed[i]:
                self.prev_fb_read[i] = (L.write + self.prev_fb[i] - 1) & L.mask
                self.prev_fb[i] = self.fb[i]
            d = self.decay[i]
            d[1] = d[0]
            if d[1] != d[2]:
                if not self.changed[i]:
                    self.prev_fb_read[i] = (L.write + self.prev_fb[i] - 1) & L.mask
                self.changed[i] = True
                d[3] = d[2]
                d[2] = d[1]
            else:
                d[3] = d[1]
            dm = self.damp[i]
            dm[1] = dm[0]
            dm[2] = F(1) - dm[1]
            self.damp_ramp[i] = dm[0] != dm[4]
            if self.damp_ramp[i]:
                dm[3] = dm[4]
                dm[4] = dm[1]
        for r in (self.incoef, self.diff, self.norm, self.rev, self.refl):
            r.begin()
        inv = F(1) / F(n)
        m = 8 // C
        b0, b1, b2, a1, a2 = self.shelf
        ap = F(0.63)
        E = [F(0)] * 8
        for j in range(n):
            fj, fr = F(j), F(n - j)
            a = self.incoef.at(j, n, inv)
            c = self.diff.at(j, n, inv)
            N = self.norm.at(j, n, inv)
            self.s1 = (F(1) - a) * self.s1 + a * mono[j]
            self.s2 = (F(1) - a) * self.s2 + a * self.s1
            v = self.s2
            if self.lf != 0:
                u = b0 * v + self.z1
                self.z1 = a1 * u + b1 * v + self.z2
                self.z2 = b2 * v + a2 * u
                v = u
            M.write = (M.write - 1) & M.mask
            M.buf[M.write] = v
            self.tap_read[0] = (self.tap_read[0] - 1) & M.mask
            rg = self.refl.at(j, n, inv)
            r = rg * M.buf[self.tap_read[0]]
            if self.tap_changed[0]:
                self.tap_prev_read[0] = (self.tap_prev_read[0] - 1) & M.mask
                r = (fj * r + rg * M.buf[self.tap_prev_read[0]] * fr) * inv
            for p in range(2):
                A = self.ap[p]
                A.write = (A.write - 1) & A.mask
                self.ap_read[p] = (self.ap_read[p] - 1) & A.mask
                t = A.buf[self.ap_read[p]] - r * ap
                A.buf[A.write] = t * ap + r
                r = t
            T = self.early
            T.write = (T.write - 1) & T.mask
            T.buf[T.write] = r
            E[0] = r
            for k in range(7):
                self.early_read[k] = (self.early_read[k] - 1) & T.mask
                E[k + 1] = T.buf[self.early_read[k]]
            G = self.rev.at(j, n, inv)
            for i in range(8):
                k = i + 1
                self.tap_read[k] = (self.tap_read[k] - 1) & M.mask
                u = M.buf[self.tap_read[k]]
                if self.tap_changed[k]:
                    self.tap_prev_read[k] = (self.tap_prev_read[k] - 1) & M.mask
                    u = (fj * u + M.buf[self.tap_prev_read[k]] * fr) * inv
                L = self.lines[i]
                d = self.decay[i]
                self.fb_read[i] = (self.fb_read[i] - 1) & L.mask
                f = L.buf[self.fb_read[i]] * d[1]
                if self.changed[i]:
                    self.prev_fb_read[i] = (self.prev_fb_read[i] - 1) & L.mask
                    f = (L.buf[self.prev_fb_read[i]] * d[3] * fr + L.buf[self.fb_read[i]] * d[1] * fj) * inv
                w = N * (f + G * u)
                dm = self.damp[i]
                if self.damp_ramp[i]:
                    dd = (fj * dm[1] + fr * dm[3]) * inv
                    self.state[i] = dd * w + (F(1) - dd) * self.state[i]
                else:
                    self.state[i] = dm[1] * w + dm[2] * self.state[i]
                L.write = (L.write - 1) & L.mask
            s = list(self.state)
            for stage in (((0, 1), (2, 3), (4, 5), (6, 7)), ((0, 2), (1, 3), (4, 6), (5, 7)),
                          ((0, 4), (1, 5), (2, 6), (3, 7))):
                for p, q in stage:
                    sp, sq = s[p], s[q]
                    s[p] = sp + c * sq
                    s[q] = sq - c * sp
            for i in range(8):
                self.lines[i].buf[self.lines[i].write] = s[(i + 1) % 8]
            for ch in range(C):
                x = inp[j * C + ch]
                if ch >= 32 or not (mask >> ch) & 1:
                    out[j * C + ch] = x
                    continue
                late = F(0)
                early = F(0)
                for k in range(m):
                    li = ch + k * C
                    L = self.lines[li]
                    self.out_read[li] = (self.out_read[li] - 1) & L.mask
                    late = late + L.buf[self.out_read[li]]
                for k in range(m):
                    early = early + E[ch + k * C]
                out[j * C + ch] = early + late if dry == 0 else dry * x + early + late
        return out


def main():
    lines = open(sys.argv[1]).read().split('\n')
    rv = None
    fs = F(0)
    i = 0
    while i < len(lines):
        w = lines[i].split()
        i += 1
        if not w:
            continue
        if w[0] == 'init':
            fs = F(int(w[1]))
            rv = Reverb(int(w[1]))
            continue
        C, n, mask = int(w[1]), int(w[2]), int(w[4])
        dry = fbits(w[3])
        v = [fbits(x) for x in w[5:]]
        rv.refl.value, rv.rev.value, rv.diff.value, rv.norm.value, rv.incoef.value = v[0:5]
        rv.tap_delay[0] = trunc(v[5] * fs)
        rv.set_late(v[6], v[7], v[8], fs)
        rv.set_lengths(v[9], v[10], v[11], v[12], fs)
        rv.lf = v[13]
        rv.shelf = v[14:19]
        for k in range(8):
            rv.decay[k][0] = v[19 + k]
            rv.damp[k][0] = v[27 + k]
        inp = [fbits(x) for x in lines[i].split()]
        i += 1
        out = rv.process(inp, C, n, dry, mask)
        print(' '.join(hexf(x) for x in out))


if __name__ == '__main__':
    main()
