#!/usr/bin/env python3
"""Reference model of the camera rig, in single precision.

Reads a script from standard input, one command a line, and prints one line
for each command that has an answer:

  map X0 Y0 X1 Y1 COLS ROWS GRID  the map rectangle and the terrain's
                                vertex counts; the next ROWS lines hold COLS
                                vertex heights each, row 0 at Y1; GRID 0: the
                                terrain offers no height grid
  blocker AX AY BX BY           a sight blocker: a wall over the 2-D segment
  rig                           a new rig
  reset | max D | min D | curve PMIN PMAX DMIN DMAX | height H | yaw A SNAP
  rotate DA SNAP | pitch DP SNAP | zoom DD SNAP | yawdir X Y | restore
  yawdist A D | explicit | flags F
  solve DT RATE PX PY PZ DX DY FOV     -> eye, reverse eye, look-at, fov
  cine DT EX EY EZ LX LY LZ FOV SMOOTH -> the same
  pfd D                         -> the distance curve's pitch at D
  sst AX AY AZ BX BY BZ CX CY CZ SX SY SZ DX DY DZ R MAX -> t, or "none"
  shake SEED_W SEED_Z AMP PERIOD N DT -> N lines: the offset after each advance

The terrain the map answers with: the height grid split into two triangles
a cell along the diagonal from (x + 96, y) to (x, y - 96); a ground line is
sampled at every 32 units or less, both ends included.
"""
import math
import os
import re
import sys

import numpy as np

F = np.float32
INF = F(np.inf)
PI = F(3.1415927)
TWO_PI = F(6.2831855)
HALF_PI = F(1.5707964)
CELL = F(96)
np.seterr(all="ignore")


def load_rsqrt_table():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "..", "Base", "rtl", "MathFast.h")
    text = open(path).read()
    body = text[text.index("kMathFastRsqrt[256]"):]
    body = body[body.index("{") + 1:body.index("}")]
    table = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", body)]
    assert len(table) == 256
    return table


RSQRT = load_rsqrt_table()


