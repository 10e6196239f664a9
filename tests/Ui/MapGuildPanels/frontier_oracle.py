"""Reference of the frontier lines in single precision, written from their
description: the field, the sample grid and the traced chains.

Input lines, one operation each:
  F x a b c cell          field parameters (k = 1 / x) and cell size
  S map side x y          add a source (kept in the order given)
  Q side x y              a sample: "value gx gy other"
  G                       the grid: "x0 y0 columns rows"
  N side                  the chains: "chain closed count", then a line a
                          node "x y gx gy other"
Grid points are (x0 + (i + 1) cell, y0 + (j + 1) cell); a sample is
positive above 0; a cell with four crossings pairs them by the sign of the
sample at its centre.
"""
import math
import sys

import numpy as np

f32 = np.float32
P = {}
SOURCES = []


def setfield(x, a, b, c, cell):
    k = f32(1) / f32(x)
    a, b, c = f32(a), f32(b), f32(c)
    f = f32(1) / (f32(a * k) + f32(1))
    P.update(k=k, a=a, b=b, c=c, f=f, b2=f32(b * b), slope=f32(f / f32(b - a)), cell=f32(cell))


def sample(side, x, y):
    x, y = f32(x), f32(y)
    gs = go = f32(0)
    ds = [f32(0), f32(0)]
    dn = [f32(0), f32(0)]
    for s in SOURCES:
        d = [f32(x - s[2]), f32(y - s[3])]
        r2 = f32(f32(d[0] * d[0]) + f32(d[1] * d[1]))
        if not r2 < P["b2"]:
            continue
        r = f32(np.sqrt(r2))
        if r >= P["a"]:
            g = f32(f32(P["f"] * f32(P["b"] - r)) / f32(P["b"] - P["a"]))
            kk = f32(-P["slope"] / r) if r > 0 else f32(0)
        else:
            q = f32(f32(1) / f32(f32(P["k"] * r) + f32(1)))
            g = q
            kk = f32(f32(f32(-P["k"] * q) * q) / r) if r > 0 else f32(0)
        if s[1] == side:
            gs = f32(gs + g)
            ds = [f32(ds[0] + f32(kk * d[0])), f32(ds[1] + f32(kk * d[1]))]
        else:
            go = f32(go + g)
            dn = [f32(dn[0] + f32(kk * d[0])), f32(dn[1] + f32(kk * d[1]))]
    fs = f32(f32(1) - f32(f32(1) / f32(gs + f32(1))))
    fo = f32(f32(1) - f32(f32(1) / f32(go + f32(1))))
    ws = f32(fs / gs) if gs > 0 else f32(0)
    wo = f32(fo / go) if go > 0 else f32(0)
    value = f32(f32(fs - fo) - P["c"])
    grad = [f32(f32(ws * ds[0]) - f32(wo * dn[0])), f32(f32(ws * ds[1]) - f32(wo * dn[1]))]
    return (value, grad, go)


def grid():
    if not SOURCES:
        return (f32(0), f32(0), 0, 0)
    lo = [min(s[2] for s in SOURCES), min(s[3] for s in SOURCES)]
    hi = [max(s[2] for s in SOURCES), max(s[3] for s in SOURCES)]
    b, cell = P["b"], P["cell"]
    x0, y0 = f32(lo[0] - b), f32(lo[1] - b)
    w = float(hi[0]) + float(b) - float(x0)
    h = float(hi[1]) + float(b) - float(y0)
    return (x0, y0, int(math.ceil(w / float(cell))), int(math.ceil(h / float(cell))))


def crossing(s0, s1, p0, p1):
    t = f32(-s0[0] / f32(s1[0] - s0[0]))

    def lerp(p, q):
        return f32(p + f32(f32(q - p) * t))
    return ((lerp(p0[0], p1[0]), lerp(p0[1], p1[1])),
            (lerp(s0[1][0], s1[1][0]), lerp(s0[1][1], s1[1][1])),
            lerp(s0[2], s1[2]))


def chains(side):
    x0, y0, cols, rows = grid()
    cell = P["cell"]
    if cols < 2 or rows < 2:
        return []
    px = [f32(x0 + f32(f32(i + 1) * cell)) for i in range(cols)]
    py = [f32(y0 + f32(f32(j + 1) * cell)) for j in range(rows)]
    S = [[sample(side, px[i], py[j]) for i in range(cols)] for j in range(rows)]
    pos = [[s[0] > 0 for s in row] for row in S]
    nodes, prev, nxt = [], [], []

    def add(n):
        nodes.append(n)
        prev.append(-1)
        nxt.append(-1)
        return len(nodes) - 1

    def link(a, b):
        assert nxt[a] < 0 and prev[b] < 0, "a node linked twice"
        nxt[a] = b
        prev[b] = a

    above = [-1] * cols
    for j in range(rows):
        below = [-1] * cols
        for i in range(cols - 1):
            if pos[j][i] != pos[j][i + 1]:
                below[i] = add(crossing(S[j][i], S[j][i + 1], (px[i], py[j]), (px[i + 1], py[j])))
        if j > 0:
            down = [-1] * cols
            for i in range(cols):
                if pos[j - 1][i] != pos[j][i]:
                    down[i] = add(crossing(S[j - 1][i], S[j][i], (px[i], py[j - 1]), (px[i], py[j])))
            for i in range(cols - 1):
                p = [pos[j - 1][i], pos[j - 1][i + 1], pos[j][i + 1], pos[j][i]]
                node = [above[i], down[i + 1], below[i], down[i]]
                edges = [k for k in range(4) if p[k] != p[(k + 1) % 4]]
                if not edges:
                    continue

                def join(e0, e1):
                    if p[e0] and not p[(e0 + 1) % 4]:
                        link(node[e1], node[e0])
                    else:
                        link(node[e0], node[e1])
                if len(edges) == 2:
                    join(edges[0], edges[1])
                    continue
                cx = f32(f32(px[i] + px[i + 1]) / f32(2))
                cy = f32(f32(py[j - 1] + py[j]) / f32(2))
                if (sample(side, cx, cy)[0] > 0) == p[0]:
                    join(0, 1)
                    join(2, 3)
                else:
                    join(3, 0)
                    join(1, 2)
        above = below
    out = []
    seen = [False] * len(nodes)
    for i in range(len(nodes)):
        if seen[i]:
            continue
        head, closed = i, False
        while prev[head] >= 0:
            head = prev[head]
            if head == i:
                closed = True
                break
        chain = []
        k = head
        while k >= 0 and not seen[k]:
            seen[k] = True
            chain.append(nodes[k])
            k = nxt[k]
        out.append((closed, chain))
    return out


def main():
    for line in sys.stdin:
        a = line.split()
        if not a:
            continue
        if a[0] == "F":
            setfield(*(float(v) for v in a[1:6]))
        elif a[0] == "S":
            SOURCES.append((int(a[1]), int(a[2]), f32(float(a[3])), f32(float(a[4]))))
        elif a[0] == "Q":
            v, g, o = sample(int(a[1]), float(a[2]), float(a[3]))
            print("%.6g %.6g %.6g %.6g" % (v, g[0], g[1], o))
        elif a[0] == "G":
            x0, y0, c, r = grid()
            print("%.3f %.3f %d %d" % (x0, y0, c, r))
        elif a[0] == "N":
            for closed, chain in chains(int(a[1])):
                print("chain %d %d" % (1 if closed else 0, len(chain)))
                for (p, g, o) in chain:
                    print("%.6g %.6g %.6g %.6g %.6g" % (p[0], p[1], g[0], g[1], o))
    sys.stdout.flush()


main()
