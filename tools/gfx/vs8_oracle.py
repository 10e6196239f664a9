#!/usr/bin/env python3
"""Checks generated vs_1_1 shaders of the older back end against numpy.

Each case of the input file is a key, the constant list the generator gave
and its tokens (all hexadecimal):

  case N CAPS FVF DUAL FOG DIR POINT FAR
  tc WORD x7
  tt WORD x7
  map SLOT REG ...
  tok TOKEN ...

For every case, seeded constants (world, view, projection, a palette of
transforms, lights, fog and haze, texture matrices) go into the slots' registers
and seeded vertices run through shasm.py's interpreter. Its outputs must equal
the meaning of the key computed here in double precision: position, colours as
ambient + sum max(0, N.L) x diffuse + sum max(0, N.L) / (distance x
Attenuation1) x diffuse inside Range, the fog factor (with height haze) and the
camera-space texture coordinates, within 1e-5 (relative above 1). Prints one
line per mismatch and 'checked N' at the end; exits 1 on any mismatch.

  vs8_oracle.py CASES
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shasm  # noqa: E402

TOL = 1e-5
XYZB1, NORMAL, DIFFUSE = 0x6, 0x10, 0x40
UBYTE4 = 0x200000


def affine(rng):
    m = np.eye(4)
    m[:3, :3] = rng.uniform(-0.5, 0.5, (3, 3)) + np.eye(3)
    m[:3, 3] = rng.uniform(-1, 1, 3)
    return m


def unit(v):
    return v / np.sqrt(np.dot(v, v))


def close(got, want):
    got, want = np.asarray(got, float), np.asarray(want, float)
    return np.all(np.abs(got - want) <= TOL * np.maximum(1.0, np.abs(want)))


def check(case, rng):
    caps, fvf, dual, fog, ndir, npoint, far = case['key']
    skinned = (fvf & 0xE) == XYZB1
    world, view = affine(rng), affine(rng)
    view[2, 3] += 10.0
    proj = np.zeros((4, 4))
    proj[0, 0], proj[1, 1] = rng.uniform(0.8, 1.5, 2)
    proj[2, 2], proj[2, 3], proj[3, 2] = 1.1, -0.5, 1.0
    palette = [affine(rng) for _ in range(7)]
    slots = np.zeros((96, 4))

    def rows(slot, m, n):
        slots[slot:slot + n] = m[:n]

    rows(0, proj @ view @ world, 4)
    rows(4, world, 3)
    rows(7, view, 3)
    rows(10, view @ world, 3)
    rows(13, proj @ view, 4)
    slots[17] = rng.uniform(0, 0.3, 4)
    dirs = [unit(rng.uniform(-1, 1, 3)) for _ in range(8)]
    for i in range(8):
        slots[18 + i, :3] = dirs[i]
        slots[26 + i] = rng.uniform(0, 1, 4)
    points = []
    for i in range(8):
        pos = rng.uniform(-3, 3, 3)
        att1 = rng.uniform(0.5, 2.0)
        rng_ = rng.uniform(1.0, 6.0)
        slots[34 + i] = [*pos, 1.0 / att1]
        slots[42 + i] = [*rng.uniform(0, 1, 3), rng_]
        points.append((pos, att1, rng_))
    tex = [np.vstack([rng.uniform(-1, 1, (3, 4)), [0, 0, 0, 1]]) for _ in range(4)]
    for s in range(4):
        rows(50 + 4 * s, tex[s], 4)
    start, end = rng.uniform(1, 5), rng.uniform(12, 20)
    hstart, hend = rng.uniform(-5, 0), rng.uniform(0.5, 25)
    slots[67] = [start, end, 1 / (end - start), end / (end - start)]
    slots[68] = [hstart, 1 / (2 * (hend - hstart)), 1 / (hend - hstart), hend / (hend - hstart)]
    slots[71] = [0, 0.5, 1, 2]
    slots[74] = [3.0] * 4 if caps & UBYTE4 else [768.0] * 4
    regs = [[0.0] * 4 for _ in range(96)]
    for slot, reg in case['map']:
        if slot < 96:
            regs[reg] = [float(x) for x in slots[slot]]
    for i, m in enumerate(palette):
        for r in range(3):
            regs[75 + 3 * i + r] = list(m[r])
    machine = shasm.Machine(case['tok'])
    bad = []
    for _ in range(3):
        p = np.array([*rng.uniform(-1, 1, 3), 1.0])
        n = rng.uniform(-1, 1, 3)
        index = int(rng.integers(0, 7))
        v = [[0.0] * 4 for _ in range(16)]
        v[0] = list(p)
        v[2] = [float(index), 0.0, float(index) / 255.0, 0.0] if caps & UBYTE4 else [0.0, 0.0, index / 255.0, 0.0]
        v[3] = [*n, 0.0]
        v[5] = list(rng.uniform(0, 1, 4))
        for k in range(8):
            v[7 + k] = [*rng.uniform(-1, 1, 2), 0.0, 1.0]
        out = machine.run(v, regs).out
        wm = palette[index] if skinned else world
        pw = wm @ p
        nw = unit(wm[:3, :3] @ n)
        eye = view @ pw
        if skinned:
            ne = unit(view[:3, :3] @ nw)
        else:
            ne = unit((view @ world)[:3, :3] @ n)
        clip = proj @ eye
        want_pos = [clip[0], clip[1], clip[2] if not far else clip[2], clip[2] if far else clip[3]]
        if not close(out['oPos'], want_pos):
            bad.append('oPos %s want %s' % (out['oPos'], want_pos))
        lit = ndir or npoint
        dsum, psum = np.zeros(3), np.zeros(3)
        for i in range(ndir):
            dsum += max(0.0, np.dot(nw, -dirs[i])) * slots[26 + i, :3]
        for i in range(npoint):
            pos, att1, rng_ = points[i]
            d = pos - pw[:3]
            dist = np.sqrt(np.dot(d, d))
            if dist < rng_:
                psum += max(0.0, np.dot(nw, d / dist)) / (dist * att1) * slots[42 + i, :3]
        if lit:
            if not close(out['oD'][0][:3], dsum + psum + slots[17, :3]):
                bad.append('oD0 %s want %s' % (out['oD'][0][:3], dsum + psum + slots[17, :3]))
            if dual and not close(out['oD'][1][:3], psum + slots[17, :3]):
                bad.append('oD1 %s want %s' % (out['oD'][1][:3], psum + slots[17, :3]))
        elif fvf & DIFFUSE and not close(out['oD'][0], v[5]):
            bad.append('oD0 not the vertex colour')
        z = eye[2]
        fogf = (end - z) / (end - start)
        if fog == 0 and not close(out['oFog'][0], fogf):
            bad.append('fog %s want %s' % (out['oFog'][0], fogf))
        if fog == 1:
            haze = (hend - pw[2]) / (hend - hstart)
            farf = 1 - z / (2 * (hend - hstart))
            want = max(min(fogf, haze), farf)
            if not close(out['oFog'][0], want):
                bad.append('haze fog %s want %s' % (out['oFog'][0], want))
        e = -unit(eye[:3])
        sets = fvf >> 8 & 0xF
        for k in range(7):
            word, tt = case['tc'][k], case['tt'][k]
            if not (sets > k or word != k or word >> 16):
                continue
            camera = word in (0x10000, 0x20000, 0x30000)
            if word == 0x10000:
                src = ne
            elif word == 0x20000:
                src = eye[:3]
            elif word == 0x30000:
                src = -e + 2 * np.dot(e, ne) * ne
            else:
                src = np.array(v[7 + (word & 0xFFFF)][:3])
            three = (tt & 0xFF) == 3 or camera
            if tt and k < 4:
                g = np.array([*src[:3], 1.0]) if three else np.array([src[0], src[1], 1.0, 1.0])
                h = tex[k] @ g
                src = np.array([h[0], h[1], h[2], h[2]]) if three else np.array([h[0], h[1]])
            whole = three and tt & 0x100 and k < 4
            got = out['oT'][k][:4] if whole else out['oT'][k][:2]
            want = src[:4] if whole else src[:2]
            if not close(got, want):
                bad.append('oT%d %s want %s' % (k, got, want))
    return bad


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    cases, cur = [], None
    with open(argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            vals = [int(x, 16) for x in w[1:]]
            if w[0] == 'case':
                cur = {'n': vals[0], 'key': vals[1:]}
                cases.append(cur)
            elif w[0] == 'map':
                cur['map'] = list(zip(vals[0::2], vals[1::2]))
            else:
                cur[w[0]] = vals
    failed = 0
    for c in cases:
        bad = check(c, np.random.default_rng(c['n']))
        for b in bad:
            print('case %d: %s' % (c['n'], b))
        failed += bool(bad)
    print('checked %d' % len(cases))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
