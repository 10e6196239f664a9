#!/usr/bin/env python3
"""The compass disc mapping and the observer spring, from their rules alone.

Input lines:
  "map cx cy hx hy px py"   -> "u v": disc units of world point p
  "back cx cy hx hy u v"    -> "x y": the world point of disc units (u, v)
  "spring x v target t dt n" -> "x v": n steps of the critically damped spring
"""
import sys

K = 0.40625 / 4500


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        a = [float(x) for x in w[1:]]
        if w[0] == "map":
            cx, cy, hx, hy, px, py = a
            dx, dy = px - cx, py - cy
            print("%.9g %.9g" % ((dx * hy - dy * hx) * K, (dx * hx + dy * hy) * K))
        elif w[0] == "back":
            cx, cy, hx, hy, u, v = a
            print("%.9g %.9g" % (cx + (u * hy + v * hx) / K, cy + (v * hy - u * hx) / K))
        elif w[0] == "spring":
            x, vel, target, t, dt, n = a
            omega = 2 / t
            for _ in range(int(n)):
                s = omega * dt
                e = 1 / (1 + s + s * s / 2 + s * s * s / 6)
                change = x - target
                temp = (vel + omega * change) * dt
                x = target + (change + temp) * e
                vel = (vel - omega * temp) * e
            print("%.9g %.9g" % (x, vel))
        else:
            sys.exit("unknown line: " + line)


if __name__ == "__main__":
    main()
