"""Reference of the world map camera in single precision, written from its
description.

Input lines, one operation each:
  C x0 y0 x1 y1   a new camera over those bounds
  V w h           set the viewport
  T x y imm       set the target (imm 1: move at once)
  Z z             set the zoom
  S dt            step
  F fx fy         frame point to world (frame size = viewport)
  W wx wy         world point to frame
Output: a line an operation. C, V, T, Z and S print
  "ret cx cy tx ty vx vy x0 y0 x1 y1" (ret the step's answer, "-" for the
  others; then centre, target, velocity and the visible rectangle);
F and W print the converted point.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Camera:
    def __init__(self, bounds):
        self.b = bounds
        self.smooth = f32(0.25)
        self.c = [0.0, 0.0]
        self.t = [0.0, 0.0]
        self.v = [0.0, 0.0]
        self.view = [1.0, 1.0]
        self.zoom = 0.0

    def clamp_axis(self, value, low, high, view):
        if f32(high - low) > view:
            lo = f32(f32(low) + f32(view / 2))
            hi = f32(f32(high) - f32(view / 2))
            if value < lo:
                return lo
            if value >= hi:
                return hi
            return value
        return f32(f32(f32(low) + f32(high)) / 2)

    def clamp(self, immediate):
        self.t[0] = self.clamp_axis(self.t[0], self.b[0], self.b[2], self.view[0])
        self.t[1] = self.clamp_axis(self.t[1], self.b[1], self.b[3], self.view[1])
        if immediate:
            self.c = list(self.t)

    def set_target(self, p, immediate):
        if p == self.c:
            return
        self.t = list(p)
        if immediate:
            self.c = list(p)
        self.clamp(immediate)

    def set_view(self, size):
        if not (size[0] > 0 and size[1] > 0) or size == self.view:
            return
        self.view = list(size)
        self.clamp(True)

    def spring(self, value, target, velocity, dt):
        w = f32(2.0 / self.smooth)
        x = f32(w * dt)
        xx = f32(x * x)
        poly = f32(f32(f32(1.0 + x) + f32(xx / 2.0)) + f32(f32(xx * x) / 6.0))
        e = f32(1.0 / poly)
        d = f32(value - target)
        t = f32(f32(velocity + f32(w * d)) * dt)
        return f32(target + f32(f32(d + t) * e)), f32(f32(velocity - f32(w * t)) * e)

    def step(self, dt):
        if self.c == self.t:
            return 1
        if dt == 0:
            return 0
        for a in (0, 1):
            self.c[a], self.v[a] = self.spring(self.c[a], self.t[a], self.v[a], dt)
        return 0

    def vis(self):
        b, (w, h), z = self.b, self.view, self.zoom
        s = f32(f32(b[2] - b[0]) / w) if h > w else f32(f32(b[3] - b[1]) / h)
        out = []
        for lo, hi, c, size in ((b[0], b[2], self.c[0], w), (b[1], b[3], self.c[1], h)):
            mid = f32(f32(f32(f32(1 - z) * f32(lo + hi)) / 2) + f32(z * c))
            half = f32(f32(f32(f32(f32(1 - z) * size) * s) + f32(z * size)) / 2)
            out.append((f32(mid - half), f32(mid + half)))
        return out[0][0], out[1][0], out[0][1], out[1][1]

    def to_world(self, p):
        x0, y0, x1, y1 = self.vis()
        assert x0 < x1 and y0 < y1
        return (f32(x0 + f32(f32(p[0] / self.view[0]) * f32(x1 - x0))),
                f32(y0 + f32(f32(1 - f32(p[1] / self.view[1])) * f32(y1 - y0))))

    def to_frame(self, p):
        x0, y0, x1, y1 = self.vis()
        assert x0 < x1 and y0 < y1
        return (f32(f32(f32(p[0] - x0) / f32(x1 - x0)) * self.view[0]),
                f32(f32(1 - f32(f32(p[1] - y0) / f32(y1 - y0))) * self.view[1]))


cam = None
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    op, args = f[0], [f32(float(a)) for a in f[1:]]
    ret = "-"
    if op == "C":
        cam = Camera([int(a) for a in f[1:5]])
    elif op == "V":
        cam.set_view(args[:2])
    elif op == "T":
        cam.set_target(args[:2], args[2] != 0)
    elif op == "Z":
        if args[0] != cam.zoom:
            cam.zoom = args[0]
    elif op == "S":
        ret = str(cam.step(args[0]))
    elif op in "FW":
        p = cam.to_world(args[:2]) if op == "F" else cam.to_frame(args[:2])
        print("%.9g %.9g" % p)
        continue
    print(ret + " " + " ".join("%.9g" % v for v in cam.c + cam.t + cam.v + list(cam.vis())))
