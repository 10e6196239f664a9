#!/usr/bin/env python3
"""The compass's agent dots and the quest burst, from their rules alone.

Input lines:
  "disc x0 y0 x1 y1"                       the disc rectangle
  "view cx cy hx hy"                       shown centre and heading
  "agent id allegiance dead player x y colour"
  "dots"                                   -> the dots of the agents so far
  "burst size dt n"                        -> n steps of a burst frame of size x size
Output for "dots": per dot "dot id style colour", then four lines
"v x y z colour u v"; then "end". For "burst": per step
"step t scale opacity colour" then two lines of a part's four corners
"x y x y x y x y" (corners (-1, -1), (1, -1), (-1, 1), (1, 1)); then "end".
"""
import math
import struct
import sys

K = 0.40625 / 4500
RANGE2 = 0.1650390625
DOT = 0.0234375


def groups():
    """The seven groups in drawing order: who each selects and its style
    (1 halves the colour, 2 takes the texture's right half)."""
    return [
        (lambda a: a['dead'] and a['allegiance'] == 3, 1),
        (lambda a: a['player'] and a['allegiance'] != 1 and not (not a['dead'] and a['allegiance'] == 3), 1),
        (lambda a: a['dead'] and a['allegiance'] == 1, 1),
        (lambda a: not a['dead'] and a['allegiance'] in (4, 5, 6), 2),
        (lambda a: not a['dead'] and a['allegiance'] == 3, 0),
        (lambda a: not a['dead'] and a['player'] and a['allegiance'] != 1, 0),
        (lambda a: not a['dead'] and a['allegiance'] == 1, 0),
    ]


def dots(disc, view, agents, out):
    x0, y0, x1, y1 = disc
    cx, cy, hx, hy = view
    size = min(x1 - x0, y1 - y0)
    m = DOT * size
    for chosen, style in groups():
        for a in agents:
            if not chosen(a):
                continue
            dx, dy = (a['x'] - cx) * K, (a['y'] - cy) * K
            u, v = dx * hy - dy * hx, dx * hx + dy * hy
            if u * u + v * v > RANGE2:
                continue  # never clamped onto the edge
            x, y = (x1 - x0) * (u + 0.5), (y1 - y0) * (v + 0.5)
            colour = a['colour']
            if style == 1:
                colour = (colour & 0xFF000000) | ((colour >> 1) & 0x7F7F7F)
            e = 0.5 if style == 2 else 0.0
            out.append('dot %d %d %d' % (a['id'], style, colour))
            for px, py, s, t in ((x - m, y0 + y + m, e, 0), (x + m, y0 + y + m, e + 0.5, 0),
                                 (x - m, y0 + y - m, e, 0.484375), (x + m, y0 + y - m, e + 0.5, 0.484375)):
                out.append('v %.6f %.6f 0 %d %.6f %.6f' % (px, py, colour, s, t))
    out.append('end')


def f32(v):
    """A value as a 32-bit float holds it: the burst's clock is one."""
    return struct.unpack('<f', struct.pack('<f', v))[0]


def burst(size, dt, n, out):
    t, shown, velocity = 0.0, 0.0001, 0.0
    w = 2 / 0.5
    dt = f32(dt)
    for _ in range(n):
        t = f32(t + dt)
        b = min(t, 1.0)
        target = 1.0 if t < 0.5 else 0.0001
        x = w * dt
        e = 1 / (1 + x + x * x / 2 + x * x * x / 6)
        change = shown - target
        temp = (velocity + w * change) * dt
        shown = target + (change + temp) * e
        velocity = (velocity - w * temp) * e
        if b < 0.1:
            opacity = 10 * b
        elif b <= 0.9:
            opacity = 1.0
        else:
            opacity = 1 - 10 * (b - 0.9)
        opacity = min(max(opacity, 0.0), 1.0)
        colour = (int(math.floor(opacity * 0.85 * 255)) << 24) | 0xFF8019
        out.append('step %.9g %.7f %.6f %d' % (t, shown, opacity, colour))
        for angle, scale in ((-2.8274336 * b, size * shown), (4.712389 * b, size * shown * 1.65)):
            c, s = math.cos(angle), math.sin(angle)
            corners = []
            for a, f in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
                corners += [size / 2 + scale * (a * c - f * s), size / 2 + scale * (a * s + f * c)]
            out.append(' '.join('%.5f' % v for v in corners))
        if t > 1:
            break
    out.append('end')


def main():
    disc, view, agents, out = (0, 0, 1, 1), (0, 0, 0, 1), [], []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == 'disc':
            disc = tuple(float(v) for v in w[1:5])
        elif w[0] == 'view':
            view = tuple(float(v) for v in w[1:5])
        elif w[0] == 'agent':
            agents.append({'id': int(w[1]), 'allegiance': int(w[2]), 'dead': w[3] == '1', 'player': w[4] == '1',
                           'x': float(w[5]), 'y': float(w[6]), 'colour': int(w[7])})
        elif w[0] == 'dots':
            dots(disc, view, agents, out)
        elif w[0] == 'burst':
            burst(float(w[1]), float(w[2]), int(w[3]), out)
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
