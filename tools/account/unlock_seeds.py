#!/usr/bin/env python3
"""Fuzz seeds of the account client's messages.

  unlock_seeds.py FILE   game-channel bytes: every account message, runs of
                         unlock messages (staged in either order, committed,
                         cleared), ids at and beyond their tables

Each seed is written as a 4-byte little-endian length and its bytes.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'game'))
import catalogue  # noqa: E402
from game_msg import encode  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(198)
    cat = catalogue.load()

    def m(name, **v):
        return encode(cat.find(name), v)

    def mods(n):
        return [{'modifier': rng.getrandbits(32)} for _ in range(n)]

    out = [m('AcctFeature', feature=5, total=3, used=1), m('AcctText', text='Hello'),
           m('AcctSet1Set', unlock=200, value_1=1, value_2=2, value_3=3, quiet=0), m('AcctSet1Clear', unlock=200),
           m('AcctSet1Replace', words=[rng.getrandbits(32) for _ in range(8)]),
           m('AcctSkillSet', skill=3409, quiet=0), m('AcctSkillSet', skill=3410, quiet=0),
           m('AcctSkillClear', skill=40), m('AcctSkillReplace', words=[0xFFFFFFFF] * 128),
           m('AcctUpgradeSet', upgrade=389, quiet=0, modifiers=mods(64)),
           m('AcctUpgradeSet', upgrade=390, quiet=1, modifiers=mods(1)),
           m('AcctUpgradeClear', upgrade=389), m('AcctUpgradeStage', upgrade=7, modifiers=mods(3)),
           m('AcctUpgradeCommit')]
    for _ in range(8):
        ids = rng.sample(range(392), 6)
        run = [m('AcctUpgradeStage', upgrade=i, modifiers=mods(rng.randrange(5))) for i in ids]
        run.append(m('AcctUpgradeCommit'))
        run += [m('AcctUpgradeSet', upgrade=rng.choice(ids), quiet=rng.randrange(2), modifiers=mods(rng.randrange(4)))
                for _ in range(3)]
        run += [m('AcctUpgradeClear', upgrade=i) for i in ids[:3]]
        out.append(b''.join(run))
    with open(sys.argv[1], 'wb') as f:
        for s in out:
            f.write(struct.pack('<I', len(s)) + s)


if __name__ == '__main__':
    main()
