#!/usr/bin/env python3
"""What the older back end makes of a material pass, and what applying the
passes in sequence sends to the device. One request per line on stdin, one
answer per line on stdout:

  dev TRILINEAR CAPS COMPAT FOGON FOGCOLOR
      the device: trilinear filtering in force (0/1), its capability bits
      (0x2 anisotropic, 0x1000 pixel shaders, 0x100000 vertex shaders), its
      compatibility bits (0x400 no bump mapping), fog on (0/1) and the fog
      colour (hex). Answer "ok"; the state caches start empty.
  pass FLAGS INDEX N  then N records of nine integers each
      operands colorOp alphaOp flags texture coords transform program0 program1;
      the last record closes the pass (its colorOp is the blend mode).
      Answer: the pass words in hex, or "x" when a stage cannot be built.
  apply K VSFLAG
      applies the block of the K-th built pass (counting from 0) with the
      vertex-shader flag (or-ed with the pass's own vertex-shader word).
      Answer: the calls, "T stage state value", "R state value" or
      "P handle", joined by ";", or "-" for none; "x" when refused.
"""
import struct
import sys

# Material operation -> (stage operation, swap, complement-match); None: no form.
D3DTOP = {"SELECTARG1": 2, "SELECTARG2": 3, "MODULATE": 4, "MODULATE2X": 5, "ADD": 7, "ADDSMOOTH": 11,
          "BLENDTEXTUREALPHA": 13, "BLENDTEXTUREALPHAPM": 15, "BLENDCURRENTALPHA": 16,
          "MODULATEALPHA_ADDCOLOR": 18, "BUMPENVMAP": 22}
OPS = {0: ("SELECTARG1", 0, 0), 3: ("ADD", 0, 0), 5: ("MODULATEALPHA_ADDCOLOR", 0, 0), 6: ("ADDSMOOTH", 0, 0),
       7: ("BLENDTEXTUREALPHA", 0, 0), 11: ("BLENDTEXTUREALPHAPM", 0, 0), 13: ("MODULATE", 0, 0),
       14: ("MODULATE2X", 0, 0), 15: ("MODULATE", 0, 1), 16: ("SELECTARG2", 0, 0),
       19: ("MODULATEALPHA_ADDCOLOR", 1, 0), 21: ("BLENDCURRENTALPHA", 0, 0), 22: ("BLENDCURRENTALPHA", 1, 0),
       23: ("BUMPENVMAP", 0, 0)}

ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTCOLOR = 1, 2, 3, 4, 5, 6, 9
DEVICE = "device"
# mode -> (src, dst, alpha test, fog colour)
BLENDS = [(ONE, ZERO, 0, DEVICE), (ONE, ZERO, 1, DEVICE), (ONE, ZERO, 1, DEVICE), (ONE, ONE, 0, 0),
          (SRCALPHA, ONE, 1, 0), (ONE, SRCALPHA, 1, 0), (ONE, INVSRCCOLOR, 0, 0),
          (SRCALPHA, INVSRCALPHA, 1, DEVICE), (INVSRCALPHA, SRCALPHA, 1, DEVICE), (SRCCOLOR, INVSRCCOLOR, 0, 0),
          (INVSRCCOLOR, SRCCOLOR, 0, 0xFFFFFFFF), (ONE, INVSRCALPHA, 0, 0), (INVSRCALPHA, ONE, 0, 0),
          (DESTCOLOR, ZERO, 0, 0xFFFFFFFF), (DESTCOLOR, SRCCOLOR, 0, 0xFF7F7F7F), (ZERO, INVSRCCOLOR, 0, 0)]

DIFFUSE, CURRENT, TEXTURE, TFACTOR, COMPLEMENT = 0, 1, 2, 3, 0x10

TSS_DEFAULTS = {1: (4, 1), 2: (2, 2), 3: (1, 1), 4: (2, 1), 5: (2, 2), 6: (1, 1), 7: (0, 0), 8: (0, 0), 9: (0, 0),
                10: (0, 0), 13: (1, 1), 14: (1, 1), 16: (1, 1), 17: (1, 1), 18: (0, 0), 19: (0, 0), 21: (1, 1),
                24: (0, 0)}
RS_DEFAULTS = {8: 3, 15: 0, 19: 2, 20: 1, 22: 3, 24: 0, 25: 8, 27: 0, 47: 0, 55: 1, 56: 8}
TSS_FORBIDDEN, RS0_FORBIDDEN, RS1_FORBIDDEN = 0xFED09781, 0xF4A77EFF, 0xFE7F7FFF


def tss_default(stage, state):
    if state == 11:
        return stage
    pair = TSS_DEFAULTS.get(state)
    assert pair is not None, "stage state %d without a default" % state
    return pair[0] if stage == 0 else pair[1]


