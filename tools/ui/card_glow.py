#!/usr/bin/env python3
"""The card body's glow image: 32 x 32 ARGB words, row by row, in hex."""
import math

for i in range(32):
    row = []
    for j in range(32):
        a = (i / 32 - 0.5) * 2
        b = (j / 32 - 0.5) * 2
        d = max(0.0, 1 - math.sqrt(a * a + b * b))
        grey = math.floor(d * d * 200)
        row.append('%08X' % (0xFF000000 | grey << 16 | grey << 8 | grey))
    print(' '.join(row))
