#!/usr/bin/env python3
"""The performance overlay's layout for a few back-buffer sizes, computed
from the layout rules alone with float32 arithmetic (numpy), one line each:

  case WxH series N toggles T mask M
  plot LEFT BOTTOM RIGHT TOP
  strip LENGTH X_FIRST X_LAST Y
  line X0 Y0 X1 Y1 COLOUR          (the line list, in drawing order)
  quad TEXT LINE X Y V0 V1 COLOUR  (first vertex of each text quad)
  height LINES TEXELS              (text texture heights)

Floats as %.9g, colours as 8 hexadecimal digits. Series colours are
0xFF4040FF and 0xFFFFFF00; toggle i of the mask is set when bit i is.
Usage: perfhud_layout.py OUTPUT
"""
import sys

import numpy as np

F = np.float32
WHITE, GRID, CLEAR = 0xFFFFFFFF, 0xFF7F7F7F, 0xFFC0C0C0
COLOURS = [0xFF4040FF, 0xFFFFFF00]
CASES = [(1024, 768, 2, 3, 0b101), (1280, 720, 2, 3, 0b101), (640, 480, 1, 0, 0)]


def text_height(lines):
    h = 16
    while h < 16 * lines:
        h *= 2
    return h


def g(x):
    return "%.9g" % float(F(x))


def tenth(top, bottom, i):
    # top + i x 0.1 x (bottom - top), each step in float32
    return F(F(top) + F(F(i) * F(0.1)) * F(bottom - top))


def layout(w, h, n, t, mask):
    out = ["case %dx%d series %d toggles %d mask %d" % (w, h, n, t, mask)]
    f = h * 60 // 100
    m = (h - f) // 2
    left, right, top, bottom = 4, w - 188, m, m + f
    out.append("plot %d %d %d %d" % (left, bottom, right, top))
    length = (w - 192) // 2
    out.append("strip %d %s %s %s" % (length, g(4), g(4 + 2 * (length - 1)), g(bottom)))

    lines = []

    def seg(x0, y0, x1, y1, c):
        lines.append("line %s %s %s %s %08X" % (g(x0), g(y0), g(x1), g(y1), c))

    seg(left, top, right, top, WHITE)
    seg(right, top, right, bottom, WHITE)
    seg(right, bottom, left, bottom, WHITE)
    seg(left, bottom, left, top, WHITE)
    for i in range(1, 10):
        y = tenth(top, bottom, i)
        seg(left + 1, y, right, y, GRID)

    quads = []

    def quad(name, lines_in_texture, j, x, y, c):
        th = text_height(lines_in_texture)
        v0 = F(F(j * 16) / F(th))
        v1 = F(F((j + 1) * 16) / F(th))
        quads.append("quad %s %d %s %s %s %s %08X" % (name, j, g(x), g(y), g(v0), g(v1), c))

    for i in range(1, 11):
        quad("labels", 10, i - 1, right + 1, F(tenth(top, bottom, 10 - i) - F(8)), WHITE)
    panel = w - 124
    for i in range(n):
        quad("legend", n, i, panel + 2, m + 16 * i, COLOURS[i])
    toggles_top = m + 16 * n + 20
    for i in range(t):
        on = mask >> i & 1
        c = WHITE if on else CLEAR
        row = toggles_top + 20 * i
        bx, by = panel + 2, row + 2
        seg(bx, by, bx + 16, by, c)
        seg(bx + 16, by, bx + 16, by + 16, c)
        seg(bx + 16, by + 16, bx, by + 16, c)
        seg(bx, by + 16, bx, by, c)
        if on:
            seg(bx + 3, by + 8, bx + 6, by + 12, c)
            seg(bx + 6, by + 12, bx + 13, by + 3, c)
        quad("toggles", t, i, panel + 20, row + 2, c)
    quad("header", 3, 0, left + 1, top - 16, WHITE)
    quad("header", 3, 1, panel + 2, m - 16, WHITE)
    if t:
        quad("header", 3, 2, panel + 2, toggles_top - 16, WHITE)
    return out + lines + quads


def main():
    out = []
    for case in CASES:
        out += layout(*case)
    for lines in (1, 2, 3, 10, 32, 33):
        out.append("height %d %d" % (lines, text_height(lines)))
    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
