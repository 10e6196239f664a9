#!/usr/bin/env python3
"""Fuzz seeds of the chat client.

  chat_seeds.py comm FILE      game-channel bytes of message 263 (ring
                               indexes inside, at and beyond the ring)
  chat_seeds.py notices FILE   login-server notification records {u32 code,
                               u32 extra, u32 size, data} of codes 38, 40 and
                               44 (and neighbours), whole, cut and padded

Each seed is written as a 4-byte little-endian length and its bytes.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'game'))
import catalogue  # noqa: E402
from game_msg import encode  # noqa: E402


def name(text):
    units = [ord(c) for c in text][:20]
    return struct.pack('<20H', *(units + [0] * (20 - len(units))))


def record(code, data, extra=0):
    return struct.pack('<III', code, extra, len(data)) + data


def entry(result, kind, display, who):
    return record(38, struct.pack('<II', result, kind) + name(display) + name(who))


def location(who, where):
    return record(40, name(who) + struct.pack('<IIII', where, 0, 0, 0))


def status(who, display, value):
    return record(44, name(who) + name(display) + struct.pack('<I', value))


def comm_seeds():
    cat = catalogue.load()
    msg = cat.find('CommForwardText')
    one = [encode(msg, {'index': i}) for i in (0, 1, 15, 16, 17, 0xFFFFFFFF)]
    return one + [b''.join(one)]


def notice_seeds():
    names = ['Mira Tosk', 'Aldo Brenn', 'A' * 20, '']
    out = []
    for n in names:
        out += [entry(0, k, 'Shown', n) for k in (0, 1, 2, 3, 5)]
        out += [entry(37, 1, '', n), location(n, 42), status(n, 'Other', 9), status(n, '', 2)]
    out += [entry(0, 1, '', 'Mira Tosk')[:-1], location('Mira Tosk', 1)[:50], status('Mira Tosk', 'x', 1)[:20],
            record(39, b''), record(45, b'\0' * 44), record(38, b'\0' * 200)]
    run = [entry(0, 1, 'M', 'Mira Tosk'), status('Mira Tosk', 'Mira B', 1), location('Mira Tosk', 3),
           entry(0, 2, '', 'Mira Tosk'), entry(0, 0, '', 'Mira Tosk')]
    out.append(b''.join(run))
    return out


def main():
    args = sys.argv[1:]
    if len(args) != 2 or args[0] not in ('comm', 'notices'):
        sys.exit(__doc__)
    seeds = comm_seeds() if args[0] == 'comm' else notice_seeds()
    with open(args[1], 'wb') as f:
        for s in seeds:
            f.write(struct.pack('<I', len(s)) + s)


if __name__ == '__main__':
    main()
