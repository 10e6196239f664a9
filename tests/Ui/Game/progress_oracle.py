#!/usr/bin/env python3
"""A progress bar gliding toward its fraction, from its rule alone.

The shown value starts at 0 and at rest. Each input line "target dt n"
sets the target and takes n steps of dt seconds of the critically damped
spring with a smoothing time of 0.5 s; after each step it prints the bar's
position out of 2048: round(max(shown, 0) * 2048), halves away from zero.
"""
import math
import sys

import numpy as np

F = np.float32
SMOOTH = F(0.5)
MAXIMUM = F(2048)


def step(shown, velocity, target, dt):
    w = F(2) / SMOOTH
    x = w * dt
    e = F(1) / (F(1) + x + F(0.5) * x * x + x * x * x / F(6))
    change = shown - target
    temp = (velocity + w * change) * dt
    return target + (change + temp) * e, (velocity - w * temp) * e


def position(shown):
    v = float(F(min(max(shown, F(0)), F(1))) * MAXIMUM)
    return int(math.floor(v + 0.5))


def main():
    shown, velocity = F(0), F(0)
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        target, dt, n = F(parts[0]), F(parts[1]), int(parts[2])
        for _ in range(n):
            shown, velocity = step(shown, velocity, target, dt)
            print(position(shown))


if __name__ == "__main__":
    main()
