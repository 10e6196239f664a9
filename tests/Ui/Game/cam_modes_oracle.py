#!/usr/bin/env python3
"""Reference of the game camera: its mode choice from the ten request slots
and, in single precision over the rig oracle, the camera's frames.

Reads lines from standard input:

  choose S0 S1 ... S9            -> the mode the slots select
  map ... | blocker ...          the rig oracle's world (see cam_rig_oracle)
  curve PMIN PMAX DMIN DMAX | explicit   the rig's distance curve, pitch source
  state SRC FLAGS YAW PITCH DIST HOFF SYAW SPITCH SDIST RATE TYAW TPITCH
        TDIST MAX MIN THOFF T0..T5   the rig's values after the camera reset
  agent ID X Y Z FX FY H STATE POSE CREATE MASK LIVE   scripted agent
  marker N X Y | altitude A | walk X Y | acted F | lookonly F
  focus ID | focusmarker N | request SLOT V | effect SKILL INSTANCE
  mouse BUTTONS DX DY | wheel N | note key|click|interact
  keydown CODE | keyup CODE
  cinecam EX EY EZ LX LY LZ FOV FLAGS   what the cinematic answers next
  frame DT                       -> eye, look-at, field of view after the step

The scripted agent lists answer in ascending id order.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cam_rig_oracle as ro  # noqa: E402
from cam_rig_oracle import F, INF, PI, TWO_PI, fatan2, fcos, fsin  # noqa: E402

PRIORITY = [(2, 3), (7, 7), (6, 6), (0, 1), (1, 2), (9, 8), (5, 5), (3, 4)]
FOV = F(1.3089969)
KEY_TURN, MOUSE_LOOK, CLICK_MOVE, INTERACT, RESET, ZOOM = range(6)
HEAVY, LOW = 2504, 3401


def choose(slots):
    for slot, mode in PRIORITY:
        if slots[slot] != 0:
            return mode
    return 0


def dist2(a, b):
    d = ro.sub(a, b)
    return ro.dot(d, d)


class Smoother:
    """The rig's vector smoother with a speed limit and optional far snap."""

    def __init__(self, cur, tgt):
        self.cur, self.tgt = list(cur), list(tgt)

    def step(self, dt, speed, rate, v, snap):
        if snap and dist2(v, self.tgt) >= F(250000):
            self.cur, self.tgt = list(v), list(v)
            return
        self.tgt = list(v)
        c = ro.add(self.cur, ro.scale(ro.sub(self.tgt, self.cur), ro.clamp01(dt * rate)))
        limit = dt * speed
        moved = dist2(c, self.cur)
        if moved > limit * limit:
            self.cur = ro.add(self.cur, ro.scale(ro.sub(c, self.cur), limit / F(math.sqrt(float(moved)))))
        else:
            self.cur = c


class Agent:
    def __init__(self, v):
        self.pos = [F(x) for x in v[0:3]]
        self.facing = [F(v[3]), F(v[4])]
        self.height = F(v[5])
        self.state, self.pose, self.create, self.mask = (int(x) for x in v[6:10])
        self.live = v[10] != "0"


