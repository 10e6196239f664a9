#!/usr/bin/env python3
"""Reference model of the pre-game orbit camera, in single precision.

Reads a script from standard input, one command a line:
  mode M | step DT | drag BUTTONS H V | zoom D | reframe ASPECT [R H1 H2]
and after each command prints one line: the command's number, pitch, yaw,
distance and field of view (current and target), the look-at offset
(current and target), the framing heights, the look-at height the reframe
chose (0 for other commands) and the eye and target of the current pose.
The scene centre is given by the first line: centre X Y Z.
"""
import sys

import numpy as np

F = np.float32
PI = F(3.1415927)
TWO_PI = F(6.2831855)
WIDE = F(1.3089969)
NARROW = F(0.8726646)
DOWN = F(0.0190058)


class Smooth:
    def __init__(self, value, n=1):
        self.t = F(1.0)
        self.cur = [F(value[i]) if n > 1 else F(value) for i in range(n)]
        self.tgt = list(self.cur)
        self.vel = [F(0)] * n

    def step(self, dt):
        dt = F(dt)
        w = F(2.0) / self.t
        x = w * dt
        k = F(1.0) / (F(1.0) + x + F(0.5) * x * x + F(0.16666667) * x * x * x)
        for i in range(len(self.cur)):
            change = self.cur[i] - self.tgt[i]
            temp = (self.vel[i] + w * change) * dt
            self.vel[i] = (self.vel[i] - w * temp) * k
            self.cur[i] = self.tgt[i] + (change + temp) * k

    def set(self, v):
        self.cur[0] = F(v)
        self.tgt[0] = F(v)


class Camera:
    def __init__(self, centre):
        self.centre = [F(c) for c in centre]
        self.pitch = Smooth(0)
        self.mode = 0
        self.offset = Smooth([-50, 150], 2)
        self.dist = Smooth(100)
        self.fov = Smooth(WIDE)
        self.framing = [F(70)] * 3
        self.yaw = Smooth(0)

    def perms(self):
        return {0: 0, 1: 2, 2: 7, 3: 7}[self.mode]

    def set_mode(self, m):
        if m == 0:
            self.pitch.tgt[0], self.dist.tgt[0], self.fov.tgt[0] = F(0), F(100), WIDE
        elif m == 1:
            self.pitch.tgt[0], self.dist.tgt[0], self.fov.tgt[0] = DOWN, F(120.00001), WIDE
        elif m == 2:
            self.pitch.tgt[0], self.dist.tgt[0], self.fov.tgt[0] = DOWN, F(85), NARROW
            self.yaw.tgt[0] = F(0)
        elif m == 3:
            self.fov.tgt[0] = WIDE
            if self.mode == 0:
                self.pitch.tgt[0], self.dist.tgt[0], self.yaw.tgt[0] = DOWN, F(100), F(0)
        self.mode = m

    def step(self, dt):
        if self.mode == 0:
            y = self.yaw.cur[0] + F(dt) * F(0.01)
            if y > PI:
                y = y - TWO_PI
            self.yaw.set(y)
        for s in (self.pitch, self.offset, self.dist, self.fov, self.yaw):
            s.step(dt)

    def pose(self, targets):
        p = (self.pitch.tgt if targets else self.pitch.cur)[0]
        y = (self.yaw.tgt if targets else self.yaw.cur)[0]
        d = (self.dist.tgt if targets else self.dist.cur)[0]
        f, h = self.offset.tgt if targets else self.offset.cur
        sy, cy, sp, cp = np.sin(y), np.cos(y), np.sin(p), np.cos(p)
        fwd = [sy * cp, cy * cp, -sp]
        c = self.centre
        target = [c[0] + f * sy, c[1] + f * cy, c[2] - h]
        eye = [target[i] + d * fwd[i] for i in range(3)]
        return eye, target

    def visible(self, aspect):
        # Geometry in double: a different rounding than the program's.
        eye, target = [np.array(v, dtype=np.float64) for v in self.pose(True)]
        fwd = target - eye
        fwd /= np.linalg.norm(fwd)
        up = np.array([0.0, 0.0, -1.0])
        up = up - np.dot(up, fwd) * fwd
        up /= np.linalg.norm(up)
        aspect = aspect if aspect > 0 else 1.0
        slope = np.tan(float(self.fov.tgt[0]) / 2) / aspect
        c = np.array(self.centre, dtype=np.float64)
        d = np.hypot(c[0] - eye[0], c[1] - eye[1])
        top = fwd + slope * up
        bottom = fwd - slope * up
        top /= np.linalg.norm(top)
        bottom /= np.linalg.norm(bottom)
        return abs(d * top[2] - d * bottom[2])

    def reframe(self, aspect, framing):
        if self.mode == 0:
            self.offset.tgt = [F(-50), F(75)]
            return 0.0
        self.offset.tgt[0] = F(0)
        v = self.visible(aspect)
        if framing is not None:
            r, h1, h2 = framing
            if h1 == 0 and h2 == 0:
                self.framing = [F(70)] * 3
            else:
                self.framing = [F(r), F(h1), F(h2)]
        if self.mode == 1:
            t = float(self.framing[2])
            h = t / 2 if 0.8 * v >= t else t - 0.4 * v
        else:
            t = float(self.framing[0])
            h = t / 2 if v >= t else t - 0.5 * v
        self.offset.tgt[1] = F(h)
        return h

    def drag(self, buttons, hm, vm):
        perms = self.perms()
        if buttons & 4:
            if perms & 2 and hm != 0:
                y = self.yaw.cur[0] + F(hm) * F(2.1048672)
                if y > PI:
                    y -= TWO_PI
                elif y < -PI:
                    y += TWO_PI
                self.yaw.set(y)
            if perms & 1 and vm != 0:
                p = self.pitch.cur[0] - F(vm) * F(1.5707964)
                self.pitch.set(min(max(p, F(-0.24504423)), F(0.9424779)))
        elif buttons & 2 and vm != 0:
            self.zoom(F(vm) * F(-750))

    def zoom(self, delta):
        if self.perms() & 4:
            self.dist.set(min(max(self.dist.cur[0] + F(delta), F(85)), F(250)))


def main():
    lines = [l.split() for l in sys.stdin if l.strip()]
    cam = Camera([float(v) for v in lines[0][1:4]])
    for n, words in enumerate(lines[1:]):
        h = 0.0
        cmd, args = words[0], [float(a) for a in words[1:]]
        if cmd == "mode":
            cam.set_mode(int(args[0]))
        elif cmd == "step":
            cam.step(args[0])
        elif cmd == "drag":
            cam.drag(int(args[0]), args[1], args[2])
        elif cmd == "zoom":
            cam.zoom(args[0])
        elif cmd == "reframe":
            h = cam.reframe(args[0], args[1:4] if len(args) >= 4 else None)
        eye, target = cam.pose(False)
        values = [cam.pitch.cur[0], cam.pitch.tgt[0], cam.yaw.cur[0], cam.yaw.tgt[0], cam.dist.cur[0],
                  cam.dist.tgt[0], cam.fov.cur[0], cam.fov.tgt[0]] + cam.offset.cur + cam.offset.tgt
        values += cam.framing + [h] + eye + target
        print(n, " ".join("%.9g" % float(v) for v in values))


if __name__ == "__main__":
    main()
