#!/usr/bin/env python3
"""The title list's order of two title tracks.

Each input line: two tracks of ten numbers each, separated by spaces:
flags points rank rank_start next_threshold first_shown rank_known
rank_flags rank_value (next rank unused) -- nine fields a track, a first,
then b. Each output line: 1 when a goes before b, else 0.
"""
import sys
from fractions import Fraction


def bar(t):
    if t["flags"] & 1:
        return 1000, min(t["points"], 1000)
    if t["next"] == -1:
        return 1, 1
    span = max(t["next"] - t["start"], 0)
    done = min(max(t["points"] - t["start"], 0), span)
    return span, done


def has_value(t):
    return t["known"] != 0 and t["value"] != 0


def klass(t):
    return (t["flags"] & 1) if has_value(t) else 2


def fraction(t):
    maximum, value = bar(t)
    return Fraction(value, maximum) if maximum else Fraction(0)


def before(a, b):
    top_a, top_b = a["next"] == -1, b["next"] == -1
    if top_a != top_b:
        return top_b
    if klass(a) != klass(b):
        return klass(a) >= klass(b)
    if a["value"] != b["value"]:
        return b["value"] >= a["value"]
    return fraction(a) <= fraction(b)


NAMES = "flags points rank start next first known rflags value".split()
for line in sys.stdin:
    v = [int(x) for x in line.split()]
    if len(v) != 18:
        continue
    a, b = dict(zip(NAMES, v[:9])), dict(zip(NAMES, v[9:]))
    print(1 if before(a, b) else 0)
