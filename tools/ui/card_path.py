#!/usr/bin/env python3
"""Oracle of the card arc: layout, path points, Catmull-Rom positions and
derivatives, card places t(i), the scroll bound and scroll-into-view targets.

Usage: card_path.py WIDTH HEIGHT NEAR FAR ASPECT

Prints, for slot counts 2..10:
  layout S FOV VIEWWIDTH
  point S I X Y Z
  eval S T PX PY PZ DX DY DZ
and for card counts 0..20:
  bound S N L
  param S N I SCROLL T
  into S N SEL SCROLL TARGET

Places, bounds and targets are computed in single precision step by step,
as the client does, so that the in-view and threshold decisions agree.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def layout(w, h, near, far, slots, aspect):
    k = 1.2 * h
    if 2.0 / aspect > k:
        view, fov = 2.0, 1.3089969
    else:
        view = aspect * k
        fov = 2.0 * math.atan(0.383664 * view)
    count = slots - 1
    r = (w + view) / 2
    d = far - near
    points = []
    for i in range(count):
        theta = i / (count - 1) * math.pi if count > 1 else math.pi / 2
        points.append((-r * math.cos(theta), 0.0, near + r * d * math.sin(theta)))
    return fov, view, points


def evaluate(points, t):
    k = len(points)
    u = f32(t * (k - 1))  # single precision: the derivative jumps at whole u
    i0, i1 = math.floor(u), math.ceil(u)
    f = u - i0
    p0 = points[max(i0 - 1, 0)]
    p1, p2 = points[i0], points[i1]
    p3 = points[min(i1 + 1, k - 1)]
    pos, der = [], []
    for j in range(3):
        a = 2 * p1[j]
        b = p2[j] - p0[j]
        c = 2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]
        e = -p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j]
        pos.append(0.5 * (a + b * f + c * f * f + e * f * f * f))
        der.append(0.5 * (b + 2 * c * f + 3 * e * f * f))
    return pos, der


def param(i, n, slots, scroll):
    s1 = f32(slots - 1)
    a = f32(f32(f32(f32(n) - 1.0) * 0.5) / s1)
    return f32(f32(f32(0.5 - a) + f32(f32(i) / s1)) + scroll)


def bound(n, slots):
    top = f32(f32(f32(n) - 1.0) * 0.5)
    half = f32(f32(f32(slots) * 0.5) - 2.0)
    b = f32(f32(top - half) / f32(slots - 1))
    if b < 0 or n + 2 <= slots:
        return 0.0
    return b


def into_view(sel, n, slots, scroll, target):
    if sel < 0:
        return target
    first = -1
    for i in range(n):
        t = param(i, n, slots, scroll)
        if 0.0 <= t <= 1.0:
            first = i
            break
    ts = param(sel, n, slots, scroll)
    if ts > f32(0.9):
        return f32(scroll - f32(ts - param(slots + first - 3, n, slots, scroll)))
    if ts < f32(0.1):
        return f32(scroll - f32(ts - param(first + 1, n, slots, scroll)))
    return target


def main():
    w, h, near, far, aspect = (float(a) for a in sys.argv[1:6])
    w, h, near, far, aspect = f32(w), f32(h), f32(near), f32(far), f32(aspect)
    out = []
    for slots in range(2, 11):
        fov, view, points = layout(w, h, near, far, slots, aspect)
        out.append('layout %d %.9g %.9g' % (slots, fov, view))
        for i, p in enumerate(points):
            out.append('point %d %d %.9g %.9g %.9g' % (slots, i, *p))
        for step in range(21):
            t = f32(step / 20)
            pos, der = evaluate(points, t)
            out.append('eval %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g' % (slots, t, *pos, *der))
        for n in range(0, 21):
            b = bound(n, slots)
            out.append('bound %d %d %.9g' % (slots, n, b))
            scrolls = sorted({0.0, b, f32(-b), f32(b / 2), f32(-0.37)})
            for scroll in scrolls:
                for i in range(n):
                    out.append('param %d %d %d %.9g %.9g' % (slots, n, i, scroll, param(i, n, slots, scroll)))
                for sel in range(-1, n):
                    out.append('into %d %d %d %.9g %.9g' % (slots, n, sel, scroll,
                                                            into_view(sel, n, slots, scroll, f32(0.25))))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
