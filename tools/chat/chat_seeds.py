#!/usr/bin/env python3
"""Fuzz seeds of the chat client.

  chat_seeds.py comm FILE      game-channel bytes of message 263 (ring
                               indexes inside, at and beyond the ring)
  chat_seeds.py notices FILE   login-server notification records {u32 code,
                               u32 extra, u32 size, data} of codes 38, 40 and
                               44 (and neighbours), whole, cut and padded
  chat_seeds.py chatlog FILE   notification records of codes 38 and 44 to 50
                               as the chat log reads them; an extra word of 1
                               also offers the data as a chat line, 2 asks
                               for a dump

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


def text(s, units):
    codes = [ord(c) for c in s][:units]
    return struct.pack('<%dH' % units, *(codes + [0] * (units - len(codes))))


def chatlog_seeds():
    out = []
    for who in ('Ann', 'B' * 20, ''):
        out.append(record(45, struct.pack('<I', 0) + name(who) + text('hello there', 12)))
        out.append(record(45, struct.pack('<I', 0) + name(who)))
        for code in (0, 2, 5, 23, 118, 123, 231):
            out.append(record(46, struct.pack('<II', code, 7) + text(who, 512) + text('why', 512)))
            out.append(record(49, struct.pack('<I', code) + b'\0' * 40 + text(who, 20)))
    out += [record(47, struct.pack('<I', f)) for f in (0, 1)]
    out += [record(48, bytes(range(16))), record(50, struct.pack('<I', 3)), record(50, struct.pack('<I', 30))]
    out += [record(46, b'\0' * 2055), record(49, b'\0' * 43), record(45, b'A' * 43)]
    # The value word of text id 100 with number 1 = 5, as a chat line, then a dump.
    line = struct.pack('<HHHH', 0x164, 0x101, 0x105, 0)
    out.append(record(0, line, 1) + record(0, line, (20 << 2) | 1) + record(0, b'', 2))
    run = [entry(0, 1, 'Ann', 'Ann Lee'), status('Ann Lee', 'Ann', 1), out[0], out[3]]
    out.append(b''.join(run))
    return out


def main():
    args = sys.argv[1:]
    kinds = {'comm': comm_seeds, 'notices': notice_seeds, 'chatlog': chatlog_seeds}
    if len(args) != 2 or args[0] not in kinds:
        sys.exit(__doc__)
    seeds = kinds[args[0]]()
    with open(args[1], 'wb') as f:
        for s in seeds:
            f.write(struct.pack('<I', len(s)) + s)


if __name__ == '__main__':
    main()
