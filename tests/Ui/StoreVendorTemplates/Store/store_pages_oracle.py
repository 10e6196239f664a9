"""Reference of the start page's featured offer and of the placements of the
promotion page's band and of a banner's texts, written from the rules.

Input lines, one question each:
  featured FLAGS FEATURES      -> INDEX PRODUCT P1 .. P6   (PRODUCT 100: none)
  band W H6 H7                 -> x y w h for children 5, 6 and 7
  banner INDEX SCREEN W H SH TH MW MH LINE
                               -> x y of subtitle, title and more button
The banner rules measure downwards from the banner's top; the answer is in
the frame's upward coordinates (bottom-left corners).
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def first(rules, flags):
    for flag, value in rules:
        if flags & flag:
            return value
    return None


def featured_index(f, w):
    v = first([(4, 1), (8, 4), (32, 7), (64, 8), (0x40000, 20)], f)
    if v is not None:
        return v
    if f & 256 and not w & 0x20000:
        return 10
    v = first([(128, 9), (0x80000, 21), (256, 10), (512, 11), (1024, 12), (0x4000, 16), (0x8000, 17),
               (0x10000, 18), (0x20000, 19)], f)
    return 12 if v is None else v


def featured_product(f, w):
    v = first([(32, 73), (8, 61), (64, 76), (0x40000, 95)], f)
    if v is not None:
        return v
    if f & 256 and not w & 0x20000:
        return 17
    v = first([(128, 79), (0x80000, 98), (512, 83), (1024, 87), (0x20000, 92)], f)
    return 100 if v is None else v


def featured_list(f):
    rows = [(2048, [87, 49, 50, 51, 52, 53]), (4096, [70, 79, 98, 100, 100, 100]),
            (8192, [19, 61, 87, 89, 58, 49]), (0x4000, [59, 58, 87, 89, 61, 19]),
            (0x10000, [19, 87, 88, 89, 61, 58])]
    v = first(rows, f)
    return [61, 58, 49, 87, 89, 19] if v is None else v


def band(W, h6, h7):
    s = W / 1024
    return [(720 * s, 179 * s, 220 * s, 34 * s), (28 * s, 150 * s, 364 * s, h6), (675 * s, 40 * s, 319 * s, h7)]


def placement(index, w):
    if index == 1:
        return 0.85, 0.375 * w, 0.95 * w - 0.375 * w
    if index in (2, 3):
        return 0.6, 0.33333 * w - 0.05 * w, 0.05 * w
    if index == 4:
        return 0.6, 0.6 * w, 0.4 * w
    if index == 5:
        return 0.37, 0.35 * w, 0.375 * w - 0.35 * w
    if index == 6:
        return 0.47, 0.35 * w, 0.375 * w - 0.35 * w
    if index == 10:
        return 0.45, 0.75 * w, 0.59 * w - 0.75 * w
    if 13 <= index <= 18:
        return 0.47, 0.4 * w, 0.425 * w - 0.4 * w
    return 0.5, 0.35 * w, 0.375 * w - 0.35 * w


def banner(index, screen, w, h, sh, th, mw, mh, line):
    a, d, m = placement(index, w)
    x0 = (screen - w) / 2
    x = x0 + w - d - m
    sub_top = a * h - sh
    title_top = sub_top - th - line + 10
    more_top = title_top - a - line
    return [(x, h - sub_top - sh), (x, h - title_top - th), (x0 + w - m - (d + mw) / 2, h - more_top - mh)]


for line in sys.stdin:
    q = line.split()
    if not q:
        continue
    if q[0] == "featured":
        f, w = int(q[1]), int(q[2])
        print(featured_index(f, w), featured_product(f, w), *featured_list(f))
    elif q[0] == "band":
        print(" ".join("%.4f" % v for r in band(*map(float, q[1:4])) for v in r))
    elif q[0] == "banner":
        print(" ".join("%.4f" % v for p in banner(int(q[1]), *map(float, q[2:])) for v in p))
