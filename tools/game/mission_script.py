#!/usr/bin/env python3
"""Fuzz seeds of the mission server messages.

  mission_script.py seeds FILE
      every mission server message with usable values (maps within the
      table, small team and score indexes), then runs that announce a map,
      build teams and scores, collect and flush text pieces, and random
      mission messages over the same small ranges, and runs of the clock,
      progress bar, feat and redirect messages; each seed a 4-byte
      little-endian length and the message bytes.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, random_message, write_seeds  # noqa: E402

SMALL = {
    'map': lambda rng: rng.choice([0, 5, 876, 877, rng.randrange(0x10000)]),
    'team': lambda rng: rng.choice([0, 1, 2, 3, 1024, 1025]),
    'index': lambda rng: rng.randrange(6),
    'instance_type': lambda rng: rng.randrange(4),
    'flags': lambda rng: rng.randrange(8),
    'mode': lambda rng: rng.randrange(4),
    'map_file': lambda rng: rng.choice([0, 1, 300, rng.getrandbits(32)]),
    'feat': lambda rng: rng.randrange(3),
}
STORES = ['ClockStart', 'ClockMove', 'ClockStop', 'ClockText', 'ClockRemove', 'ProgressAdd', 'ProgressUpdate',
          'ProgressText', 'ProgressRemove', 'FeatDetail', 'FeatAnswered', 'Redirect', 'RedirectError',
          'ResumeStart']


def small(f):
    return SMALL.get(f.name)


def message(rng, cat, name, **given):
    return random_message(rng, cat, name, small, **given)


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
    for _ in range(16):
        run = [message(rng, cat, 'ClockStart'), message(rng, cat, 'ProgressAdd', index=rng.randrange(33))]
        for _ in range(rng.randrange(4)):
            category, feat = rng.randrange(3), rng.randrange(3)
            for index in range(rng.randrange(1, 5)):
                run.append(message(rng, cat, 'FeatDetail', feat=category, b=feat, c=rng.choice([index, 255])))
            run.append(message(rng, cat, 'FeatAnswered', feat=category, value=feat))
        for _ in range(rng.randrange(10, 40)):
            run.append(message(rng, cat, rng.choice(STORES)))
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
