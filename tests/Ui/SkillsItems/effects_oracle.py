#!/usr/bin/env python3
"""The skill icon's animated overlays, from their description.

Input lines, one question each:
  blink SECONDS STEP COUNT   the charge fill's drain on a clock of COUNT
                             ticks of STEP seconds: prints the tick numbers
                             (from 1) at which the fill turns blank or back,
                             then "end" and whether it ends blank
  burst ELAPSED W H          the capture burst: alpha, the three part
                             scales, the three angles
  duration REMAINING TOTAL   the duration bar: value and rate
Each answer is one line.
"""
import math
import sys

MAXIMUM = 10000.0


def blink(seconds, step, count):
    timer = max(0.0, 0.0 if math.isnan(seconds) else seconds)
    next_blink = min(timer, 4.0)
    off = False
    changes = []
    for tick in range(1, count + 1):
        if timer > 0:
            timer -= step
            if timer <= 0:
                if not off:
                    changes.append(tick)
                off = True
            elif timer <= next_blink:
                off = not off
                changes.append(tick)
                s = min(max(timer / 8, 1 / 16), 0.3333333)
                next_blink = max(0.0, timer - s)
    return " ".join([str(c) for c in changes] + ["end", str(int(off))])


def ramp(x):
    if x <= 0.1:
        return 10 * x
    if x <= 0.9:
        return 1.0
    return 1 - 10 * (x - 0.9)


def burst(elapsed, w, h):
    p = min(max(elapsed, 0.0) / 3, 1.0)
    a = min(max(ramp(p), 0.0), 1.0)
    size = (w + h) / 2
    s01 = size * (1 - p / 4) * 0.8
    s2 = size * 0.75 * (2 - p) * 0.8
    angles = (p * math.pi, p * -0.6 * math.pi, p * math.pi / 2)
    return " ".join("%.9g" % v for v in (a, s01, s01, s2) + angles)


def sanitise(remaining, total):
    if math.isnan(remaining) or remaining < 0:
        remaining = 0.0
    if math.isnan(total):
        total = 0.0
    if math.isfinite(remaining) and math.isinf(total):
        total = remaining
    if total < 0:
        total = 0.0
    return remaining, total


def duration(remaining, total):
    remaining, total = sanitise(remaining, total)
    if math.isinf(remaining):
        return "%d %.9g" % (MAXIMUM, 0.0)
    if total == 0:
        return "0 0"
    value = math.floor(remaining / total * MAXIMUM)
    value = int(min(max(value, 0), MAXIMUM))
    return "%d %.9g" % (value, -MAXIMUM / total)


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "blink":
            out.append(blink(float(f[1]), float(f[2]), int(f[3])))
        elif f[0] == "burst":
            out.append(burst(float(f[1]), float(f[2]), float(f[3])))
        elif f[0] == "duration":
            out.append(duration(float(f[1]), float(f[2])))
        else:
            raise SystemExit("unknown question " + f[0])
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
