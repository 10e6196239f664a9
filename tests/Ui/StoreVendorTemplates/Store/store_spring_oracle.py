"""Reference of the store spring step, in single precision.

Input lines: SMOOTH_TIME DT STEPS VALUE TARGET VELOCITY
Output: a line a step: value and velocity after it ("%.9g").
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
    smooth, dt = f32(float(fields[0])), f32(float(fields[1]))
    steps = int(fields[2])
    value, target, velocity = (f32(float(v)) for v in fields[3:6])
    for _ in range(steps):
        value, velocity = step(smooth, value, target, velocity, dt)
        print("%.9g %.9g" % (value, velocity))