class Cam:
    def __init__(self, world):
        self.rig = ro.Rig(world)
        self.rig.timers = [INF] * 6
        self.agents = {}
        self.markers = {}
        self.altitude = F(-200)
        self.walk = [F(1), F(0)]
        self.acted = 0
        self.focus = 0
        self.marker = 0
        self.slots = [0] * 10
        self.number = 0
        self.mode = None
        self.held = []
        self.keys = 0
        self.gate_on = False
        self.gate = F(0)
        self.cine = None
        self.out = [[F(7)] * 3, [F(8)] * 3, F(9)]
        self.last = [[F(1)] * 3, [F(0)] * 3]

    # The rig's operations the modes use beyond the rig oracle's own.
    def solve(self, dt, rate, p, d, fov):
        self.rig.solve(dt, rate, p, d, fov)
        self.rig.timers = [t + dt for t in self.rig.timers]

    def yaw_from(self, v):
        r = self.rig
        r.t_yaw = fatan2(v[1], v[0])
        if r.flags & 0x20:
            r.s_yaw = r.t_yaw
        r.wrap()

    def restore(self):
        r = self.rig
        r.t_dist = r.s_dist
        r.flags |= 0x20
        r.t_yaw = r.s_yaw
        r.wrap()

    def yaw_and_distance(self, a, d):
        r = self.rig
        r.t_dist = d
        r.flags &= ~0x20
        r.t_yaw = a
        r.wrap()

    def explicit(self):
        if self.rig.source == 0:
            self.rig.source = 1

    def facing_walk(self):
        a = fatan2(self.walk[1], self.walk[0]) - self.rig.t_yaw
        if not math.isfinite(a):  # an unset yaw faces nothing
            return False
        return abs(F(math.remainder(float(a), float(TWO_PI)))) <= F(0.017453293)

    def turn_character(self):
        if self.rig.t_yaw != INF:
            self.walk = [fcos(self.rig.t_yaw), fsin(self.rig.t_yaw)]

    def limits(self, mn, mx):
        self.rig.min_d, self.rig.max_d = F(mn), F(mx)

    def live(self, a):
        return a != 0 and a in self.agents and self.agents[a].live

    def view_heading(self, fallback):
        e, l = self.rig.eye.cur, self.rig.look.cur
        if e[0] == INF or l[0] == INF:
            return fallback
        return fatan2(l[1] - e[1], l[0] - e[0])

    def base_mouse(self, b, dx, dy):
        r = self.rig
        if b & 4:
            if dx != 0:
                r.rotate(dx * F(-2.1048672), True)
            if dy != 0:
                r.change_pitch(dy * F(-1.5707964), True)
        elif b & 2 and dy != 0:
            f = F(1)
            if dy > 0:
                f = min(max((r.t_dist - F(25)) * F(0.0026666666), F(0.2)), F(1))
            r.zoom(dy * f * F(-750), True)
            r.timers[ZOOM] = F(0)

    def base_wheel(self, n):
        if n != 0:
            self.rig.zoom(F(-n) * F(93.75), True)
            self.rig.timers[ZOOM] = F(0)

    def key_turn_last(self):
        t = self.rig.timers
        return t[MOUSE_LOOK] > t[KEY_TURN] and t[CLICK_MOVE] > t[KEY_TURN]

    def settled(self):
        t = self.rig.timers
        return t[MOUSE_LOOK] >= F(0.25) and t[RESET] >= F(0.25)

    # The request table, rebuild and the frame.
    def request(self, slot, v):
        self.slots[slot] = v
        n = choose(self.slots)
        if n != self.number:
            self.number = n
            self.rebuild()

    def rebuild(self):
        if self.mode:
            self.mode.leave()
        self.mode = None
        n = self.number
        if n == 3:
            self.mode = Free(self)
            return
        if n in (6, 7):
            if not self.focus and not (self.marker and self.marker in self.markers):
                return
            point = None
            if not self.focus:
                m = self.markers[self.marker]
                point = [m[0], m[1], self.altitude]
            self.mode = (LookAt if n == 6 else Group)(self, self.focus, point)
            return
        if not self.live(self.focus):
            self.mode = Follow(self)
            return
        kinds = {1: Cinematic, 2: Orbit, 4: Behind, 5: Track, 8: Companion}
        self.mode = kinds.get(n, Follow)(self)
        if n in (0, 4, 5) or n not in kinds:
            for skill in self.held:
                self.mode.effect(skill)

    def frame(self, dt):
        if self.mode is not None and self.mode.update(dt):
            e, l = list(self.rig.eye.cur), list(self.rig.look.cur)
            if e[0] != l[0] or e[1] != l[1]:
                self.last = [e, l]
            else:
                e, l = list(self.last[0]), list(self.last[1])
            self.out = [e, l, self.rig.fov.cur]
        e, l, fov = self.out
        return " ".join("%.9g" % float(v) for v in e + l + [fov])


