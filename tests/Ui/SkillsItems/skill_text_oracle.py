#!/usr/bin/env python3
"""The type-name text of skills, from the rules alone.

Reads lines "id type flags concise prefer map5 combo compat profession track"
(decimal) from stdin and writes one line per case:
"text<TAB>fits<TAB>log line or -", where fits is 0 when the record carries a
flag bit its row does not read (elite, 2 or 8 after the masking).
"""
import sys

ELITE, TWO, EIGHT, ALONE = 0x4, 0x2, 0x8, 0x800000


def plus(base):
    return lambda e, f: (base + e, {ELITE})


def fixed(text):
    return lambda e, f: (text, set())


def two_eight(two_elite, two, elite_eight, elite, eight, plain):
    def row(e, f):
        if f & TWO:
            text = two_elite if e else two
        elif e:
            text = elite_eight if f & EIGHT else elite
        else:
            text = eight if f & EIGHT else plain
        return text, {ELITE, TWO, EIGHT}
    return row


TYPES = {
    1: fixed(34036), 2: fixed(931), 3: plus(956),
    4: two_eight(64889, 64891, 71977, 949, 64890, 948),
    5: two_eight(64886, 64888, 71976, 947, 64887, 946),
    6: lambda e, f: ((92312 if f & ALONE else 951) if e else (92313 if f & ALONE else 950), {ELITE}),
    7: two_eight(64884, 64885, 82818, 937, 82819, 936),
    8: plus(940), 9: plus(32224),
    10: two_eight(64894, 64895, 71978, 961, 71979, 960),
    11: plus(32222), 12: plus(952), 13: fixed(52243), 15: plus(944), 16: plus(942),
    19: plus(923), 20: plus(938), 21: plus(958), 23: fixed(32219), 24: plus(32220),
    25: plus(954), 26: lambda e, f: (39729 if e else 38863, {ELITE}), 27: plus(36382),
    28: plus(18450), 29: fixed(51773),
}

ATTACK_PLAIN = {
    1: plus(913),
    2: lambda e, f: ((71973 if f & EIGHT else 916) if e else (64883 if f & EIGHT else 915), {ELITE, EIGHT}),
    16: plus(917), 32: plus(36630),
    64: lambda e, f: ((71974 if f & TWO else 36633) if e else (71975 if f & TWO else 36632), {ELITE, TWO}),
    70: plus(40705), 128: plus(921), 185: plus(919), 255: plus(911),
}
ATTACK_COMBO_EIGHT = {1: 927, 2: 929, 3: 925}


def judge(sid, kind, flags, concise, prefer, map5, combo, compat, profession, track):
    if kind in (17, 18) or (kind == 29 and map5):
        return 1, 1, "-"
    f = flags
    if concise:
        f &= ~(TWO | ELITE | EIGHT)
    if not prefer:
        f &= ~(TWO | EIGHT)
    e = 1 if f & ELITE else 0
    row = None
    if kind == 14:
        if combo == 0:
            row = ATTACK_PLAIN.get(compat)
            if row is None:
                return 3, 1, ("There is no string to describe an attack skill with attackCompat flags "
                              "of 0x%04x. (skill %u)" % (compat, sid))
        elif combo in ATTACK_COMBO_EIGHT and compat == 8:
            row = plus(ATTACK_COMBO_EIGHT[combo])
        elif combo in ATTACK_COMBO_EIGHT and compat == 185:
            row = plus(919)
        else:
            return 3, 1, ("There is no string to describe an attack skill that provides combo state %u "
                          "and has attackCompat flags of 0x%04x. (skill %u)" % (combo, compat, sid))
    elif kind == 22:
        if track == 40:
            row = plus(73526)
        elif profession == 2:
            row = plus(932)
        elif profession == 8:
            row = plus(934)
        else:
            return 3, 1, ("There is no string to describe a global skill that is associated with "
                          "profession %u and title %u. (skill %u)" % (profession, track, sid))
    else:
        row = TYPES.get(kind)
        if row is None:
            return 3, 1, "There is no string to describe skill %u's type." % sid
    text, reads = row(e, f)
    carried = {b for b in (ELITE, TWO, EIGHT) if f & b}
    return text, 1 if carried <= reads else 0, "-"


def main():
    out = []
    for line in sys.stdin:
        if line.strip():
            text, fits, log = judge(*(int(v) for v in line.split()))
            out.append("%d\t%d\t%s" % (text, fits, log))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
