#!/usr/bin/env python3
"""Fuzz seeds of the party server messages.

  party_script.py seeds FILE
      every party server message with usable values (small party, player,
      agent and entry numbers), then runs that stage and commit parties, name
      the own party, fill and empty members, move parties between the
      invitation lists, change the server state and advertise search
      entries, mixed with random party messages over the same small ranges;
      each seed a 4-byte little-endian length and the message bytes.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, random_message, write_seeds  # noqa: E402

SMALL = {
    'party': lambda rng: rng.choice([0, 1, 2, 5, 9, 200]),
    'player': lambda rng: rng.randrange(1, 6),
    'owner': lambda rng: rng.randrange(1, 6),
    'agent': lambda rng: rng.randrange(10, 16),
    'entry': lambda rng: rng.choice([0, 1, 2, 3, 40, 300]),
    'from': lambda rng: rng.choice([0, 1, 2, 3]),
    'to': lambda rng: rng.choice([0, 1, 2, 3]),
    'battle': lambda rng: rng.randrange(8),
    'type': lambda rng: rng.randrange(10),
    'state': lambda rng: rng.randrange(4),
    'code': lambda rng: rng.choice([2, 42, 46, 47, 55, 68, 70, 87, 88, 255]),
    'result': lambda rng: rng.randrange(10),
}


def small(f):
    return SMALL.get(f.name)


def message(rng, cat, name, **given):
    return random_message(rng, cat, name, small, **given)


def seeds(path):
    rng = random.Random(194)
    cat = catalogue.load()
    names = [m.name for m in cat.messages(SERVER, 'party')]
    out = [message(rng, cat, name) for name in names]
    for _ in range(16):
        run = []
        for party in (5, 9):
            run.append(message(rng, cat, 'PartyStagingBegin', party=party))
            for player in range(1, rng.randrange(2, 5)):
                run.append(message(rng, cat, 'PartyPlayerAdd', party=party, player=player))
            run.append(message(rng, cat, 'PartyHeroAdd', party=party))
            run.append(message(rng, cat, 'PartyHenchmanAdd', party=party))
            run.append(message(rng, cat, 'PartyStagingCommit', party=party))
        run.append(message(rng, cat, 'PartyOwn', party=5))
        run.append(message(rng, cat, 'PartyIncomingAdd', party=9))
        for entry in (1, 2, 3):
            run.append(message(rng, cat, 'SearchEntry', entry=entry))
        run.append(message(rng, cat, 'SearchOwnEntry', entry=1))
        for _ in range(rng.randrange(10, 40)):
            run.append(message(rng, cat, rng.choice(names)))
        out.append(b''.join(run))
    write_seeds(path, out)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'seeds':
        seeds(args[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
