"""The PvP item window's tables, written from their rules alone.

Output: "page <p> <slot> <default type> <listed types...>" for pages 0-8
(page 8 stands for any page outside the table), then "fit <t> <u> <0|1>" for
every item type t and upgrade type u from 0 to 46.
"""
import sys

PAGES = {
    0: (0, [5, 15, 26, 32, 35]),
    1: (0, [2, 22, 27, 28, 36]),
    2: (1, [12, 24, 39]),
    3: (4, [16]),
    4: (2, [7]),
    5: (6, [13]),
    6: (3, [19]),
    7: (5, [4]),
}
DEFAULTS = {2: 7, 3: 19, 4: 16, 5: 4, 6: 13}


def fits(u, t):
    if t == 46:
        return True
    if t in (2, 5, 15, 27, 32, 35, 36):
        return u == t or u in (37, 38, 40)
    if t in (4, 7, 13, 16, 19):
        return u == t or u == 0
    if t in (12, 24, 39):
        return u == t or u in (39, 40)
    if t in (22, 26):
        return u == t or u in (37, 40, 41)
    return u == t


def main():
    out = []
    for p in range(9):
        slot, types = PAGES.get(p, (9, []))
        line = "page %d %d %d" % (p, slot, DEFAULTS.get(slot, 46))
        out.append(" ".join([line] + [str(t) for t in types]))
    for t in range(47):
        for u in range(47):
            out.append("fit %d %d %d" % (t, u, 1 if fits(u, t) else 0))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
