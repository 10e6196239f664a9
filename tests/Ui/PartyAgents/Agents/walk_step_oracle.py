"""The walking step written from its rules alone, for the keyboard part:
direction K, the turn ramp, facing, resend, prediction and stop, facing the
camera and the walking camera request.

Input lines (one per frame):
  step <now ms> <seconds> <bits> <px> <py> <look x> <look y>
  bits: 1 autorun, 2 forward, 4 backward, 8 strafe left, 16 strafe right,
        32 turn left, 64 turn right, 128 face-camera request (now),
        256 camera bit 0, 512 strafe-modifier button.
Output: one line per call: move x y forward distance strafe send | stop |
turn v | facing x y | keyturn | camera 3 v; "end" after each frame.
"""
import math
import os
import re
import struct
import sys

INF = float("inf")


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def _rsqrt_table():
    # The fast reciprocal square root's table, as the base library defines it.
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "../../../../Base/rtl/MathFast.h")) as f:
        text = f.read()
    body = text[text.index("kMathFastRsqrt[256] = {"):]
    body = body[body.index("{") + 1:body.index("};")]
    table = [int(w, 16) for w in re.findall(r"0x[0-9A-Fa-f]+", body)]
    assert len(table) == 256
    return table


RSQRT = _rsqrt_table()


def fast_rsqrt(x):
    b = struct.unpack("<I", struct.pack("<f", x))[0]
    r = (RSQRT[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000) & 0xFFFFFFFF
    return struct.unpack("<f", struct.pack("<I", r))[0]


def unit(x, y):
    q = f32(f32(x * x) + f32(y * y))
    if not (q > 0.001) or math.isinf(q):
        return None
    r = fast_rsqrt(q)
    return f32(x * r), f32(y * r)


class Step:
    def __init__(self):
        self.pm = self.pv = 0
        self.pl = 0.0
        self.held = 0.0
        self.dest = (INF, INF)
        self.stored = 0
        self.last_send = 0
        self.turn_input = 0.0
        self.behind = False
        self.face = False
        self.face_time = 0
        self.facing = (1.0, 0.0)
        self.out = []

    def send_move(self, p, d, dist, m, v, store):
        u = unit(*d)
        if u is None:
            return
        t = (f32(p[0] + f32(u[0] * dist)), f32(p[1] + f32(u[1] * dist)))
        if t == self.dest and self.stored == -1:
            return
        if store:
            self.dest, self.stored = t, -1
        self.out.append("move %.9g %.9g %d %g %d %d" % (u[0], u[1], m, dist, v, 1 if store else 0))

    def set_turn(self, l):
        if l != self.turn_input:
            self.turn_input = l
            self.out.append("turn %.9g" % l)

    def set_facing(self, f):
        self.facing = f
        self.out.append("facing %.9g %.9g" % f)

    @staticmethod
    def resend(ms, d):
        q = d[0] * d[0] + d[1] * d[1]
        if ms < 250:
            return False
        if ms < 500:
            return q >= 0.268
        return q >= 0.0003

    def toward_dest(self, p):
        u = unit(self.dest[0] - p[0], self.dest[1] - p[1])
        return u if u is not None else (0.0, 0.0)

    def frame(self, now, dt, bits, p, look):
        if bits & 128:
            self.face, self.face_time = True, now or 1
        moving = False
        if self.face:
            self.face = False
            self.set_turn(0.0)
            h = unit(-look[0], -look[1])
            if h is not None:
                self.send_move(p, h, 2.0, 1, 0, True)
                self.set_facing(h)
        else:
            free = bool(bits & 256)
            mod = bool(bits & 512) and not free
            m = (1 if bits & 3 else 0) - (1 if bits & 4 else 0)
            v = (1 if bits & 16 else 0) - (1 if bits & 8 else 0)
            l = 0.0
            if mod:
                v += (1 if bits & 64 else 0) - (1 if bits & 32 else 0)
            else:
                l = float((1 if bits & 32 else 0) - (1 if bits & 64 else 0))
            if m == 0 and v == 0 and l == 0 and self.pm == 0 and self.pv == 0 and self.pl == 0:
                return
            if l != 0 and self.pl == 0:
                self.out.append("keyturn")
            moving = m != 0 or v != 0 or l != 0
            if (m or v) and not self.behind and not free:
                u = unit(*look)
                if u is not None:
                    self.set_facing(u)
            if l == 0:
                self.held = 0.0
            elif m == 0 and v == 0:
                self.held = INF
            else:
                if self.held < 0.5:
                    l = f32(l * f32(0.425))
                elif self.held < 0.75:
                    l = f32(l * f32(0.565))
                elif self.held < 1.0:
                    l = f32(l * f32(0.752))
                self.held = f32(self.held + dt)
            if l != 0:
                a = f32(f32(math.atan2(self.facing[1], self.facing[0])) + f32(f32(l * dt) * f32(2.0943952)))
                self.set_facing((f32(math.cos(a)), f32(math.sin(a))))
            h = self.facing
            f = (m * h[0], m * h[1])
            s = (v * h[1], -v * h[0])
            if m == 0:
                k = s
            elif v == 0:
                k = f
            else:
                w = 2.0 if m > 0 else 1.0
                k = unit(f32(f32(w * f[0]) + s[0]), f32(f32(w * f[1]) + s[1])) or (0.0, 0.0)
            changed = l != self.turn_input
            if m == self.pm and v == self.pv and not (self.pl != 0 and l == 0):
                if m == 0 and v == 0:
                    send = False
                elif changed:
                    send = True
                else:
                    dx, dy = self.dest[0] - p[0], self.dest[1] - p[1]
                    if dx * dx + dy * dy >= 65536:
                        u = self.toward_dest(p)
                        send = self.resend(now - self.last_send, (k[0] - u[0], k[1] - u[1]))
                    else:
                        send = True
            else:
                send = True
            if changed:
                self.set_turn(l)
            if send:
                if m == 0 and v == 0:
                    self.dest, self.stored = (INF, INF), 0
                    self.out.append("stop")
                else:
                    self.send_move(p, k, 768.0, m, v, True)
            elif (m or v) and now - self.last_send > 49:
                u = self.toward_dest(p)
                if (k[0] - u[0]) ** 2 + (k[1] - u[1]) ** 2 >= 0.0003:
                    self.send_move(p, k, 768.0, m, v, False)
            if changed or send:
                self.last_send = now
            self.pm, self.pv, self.pl = m, v, l
        if self.face_time:
            if now - self.face_time < 500:
                moving = True
            else:
                self.face_time = 0
        if moving and not self.behind:
            self.out.append("camera 3 1")
        elif not moving and self.behind:
            self.out.append("camera 3 0")
        self.behind = moving


def main():
    st = Step()
    for line in sys.stdin:
        w = line.split()
        if not w or w[0] != "step":
            continue
        st.out = []
        st.frame(int(w[1]), f32(float(w[2])), int(w[3]), (f32(float(w[4])), f32(float(w[5]))),
                 (f32(float(w[6])), f32(float(w[7]))))
        for o in st.out:
            print(o)
        print("end")


main()
