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
  draworacle.py fixed FILE     the fixed-function vertex pipeline (below); per
                               vertex the ARGB pixel, or 'U V' with a texgen line
  draworacle.py skin FILE      indexed vertex blending (below); per vertex the
                               screen position 'X Y' (pixel centres at integers)

fixed: lines 'world M16', 'view M16' (row-major, row vectors), any number of
'light TYPE DIFFUSE4 SPECULAR4 AMBIENT4 POS3 DIR3 RANGE FALLOFF A0 A1 A2 THETA
PHI', 'material DIFFUSE4 AMBIENT4 SPECULAR4 EMISSIVE4 POWER', 'ambient ARGB',
'flags SPECULAR LOCALVIEWER NORMALIZE', 'fog MODE START END DENSITY ARGB',
optionally 'texgen GEN COUNT PROJECTED M16' (GEN 0 the vertex's set, 1 normal,
2 position, 3 reflection) and 'sources DIFFUSE AMBIENT SPECULAR EMISSIVE' (0 the
material, 1 the vertex diffuse, 2 the vertex specular), then 'vertex PX PY PZ
NX NY NZ [U V | DIFFUSE SPECULAR]' lines (colours as ARGB hex).
skin: 'view M16', 'proj M16', 'size W H', 'blend MATRICES', 'world INDEX M16'
lines, then 'vertex PX PY PZ W0 W1 W2 I0 I1 I2 I3' lines.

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


# ---- fixed-function vertex pipeline ----