def fbits(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


class Unbuildable(Exception):
    pass


def texcoord_word(rec, k):
    tex, coords = rec[4], rec[5]
    if tex < 0:
        return k
    if coords in (-1, -2, -3):
        return {-1: 0x20000, -2: 0x10000, -3: 0x30000}[coords]
    if not 0 <= coords <= 7:
        raise Unbuildable()
    return coords


def transform_word(rec):
    if rec[3] & 0x1000:
        return 259
    return 2 if rec[4] >= 0 and rec[6] >= 0 else 0


def write(states, masks, default):
    """states: {number: value}; drops defaults, returns masks then values from the highest bit down."""
    kept = {s: v for s, v in states.items() if default(s) != v}
    words = []
    for m in range(masks):
        words.append(sum(1 << (s - 32 * m) for s in kept if 32 * m <= s < 32 * m + 32))
    for m in range(masks):
        for s in sorted((s for s in kept if 32 * m <= s < 32 * m + 32), reverse=True):
            words.append(kept[s])
    return words


def arguments(operands, k, op, alpha):
    top, swap, match = op
    tex, dif, fac, cmp1 = (0x2, 0x20, 0x8, 0x80) if alpha else (0x1, 0x10, 0x4, 0x40)
    dif2, fac2, cmp2 = (0x800, 0x200, 0x2000) if alpha else (0x400, 0x100, 0x1000)
    a1 = TEXTURE if operands & tex else DIFFUSE if operands & dif else TFACTOR if operands & fac else CURRENT
    if bool(operands & cmp1) != bool(match):
        a1 |= COMPLEMENT
    a2 = DIFFUSE if operands & dif2 else TFACTOR if operands & fac2 else CURRENT
    if operands & cmp2:
        a2 |= COMPLEMENT
    if swap:
        a1, a2 = a2, a1
    return D3DTOP[top], a1, a2


def stage_part(dev, rec, k):
    operands, cop, aop, flags, tex, coords = rec[:6]
    bump = 23 in (cop, aop)
    if bump and dev["compat"] & 0x400:
        raise Unbuildable()
    if cop not in OPS or aop not in OPS:
        raise Unbuildable()
    st = {}
    st[1], st[2], st[3] = arguments(operands, k, OPS[cop], False)
    high = None
    if aop == 16:
        st[4] = D3DTOP["SELECTARG2"]
    else:
        st[4], st[5], st[6] = arguments(operands, k, OPS[aop], True)
        high = bool(flags & 0x40000)
    st[16] = 2
    aniso = bool(flags & 0x2000) and bool(dev["caps"] & 0x2) and not bump
    st[17] = 3 if aniso else 2
    if aniso:
        st[21] = 4
    point = bool(flags & 0x10000) or (not flags & 0x20000 and not dev["trilinear"])
    st[18] = 1 if point else 2
    if flags & 0x8000:
        st[19] = fbits(-0.5)
    elif flags & 0x4000:
        st[19] = fbits(0.5)
    if tex >= 0:
        if flags & 0x1000 and not (flags & 0x1000000 and -3 <= coords <= -1):
            raise Unbuildable()
        st[24] = transform_word(rec)
        st[11] = texcoord_word(rec, k)
        if flags & 0x80:
            st[13] = 3
        if flags & 0x100:
            st[14] = 3
    return write(st, 1, lambda s: tss_default(k, s)), high


def render_part(last, flags, index, high):
    m = last[1]
    if not 0 <= m <= 15:
        raise Unbuildable()
    rs = {}
    if m != 0:
        src, dst, test, _fog = BLENDS[m]
        rs[27], rs[19], rs[20] = 1, src, dst
        if test or flags & 0x2:
            rs[15] = 1
            r = 0 if m == 5 else 192 if high else 128 if m in (1, 2) else 1
            if m in (2, 8, 12):
                rs[25], rs[24] = 4, 255 - r
            else:
                rs[25], rs[24] = 7, r
    rs[22] = 3 if flags & 0x4 else 2 if flags & 0x8 else 1
    if flags & 0x800000:
        rs[55] = 4
    elif flags & 0x1000000:
        rs[55] = 5
    elif flags & 0x2000000:
        rs[56] = 2
    else:
        rs[55] = 3
    if last[3] & 0x400000:
        rs[8], rs[47] = 2, index
    return write(rs, 2, lambda s: RS_DEFAULTS.get(s))


def build(dev, flags, index, recs):
    n = len(recs)
    last = recs[-1]
    words = [last[1] & 0xFFFFFFFF, last[7] & 0xFFFFFFFF, last[8] & 0xFFFFFFFF, 0]
    words += [texcoord_word(r, k) for k, r in enumerate(recs)]
    words += [transform_word(r) for r in recs]
    words += [r[4] & 0xFFFFFFFF for r in recs]
    words += [r[3] & 0xFFFFFFFF for r in recs]
    words += [r[6] & 0xFFFFFFFF for r in recs]
    if any(r[4] >= 0 for r in recs):
        words[3] = 0x800
    high = False
    for k in range(n - 1):
        part, h = stage_part(dev, recs[k], k)
        if h is not None:
            high = h
        words += part
    words += render_part(last, flags, index, high)
    return words


class Device:
    def __init__(self, dev):
        self.dev = dev
        self.tss = [[tss_default(i, s) if (s == 11 or s in TSS_DEFAULTS) else 0 for s in range(32)]
                    for i in range(7)]
        self.tss_valid = [0] * 7
        self.rs = [RS_DEFAULTS.get(s, 0) for s in range(64)]
        self.rs_valid = [0, 0]
        self.fog = None
        self.ps = 0

    def apply(self, words, n, vs):
        calls = []
        tss, rs = self.tss, self.rs
        if vs and not self.dev["caps"] & 0x100000:
            return None
        at = 4 + 5 * n
        for i in range(n - 1):
            mask = words[at]
            at += 1
            if mask & TSS_FORBIDDEN:
                return None
            valid = self.tss_valid[i]
            reset = valid & ~mask
            if vs and tss[i][11] != i:
                reset |= 1 << 11
            for t in range(32):
                if reset >> t & 1:
                    v = tss_default(i, t)
                    calls.append("T %d %d %x" % (i, t, v))
                    tss[i][t] = v
            for t in range(31, -1, -1):
                if not mask >> t & 1:
                    continue
                v = words[at]
                at += 1
                if vs and t == 11:
                    continue
                if vs and t == 24:
                    v &= 0x100
                if valid >> t & 1 and tss[i][t] == v:
                    continue
                calls.append("T %d %d %x" % (i, t, v))
                tss[i][t] = v
            self.tss_valid[i] = mask & ~(1 << 11) if vs else mask
        # The blend stage: an operation left by a pass of more stages ends.
        b = n - 1
        if b >= 1 and self.tss_valid[b] >> 1 & 1:
            calls.append("T %d 1 1" % b)
            tss[b][1] = 1
            self.tss_valid[b] &= ~2
        if vs:
            for i in range(n - 1, 7):
                if tss[i][11] != i:
                    calls.append("T %d 11 %x" % (i, i))
                    tss[i][11] = i
                ttf = tss[i][24]
                if self.tss_valid[i] >> 24 & 1 and ttf & 0x100 != ttf:
                    calls.append("T %d 24 %x" % (i, ttf & 0x100))
                    tss[i][24] = ttf & 0x100
        masks = words[at:at + 2]
        at += 2
        if masks[0] & RS0_FORBIDDEN or masks[1] & RS1_FORBIDDEN:
            return None
        for m in range(2):
            for bit in range(32):
                if (self.rs_valid[m] & ~masks[m]) >> bit & 1:
                    calls.append("R %d %x" % (32 * m + bit, RS_DEFAULTS[32 * m + bit]))
        for m in range(2):
            for bit in range(31, -1, -1):
                if masks[m] >> bit & 1:
                    s, v = 32 * m + bit, words[at]
                    at += 1
                    if self.rs_valid[m] >> bit & 1 and rs[s] == v:
                        continue
                    calls.append("R %d %x" % (s, v))
                    rs[s] = v
            self.rs_valid[m] = masks[m]
        assert at == len(words)
        if self.dev["fogon"]:
            fog = BLENDS[words[0]][3]
            fog = self.dev["fogcolor"] if fog == DEVICE else fog
            if self.fog != fog:
                calls.append("R 34 %x" % fog)
                self.fog = fog
        assert words[1] == 0xFFFFFFFF, "pixel shaders are not modelled"
        if self.ps != 0:
            calls.append("P 0")
            self.ps = 0
        return calls


def main():
    device = None
    built = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "dev":
            dev = {"trilinear": int(w[1]), "caps": int(w[2], 0), "compat": int(w[3], 0), "fogon": int(w[4]),
                   "fogcolor": int(w[5], 16)}
            device = Device(dev)
            built = []
            print("ok")
        elif w[0] == "pass":
            flags, index, n = int(w[1], 0), int(w[2]), int(w[3])
            vals = [int(v) for v in w[4:]]
            recs = [vals[9 * k:9 * k + 9] for k in range(n)]
            try:
                words = build(device.dev, flags, index, recs)
            except Unbuildable:
                print("x")
                continue
            built.append((words, n))
            print(" ".join("%x" % v for v in words))
        elif w[0] == "apply":
            words, n = built[int(w[1])]
            vs = int(w[2]) or words[2] != 0xFFFFFFFF
            calls = device.apply(words, n, vs)
            print("x" if calls is None else ";".join(calls) if calls else "-")
        else:
            raise ValueError(w[0])


if __name__ == "__main__":
    main()
