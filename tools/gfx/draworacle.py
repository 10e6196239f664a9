#!/usr/bin/env python3
"""Expected pixels of small drawing scenes, from the published definitions of
the texture-stage operations, the blend factors and the shader instructions
(the last through shasm.py's interpreter). Written apart from the device, so
its tests compare against something it did not compute.

  draworacle.py stages FILE    one stage setup a line (below); prints ARGB hex
  draworacle.py blend FILE     'src dst op SRC DST FACTOR' a line; prints ARGB hex
  draworacle.py fog FILE       'COLOUR FOGCOLOUR FACTOR' a line (factor 0..255)
  draworacle.py shader FILE    programs separated by '----' (below); prints
                               'tokens HEX...' then 'expect R G B A' per program

stages line: a list of stages separated by '|', each
  'colorop carg0 carg1 carg2 alphaop aarg0 aarg1 aarg2 result TEXEL'
followed by '; DIFFUSE SPECULAR TFACTOR'. Colours are ARGB hex.

shader program: first lines 'vs' or 'ps', then any of 'cN x y z w',
'v x y z w' (vs: v1, ps: v0), 't x y z w' (every texture sample), then the
assembly. The expected colour is oD0 (vs) or r0 (ps), clamped to [0, 1].
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shasm  # noqa: E402


def argb(h):
    v = int(h, 16)
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24], dtype=np.float64) / 255.0


def hexof(c):
    c = np.clip(np.round(np.asarray(c) * 255.0), 0, 255).astype(int)
    return '%02X%02X%02X%02X' % (c[3], c[0], c[1], c[2])


# ---- texture stages ----

def stage_arg(a, regs, alpha):
    base = regs[['diffuse', 'current', 'texture', 'tfactor', 'specular', 'temp'][a & 0xF]].copy()
    if a & 0x10:
        base = 1.0 - base
    if a & 0x20 and not alpha:
        base = np.full(4, base[3])
    return base


def stage_op(op, a0, a1, a2, regs, nxt):
    """One operation over whole RGBA vectors; the caller takes colour or alpha."""
    if op == 2:
        return a1
    if op == 3:
        return a2
    if op == 4:
        return a1 * a2
    if op == 5:
        return 2 * a1 * a2
    if op == 6:
        return 4 * a1 * a2
    if op == 7:
        return a1 + a2
    if op == 8:
        return a1 + a2 - 0.5
    if op == 9:
        return 2 * (a1 + a2 - 0.5)
    if op == 10:
        return a1 - a2
    if op == 11:
        return a1 + a2 - a1 * a2
    if op in (12, 13, 14, 16):
        f = {12: regs['diffuse'], 13: regs['texture'], 14: regs['tfactor'], 16: regs['current']}[op][3]
        return a1 * f + a2 * (1 - f)
    if op == 15:
        return a1 + a2 * (1 - regs['texture'][3])
    if op == 17:
        return a1 * nxt
    if op == 18:
        return a1 + a1[3] * a2
    if op == 19:
        return a1 * a2 + a1[3]
    if op == 20:
        return (1 - a1[3]) * a2 + a1
    if op == 21:
        return (1 - a1) * a2 + a1[3]
    if op == 24:
        return np.full(4, np.dot(a1[:3] * 2 - 1, a2[:3] * 2 - 1))
    if op == 25:
        return a0 + a1 * a2
    if op == 26:
        return a0 * a1 + (1 - a0) * a2
    raise ValueError('operation %d' % op)


def stages(line):
    body, colours = line.split(';')
    diffuse, specular, tfactor = (argb(x) for x in colours.split())
    regs = {'diffuse': diffuse, 'current': diffuse.copy(), 'tfactor': tfactor, 'specular': specular,
            'temp': np.zeros(4)}
    for st in body.split('|'):
        f = st.split()
        cop, ca, aop, aa, result = int(f[0]), [int(x) for x in f[1:4]], int(f[4]), [int(x) for x in f[5:8]], int(f[8])
        regs['texture'] = argb(f[9])
        nxt = np.ones(4)
        col = stage_op(cop, *(stage_arg(a, regs, False) for a in ca), regs, nxt)
        if cop == 24:
            alpha = col[3]
        elif aop == 1:
            alpha = regs['current'][3]
        else:
            alpha = stage_op(aop, *(stage_arg(a, regs, True) for a in aa), regs, nxt)[3]
        out = np.clip(np.array([col[0], col[1], col[2], alpha]), 0.0, 1.0)
        regs['temp' if result == 5 else 'current'] = out
    return hexof(regs['current'])


# ---- blending ----

def factor(b, src, dst, const, is_src):
    one = np.ones(4)
    sa, da = src[3], dst[3]
    table = {1: np.zeros(4), 2: one, 3: src, 4: one - src, 5: np.full(4, sa), 6: np.full(4, 1 - sa),
             7: np.full(4, da), 8: np.full(4, 1 - da), 9: dst, 10: one - dst,
             11: np.array([min(sa, 1 - da)] * 3 + [1.0]), 14: const, 15: one - const}
    if b == 12:
        return np.full(4, sa) if is_src else np.full(4, 1 - sa)
    if b == 13:
        return np.full(4, 1 - sa) if is_src else np.full(4, sa)
    return table[b]


def blend(line):
    f = line.split()
    sb, db, op = int(f[0]), int(f[1]), int(f[2])
    src, dst, const = argb(f[3]), argb(f[4]), argb(f[5])
    s = src * factor(sb, src, dst, const, True)
    d = dst * factor(db, src, dst, const, False)
    res = {1: s + d, 2: s - d, 3: d - s, 4: np.minimum(src, dst), 5: np.maximum(src, dst)}[op]
    return hexof(np.clip(res, 0.0, 1.0))


def fog(line):
    f = line.split()
    c, fc, k = argb(f[0]), argb(f[1]), int(f[2]) / 255.0
    out = k * c + (1 - k) * fc
    out[3] = c[3]  # fog leaves alpha alone
    return hexof(out)


# ---- shaders ----

def shader(block):
    lines = [l for l in block.strip().splitlines() if l.strip()]
    kind = lines[0].strip()
    consts, v, t, asm = {}, [0.0, 0.0, 0.0, 1.0], [0.0, 0.0, 0.0, 1.0], []
    for l in lines[1:]:
        f = l.split()
        if f[0][0] == 'c' and f[0][1:].isdigit() and len(f) == 5:
            consts[int(f[0][1:])] = [shasm.f32(float(x)) for x in f[1:]]
        elif f[0] == 'v' and len(f) == 5:
            v = [float(x) for x in f[1:]]
        elif f[0] == 't' and len(f) == 5:
            t = [float(x) for x in f[1:]]
        else:
            asm.append(l)
    tokens = shasm.assemble('\n'.join(asm))
    n = max(consts) + 1 if consts else 0
    c = [consts.get(i, [0.0] * 4) for i in range(n)]
    m = shasm.Machine(tokens)
    if kind == 'vs':
        m.run(v=[[0.0, 0.0, 0.0, 1.0], v], c=c)
        out = m.out['oD'][0]
    else:
        m.run(v=[v, [0.0] * 4], c=c, t=[t] * 4)
        out = m.r[0]
    out = [min(1.0, max(0.0, x)) for x in out]
    return 'tokens ' + ' '.join('%08X' % x for x in tokens) + '\nexpect ' + ' '.join('%.6f' % x for x in out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2]) as f:
        text = f.read()
    if argv[1] == 'shader':
        for block in text.split('----'):
            if block.strip():
                print(shader(block))
        return 0
    fn = {'stages': stages, 'blend': blend, 'fog': fog}[argv[1]]
    for line in text.splitlines():
        if line.strip():
            print(fn(line))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
