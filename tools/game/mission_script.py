#!/usr/bin/env python3
"""Fuzz seeds of the mission server messages.

  mission_script.py seeds FILE
      every mission server message with usable values (maps within the
      table, small team and score indexes), then runs that announce a map,
      build teams and scores, collect and flush text pieces, and random
      mission messages over the same small ranges; each seed a 4-byte
      little-endian length and the message bytes.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, encode, from_units  # noqa: E402

SMALL = {
    'map': lambda rng: rng.choice([0, 5, 876, 877, rng.randrange(0x10000)]),
    'team': lambda rng: rng.choice([0, 1, 2, 3, 1024, 1025]),
    'index': lambda rng: rng.randrange(6),
    'instance_type': lambda rng: rng.randrange(4),
    'flags': lambda rng: rng.randrange(8),
    'mode': lambda rng: rng.randrange(4),
    'map_file': lambda rng: rng.choice([0, 1, 300, rng.getrandbits(32)]),
}


def value(rng, f):
    k, name = f.kind, f.name
    if name in SMALL:
        return SMALL[name](rng)
    if k == 'u8':
        return rng.randrange(256)
    if k == 'u16':
        return rng.randrange(0x10000)
    if k == 'u32':
        return rng.getrandbits(32)
    if k == 'vec2':
        return [rng.uniform(-1e4, 1e4), rng.choice([0.0, float('inf'), rng.uniform(-1e4, 1e4)])]
    if k == 'wstr':
        return from_units([rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(f.n))])
    if k == 'blob':
        return [rng.randrange(256) for _ in range(f.n)]
    if k == 'u8s':
        return [rng.randrange(256) for _ in range(rng.randrange(min(f.n, 64) + 1))]
    if k == 'group':
        return [{g.name: value(rng, g) for g in f.fields} for _ in range(rng.randrange(f.n + 1))]
    raise AssertionError(k)


def message(rng, cat, name, **given):
    msg = cat.find(name)
    v = {f.name: value(rng, f) for f in msg.fields}
    v.update(given)
    return encode(msg, v)


def seeds(path):
    rng = random.Random(193)
    cat = catalogue.load()
    names = [m.name for m in cat.messages(SERVER, 'mission')]
    out = [message(rng, cat, name) for name in names]
    for _ in range(16):
        run = [message(rng, cat, 'MapAnnounce', map=rng.randrange(877), instance_type=1)]
        for team in range(4):
            run.append(message(rng, cat, 'TeamAdd', team=team, flags=rng.randrange(8)))
            run.append(message(rng, cat, 'TeamPartyDetails', team=team))
            run.append(message(rng, cat, 'TeamGuildDetails', team=team))
        for _ in range(rng.randrange(40)):
            run.append(message(rng, cat, 'MissionTextPiece', text='x' * 121))
        run.append(message(rng, cat, rng.choice(['MissionNoticeFlush', 'MissionTextFlush'])))
        for _ in range(rng.randrange(10, 40)):
            run.append(message(rng, cat, rng.choice(names)))
        out.append(b''.join(run))
    with open(path, 'wb') as f:
        for s in out:
            f.write(struct.pack('<I', len(s)) + s)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'seeds':
        seeds(args[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