class Mode:
    def __init__(self, cam):
        self.c = cam
        self.rig = cam.rig

    def update(self, dt):
        raise NotImplementedError

    def effect(self, skill):
        pass

    def leave(self):
        pass

    def mouse(self, b, dx, dy):
        self.c.base_mouse(b, dx, dy)

    def wheel(self, n):
        self.c.base_wheel(n)


class CharMode(Mode):
    heavy = low = False

    def effect(self, skill):
        if skill == HEAVY:
            self.heavy = True
        elif skill == LOW:
            self.low = True

    def leave(self):
        self.c.limits(400, 550) if self.heavy else self.c.limits(25, 750)

    def look_at(self, a, raise_flagged):
        p = a.pos
        if self.heavy:
            return [p[0] + F(150) * a.facing[0], p[1] + F(150) * a.facing[1], p[2] - F(180)]
        if self.low:
            return [p[0], p[1], p[2] - F(80)]
        if raise_flagged and a.state & 0x2000:
            return [p[0], p[1], p[2] - F(0.33) * a.height]
        return [p[0], p[1], p[2] - F(0.92) * a.height]

    def apply_limits(self):
        if self.c.gate_on:
            self.c.limits(1, 2)
        else:
            self.leave()

    def gate_tick(self, dt):
        c = self.c
        if not c.gate_on:
            return
        if c.gate > 2:
            c.gate, c.gate_on = F(0), False
            self.wheel(-1)
        elif c.gate > 0:
            c.gate = max(c.gate - dt * F(0.5), F(0))

    def auto_zoom(self, dt):
        r = self.rig
        t = r.timers
        if t[INTERACT] >= 60 and t[CLICK_MOVE] >= 60 and t[ZOOM] == INF and r.t_dist > 275:
            r.zoom(max(F(-5) * dt, F(275) - r.t_dist), False)


class Follow(CharMode):
    def __init__(self, cam):
        super().__init__(cam)
        cam.restore()
        if cam.settled():
            cam.yaw_from(cam.walk)
        self.locked = True

    def update(self, dt):
        c = self.c
        if not c.live(c.focus):
            return 0
        self.gate_tick(dt)
        a = c.agents[c.focus]
        at = self.look_at(a, True)
        if c.key_turn_last():
            self.locked = self.locked or c.facing_walk()
            if self.locked:
                c.walk = list(a.facing)
                if c.acted:
                    c.yaw_from(a.facing)
        else:
            self.locked = c.facing_walk()
        self.apply_limits()
        c.solve(dt, F(1.5), at, a.facing, FOV)
        return 1

    def mouse(self, b, dx, dy):
        self.c.base_mouse(b, dx, dy)
        if not self.rig.flags & 1:
            self.c.turn_character()

    def wheel(self, n):
        c = self.c
        if not c.gate_on:
            c.base_wheel(n)
            c.turn_character()
            if self.rig.t_dist == 25:
                c.gate_on = True
        elif n < 0:
            c.gate = c.gate + F(-n)


class Cinematic(Mode):
    def update(self, dt):
        e, l, fov, flags = self.c.cine
        self.rig.cine(dt, e, l, fov, flags & 2 != 0)
        if flags & 1:
            self.c.request(0, 0)
        return 1

    def wheel(self, n):
        pass


