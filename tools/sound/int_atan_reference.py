#!/usr/bin/env python3
"""The integer arctangent, from the written rules, for every (y, x) with
both in -R..R (R the first argument): the degrees, y-major, x-minor, one
line of space-separated values per y."""
import sys


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def atan(y, x):
    if x == 0 and y == 0:
        return 0
    Y, X = y << 10, x << 10
    r = abs(Y) + 1
    if X >= 0:
        t = tdiv(X - r, (r + X) >> 10)
        angle = 804 - ((t * 804) >> 10)
    else:
        t = tdiv(r + X, (r - X) >> 10)
        angle = 2412 - ((t * 804) >> 10)
    if y < 0:
        angle = -angle
    d = tdiv(angle * 180, 3216)
    if d < 0:
        d += 360
    elif d >= 360:
        d -= 360
    return d


def main():
    n = int(sys.argv[1])
    out = []
    for y in range(-n, n + 1):
        out.append(' '.join(str(atan(y, x)) for x in range(-n, n + 1)))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
