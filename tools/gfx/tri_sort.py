#!/usr/bin/env python3
"""Expected order of depth-sorted triangles, from the sort rule alone: one key
per triangle (smallest, summed or largest vertex depth for draw flags
0x20000, 0x40000, 0x80000), decreasing, ties by ascending index triple.
Seeded cases with few distinct depths, so ties are common. One line per case:

  flags depth... | index... | sorted-index...

depths are small integers (exact in single precision, and their sums too).
Usage: tri_sort.py OUTPUT
"""
import random
import sys


def main():
    rng = random.Random(77)
    lines = []
    for case in range(60):
        flags = [0x20000, 0x40000, 0x80000][case % 3]
        nv = rng.randint(3, 40)
        depths = [rng.randint(0, 4) for _ in range(nv)]
        nt = rng.randint(0, 120)
        tris = [tuple(rng.randrange(nv) for _ in range(3)) for _ in range(nt)]
        if case % 5 == 0 and tris:
            tris += tris[: len(tris) // 3]  # identical triangles too

        def key(t):
            d = [depths[i] for i in t]
            k = min(d) if flags == 0x20000 else sum(d) if flags == 0x40000 else max(d)
            return (-k, t)

        out = sorted(tris, key=key) if len(tris) >= 2 else tris
        flat = lambda ts: " ".join("%d %d %d" % t for t in ts)
        lines.append("%d %s | %s | %s" % (flags, " ".join(map(str, depths)), flat(tris), flat(out)))
    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
