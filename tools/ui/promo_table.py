#!/usr/bin/env python3
"""The store promotion panel's choices by promotion flags: headline and body
text ids, the picture's archive file and texel region, the measured size.

Prints one line per flags value given on the command line:
    flags headline body file x y width height texture measured_w measured_h
(headline/body 0: the text stays as it was; the offer's start is 33141 and
none).
"""
import sys

OFFER_HEADLINE = 33141

# (bits, first text, second text, children getting the first and second)
TEXTS = [
    (0x4, 78771, 78769, (1, 2)),
    (0x20, 90032, 1, (1, 2)),
    (0x8, 88095, 1, (1, 2)),
    (0x40, 92292, 1, (1, 2)),
    (0x40000, 97696, 1, (1, 2)),
    (0x80, 92301, 1, (1, 2)),
    (0x80000, 97847, 1, (1, 2)),
    (0x100, 92305, 1, (1, 2)),
    (0x200, 93070, 1, (1, 2)),
    (0x800, 88094, 94065, (2, 1)),
    (0x1000, 88094, 1, (2, 1)),
    (0x2000, 88094, 88093, (2, 1)),
    (0x4000 | 0x8000 | 0x10000, 94706, 94707, (2, 1)),
    (0x20000, 96311, 1, (1, 2)),
]


def wide():
    return (6, 0, 244, 256, 256)


def margin(m):
    return (m, 0, 256 - 2 * m, 256, 256)


PICTURES = [
    (0x4, 347724, (249, 0, 263, 392, 512)),
    (0x20, 357496, wide()),
    (0x8, 350610, wide()),
    (0x40, 361131, wide()),
    (0x40000, 373559, wide()),
    (0x80, 368342, wide()),
    (0x80000, 375814, wide()),
    (0x100, 353692, wide()),
    (0x200, 365006, wide()),
    (0x800, 369091, margin(6)),
    (0x1000, 354845, margin(6)),
    (0x2000, 350610, margin(48)),
    (0x4000, 369579, wide()),
    (0x8000, 369577, wide()),
    (0x10000, 369573, wide()),
    (0x20000, 371690, wide()),
]
OFFER_PICTURE = (344384, margin(20))

WIDE_MEASURED = 0x20 | 0x8 | 0x40 | 0x40000 | 0x80 | 0x80000 | 0x100 | 0x200 | 0x20000


def texts(flags):
    for bits, first, second, children in TEXTS:
        if flags & bits:
            by_child = {children[0]: first, children[1]: second}
            return by_child[1], by_child[2]
    return 0, 0


def picture(flags):
    for bit, file, region in PICTURES:
        if flags & bit:
            return file, region
    return OFFER_PICTURE


def measure(flags):
    if flags & 0x4:
        return 263, 392
    if flags & WIDE_MEASURED:
        return 244, 256
    return 256 - 2 * 20, 256


def main():
    for arg in sys.argv[1:]:
        flags = int(arg, 0)
        headline, body = texts(flags)
        file, region = picture(flags)
        mw, mh = measure(flags)
        print(flags, headline, body, file, *region, mw, mh)


if __name__ == "__main__":
    main()
