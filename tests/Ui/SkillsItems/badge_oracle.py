#!/usr/bin/env python3
"""The skill icon's requirement badges, from the control's description.

Each input line: has_skill type special conditions weapons bound player
target target_live allegiance status state observing has_container
weapon_type style. Each output line: t c w unmet.
"""
import sys


def type_badge(has_skill, skill_type, special):
    if not has_skill:
        return 6
    if special in (1, 2, 3):
        return {1: 1, 2: 2, 3: 0}[special]
    return {4: 4, 6: 3, 25: 5}.get(skill_type, 6)


def met_bits(target, live, allegiance, status, state):
    if not (target and live and allegiance in (2, 3)):
        return 0
    met = {3: 0x1, 1: 0x2, 2: 0x4}.get(status, 0)
    if state & 0x80:
        met |= 0x8
    if state & 0x800:
        met |= 0x10
    return met


def weapon_kind(f):
    if f & 0xB9 == 0xB9:
        return 4
    if f & 0x46 == 0x46:
        return 5
    if f & 1 or f & 2:
        return 0 if f & 1 else 1
    if f & 8:
        return 2
    if f & 0x10 or f & 0x20:
        return 3 if f & 0x10 else 6
    if f & 0x40 or f & 0x80:
        return 7 if f & 0x40 else 8
    return 9


WEAPON_BITS = {2: 0x01, 5: 0x02, 15: 0x10, 22: 0x04, 26: 0x04, 27: 0x80, 32: 0x08, 35: 0x20, 36: 0x40}


def badges(v):
    (has_skill, skill_type, special, conditions, weapons, bound, player, target, live, allegiance,
     status, state, observing, has_container, weapon_type, style) = v
    t = type_badge(has_skill, skill_type, special)
    bits = conditions & 0x1F if has_skill else 0
    c, uc = 6, 0
    if bound and bound == player and bits:
        for bit, kind in ((2, 1), (4, 2), (1, 0), (8, 3), (0x10, 4)):
            if bits & bit:
                c = kind
                break
        uc = 1 if bits & ~met_bits(target, live, allegiance, status, state) else 0
    f = weapons if has_skill else 0
    w, uw = 9, 0
    if bound and f:
        w = weapon_kind(f)
        if w != 9 and not observing:
            held = WEAPON_BITS.get(weapon_type, 0) if has_container else 0
            uw = 1 if f & held == 0 else 0
    if style & 0x800:
        if not uc:
            c = 6
        if not uw:
            w = 9
        return t, c, w, 1 if uc or uw else 0
    return t, c, 9, 0


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        print(" ".join(str(x) for x in badges([int(p, 0) for p in parts])))


if __name__ == "__main__":
    main()
