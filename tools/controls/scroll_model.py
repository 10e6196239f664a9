#!/usr/bin/env python3
"""Reference model of the scroll bar's arithmetic, written from its description
alone: thumb ends, the position a thumb drag asks for, the make-visible answer
and the smooth-scroll increments. Writes tab-separated tables for the tests."""
import sys


def thumb(rmin, rmax, page, track):
    count = rmax - rmin + 1
    if page >= count:
        return track, 0.0
    length = page / count * track
    if length < 32:
        length = min(track / 2, 32.0)
    return length, (track - length) / (count - page)


def clamp(rmin, rmax, page, pos):
    if page >= rmax - rmin + 1:
        return rmin
    return max(rmin, min(pos, rmax - page + 1))


def geometry(horiz, rev, rmin, rmax, page, length, thick, pos):
    a = min(thick, length / 2)
    track = max(0.0, length - 2 * a)
    tl, step = thumb(rmin, rmax, page, track)
    units = pos - rmin
    if rev:
        units = (rmax - rmin + 1) - page - units
    if step == 0:
        units = 0
    if horiz:
        back = a + step * units
        far = back + tl
    else:
        back = (length - a) - step * units
        far = back - tl
    return a, tl, step, back, far


def travel(horiz, a, length, p):
    return p - a if horiz else (length - a) - p


def rnd(x):
    return round(x)  # halves to even


def drag(horiz, rev, rmin, rmax, page, length, thick, pos, pointer):
    a, tl, step, back, far = geometry(horiz, rev, rmin, rmax, page, length, thick, pos)
    grab = (back + far) / 2
    offset = abs(grab - back)
    if step == 0:
        return rmin
    n = rnd((travel(horiz, a, length, pointer) - offset) / step)
    if rev:
        n = (rmax - rmin + 1) - page - n
    return clamp(rmin, rmax, page, rmin + n)


def make_visible(rmin, rmax, page, pos, first, last):
    a = first < pos
    b = pos + page < last
    if a == b:
        return None
    bigger = page < last - first
    wanted = first if a != bigger else last - page
    return clamp(rmin, rmax, page, wanted)


def smooth(delta, step):
    f = lambda e: 1 - (1 - 4 * e) ** 2
    e, out = 0.0, []
    while e < 0.25:
        e1 = min(e + step, 0.25)
        out.append(rnd((f(e1) - f(e)) * delta))
        e = e1
    return out


BARS = [
    # horiz rev min max page length thick pos pointer
    (0, 0, 0, 99, 10, 100, 12, 0, 60),
    (0, 0, 0, 99, 10, 100, 12, 45, 30),
    (0, 0, 0, 99, 150, 100, 12, 0, 20),
    (0, 0, 10, 109, 10, 100, 12, 10, 60),
    (0, 0, 10, 109, 10, 100, 12, 55, 40),
    (0, 1, 10, 109, 10, 100, 12, 55, 70),
    (0, 1, 0, 99, 10, 100, 12, 20, 70),
    (1, 0, 0, 99, 10, 100, 12, 0, 40),
    (1, 0, -50, 49, 25, 200, 16, -10, 150),
    (1, 1, 0, 49, 5, 300, 20, 30, 100),
    (1, 0, 0, 999, 400, 250, 10, 300, 120),
]

VISIBLE = [
    # min max page pos first last
    (0, 99, 20, 10, 5, 8),
    (0, 99, 20, 10, 25, 40),
    (0, 99, 20, 10, 5, 40),
    (0, 99, 20, 10, 12, 20),
    (0, 99, 20, 50, 90, 99),
    (0, 99, 20, 50, 0, 3),
]


def main(out):
    with open(out + "/scroll_bars.tsv", "w") as f:
        for b in BARS:
            horiz, rev, rmin, rmax, page, length, thick, pos, pointer = b
            pos = clamp(rmin, rmax, page, pos)
            _, _, _, back, far = geometry(horiz, rev, rmin, rmax, page, length, thick, pos)
            d = drag(horiz, rev, rmin, rmax, page, length, thick, pos, pointer)
            f.write("\t".join(str(x) for x in b) + "\t%.6f\t%.6f\t%d\n" % (back, far, d))
    with open(out + "/scroll_visible.tsv", "w") as f:
        for v in VISIBLE:
            w = make_visible(*v)
            f.write("\t".join(str(x) for x in v) + "\t%s\n" % ("-" if w is None else w))
    with open(out + "/scroll_smooth.tsv", "w") as f:
        for delta, step in ((64, 1 / 64), (96, 1 / 60), (-40, 0.1), (7, 0.03)):
            f.write("%d\t%r\t%s\n" % (delta, step, " ".join(map(str, smooth(delta, step)))))


if __name__ == "__main__":
    main(sys.argv[1])