class Orbit(Mode):
    def __init__(self, cam):
        super().__init__(cam)
        f = cam.agents[cam.focus].facing
        a = fatan2(f[1], f[0])
        b = cam.view_heading(a)
        self.sign = F(-1) if (a > b) != (abs(a - b) < PI) else F(1)
        r = self.rig
        r.min_d = F(150)
        r.c_pmin, r.c_pmax, r.c_dmin, r.c_dmax = F(0.2617994), F(0.7853982), F(150), F(700)
        r.source = 0
        r.t_hoff = F(0)
        cam.yaw_and_distance(b, F(700))
        self.orbiting = True
        self.height = F(0)

    def update(self, dt):
        c = self.c
        if not c.live(c.focus):
            return 0
        a = c.agents[c.focus]
        if self.orbiting:
            self.rig.rotate(dt * self.sign * F(0.04), False)
        target = F(0) if a.pose & 0x10 else F(-0.92) * a.height
        step = F(100) * dt
        if self.height < target:
            self.height = min(self.height + step, target)
        else:
            self.height = max(self.height - step, target)
        self.rig.t_hoff = self.height
        c.solve(dt, F(0.2), a.pos, a.facing, FOV)
        return 1

    def mouse(self, b, dx, dy):
        self.orbiting = False
        self.c.explicit()
        self.c.base_mouse(b, dx, dy)

    def wheel(self, n):
        self.orbiting = False
        self.c.explicit()
        self.c.base_wheel(n)

    def leave(self):
        self.rig.min_d = F(25)


class Free(Mode):
    def __init__(self, cam):
        super().__init__(cam)
        self.pos = list(self.rig.eye.cur)
        self.move = self.turn = F(50)
        self.rig.t_hoff = F(0)
        cam.restore()
        self.rig.flags |= 0x14

    def leave(self):
        self.rig.flags &= ~0x14

    def update(self, dt):
        c, r = self.c, self.rig
        if not c.live(c.focus):
            return 0
        if self.pos[0] == INF:
            self.pos = list(r.eye.cur)
        k, s = c.keys, F(1)
        turn = dt * self.turn * F(0.0008726647)
        if k & 0x80:
            r.rotate(turn, True)
        if k & 0x100:
            r.rotate(-turn, True)
        if k & 0x200:
            r.change_pitch(turn, True)
        if k & 0x400:
            r.change_pitch(-turn, True)
        f = ro.sub(r.look.cur, r.eye.cur)
        n = F(math.sqrt(float(ro.dot(f, f))))
        f = ro.scale(f, F(1) / n) if n > 0 and math.isfinite(n) else [F(0)] * 3
        mv = self.move * dt
        if self.pos[0] != INF:
            side = [-f[1] * mv, f[0] * mv, F(0)]
            if k & 1:
                self.pos = ro.add(self.pos, ro.scale(f, mv))
            if k & 2:
                self.pos = ro.sub(self.pos, ro.scale(f, mv))
            if k & 4:
                self.pos = ro.add(self.pos, side)
            if k & 8:
                self.pos = ro.sub(self.pos, side)
            if k & 0x10:
                self.pos[2] = self.pos[2] - dt * self.move * F(0.2)
            if k & 0x20:
                self.pos[2] = self.pos[2] + dt * self.move * F(0.2)
        self.move = min(s * 5000, self.move + s * dt * 1750) if k & 0x3F else max(s * 50, self.move - s * dt * 3500)
        self.turn = min(s * 5000, self.turn + s * dt * 1750) if k & 0x780 else max(s * 50, self.turn - s * dt * 3500)
        c.limits(25, 750)
        at = c.agents[c.focus].pos if self.pos[0] == INF else self.pos
        c.solve(dt, F(1.5), at, [F(1), F(0)], FOV)
        return 1

    def mouse(self, b, dx, dy):
        self.c.base_mouse(b, dx, dy)
        if not self.rig.flags & 1:
            self.c.turn_character()

    def wheel(self, n):
        self.c.base_wheel(n)
        self.c.turn_character()


