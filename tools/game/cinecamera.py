#!/usr/bin/env python3
"""A model of the cinematic camera's steps, for tests.

Three tracks of timed keys drive the orbit (distance, yaw, pitch), the field
of view and the focus point. A scene played at clock T starts each track
with a key holding the current value (flags 0; the focus key resolved), then
appends the scene's keys at T + their times. Every frame the clock advances
and each track whose head is due steps: passed keys drop, the head is
resolved, and the value is interpolated towards the next key when that key
asks for it (flag 0x20), eased by its flags (0x01: cube, 0x08: power 0.333).
Orbit yaws are reduced into -pi..pi and the next key's yaw is unwrapped the
way its direction flags say (0x04 up, 0x02 down, else the shorter way).

Input (JSON on stdin): {"orbit": [d, y, p], "fov": f, "focus": [x, y, z],
"captured": {"orbit": [d, y, p], "focus": [x, y, z]}, "tokens": {n: [x, y, z]},
"keys": [[time, code, mode, a, b, c], ...] (23/24 orbit with a, b, c; 25/26
field of view with a; 30 focus on token a; 32 the captured focus),
"frames": [dt, ...]}. Output: one line a frame, "d y p fov x y z moving".
"""
import json
import math
import struct
import sys

TWO_PI, PI = 6.2831855, 3.1415927


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def reduce(a):
    a = math.fmod(a, TWO_PI)
    if a > PI:
        a -= TWO_PI
    elif a < -PI:
        a += TWO_PI
    return a


def ease(mode):
    return {0x08: 0x01, 0x10: 0x08, 0x18: 0x08}.get(mode & 0x18, 0)


def flags_of(code, mode):
    if code in (23, 24):
        if mode == 0:
            return 0
        d = (mode >> 1) & 3
        return 0x20 | (0x02 if d == 1 else 0x04 if d >= 2 else 0) | ease(mode)
    return 0 if mode == 0 else 0x20 | ease(mode)


def fraction(t0, t1, flags, t):
    e = 1.0 if t1 == t0 else (t - t0) / (t1 - t0)
    if flags & 0x01:
        e = e ** 3
    elif flags & 0x08:
        e = e ** 0.333
    return e


def lerp(a, b, e):
    return a + e * (b - a)


def run(desc):
    orbit = list(desc['orbit'])
    fov = desc['fov']
    focus = list(desc['focus'])
    cap = desc['captured']
    tokens = {int(k): v for k, v in desc.get('tokens', {}).items()}
    ot = [{'t': 0.0, 'code': 23, 'flags': 0, 'v': list(orbit)}]
    ft = [{'t': 0.0, 'code': 25, 'flags': 0, 'v': fov}]
    pt = [{'t': 0.0, 'code': 30, 'flags': 0x80, 'v': list(focus), 'a': 0}]
    for t, code, mode, a, b, c in desc['keys']:
        if code in (23, 24):
            ot.append({'t': t, 'code': code, 'flags': flags_of(code, mode), 'v': [a, b, c]})
        elif code in (25, 26):
            ft.append({'t': t, 'code': code, 'flags': flags_of(code, mode), 'v': a})
        else:
            pt.append({'t': t, 'code': code, 'flags': flags_of(code, mode), 'v': [0, 0, 0], 'a': a})
    clock, moving, out = 0.0, 0, []

    def captured(k):
        k['code'], k['v'] = 23, list(cap['orbit'])

    def resolve_focus(k):
        k['v'] = list(focus)
        if k['code'] == 30 and k['a'] in tokens:
            k['v'], k['flags'] = list(tokens[k['a']]), k['flags'] | 0x80
        elif k['code'] == 32:
            k['v'], k['flags'] = list(cap['focus']), k['flags'] | 0x80

    for dt in desc['frames']:
        clock = f32(clock + dt)
        if ot and clock >= ot[0]['t']:
            while len(ot) > 1 and ot[1]['t'] <= clock:
                ot.pop(0)
                orbit = list(ot[0]['v'])
            a = ot[0]
            if not a['flags'] & 0x80:
                if a['code'] == 24:
                    captured(a)
                a['flags'] = 0x80
            if len(ot) > 1 and ot[1]['flags'] & 0x20:
                b = ot[1]
                if not b['flags'] & 0x80:
                    for k in (a, b):
                        if k['code'] == 24:
                            captured(k)
                    a['v'][1], b['v'][1] = reduce(a['v'][1]), reduce(b['v'][1])
                    ya, yb = a['v'][1], b['v'][1]
                    if not b['flags'] & 0x06:
                        up = (ya <= yb and yb - ya <= PI) or (ya > yb and ya - yb > PI)
                        b['flags'] |= 0x04 if up else 0x02
                    if b['flags'] & 0x04:
                        if yb < ya:
                            b['v'][1] = yb + TWO_PI
                    elif yb > ya:
                        b['v'][1] = yb - TWO_PI
                    a['flags'] |= 0x80
                    b['flags'] |= 0x80
                e = fraction(a['t'], b['t'], b['flags'], clock)
                orbit = [lerp(a['v'][i], b['v'][i], e) for i in range(3)]
            else:
                orbit = list(a['v'])
        if ft and clock >= ft[0]['t']:
            while len(ft) > 1 and ft[1]['t'] <= clock:
                ft.pop(0)
            for k in ft[:2]:
                if not k['flags'] & 0x80 and (k is ft[0] or ft[1]['flags'] & 0x20):
                    if k['code'] == 26:
                        k['v'] = 1.3089969
                    k['flags'] |= 0x80
            if len(ft) > 1 and ft[1]['flags'] & 0x20:
                fov = lerp(ft[0]['v'], ft[1]['v'], fraction(ft[0]['t'], ft[1]['t'], ft[1]['flags'], clock))
            else:
                fov = ft[0]['v']
            if not (0.5235988 <= fov <= PI):
                fov = 1.3089969
        if pt and clock >= pt[0]['t']:
            while len(pt) > 1 and pt[1]['t'] <= clock:
                pt.pop(0)
                if not pt[0]['flags'] & 0x80:
                    resolve_focus(pt[0])
                focus = list(pt[0]['v'])
            a = pt[0]
            if not a['flags'] & 0x80:
                resolve_focus(a)
            nxt = len(pt) > 1 and pt[1]['flags'] & 0x20
            if nxt:
                b = pt[1]
                if not b['flags'] & 0x80:
                    resolve_focus(b)
                e = fraction(a['t'], b['t'], b['flags'], clock)
                focus = [lerp(a['v'][i], b['v'][i], e) for i in range(3)]
            else:
                focus = list(a['v'])
            moving = 1 if nxt else 0
        shown = fov if 0.5235988 <= fov <= 2.3561945 else 1.3089969
        out.append('%.6g %.6g %.6g %.6g %.6g %.6g %.6g %d' % (tuple(orbit) + (shown,) + tuple(focus) + (moving,)))
    return out


def main():
    print('\n'.join(run(json.load(sys.stdin))))


if __name__ == '__main__':
    main()
