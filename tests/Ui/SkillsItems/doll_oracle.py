#!/usr/bin/env python3
"""The character preview's and the colour picker's arithmetic.

Input lines, one query each; output lines, one answer each:
  smooth v t u T dt          -> v u      (critically damped step)
  eye px py pz yaw zoom off  -> x y z    (the camera's eye)
  fov scale top pz           -> fov      (derived field of view)
  zoom ax ay az z h pfov     -> fx fy fz fov
  layout w h n rows i        -> x y side (or "none")
"""
import math
import sys


def smooth(v, t, u, time, dt):
    w = 2.0 / time
    x = w * dt
    e = 1.0 / (1.0 + x + x * x / 2.0 + x ** 3 / 6.0)
    c = v - t
    k = (u + w * c) * dt
    return t + (c + k) * e, (u - w * k) * e


def eye(p, yaw, zoom, off):
    d = (-math.cos(yaw), -math.sin(yaw), 0.0)
    v = (p[0] - 109.18008 * d[0], p[1] - 109.18008 * d[1], p[2] - 13.405627)
    o = (p[0] - 110.0 * d[0], p[1] - 110.0 * d[1], p[2] + off)
    return tuple(v[i] + (o[i] - v[i]) * zoom for i in range(3))


def derived_fov(scale, top, pz):
    y = 0.7 * abs(scale * top + pz)
    return max(2.0 * math.atan2(y, 110.0), math.radians(10.0))


def zoom_focus(a, z, h, pfov):
    wide = 0.90757126
    f = (a[0] * z, a[1] * z, -h + (a[2] + h) * z)
    return f + (wide + (pfov - wide) * z,)


def layout(w, h, n, rows, i):
    if w <= 0 or h <= 0:
        return None
    per_row = -(-n // rows)
    side = min(w / per_row, h)
    return side * (i % per_row), h - side - side * (i // per_row), side


def main():
    for line in sys.stdin:
        q = line.split()
        if not q:
            continue
        a = [float(x) for x in q[1:]]
        if q[0] == 'smooth':
            out = smooth(*a)
        elif q[0] == 'eye':
            out = eye(a[0:3], a[3], a[4], a[5])
        elif q[0] == 'fov':
            out = (derived_fov(*a),)
        elif q[0] == 'zoom':
            out = zoom_focus(a[0:3], a[3], a[4], a[5])
        elif q[0] == 'layout':
            out = layout(a[0], a[1], int(a[2]), int(a[3]), int(a[4]))
        else:
            raise SystemExit('unknown query ' + q[0])
        print('none' if out is None else ' '.join('%.9g' % x for x in out))


main()
