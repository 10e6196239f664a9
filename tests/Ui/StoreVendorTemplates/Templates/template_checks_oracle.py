#!/usr/bin/env python3
"""Truth table of the template checks, written from the rules alone.

Each input line is one case:
  skills OBS INST OWN FLAG11 AGENT_PRIMARY UNLOCKED_BITS T_PRIMARY T_SECONDARY USES_SECONDARY
  equip  OBS INST OWN FLAG11 AGENT_PRIMARY ITEM...
where ITEM is SLOT:ITEM_ROW:ITEM_PROFESSION:UPGRADE_PROFESSIONS (the upgrade
professions comma-separated in template order, '-' for none).
Each output line: LOADABLE REASONS PROFESSION (profession 11 for skills).
"""
import sys

NONE = 11


def skills(obs, inst, own, flag11, agent_primary, bits, t_primary, t_secondary, uses):
    if obs:
        return 0, 1, NONE
    reasons = 0
    if inst != 0:
        reasons |= 1
    if agent_primary != t_primary:
        reasons |= 16
    if own and uses and not (bits >> t_secondary) & 1:
        reasons |= 2
    return int(reasons == 0), reasons, NONE


def equip(obs, inst, own, flag11, agent_primary, items):
    if obs:
        return 0, 1, NONE
    if own and not flag11:
        return 0, 0, NONE
    reasons = 0
    profession = NONE
    if inst != 0:
        reasons |= 1
    for slot, row, item_prof, up_profs in items:
        if slot < 2 or slot > 8:
            continue
        p = NONE
        if row:
            p = item_prof
        else:
            for up in reversed(up_profs):
                if up != NONE:
                    p = up
                    break
        if p == NONE:
            continue
        profession = p
        if p != agent_primary:
            reasons |= 16
    return int(reasons == 0), reasons, profession


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    head = [int(x) for x in f[1:6]]
    if f[0] == 'skills':
        r = skills(*head, *[int(x) for x in f[6:10]])
    else:
        items = []
        for spec in f[6:]:
            slot, row, prof, ups = spec.split(':')
            up_profs = [] if ups == '-' else [int(x) for x in ups.split(',')]
            items.append((int(slot), int(row), int(prof), up_profs))
        r = equip(*head, items)
    print(*r)