class Behind(CharMode):
    def __init__(self, cam):
        super().__init__(cam)
        cam.restore()

    def update(self, dt):
        c = self.c
        if not c.live(c.focus):
            return 0
        self.gate_tick(dt)
        at = self.look_at(c.agents[c.focus], False)
        w = list(c.walk)
        if c.settled() and not self.rig.flags & 1:
            c.yaw_from(w)
        self.auto_zoom(dt)
        self.apply_limits()
        c.solve(dt, F(8), at, w, FOV)
        return 1

    def mouse(self, b, dx, dy):
        self.c.base_mouse(b, dx, dy)
        if not self.rig.flags & 1:
            self.c.turn_character()

    def wheel(self, n):
        c = self.c
        if not c.gate_on:
            c.base_wheel(n)
        elif n < 0:
            c.gate = c.gate + F(-n)


class Track(CharMode):
    def __init__(self, cam):
        super().__init__(cam)
        cam.restore()

    def update(self, dt):
        c = self.c
        if not c.live(c.focus):
            return 0
        a = c.agents[c.focus]
        at = self.look_at(a, False)
        if c.settled():
            c.yaw_from(a.facing)
        self.auto_zoom(dt)
        self.apply_limits()
        c.solve(dt, F(0.8), at, a.facing, FOV)
        return 1

    def mouse(self, b, dx, dy):
        pass

    def wheel(self, n):
        pass


class Target(Mode):
    def __init__(self, cam, agent, point, mn, mx, curve, d):
        super().__init__(cam)
        r = self.rig
        self.agent = agent
        h = cam.view_heading(F(PI / 2))
        r.min_d, r.max_d = F(mn), F(mx)
        remember = r.flags & 0x20
        r.flags |= 0x0C
        if remember:
            r.c_pmin, r.c_pmax, r.c_dmin, r.c_dmax = (F(x) for x in curve)
            r.source = 0
            r.t_hoff = F(0)
            cam.yaw_and_distance(h, F(d))
        q = list(cam.agents[agent].pos) if agent else list(point)
        q[2] = q[2] - F(100)
        self.smooth = Smoother(q if r.look.cur[0] == INF else r.look.cur, q)

    def leave(self):
        self.c.limits(25, 750)
        self.rig.flags &= ~0x0C

    def ready(self):
        return not self.agent or self.c.live(self.agent)


class LookAt(Target):
    def __init__(self, cam, agent, point):
        super().__init__(cam, agent, point, 150, 1400, (0.2617994, 0.6283185, 150, 1400), 700)

    def update(self, dt):
        if not self.ready():
            return 0
        if self.agent:
            q = list(self.c.agents[self.agent].pos)
            q[2] = q[2] - F(100)
        else:
            q = list(self.smooth.tgt)
        self.smooth.step(dt, INF, F(2.5), q, False)
        self.c.solve(dt, F(1.5), self.smooth.cur, [F(0), F(1)], FOV)
        return 1


