#!/usr/bin/env python3
"""The dye window's mix, colour histogram and warning.

Each input line: c0 c1 c2 c3 has_item item_flags item_colours, the four
slots' colour values (0 = empty) and the item to dye, all decimal. Each
output line: mix histogram warning (0 for none), decimal.
"""
import sys

DYED = 0x20000000


def nibbles(value):
    out = []
    while value:
        out.append(value & 15)
        value >>= 4
    return out


def mix(colours):
    value = 0
    for c in colours:
        for n in nibbles(c):
            value = value * 16 + n
    return value & 0xFFFF


def histogram(value):
    h = 0
    for n in nibbles(value):
        h = (h + (1 << (2 * n))) & 0xFFFFFFFF
    return h


def warning(colours, has_item, flags, item_colours):
    if not has_item:
        return 56451
    m = mix(colours)
    if m == 0:
        return 56450
    present = [c for c in colours if c]
    if any(c < 16 for c in present) and any(c >= 16 for c in present):
        return 56400
    ns = nibbles(m)
    if len(ns) >= 2 and all(n == ns[0] for n in ns):
        return 56453
    if flags & DYED and histogram(item_colours) == histogram(m):
        return 56452
    return 0


def main():
    for line in sys.stdin:
        f = [int(v) for v in line.split()]
        if len(f) != 7:
            continue
        colours, has_item, flags, item_colours = f[0:4], f[4], f[5], f[6]
        m = mix(colours)
        print(m, histogram(m), warning(colours, has_item != 0, flags, item_colours))


if __name__ == "__main__":
    main()
