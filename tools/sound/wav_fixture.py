#!/usr/bin/env python3
"""Writes RIFF WAVE files with side chunks in a chosen order, for the chunk
walk's tests. Made from the format alone: little-endian chunk headers, an odd
chunk followed by one pad byte.

usage: wav_fixture.py OUT ORDER
ORDER: comma-separated chunk names among fmt, fact, cue, list, smpl, odd,
data. The data are 16-bit stereo PCM, 441 frames of a fixed ramp.
"""
import struct
import sys

FRAMES = 441


def chunk(ident, body):
    out = ident + struct.pack('<I', len(body)) + body
    return out + (b'\0' if len(body) & 1 else b'')


def samples():
    return b''.join(struct.pack('<hh', (i * 73) % 30000 - 15000, 15000 - (i * 37) % 30000) for i in range(FRAMES))


def build(order):
    parts = {
        'fmt': chunk(b'fmt ', struct.pack('<HHIIHH', 1, 2, 44100, 44100 * 4, 4, 16)),
        'fact': chunk(b'fact', struct.pack('<I', FRAMES)),
        'cue': chunk(b'cue ', struct.pack('<I', 2) + struct.pack('<6I', 1, 0, 0x61746164, 0, 0, 100)
                     + struct.pack('<6I', 2, 0, 0x61746164, 0, 0, 300)),
        'list': chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'start')
                      + chunk(b'labl', struct.pack('<I', 2) + b'end\0')),
        'smpl': chunk(b'smpl', struct.pack('<9I', 0, 0, 22675, 60, 0, 0, 0, 1, 0)
                      + struct.pack('<6I', 0, 0, 10, 400, 0, 0)),
        'odd': chunk(b'junk', b'abcde'),
        'data': chunk(b'data', samples()),
    }
    body = b'WAVE' + b''.join(parts[name] for name in order)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], 'wb') as f:
        f.write(build(sys.argv[2].split(',')))


if __name__ == '__main__':
    main()