class Group(Target):
    def __init__(self, cam, agent, point):
        super().__init__(cam, agent, point, 500, 2250, (0.3926991, 0.7853982, 500, 2250), 500)
        self.yaw_gain = self.move_gain = F(1)

    def centroid(self, c, r, big, exclude):
        total, n = [F(0)] * 3, 0
        for aid in sorted(self.c.agents):
            a = self.c.agents[aid]
            p = a.pos
            if not a.mask & 136 or not (c[0] - big <= p[0] <= c[0] + big and c[1] - big <= p[1] <= c[1] + big):
                continue
            if exclude and a.create == exclude:
                continue
            dx, dy = p[0] - c[0], p[1] - c[1]
            d2 = dx * dx + dy * dy
            if r * r <= d2 <= big * big:
                total = ro.add(total, p)
                n += 1
        return ro.scale(total, F(1) / F(n)) if n else list(c)

    def update(self, dt):
        if not self.ready():
            return 0
        c, r = self.c, self.rig
        b = list(c.agents[self.agent].pos) if self.agent else list(self.smooth.tgt)
        c1 = self.centroid(b, F(0), F(168), 0)
        if c1 != self.smooth.tgt:
            c1[2] = c1[2] - F(100)
        c2 = self.centroid(c1, F(1000), F(2000), c.agents[self.agent].create if self.agent else 0)
        u, reach = [F(0), F(0)], F(0)
        ux, uy = c2[0] - c1[0], c2[1] - c1[1]
        if ux * ux + uy * uy > F(1000000):
            ang = F(round(float(fatan2(uy, ux) * F(1.2732395)))) * F(0.7853982)
            u, reach = [fcos(ang), fsin(ang)], F(600)
        e = r.eye.cur
        want_yaw = fatan2(c1[1] + reach * u[1] - e[1], c1[0] + reach * u[0] - e[0])
        want_dist = F(2250) if dist2(c1, self.smooth.cur) >= F(2000 * 2000) else F(500)
        want_pitch = r.pitch_for_distance(want_dist)
        dyaw = want_yaw - r.t_yaw
        if dyaw > PI:
            dyaw = dyaw - TWO_PI
        elif dyaw < -PI:
            dyaw = dyaw + TWO_PI
        dpitch, ddist = want_pitch - r.t_pitch, want_dist - r.t_dist
        if abs(dyaw) > F(0.19634955):
            self.yaw_gain = min(self.yaw_gain + dt, F(2))
        else:
            self.yaw_gain = max(self.yaw_gain - dt, F(0))
        since = r.timers[MOUSE_LOOK]
        g = F(1) if since >= 7 else max(since - F(2), F(0)) * F(0.2)
        k = min(g * dt, F(1))
        if math.isfinite(dyaw):
            r.rotate(min(g * self.yaw_gain * dt, F(1)) * dyaw, False)
        r.change_pitch(k * dpitch, False)
        r.zoom(k * ddist, False)
        if dist2(self.smooth.cur, c1) <= F(168 * 168):
            self.move_gain = max(self.move_gain - dt, F(0))
        else:
            self.move_gain = min(self.move_gain + dt, F(2))
        t = r.t_dist * F(0.002)
        speed = min(t * t, F(6)) * F(300)
        self.smooth.step(dt, speed, self.move_gain * F(0.8), c1, False)
        c.solve(dt, F(1.5), self.smooth.cur, [F(0), F(1)], FOV)
        return 1


class Companion(Mode):
    def __init__(self, cam):
        super().__init__(cam)
        self.locked = False
        cam.restore()
        cam.limits(25, 750)

    def companion(self):
        ids = sorted(self.c.agents)
        for aid in ids:
            if self.c.agents[aid].mask & 128 and self.c.agents[aid].create == 0x6E6F6E63:
                return self.c.agents[aid]
        for aid in ids:
            if self.c.agents[aid].mask & 8:
                return self.c.agents[aid]
        return None

    def update(self, dt):
        c = self.c
        if not c.live(c.focus):
            return 0
        a = c.agents[c.focus]
        p, f, h = a.pos, a.facing, a.height
        l = [p[0], p[1], p[2] - F(0.92) * h]
        k = self.companion()
        turning = c.key_turn_last()
        self.locked = (self.locked or c.facing_walk()) if turning else c.facing_walk()
        if k is None:
            if turning and self.locked:
                c.walk = list(f)
            c.limits(25, 750)
            c.solve(dt, F(1.5), l, f, FOV)
            return 1
        c.limits(600, 800)
        kp = [k.pos[0], k.pos[1], k.pos[2] - F(0.92) * h]
        m = ro.add(l, ro.scale(ro.sub(kp, l), F(0.5)))
        vx, vy = kp[0] - l[0], kp[1] - l[1]
        ca, sa = fcos(F(-0.2007129)), fsin(F(-0.2007129))
        v = [vx * ca - vy * sa, vx * sa + vy * ca]
        if turning and c.settled():
            c.yaw_from(v)
        c.solve(dt, F(1.5), m, v, FOV)
        return 1

    def mouse(self, b, dx, dy):
        self.c.explicit()
        self.c.base_mouse(b, dx, dy)

    def wheel(self, n):
        self.c.explicit()
        self.c.base_wheel(n)


