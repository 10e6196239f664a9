#!/usr/bin/env python3
"""An inventory slot's answer to a drop query, salvage rule included.

Each input line: kind state accept_mask same slot drop, where slot and drop
are "-" for none or the item fields joined by commas:
type,flags,value16,equippable,slot_mask,equip_slot,bag_in_use,bag_class,
upgrade_target,kit_kind,dyeable,fits. Each output line: the accept value.
"""
import sys

FIELDS = ("type flags value16 equippable slot_mask equip_slot bag_in_use bag_class "
          "upgrade_target kit_kind dyeable fits").split()
NOT_IN_USE = 16


def item(text):
    if text == "-":
        return None
    return dict(zip(FIELDS, (int(v) for v in text.split(","))))


def bag_values(it):
    if it["type"] != 3:
        return NOT_IN_USE, 0
    return it["bag_in_use"], it["bag_class"]


def in_use(it, index=None):
    if it is None:
        return False
    used, _ = bag_values(it)
    return used != NOT_IN_USE and (index is None or used == index)


def bit(value, n):
    return (value >> n) & 1


def salvage(kit, f, value16):
    rare = bit(f, 16) or bit(f, 20) or bit(f, 26)
    plain = not (value16 == 1513 or kit == 6 or bit(f, 8) or bit(f, 12))
    if not ((not bit(f, 23) or plain) and (rare or plain)):
        return 0
    if kit == 3 or (plain and not (rare or bit(f, 17) or bit(f, 22))):
        return 12
    return 11


def answer(kind, state, mask, same, slot, drop):
    a = 8 if kind in (5, 6, 11, 12, 13, 14) and in_use(slot) else 0
    pinned = in_use(slot, 4)
    other = slot is not None and not same
    if kind == 1:
        return 3 if slot is None else a
    if kind == 5:
        if drop["equippable"] and drop["slot_mask"] & mask and not state & 0x100:
            return 6
        if state & 0x4:
            if same:
                return a
            if slot is not None and state & 0x200 and drop["equip_slot"] != 9:
                return a
            return 0 if pinned and not drop["equippable"] else 3
        return a
    if kind == 6:
        if same:
            return a
        _, v = bag_values(drop)
        if (state & 0x1 and v == 0) or (state & 0x2 and v != 0):
            return 0 if pinned and not drop["equippable"] else 3
        return a
    if kind == 11:
        if other and drop["fits"] and (not bit(drop["flags"], 26) or bit(slot["flags"], 27)):
            return 2
        return a
    if kind == 12:
        return 7 if other and slot["dyeable"] else a
    if kind == 13:
        return 13 if other else a
    if kind == 14:
        if not other or bit(slot["flags"], 28) or slot["type"] in (3, 9, 18, 29, 31) \
                or slot["upgrade_target"] != 46:
            return a
        return salvage(drop["kit_kind"], slot["flags"], slot["value16"]) or a
    return a


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    kind, state, mask, same = (int(v, 0) for v in w[:4])
    print(answer(kind, state, mask, same, item(w[4]), item(w[5])))
