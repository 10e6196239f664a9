#!/usr/bin/env python3
"""The cipher book's opening motion, written from its description, as the
reference of BkCipherTest: reads commands on stdin, one a line, for a
window of 512 x 490 whose panel starts open.

  close           the panel closes (target 0)
  tick DT M       one step of DT seconds; M is 1 when the panel's state
                  matches the book (a page shown exactly when one is in)

Each tick writes: openness velocity open side-shown side-width panel-x
panel-width button-x button-y. Arithmetic is in 32-bit floats, as the
client's.
"""
import sys

import numpy as np

F = np.float32
W, H = F(512), F(490)


def step(s, dt):
    if dt == F(0):
        return
    w = F(2) / s["smoothing"]
    x = w * dt
    e = F(1) / (F(1) + x + x * x / F(2) + x * x * x / F(6))
    d = s["openness"] - s["target"]
    t = (s["velocity"] + w * d) * dt
    s["openness"] = s["target"] + (d + t) * e
    s["velocity"] = (s["velocity"] - w * t) * e


def g(v):
    return "%.6g" % float(v)


def g4(v):
    return "%.4g" % float(v)


def main():
    s = {"smoothing": F(1), "openness": F(1), "target": F(1), "velocity": F(0), "open": 1}
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "close":
            s["target"] = F(0)
            s["open"] = 0
            continue
        dt, matches = F(float(words[1])), int(words[2])
        step(s, dt)
        if s["open"] == 0 and s["openness"] < F(0.1) and matches:
            s["target"], s["openness"], s["open"] = F(1), F(0.1), 1
        o = s["openness"]
        side = max(F(0), (o - F(0.75)) * F(4))
        shown = 1 if side >= F(0.1) else 0
        side_width = side * W * F(0.25)
        q = F(1) if o > F(0.75) else o * F(4) / F(3)
        panel_x = W * F(0.25) + side_width - F(0.5)
        panel_w = q * F(0.75) * W
        button_x = panel_x + panel_w - F(139)
        out.append(" ".join([g(o), g(s["velocity"]), str(s["open"]), str(shown),
                             g4(side_width if shown else F(0)), g4(panel_x), g4(panel_w), g4(button_x),
                             g4(F(400))]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