KEYS = {87: (0x01, 0x02), 83: (0x02, 0x01), 65: (0x04, 0x08), 68: (0x08, 0x04), 27: (0x10, 0x20),
        26: (0x20, 0x10), 81: (0x80, 0x100), 69: (0x100, 0x80), 50: (0x200, 0x400), 90: (0x400, 0x200),
        0: (0x40, 0)}


def main():
    world = ro.Map()
    cam = Cam(world)
    out = []
    lines = sys.stdin.read().splitlines()
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words:
            continue
        cmd, a = words[0], words[1:]
        if cmd == "choose":
            out.append(str(choose([int(w) for w in a[:10]])))
        elif cmd == "map":
            world.rect = [F(x) for x in a[:4]]
            world.cols, world.rows = int(a[4]), int(a[5])
            world.has_grid = a[6] != "0"
            world.h = [[F(x) for x in lines[i + r].split()] for r in range(world.rows)]
            i += world.rows
            world.blockers = []
        elif cmd == "blocker":
            v = [F(x) for x in a]
            world.blockers.append(((v[0], v[1]), (v[2], v[3])))
        elif cmd == "curve":
            r = cam.rig
            r.c_pmin, r.c_pmax, r.c_dmin, r.c_dmax = (F(x) for x in a)
            r.source = 0
        elif cmd == "explicit":
            cam.explicit()
        elif cmd == "state":
            r = cam.rig
            r.source, r.flags = int(a[0]), int(a[1])
            (r.yaw, r.pitch, r.dist, r.hoff, r.s_yaw, r.s_pitch, r.s_dist, r.rate, r.t_yaw, r.t_pitch,
             r.t_dist, r.max_d, r.min_d, r.t_hoff) = (F(x) for x in a[2:16])
            r.timers = [F(x) for x in a[16:22]]
        elif cmd == "agent":
            cam.agents[int(a[0])] = Agent(a[1:])
        elif cmd == "marker":
            cam.markers[int(a[0])] = [F(a[1]), F(a[2])]
        elif cmd == "altitude":
            cam.altitude = F(a[0])
        elif cmd == "walk":
            cam.walk = [F(a[0]), F(a[1])]
        elif cmd == "acted":
            cam.acted = int(a[0])
        elif cmd == "lookonly":
            cam.rig.flags = (cam.rig.flags | 1) if a[0] != "0" else (cam.rig.flags & ~1)
        elif cmd == "focus":
            cam.marker, cam.focus = 0, int(a[0])
            cam.rebuild()
        elif cmd == "focusmarker":
            cam.focus, cam.marker = 0, int(a[0])
            cam.rebuild()
        elif cmd == "request":
            cam.request(int(a[0]), int(a[1]))
        elif cmd == "effect":
            cam.held.append(int(a[0]))
            if cam.mode:
                cam.mode.effect(int(a[0]))
        elif cmd == "mouse":
            dy = F(a[2])
            if cam.rig.flags & 2:
                dy = -dy
            if cam.mode:
                cam.mode.mouse(int(a[0]), F(a[1]), dy)
            cam.rig.timers[MOUSE_LOOK] = F(0)
        elif cmd == "wheel":
            if cam.mode:
                cam.mode.wheel(int(a[0]))
            cam.rig.timers[MOUSE_LOOK] = F(0)
        elif cmd == "note":
            cam.rig.timers[{"key": KEY_TURN, "click": CLICK_MOVE, "interact": INTERACT}[a[0]]] = F(0)
        elif cmd == "keydown":
            on, off = KEYS[int(a[0])]
            cam.keys = (cam.keys | on) & ~off
        elif cmd == "keyup":
            cam.keys &= ~KEYS[int(a[0])][0]
        elif cmd == "cinecam":
            v = [F(x) for x in a[:7]]
            cam.cine = (v[0:3], v[3:6], v[6], int(a[7]))
        elif cmd == "frame":
            out.append(cam.frame(F(a[0])))
        else:
            raise SystemExit("unknown command " + cmd)
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