def fast_rsqrt(x):
    b = int(np.array([x], dtype=np.float32).view(np.uint32)[0])
    r = (RSQRT[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000) & 0xFFFFFFFF
    return np.array([r], dtype=np.uint32).view(np.float32)[0]


# The functions of one float argument correctly rounded, as the C library's
# single-precision ones are (numpy's vectorised ones may differ by an ulp).
def fcos(x):
    return F(math.cos(float(x)))


def fsin(x):
    return F(math.sin(float(x)))


def ftan(x):
    return F(math.tan(float(x)))


def fatan(x):
    return F(math.atan(float(x)))


def fatan2(y, x):
    return F(math.atan2(float(y), float(x)))


def fasin(x):
    return F(math.asin(float(x)))


def fpow(x, y):
    try:
        return F(math.pow(float(x), float(y)))
    except ValueError:
        return F(np.nan)


def clamp01(v):
    return F(0) if v < 0 else (F(1) if v > 1 else v)


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def add(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def scale(a, s):
    return [a[0] * s, a[1] * s, a[2] * s]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


class Map:
    def __init__(self):
        self.rect = [F(0)] * 4
        self.cols = self.rows = 0
        self.h = []
        self.blockers = []
        self.has_grid = True

    def surface(self, x, y):
        x0, y1 = self.rect[0], self.rect[3]
        if self.cols < 2 or self.rows < 2:
            return F(0)
        gx = (x - x0) / CELL
        gy = (y1 - y) / CELL
        j = min(max(int(math.floor(gx)), 0), self.cols - 2)
        i = min(max(int(math.floor(gy)), 0), self.rows - 2)
        fx = gx - F(j)
        fy = gy - F(i)
        h00, h01 = self.h[i][j], self.h[i][j + 1]
        h10, h11 = self.h[i + 1][j], self.h[i + 1][j + 1]
        if fx + fy <= F(1):
            return h00 + (h01 - h00) * fx + (h10 - h00) * fy
        return h11 + (h10 - h11) * (F(1) - fx) + (h01 - h11) * (F(1) - fy)

    def altitude(self, x, y):
        # A point outside the rectangle is moved 1 unit inside it.
        x0, y0, x1, y1 = self.rect
        if not (x >= x0 and y >= y0 and x <= x1 and y <= y1):
            mx = min(x1 - x0, F(1))
            my = min(y1 - y0, F(1))
            x = x0 + mx if not (x >= x0 + mx) else min(x, x1 - mx)
            y = y0 + my if not (y >= y0 + my) else min(y, y1 - my)
        return self.surface(x, y)

    def profile(self, a, b):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = F(math.sqrt(float(dx * dx + dy * dy)))
        n = max(1, int(math.ceil(float(length / F(32)))))
        pts = []
        for k in range(n + 1):
            t = F(k) / F(n)
            x = a[0] + dx * t
            y = a[1] + dy * t
            pts.append([x, y, self.surface(x, y)])
        return pts

    def sight(self, a, b):
        """The fraction of the first blocker along a -> b, or None."""
        if a[0] == b[0] and a[1] == b[1] and a[2] == b[2]:
            return None
        best = None
        d1 = (b[0] - a[0], b[1] - a[1])
        for q0, q1 in self.blockers:
            d2 = (q1[0] - q0[0], q1[1] - q0[1])
            den = d1[0] * d2[1] - d1[1] * d2[0]
            if den == 0:
                continue
            w = (q0[0] - a[0], q0[1] - a[1])
            t = (w[0] * d2[1] - w[1] * d2[0]) / den
            u = (w[0] * d1[1] - w[1] * d1[0]) / den
            if 0 <= t <= 1 and 0 <= u <= 1 and (best is None or t < best):
                best = t
        return best


def swept_sphere_triangle(a, b, c, s, d, r, maximum):
    nn = cross(sub(c, b), sub(a, b))
    n = scale(nn, fast_rsqrt(dot(nn, nn)))
    k = dot(n, a)
    if dot(n, s) - k < r:
        return None
    near = sub(s, scale(n, r))
    gap = dot(n, near) - k
    e = dot(n, d)
    if e >= 0 or gap / maximum > -e:
        return None
    t = -gap / e
    q = add(near, scale(d, t))
    # Inside: the same side of all three edges as the normal says.
    inside = True
    for p0, p1 in ((a, b), (b, c), (c, a)):
        if dot(cross(sub(p1, p0), sub(q, p0)), n) < F(-0.01):
            inside = False
    if not inside:
        def closest(p0, p1):
            dd = sub(p1, p0)
            tt = dot(sub(q, p0), dd)
            if tt <= 0:
                return p0
            l2 = dot(dd, dd)
            if tt >= l2:
                return p1
            tt = tt / l2
            return add(p0, scale(dd, tt))

        cands = [closest(a, b), closest(b, c), closest(c, a)]
        ds = [dot(sub(p, q), sub(p, q)) for p in cands]
        if ds[0] < ds[1] and ds[0] < ds[2]:
            p = cands[0]
        elif ds[1] < ds[2]:
            p = cands[1]
        else:
            p = cands[2]
        w = sub(p, s)
        cc = dot(w, w) - r * r
        g = -dot(w, d)
        if (cc > 0 and g > 0) or g * g - cc < 0:
            return None
        t = -g - F(math.sqrt(float(g * g - cc)))
    if not t < maximum:
        return None
    return t


class VecSmoother:
    def __init__(self):
        self.cur = [INF] * 3
        self.tgt = [INF] * 3

    def set(self, v):
        self.cur = list(v)
        self.tgt = list(v)

    def step(self, dt, rate, v):
        diff = sub(v, self.tgt)
        if dot(diff, diff) >= F(250000):
            self.set(v)
            return
        self.tgt = list(v)
        self.cur = add(self.cur, scale(sub(self.tgt, self.cur), clamp01(dt * rate)))

    def spherical(self, dt, v, centre):
        diff = sub(v, self.tgt)
        if dot(diff, diff) >= F(250000):
            self.set(v)
            return
        self.tgt = list(v)

        def sph(p):
            d = sub(p, centre)
            r = F(math.sqrt(float(dot(d, d))))
            az = fatan2(d[1], d[0])
            sn = d[2] / r if r > 0 else F(0)
            sn = min(max(sn, F(-1)), F(1))
            return r, az, fasin(sn)

        rc, ac, ec = sph(self.cur)
        rt, at, et = sph(self.tgt)
        if at - ac > PI:
            at = at - TWO_PI
        elif ac - at > PI:
            at = at + TWO_PI
        k = clamp01(dt * F(10))
        r = rc + (rt - rc) * k
        a = ac + (at - ac) * k
        e = ec + (et - ec) * k
        ce = fcos(e)
        self.cur = [centre[0] + r * (ce * fcos(a)), centre[1] + r * (ce * fsin(a)), centre[2] + r * fsin(e)]


class FloatSmoother:
    def __init__(self, v=INF):
        self.cur = self.tgt = v

    def step(self, dt, v):
        self.tgt = v
        self.cur = self.cur + (v - self.cur) * clamp01(dt * F(10))


class Rig:
    def __init__(self, world):
        self.world = world
        self.source = 1
        self.c_pmax, self.c_pmin, self.c_dmax, self.c_dmin = F(0.5235988), F(-0.3926991), F(750), F(25)
        self.yaw, self.pitch, self.dist, self.hoff = INF, F(0), F(400), F(0)
        self.flags = 0
        self.s_yaw, self.s_pitch, self.s_dist = INF, F(0.224), F(400)
        self.rate = F(1.5)
        self.t_yaw, self.t_pitch, self.t_dist = INF, F(0.224), F(400)
        self.max_d, self.min_d = F(750), F(25)
        self.t_hoff = F(0)
        self.reset()

    def reset(self):
        self.yaw = INF
        self.s_yaw = INF
        self.rate = F(1.5)
        self.t_hoff = F(0)
        self.flags &= ~1
        self.fov = FloatSmoother(F(1.3089969))
        self.eye, self.rev, self.look = VecSmoother(), VecSmoother(), VecSmoother()

    def wrap(self):
        if self.yaw == INF:
            return
        if self.t_yaw - self.yaw > PI:
            self.yaw = self.yaw + TWO_PI
        elif self.yaw - self.t_yaw > PI:
            self.yaw = self.yaw - TWO_PI

    def set_yaw(self, a, snap):
        self.t_yaw = a
        if self.flags & 0x20:
            self.s_yaw = a
        if snap:
            self.yaw = a
        else:
            self.wrap()

    def rotate(self, da, snap):
        a = self.t_yaw + da
        if a > PI:
            a = a - TWO_PI
        elif a < -PI:
            a = a + TWO_PI
        self.set_yaw(a, snap)

    def change_pitch(self, dp, snap):
        self.source = 1
        lim = F(0.9424779)
        p = min(max(self.t_pitch + dp, -lim), lim)
        self.t_pitch = p
        if self.flags & 0x20:
            self.s_pitch = p
        if snap:
            self.pitch = p

    def zoom(self, dd, snap):
        d = self.t_dist + dd
        if d > self.max_d:
            d = self.max_d
        elif d < self.min_d:
            d = self.min_d
        self.t_dist = d
        if self.flags & 0x20:
            self.s_dist = d
        if snap:
            self.dist = d

    def pitch_for_distance(self, d):
        v = fpow(d + F(1) - self.c_dmin, F(0.35))
        top = fpow(self.c_dmax + F(1) - self.c_dmin, F(0.35))
        if not v > 1:
            e = F(0)
        elif v >= top:
            e = F(1)
        else:
            e = (v - F(1)) / (top - F(1))
        return self.c_pmin + e * (self.c_pmax - self.c_pmin)

    def profile_pitch(self, h, pitch, d, l):
        if (h[0] == 0 and h[1] == 0) or self.flags & 0x10 or not d > 0:
            return pitch
        s = -ftan(pitch)
        changed = False
        pts = self.world.profile((l[0], l[1]), (l[0] - d * h[0], l[1] - d * h[1]))
        dh = []
        for x, y, z in pts:
            dx, dy = x - l[0], y - l[1]
            di = F(math.sqrt(float(dx * dx + dy * dy)))
            dh.append((di, z - F(40) * di / d - l[2]))
        stop = len(dh)
        for i in range(1, len(dh)):
            di, hi = dh[i]
            hl = min(s * di, hi)
            if di * di + hl * hl >= d * d:
                stop = i
                break
            if di >= 25 and hi / di <= s:
                s = hi / di
                changed = True
        i = stop
        while i < len(dh) and dh[i][0] == dh[i - 1][0]:
            i += 1
        if i < len(dh):
            di, hi = dh[i]
            dp, hp = dh[i - 1]
            if hi < s * di:
                m = (hi - hp) / (di - dp)
                c = hi - m * di
                x = di if m == s else c / (s - m)
                if x * x + (s * x) * (s * x) < d * d:
                    a = m * m + F(1)
                    b = F(2) * m * c
                    disc = max(b * b - F(4) * a * (c * c - d * d), F(0))
                    xs = (F(math.sqrt(float(disc))) - b) / (F(2) * a)
                    if xs > 0:
                        s = (m * xs + c) / xs
                        changed = True
        return -fatan(s) if changed else pitch

    def push(self, e, r):
        w = self.world
        x0, y0, x1, y1 = w.rect
        if not (e[0] >= x0 and e[1] >= y0 and e[0] < x1 and e[1] < y1):
            return e
        if not w.has_grid or w.cols < 2 or w.rows < 2:
            return e

        def clampi(v, hi):
            return 0 if v <= 0 else min(int(v), hi)

        r0 = clampi(math.floor(float(max(F(0), y1 - e[1] - r) / CELL)), w.rows - 1)
        r1 = clampi(math.ceil(float((y1 - e[1] + r) / CELL)), w.rows - 1)
        c0 = clampi(math.floor(float(max(F(0), e[0] - x0 - r) / CELL)), w.cols - 1)
        c1 = clampi(math.ceil(float((e[0] - x0 + r) / CELL)), w.cols - 1)
        start = [e[0], e[1], e[2] - F(10000)]
        down = [F(0), F(0), F(1)]
        best = None
        for i in range(r0, r1):
            y = y1 - CELL * F(i)
            for j in range(c0, c1):
                x = x0 + CELL * F(j)
                v00 = [x, y, w.h[i][j]]
                v01 = [x + CELL, y, w.h[i][j + 1]]
                v10 = [x, y - CELL, w.h[i + 1][j]]
                v11 = [x + CELL, y - CELL, w.h[i + 1][j + 1]]
                for tri in ((v00, v01, v10), (v10, v01, v11)):
                    t = swept_sphere_triangle(*tri, start, down, r, F(10000))
                    if t is not None and (best is None or t < best):
                        best = t
        return e if best is None else [start[0], start[1], start[2] + best]

    def solve(self, dt, rate, p, direction, fov):
        if self.t_yaw == INF:
            self.t_yaw = fatan2(direction[1], direction[0])
        if self.yaw == INF:
            self.yaw = self.t_yaw
        if self.s_yaw == INF:
            self.s_yaw = self.t_yaw
        if rate == F(1.5):
            rate = self.rate + (F(1.5) - self.rate) * dt
        self.rate = rate
        t = clamp01(dt * rate)
        self.t_dist = min(max(self.t_dist, self.min_d), self.max_d)
        if self.source == 0:
            self.t_pitch = self.pitch_for_distance(self.t_dist)
        self.yaw = self.yaw + (self.t_yaw - self.yaw) * t
        self.pitch = self.pitch + (self.t_pitch - self.pitch) * t
        self.dist = self.dist + (self.t_dist - self.dist) * t
        self.hoff = self.hoff + (self.t_hoff - self.hoff) * t
        if self.source == 1 and self.pitch < 0:
            self.dist = min(self.dist, F(60) / max(fcos(self.pitch + HALF_PI), F(0.001)))
            self.dist = max(self.dist, self.min_d)
        l = [p[0], p[1], p[2] + self.hoff]
        if l[2] > F(-20):
            l[2] = F(-20)
        h = (fcos(self.yaw), fsin(self.yaw))
        p1 = p2 = self.pitch
        if not self.flags & 0x18:
            p1 = self.profile_pitch(h, self.pitch, self.dist, l)
            p2 = self.profile_pitch((-h[0], -h[1]), self.pitch, self.dist, l)
        d = self.dist
        c1, c2 = fcos(p1), fcos(p2)
        e1 = [l[0] - d * (c1 * h[0]), l[1] - d * (c1 * h[1]), l[2] - d * fsin(p1)]
        e2 = [l[0] - d * (-c2 * h[0]), l[1] - d * (-c2 * h[1]), l[2] - d * fsin(p2)]
        if self.flags & 0x08 and not self.flags & 0x10:
            e1[2] = min(e1[2], self.world.altitude(e1[0], e1[1]) - F(100))
            e2[2] = min(e2[2], self.world.altitude(e2[0], e2[1]) - F(100))
        shift = F(0)
        if e1[2] > F(-20):
            shift = F(-20) - e1[2]
        if e2[2] > F(-20) and F(-20) - e2[2] < shift:
            shift = F(-20) - e2[2]
        if shift != 0:
            e1[2] += shift
            e2[2] += shift
            l[2] += shift
        if not self.flags & 0x04 and self.dist > 55:
            f = self.world.sight(l, e1)
            if f is not None:
                e1 = add(l, scale(sub(e1, l), clamp01(f)))
        e1 = self.push(e1, F(50))
        self.eye.step(dt, F(10), e1)
        self.rev.step(dt, F(10), e2)
        self.look.step(dt, F(10), l)
        self.fov.step(dt, fov)

    def cine(self, dt, e, l, fov, smooth):
        r = [F(2) * l[0] - e[0], F(2) * l[1] - e[1], e[2]]
        if not smooth:
            self.eye.set(e)
            self.rev.set(r)
            self.look.set(l)
            self.fov = FloatSmoother(fov)
            return
        self.eye.spherical(dt, e, l)
        self.rev.spherical(dt, r, l)
        self.look.step(dt, F(10), l)
        self.fov.step(dt, fov)

    def output(self):
        vals = self.eye.cur + self.rev.cur + self.look.cur + [self.fov.cur]
        return " ".join("%.9g" % float(v) for v in vals)


class Rand:
    def __init__(self, w, z):
        self.w, self.z = w, z

    def u32(self):
        self.z = (36969 * (self.z & 0xFFFF) + (self.z >> 16)) & 0xFFFFFFFF
        if self.z == 0:
            self.z = 0x159A55E5
        self.w = (18000 * (self.w & 0xFFFF) + (self.w >> 16)) & 0xFFFFFFFF
        if self.w == 0:
            self.w = 0x1F123BB5
        return ((self.z << 16) + self.w) & 0xFFFFFFFF

    def unit(self):
        return F(self.u32() / 4294967296.0)


def shake(args, out):
    w, z = int(args[0]), int(args[1])
    amp, period, n, dt = F(args[2]), F(args[3]), int(args[4]), F(args[5])
    rnd = Rand(w, z)
    pts = [[F(0)] * 3 for _ in range(3)]
    phase = F(0)

    def draw():
        pts.pop(0)
        pts.append([(rnd.unit() - F(0.5)) * amp for _ in range(3)])

    for _ in range(3):
        draw()
    for _ in range(n):
        phase = phase + dt / period
        while phase >= 1:
            draw()
            phase = phase - F(1)
        u = phase
        u2 = u * u
        u3 = u2 * u
        w0 = F(-0.25) * u3 + F(0.75) * u2 - F(0.5) * u
        w2 = F(-0.25) * u3 + F(0.75) * u2 + F(0.5) * u
        w1 = F(1) - F(2) * (F(0.75) * u2 - F(0.25) * u3)
        off = [w0 * pts[0][k] + w1 * pts[1][k] + w2 * pts[2][k] for k in range(3)]
        out.append(" ".join("%.9g" % float(v) for v in off))


def main():
    world = Map()
    rig = Rig(world)
    out = []
    lines = sys.stdin.read().splitlines()
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        i += 1
        if not parts:
            continue
        cmd, a = parts[0], parts[1:]
        v = [F(x) for x in a] if cmd not in ("map", "shake") else None
        if cmd == "map":
            world.rect = [F(x) for x in a[:4]]
            world.cols, world.rows = int(a[4]), int(a[5])
            world.has_grid = a[6] != "0"
            world.h = []
            for _ in range(world.rows):
                world.h.append([F(x) for x in lines[i].split()])
                i += 1
            world.blockers = []
        elif cmd == "blocker":
            world.blockers.append(((v[0], v[1]), (v[2], v[3])))
        elif cmd == "rig":
            rig = Rig(world)
        elif cmd == "reset":
            rig.reset()
        elif cmd == "max":
            rig.max_d = v[0]
        elif cmd == "min":
            rig.min_d = v[0]
        elif cmd == "curve":
            rig.c_pmin, rig.c_pmax, rig.c_dmin, rig.c_dmax = v
            rig.source = 0
        elif cmd == "height":
            rig.t_hoff = v[0]
        elif cmd == "yaw":
            rig.set_yaw(v[0], v[1] != 0)
        elif cmd == "rotate":
            rig.rotate(v[0], v[1] != 0)
        elif cmd == "pitch":
            rig.change_pitch(v[0], v[1] != 0)
        elif cmd == "zoom":
            rig.zoom(v[0], v[1] != 0)
        elif cmd == "yawdir":
            rig.t_yaw = fatan2(v[1], v[0])
            if rig.flags & 0x20:
                rig.s_yaw = rig.t_yaw
            rig.wrap()
        elif cmd == "restore":
            rig.t_dist = rig.s_dist
            rig.flags |= 0x20
            rig.t_yaw = rig.s_yaw
            rig.wrap()
        elif cmd == "yawdist":
            rig.t_dist = v[1]
            rig.flags &= ~0x20
            rig.t_yaw = v[0]
            rig.wrap()
        elif cmd == "explicit":
            if rig.source == 0:
                rig.source = 1
        elif cmd == "flags":
            rig.flags = int(a[0])
        elif cmd == "solve":
            rig.solve(v[0], v[1], v[2:5], v[5:7], v[7])
            out.append(rig.output())
        elif cmd == "cine":
            rig.cine(v[0], v[1:4], v[4:7], v[7], v[8] != 0)
            out.append(rig.output())
        elif cmd == "pfd":
            out.append("%.9g" % float(rig.pitch_for_distance(v[0])))
        elif cmd == "sst":
            t = swept_sphere_triangle(v[0:3], v[3:6], v[6:9], v[9:12], v[12:15], v[15], v[16])
            out.append("none" if t is None else "%.9g" % float(t))
        elif cmd == "shake":
            shake(a, out)
        else:
            raise SystemExit("unknown command: " + cmd)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
