#!/usr/bin/env python3
"""The loading screen's shaded title bar, from its description.

Usage: shaded_bar.py WIDTH HEIGHT
Prints the eight vertices (x y z u v, one a line) and then the eighteen
indices on one line. The bar is 128 units high and takes the frame's top
128 units; its two end parts are 384 units wide, or half the width each
when the width is below 768, and the middle stretches the texture's centre
column.
"""
import sys


def bar(width, height):
    end = width / 2 if width < 768 else 384.0
    xs = [0.0, end, width - end, width]
    us = [0.0, 0.5, 0.5, 1.0]
    rows = [height - 128.0, height]
    vertices = [(xs[c], rows[r], 0.0, us[c], float(r)) for r in range(2) for c in range(4)]
    indices = []
    for c in range(3):
        indices += [c, c + 4, c + 1, c + 1, c + 4, c + 5]
    return vertices, indices


def main():
    width, height = float(sys.argv[1]), float(sys.argv[2])
    vertices, indices = bar(width, height)
    for v in vertices:
        print(" ".join("%.6f" % x for x in v))
    print(" ".join(str(i) for i in indices))


if __name__ == "__main__":
    main()