def unit(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def fixed(text):
    world = view = np.eye(4)
    lights, material, ambient = [], None, np.zeros(4)
    specular = local = normalize = 0
    fog = (0, 0.0, 1.0, 1.0, np.zeros(4))
    texgen, sources, out = None, (0, 0, 0, 0), []
    for line in text.splitlines():
        f = line.split()
        if not f:
            continue
        k, a = f[0], f[1:]
        if k in ('world', 'view'):
            m = np.array([float(x) for x in a]).reshape(4, 4)
            if k == 'world':
                world = m
            else:
                view = m
        elif k == 'light':
            v = [float(x) for x in a]
            lights.append(dict(type=int(v[0]), d=np.array(v[1:5]), s=np.array(v[5:9]), a=np.array(v[9:13]),
                               pos=np.array(v[13:16]), dir=np.array(v[16:19]), range=v[19], falloff=v[20],
                               att=v[21:24], theta=v[24], phi=v[25]))
        elif k == 'material':
            v = [float(x) for x in a]
            material = [np.array(v[0:4]), np.array(v[4:8]), np.array(v[8:12]), np.array(v[12:16]), v[16]]
        elif k == 'ambient':
            ambient = argb(a[0])
        elif k == 'flags':
            specular, local, normalize = (int(x) for x in a)
        elif k == 'fog':
            fog = (int(a[0]), float(a[1]), float(a[2]), float(a[3]), argb(a[4]))
        elif k == 'texgen':
            texgen = (int(a[0]), int(a[1]), int(a[2]), np.array([float(x) for x in a[3:19]]).reshape(4, 4))
        elif k == 'sources':
            sources = tuple(int(x) for x in a)
        elif k == 'vertex':
            colours = [argb(x) for x in a[6:8]] if len(a) == 8 and not texgen else None
            mat = material
            if colours:
                mat = [[material[i], colours[0], colours[1]][sources[i]] for i in range(4)] + [material[4]]
            out.append(fixed_vertex([float(x) for x in a[:6]] if colours else [float(x) for x in a], world, view,
                                    lights, mat, ambient, specular, local, normalize, fog, texgen))
    return '\n'.join(out)


def fixed_vertex(v, world, view, lights, material, ambient, specular, local, normalize, fog, texgen):
    wv = world @ view
    pe = (np.array(v[0:3] + [1.0]) @ wv)[:3]
    # Normals go through the inverse transpose (row vectors: n times it).
    n = np.array(v[3:6]) @ np.linalg.inv(wv[:3, :3]).T
    if normalize:
        n = unit(n)
    to_eye = unit(-pe) if local else np.array([0.0, 0.0, -1.0])
    if texgen:
        gen, count, projected, m = texgen
        src = {0: np.array(v[6:8] + [1.0, 0.0]), 1: np.append(n, 1.0), 2: np.append(pe, 1.0),
               3: np.append(-to_eye - 2 * np.dot(n, -to_eye) * n, 1.0)}[gen]
        t = src @ m if count else src
        if projected:
            t = t / t[count - 1]
        return '%.6f %.6f' % (t[0], t[1])
    amb, dif, spe = np.zeros(3), np.zeros(3), np.zeros(3)
    for l in lights:
        k = 1.0
        if l['type'] == 3:
            L = -unit(np.append(l['dir'], 0.0) @ view)[:3]
        else:
            lp = (np.append(l['pos'], 1.0) @ view)[:3]
            d = lp - pe
            dist = np.linalg.norm(d)
            if dist > l['range']:
                continue
            L = d / dist
            a0, a1, a2 = l['att']
            k = 1.0 / (a0 + a1 * dist + a2 * dist * dist)
            if l['type'] == 2:
                sd = unit((np.append(l['dir'], 0.0) @ view)[:3])
                rho = np.dot(-L, sd)
                ct, cp = np.cos(l['theta'] / 2), np.cos(l['phi'] / 2)
                if rho <= cp:
                    continue
                if rho <= ct:
                    k *= ((rho - cp) / (ct - cp)) ** l['falloff']
        amb += k * l['a'][:3]
        nl = np.dot(n, L)
        if nl > 0:
            dif += k * nl * l['d'][:3]
            if specular:
                h = unit(to_eye + L)
                p = material[4]
                spe += k * (max(np.dot(n, h), 0.0) ** p if p > 0 else 1.0) * l['s'][:3]
    cd, ca, cs, ce = material[:4]
    col = np.append(np.clip(ce[:3] + ca[:3] * (ambient[:3] + amb) + cd[:3] * dif, 0, 1), np.clip(cd[3], 0, 1))
    if specular:
        col[:3] = np.clip(col[:3] + np.clip(cs[:3] * spe, 0, 1), 0, 1)
    mode, start, end, density, fc = fog
    if mode:
        z = pe[2]
        f = {3: lambda: (end - z) / (end - start), 1: lambda: np.exp(-z * density),
             2: lambda: np.exp(-(z * density) ** 2)}[mode]()
        f = min(1.0, max(0.0, f))
        col[:3] = f * col[:3] + (1 - f) * fc[:3]
    return hexof(col)


def skin(text):
    view = proj = np.eye(4)
    worlds, size, matrices, out = {}, (1, 1), 1, []
    for line in text.splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] in ('view', 'proj'):
            m = np.array([float(x) for x in f[1:17]]).reshape(4, 4)
            if f[0] == 'view':
                view = m
            else:
                proj = m
        elif f[0] == 'size':
            size = (int(f[1]), int(f[2]))
        elif f[0] == 'blend':
            matrices = int(f[1])
        elif f[0] == 'world':
            worlds[int(f[1])] = np.array([float(x) for x in f[2:18]]).reshape(4, 4)
        elif f[0] == 'vertex':
            v = [float(x) for x in f[1:]]
            w = v[3:3 + matrices - 1]
            w.append(1.0 - sum(w))
            idx = [int(x) for x in v[6:10]]
            p = np.array(v[0:3] + [1.0])
            pw = sum(w[k] * (p @ worlds.get(idx[k], np.eye(4))) for k in range(matrices))
            c = pw @ view @ proj
            x = (c[0] / c[3] + 1) / 2 * size[0]
            y = (1 - c[1] / c[3]) / 2 * size[1]
            out.append('%.4f %.4f' % (x, y))
    return '\n'.join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2]) as f:
        text = f.read()
    if argv[1] in ('fixed', 'skin'):
        print((fixed if argv[1] == 'fixed' else skin)(text))
        return 0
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
