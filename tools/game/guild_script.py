#!/usr/bin/env python3
"""Fuzz seeds of the guild server messages.

  guild_script.py seeds FILE
      every guild server message with usable values (small guild indexes,
      a few guild ids and member names, kinds and ranks around their
      bounds), then runs that describe guilds, join one, build an alliance,
      invitations, a guild list and members with updates, and random guild
      messages over the same small ranges; each seed a 4-byte little-endian
      length and the message bytes.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, random_message, write_seeds  # noqa: E402

IDS = [[i] * 16 for i in range(4)]
NAMES = ['Aro', 'Bel', 'Cyn', 'Dal', '']

SMALL = {
    'guild': lambda rng: rng.randrange(8),
    'guild_id': lambda rng: list(rng.choice(IDS)),
    'kind': lambda rng: rng.randrange(5),
    'rank': lambda rng: rng.randrange(8),
    'status': lambda rng: rng.choice([0, 19, 20, 39, 40, 255]),
    'flags': lambda rng: rng.randrange(4),
    'key': lambda rng: rng.randrange(6),
    'name': lambda rng: rng.choice(NAMES),
    'value': lambda rng: rng.choice([0, 1, 7, 0xFFFFFFFF, rng.getrandbits(32)]),
}


def small(f):
    # Names of other lengths than a character's are plain texts.
    return None if f.name == 'name' and f.n != 20 else SMALL.get(f.name)


def message(rng, cat, name, **given):
    return random_message(rng, cat, name, small, **given)


def seeds(path):
    rng = random.Random(195)
    cat = catalogue.load()
    names = [m.name for m in cat.messages(SERVER, 'guild')]
    out = [message(rng, cat, name) for name in names]
    for _ in range(24):
        run = []
        for guild in range(1, 5):
            run.append(message(rng, cat, rng.choice(['GuildShort', 'GuildFull']), guild=guild,
                               guild_id=IDS[guild % 4]))
        run.append(message(rng, cat, 'GuildJoined', guild=1, guild_id=IDS[1], rank=rng.randrange(6)))
        for _ in range(rng.randrange(12)):
            run.append(message(rng, cat, 'GuildAllianceAdd', guild=rng.randrange(1, 6)))
            run.append(message(rng, cat, 'GuildInviteAdd'))
            run.append(message(rng, cat, 'GuildListEntry'))
            run.append(message(rng, cat, 'GuildMemberAdd'))
            run.append(message(rng, cat, rng.choice(['GuildUpdateSecondName', 'GuildUpdateText',
                                                     'GuildUpdateValues', 'GuildUpdateRank'])))
        run.append(message(rng, cat, 'GuildListComplete'))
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
