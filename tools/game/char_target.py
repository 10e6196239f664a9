#!/usr/bin/env python3
"""Truth table of the skill-target test of the character client.

For a target agent x and a target type t the answer depends on:
  allegiance  code 1..6 of x as seen by the own character (3 = hostile)
  dead        bit 0x10 of x's state flags
  self        x is the own agent (always a player)
  player      x is a player character (else an NPC)
  party       the own party holds x
  pet         none / x is the pet of the own agent / the pet of another agent
  bit2        bit 4 of x's state flags
  flags       the flags word of x's character record

Prints one line per case:
  t allegiance dead self player party pet bit2 flags result
Types 17 and above 19 are the caller's fault and are not listed.
"""
import itertools
import sys

TYPES = [t for t in range(20) if t != 17]
ALLEGIANCES = [1, 3, 6]
FLAGS = [0, 0x8, 0x100, 0x200, 0x4000, 0x430C]
PET_NONE, PET_OWN, PET_OTHER = 0, 1, 2


def can_target(t, allegiance, dead, self_, player, party, pet, bit2, flags):
    friendly = allegiance in (1, 2, 4, 5, 6)
    if t == 0:
        return not dead and self_
    if t == 1:
        return not dead
    if t == 2:
        return not dead and not self_
    if t == 3:
        return friendly and not dead
    if t == 4:
        return friendly and not dead and not self_
    if t in (5, 16):
        return not friendly and not dead
    if t == 6:
        return dead and not self_ and party
    if t == 7:
        return pet == PET_OWN and dead
    if t in (8, 10):
        return False
    if t == 9:
        return not dead and bool(flags & 0x200)
    if t == 11:
        # A living x is no target (the dead bit is the server's word).
        return dead and not bit2 and bool(flags & 0x8)
    if t == 12:
        return not dead and player
    if t == 13:
        return not dead and player and not self_
    if t == 14:
        return friendly and not dead and bool(flags & 0x100)
    if t == 15:
        return friendly and dead and not self_
    if t == 18:
        return friendly and not dead and bool(flags & 0x4000)
    if t == 19:
        return not dead and bool(flags & 0x4000)
    raise ValueError(t)


def main():
    out = []
    # (self, player): the own agent is a player.
    who = [(1, 1), (0, 1), (0, 0)]
    for t, a, dead, (self_, player), party, pet, bit2, flags in itertools.product(
            TYPES, ALLEGIANCES, (0, 1), who, (0, 1), (PET_NONE, PET_OWN, PET_OTHER), (0, 1), FLAGS):
        r = can_target(t, a, dead, self_, player, party, pet, bit2, flags)
        out.append('%d %d %d %d %d %d %d %d %d %d' % (t, a, dead, self_, player, party, pet, bit2, flags, int(r)))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
