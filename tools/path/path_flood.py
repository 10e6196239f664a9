#!/usr/bin/env python3
"""Reference flood of the walkable ground, written from the rules alone.

  path_flood.py flood INPUT...   prints, for each INPUT, the reached
                                 triangles and the ground segments, shuffled,
                                 of its outline, then "end"

INPUT is text: "level w h ox oy bit0", "rsqrt" and 256 table rows, "seeds n"
and n lines "x y", "heights" and w*h values row by row, "outline n" and n
lines "x y flags" (the simplified outline, flags 64 ending each loop).
Floats are computed as 32-bit floats (each operation rounded), the slope's
reciprocal root from the 256-entry table (row i for mantissa bits 16..23).
Output: "reached" and the indices of reached triangles (row stride
2 * (w + 2)); then "seg x0 y0 x1 y1" per segment, upper end first, in the
order of the shuffle with the Park-Miller generator seeded 123459876.
"""
import math
import struct
import sys

CELL = 96.0
BLOCKED, STEEP, REACHED, WALL, NEAR = 1, 2, 4, 16, 32


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0]


def rsqrt(x, table):
    b = bits(x)
    return from_bits(table[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000)


THRESHOLDS = {False: (f32(0.5235988), f32(0.6108652), f32(0.2617994)),
              True: (f32(0.6981317), f32(0.7853982), f32(0.1745329))}


def slope(n, table):
    nx, ny, nz = n
    length = f32(f32(f32(nx * nx) + f32(ny * ny)) + f32(nz * nz))
    c = abs(f32(nz * rsqrt(length, table)))
    c = min(c, 1.0)
    return f32(math.acos(c))


def flood(level, w, h, ox, oy, bit0, table, seeds, heights):
    steep_t, blocked_t, step_t = THRESHOLDS[level >= 2]
    cols, rows = w + 2, h + 2
    s = 2 * cols
    slopes = [0.0] * (s * rows)
    flags = [0] * (s * rows)

    def at(c, r, k):
        return r * s + 2 * c + k

    for j in range(h):
        j0 = j if j + 1 < h else (h - 2 if h >= 2 else 0)
        j1 = j0 + 1 if j0 + 1 < h else j0
        for i in range(w):
            i0 = i if i + 1 < w else (w - 2 if w >= 2 else 0)
            i1 = i0 + 1 if i0 + 1 < w else i0
            a, b = heights[j0 * w + i0], heights[j0 * w + i1]
            c, d = heights[j1 * w + i0], heights[j1 * w + i1]
            tris = [((a, b, c), (f32(CELL * f32(b - a)), f32(-CELL * f32(c - a)), -CELL * CELL)),
                    ((b, d, c), (f32(CELL * f32(d - c)), f32(-CELL * f32(d - b)), -CELL * CELL))]
            for k, (z, n) in enumerate(tris):
                t = at(i + 1, j + 1, k)
                slopes[t] = slope(n, table)
                if bit0 and z[0] >= 0:
                    flags[t] = 0
                elif (z[0] > 40 and z[1] > 40 and z[2] > 40) or slopes[t] > blocked_t:
                    flags[t] = BLOCKED
                elif slopes[t] > steep_t:
                    flags[t] = STEEP
                else:
                    flags[t] = 0

    gx, gy = f32(ox - CELL), f32(oy + CELL)

    def cell_of(x, y):
        fx, fy = (x - gx) / CELL, (gy - y) / CELL
        cx, cy = math.floor(fx), math.floor(fy)
        c = min(max(cx, 0), cols - 1)
        r = min(max(cy, 0), rows - 1)
        return c, r, f32(fx - cx), f32(fy - cy)

    for x, y in seeds:
        c, r, _, _ = cell_of(x, y)
        for yy in range(max(r - 2, 0), min(r + 2, rows - 1) + 1):
            for xx in range(max(c - 2, 0), min(c + 2, cols - 1) + 1):
                flags[at(xx, yy, 0)] |= NEAR
                flags[at(xx, yy, 1)] |= NEAR
        flags[at(c, r, 0)] = flags[at(c, r, 1)] = WALL | NEAR
    for r in range(rows):
        for c in range(cols):
            if r in (0, rows - 1) or c in (0, cols - 1):
                for k in (0, 1):
                    slopes[at(c, r, k)] = f32(math.pi / 2)
                    flags[at(c, r, k)] = BLOCKED

    for x, y in seeds:
        c, r, fx, fy = cell_of(x, y)
        start = at(c, r, 1 if f32(fx + fy) > 1 else 0)
        if flags[start] & BLOCKED:
            continue
        queue = [start]
        head = 0
        while head < len(queue):
            t = queue[head]
            head += 1
            if flags[t] & REACHED:
                continue
            flags[t] |= REACHED
            across = s - 1 if t & 1 else 1 - s
            for n in (t - 1, t + 1, t + across):
                if flags[n] & (BLOCKED | REACHED):
                    continue
                if flags[n] & STEEP and not f32(abs(f32(slopes[n] - slopes[t]))) < step_t:
                    continue
                queue.append(n)
    return [t for t in range(len(flags)) if flags[t] & REACHED]


def lcg_next(state):
    q = state // 44488
    r = (state * 48271 - q * 2147483647) & 0xFFFFFFFF
    if r > 0x7FFFFFFF:
        r = (r + 0x80000000) & 0xFFFFFFFF
    if r == 0:
        r = 123459876
    return r


def segments(outline):
    out, loop = [], []
    for x, y, fl in outline:
        if fl & 64:
            for k in range(len(loop)):
                a, b = loop[k], loop[(k + 1) % len(loop)]
                up, lo = (a, b) if (a[1] > b[1] or (a[1] == b[1] and a[0] > b[0])) else (b, a)
                out.append((up[0], up[1], lo[0], lo[1]))
            loop = []
        else:
            loop.append((x, y))
    state = 123459876
    n = len(out)
    for i in range(n - 1, -1, -1):
        state = lcg_next(state)
        j = state % n
        out[i], out[j] = out[j], out[i]
    return out


def read_input(path):
    words = open(path).read().split()
    pos = 0

    def take(n=1):
        nonlocal pos
        v = words[pos:pos + n]
        pos += n
        return v

    level, w, h = (int(v) for v in take(3))
    ox, oy = (float(v) for v in take(2))
    bit0 = int(take()[0])
    assert take()[0] == 'rsqrt'
    table = [int(v) for v in take(256)]
    assert take()[0] == 'seeds'
    n = int(take()[0])
    seeds = [(float(take()[0]), float(take()[0])) for _ in range(n)]
    assert take()[0] == 'heights'
    heights = [float(v) for v in take(w * h)]
    assert take()[0] == 'outline'
    n = int(take()[0])
    outline = []
    for _ in range(n):
        x, y, fl = take(3)
        outline.append((float(x), float(y), int(fl)))
    return level, w, h, ox, oy, bit0, table, seeds, heights, outline


def main():
    if len(sys.argv) < 3 or sys.argv[1] != 'flood':
        sys.exit(__doc__)
    for path in sys.argv[2:]:
        level, w, h, ox, oy, bit0, table, seeds, heights, outline = read_input(path)
        reached = flood(level, w, h, ox, oy, bit0, table, seeds, heights)
        print('reached', *reached)
        for seg in segments(outline):
            print('seg', *('%.17g' % v for v in seg))
        print('end')


if __name__ == '__main__':
    main()
