#!/usr/bin/env python3
"""Reference model of the rows' natural text order, written from its
description alone, and a seeded table of string pairs with the sign of their
comparison: "a<TAB>b<TAB>sign" per line. Usage: natural_model.py OUT [SEED] [COUNT]"""
import random
import sys

U32_MAX = 0xFFFFFFFF


def _at(s, i):
    return ord(s[i]) if i < len(s) else 0


def _is_digit(c):
    return 0x30 <= c <= 0x39


def _number(s, i):
    """The digit run at i as an unsigned 32-bit number (saturating), and the
    index after it."""
    j = i
    while j < len(s) and _is_digit(ord(s[j])):
        j += 1
    return min(int(s[i:j]), U32_MAX), j


def natural(a, b):
    """-1, 0 or 1; positive when a sorts after b."""
    i = j = 0
    last = 0  # the last number pair's result
    while True:
        if _is_digit(_at(a, i)) and _is_digit(_at(b, j)):
            if last:
                return last
            x, i = _number(a, i)
            y, j = _number(b, j)
            last = (x > y) - (x < y)
        ca, cb = _at(a, i), _at(b, j)
        if ca != cb:
            return -1 if ca < cb else 1
        if ca == 0:
            return last
        i += 1
        j += 1


LETTERS = "abcxyzABCXYZ"


def segment(rng):
    kind = rng.random()
    if kind < 0.45:
        n = rng.randint(1, 9)
        zeros = min(rng.randint(1, 3), n - 1) if rng.random() < 0.25 else 0
        return "0" * zeros + "".join(rng.choice("0123456789") for _ in range(n - zeros))
    if kind < 0.6:
        return " "
    return "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 3)))


def join(parts):
    """Neighbouring digit segments are kept apart, so no run passes nine digits."""
    out = ""
    for p in parts:
        if out and out[-1].isdigit() and p[0].isdigit():
            out += " "
        out += p
    return out


def string(rng):
    return join([segment(rng) for _ in range(rng.randint(0, 5))])


def pair(rng):
    a = [segment(rng) for _ in range(rng.randint(0, 5))]
    mode = rng.random()
    if mode < 0.3 or not a:
        return join(a), string(rng)
    b = list(a)
    k = rng.randrange(len(b))
    action = rng.random()
    if action < 0.5:
        b[k] = segment(rng)
    elif action < 0.7:
        del b[k]
    elif action < 0.85:
        b.insert(k, segment(rng))
    # else: equal strings
    return join(a), join(b)


FIXED = [
    ("item 9", "item 10"),
    ("item 10", "item 9"),
    ("item 9b", "item 10a"),
    ("item 10a", "item 9b"),
    ("a1b2", "a2b1"),
    ("a007", "a7"),
    ("", ""),
    ("", "1"),
    ("x 12 y", "x 12 y"),
]


def main():
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 119
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 4000
    rng = random.Random(seed)
    rows = list(FIXED) + [pair(rng) for _ in range(count)]
    with open(out, "w", encoding="ascii", newline="\n") as f:
        for a, b in rows:
            f.write("%s\t%s\t%d\n" % (a, b, natural(a, b)))


if __name__ == "__main__":
    main()
