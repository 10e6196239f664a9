#!/usr/bin/env python3
"""Reference model of the appearance picker of character creation, written
from its rules: the arrow-key steps through a grid of four columns, the
picker's measured size, and a cell's spring-damped size and offset over a
script of ticks. One case a line:

  key count choice key | result
  size count | width height
  spring tick step lit | size offset
"""
import math

DOWN, LEFT, RIGHT, UP = 28, 29, 30, 31


def key_step(key, l, d):
    if key == DOWN:
        r = l + 4
        return l % 4 if r >= d else r
    if key == LEFT:
        r = l - 1
        return d - 1 if r < 0 else r
    if key == RIGHT:
        r = l + 1
        return 0 if r == d else r
    r = l - 4
    if r < 0:
        r += (d + 3) // 4 * 4
        if r >= d:
            r -= 4
    return r


def spring(value, velocity, target, smooth, dt):
    w = 2.0 / smooth
    x = w * dt
    e = 1.0 / (1.0 + x + x * x / 2.0 + x ** 3 / 6.0)
    change = value - target
    temp = (velocity + w * change) * dt
    return target + (change + temp) * e, (velocity - w * temp) * e


def main():
    lines = []
    for d in range(1, 17):
        for l in range(d):
            for key in (DOWN, LEFT, RIGHT, UP):
                r = key_step(key, l, d)
                assert 0 <= r < d, (d, l, key, r)
                lines.append('key %d %d %d | %d' % (d, l, key, r))
    for d in range(0, 17):
        lines.append('size %d | %r %r' % (d, 308.0, math.ceil(d / 4) * 73.0 + 27.0))
    # A cell is lit (hovered or selected) for 30 ticks, then let go.
    steps = [0.016, 0.033, 0.0166, 0.05, 0.008] * 12
    size, size_v, offset, offset_v = 68.0, 0.0, 0.0, 0.0
    for i, dt in enumerate(steps):
        lit = i < 30
        size, size_v = spring(size, size_v, 78.2 if lit else 68.0, 0.075, dt)
        offset, offset_v = spring(offset, offset_v, 5.1 if lit else 0.0, 0.075, dt)
        lines.append('spring %d %r %d | %r %r' % (i, dt, 1 if lit else 0, size, offset))
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
