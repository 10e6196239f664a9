#!/usr/bin/env python3
"""What a status bar tells its progress bar, from the bar rules alone.

Each input line: fraction maximum regeneration cap flags numeric divisor
minimum scale. Each output line: fill limit arrows shown. Bars are out of
2048; fraction and cap are clamped to 0..1 (NaN as 0) before use; the
shown points and arrows saturate at their 32-bit ranges.
"""
import math
import struct
import sys

FULL = 2048
DEAD = 0x10


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def unit(x):
    if math.isnan(x):
        return 0.0
    return min(max(x, 0.0), 1.0)


def half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def saturate(x, lo, hi):
    if math.isnan(x):
        return 0
    return lo if x <= lo else hi if x >= hi else int(x)


def bar(fraction, maximum, regen, cap, flags, numeric, divisor, minimum, scale):
    fraction, cap = unit(f32(fraction)), unit(f32(cap))
    e = min(fraction, cap)
    shown = arrows = 0
    if numeric:
        if not flags & DEAD:
            shown = saturate(math.floor(max(maximum * e, minimum) + 0.001), 0, 2**32 - 1)
        a = maximum * f32(regen) / f32(divisor)
        arrows = saturate(half_away(a), -(2**31), 2**31 - 1) if math.isfinite(a) else 0
    if scale > 0:
        fill = half_away(f32(f32(scale) * e) * FULL)
        limit = half_away(f32(scale) * FULL)
    else:
        fill = half_away(e * FULL)
        limit = half_away(cap * FULL)
    return fill, limit, arrows, shown


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        vals = bar(float(w[0]), int(w[1]), float(w[2]), float(w[3]), int(w[4], 0), int(w[5]),
                   float(w[6]), float(w[7]), float(w[8]))
        print(" ".join(str(v) for v in vals))


if __name__ == "__main__":
    main()
