"""Reference of the shop page's and the cart drop-down's placement over
spring runs, in single precision.

Input lines: W H BAR_W DT STEPS
Each run starts at rest at 0 with the product list (T = 0.125 s), the shown
pane (T = 0.25 s) and the drop-down (T = 0.25 s) all aimed at 1.
Output: a line a step: list x, pane x, drop-down x, y and height ("%.9g").
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def step(smooth, value, target, velocity, dt):
    w = f32(2.0 / smooth)
    x = f32(w * dt)
    xx = f32(x * x)
    poly = f32(f32(f32(1.0 + x) + f32(xx / 2.0)) + f32(f32(xx * x) / 6.0))
    e = f32(1.0 / poly)
    d = f32(value - target)
    t = f32(f32(velocity + f32(w * d)) * dt)
    value = f32(target + f32(f32(d + t) * e))
    velocity = f32(f32(velocity - f32(w * t)) * e)
    return value, velocity


for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    width, height, bar, dt = (f32(float(v)) for v in fields[:4])
    steps = int(fields[4])
    lst = [0.0, 0.0]
    pane = [0.0, 0.0]
    drop = [0.0, 0.0]
    for _ in range(steps):
        lst = step(0.125, lst[0], 1.0, lst[1], dt)
        pane = step(0.25, pane[0], 1.0, pane[1], dt)
        drop = step(0.25, drop[0], 1.0, drop[1], dt)
        list_x = 330 * lst[0] - 340
        pane_x = (1 - pane[0]) * width + 290 + 25
        drop_x = bar - 375 - 10
        drop_y = -61 - 370 * drop[0]
        drop_h = 370 * drop[0]
        print(" ".join("%.9g" % v for v in (list_x, pane_x, drop_x, drop_y, drop_h)))
