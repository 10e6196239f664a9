#!/usr/bin/env python3
"""Writes RIFF WAVE files with side chunks in a chosen order, for the chunk
walk's tests. Made from the format alone: little-endian chunk headers, an odd
chunk followed by one pad byte.

usage: wav_fixture.py OUT ORDER [TAGS]
       wav_fixture.py --read FILE
ORDER: comma-separated chunk names among fmt, fact, cue, list, smpl, odd,
data. The data are 16-bit stereo PCM, 441 frames of a fixed ramp.
TAGS: comma-separated ID3 tags around the file, written from the format:
lead22, lead23, lead24 (version 2 tags before the RIFF data, with padding
and an odd-sized frame), big23 (a leading tag with a 2 MB frame), tail24
(a version 2.4 tag after the data, closed by a footer), v1 (a version 1
tag at the very end).
--read prints the text frames a second reader finds, one "ID=text" a line.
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


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(version, ident, body):
    if version == 2:
        return ident + len(body).to_bytes(3, 'big') + body
    size = syncsafe(len(body)) if version == 4 else len(body).to_bytes(4, 'big')
    return ident + size + b'\0\0' + body


def text(version, ident, value, encoding=0):
    data = value.encode('latin-1' if encoding == 0 else 'utf-8')
    return frame(version, ident, bytes([encoding]) + data)


def id3v2(version, frames, padding=0, footer=False):
    body = b''.join(frames) + b'\0' * padding
    flags = 0x10 if footer else 0
    tag = b'ID3' + bytes([version, 0, flags]) + syncsafe(len(body)) + body
    if footer:
        tag += b'3DI' + bytes([version, 0, flags]) + syncsafe(len(body))
    return tag


def id3v1(title, artist, track, genre):
    comment = b'seventh'.ljust(28, b'\0') + b'\0' + bytes([track])
    return (b'TAG' + title.encode().ljust(30, b'\0') + artist.encode().ljust(30, b'\0') + b'Album'.ljust(30, b'\0')
            + b'2006' + comment + bytes([genre]))


TITLE30 = 'A title of thirty characters!!'


def tags(kind):
    if kind == 'lead22':
        return id3v2(2, [text(2, b'TT2', 'Two two'), text(2, b'TP1', 'Odd'), frame(2, b'COM', b'xyz')], 17)
    if kind == 'lead23':
        return id3v2(3, [text(3, b'TIT2', 'Two three'), text(3, b'TPE1', 'Artist', 3),
                         frame(3, b'PRIV', b'odd')], 101)
    if kind == 'lead24':
        return id3v2(4, [text(4, b'TIT2', 'Two four'), text(4, b'TALB', 'Album x')], 33)
    if kind == 'big23':
        return id3v2(3, [text(3, b'TIT2', 'Big'), frame(3, b'APIC', b'\0' * (2 << 20)), text(3, b'TPE1', 'After')])
    if kind == 'tail24':
        return id3v2(4, [text(4, b'TIT2', 'Tail four'), text(4, b'TCON', 'Noise')], 0, footer=True)
    if kind == 'v1':
        return id3v1(TITLE30, 'Someone', 7, 12)
    raise SystemExit('unknown tag ' + kind)


def read(path):
    from mutagen.id3 import ID3
    for f in ID3(path).values():
        if f.FrameID.startswith('T'):
            print('%s=%s' % (f.FrameID, '/'.join(str(t) for t in f.text)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--read':
        read(sys.argv[2])
        return
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    kinds = sys.argv[3].split(',') if len(sys.argv) == 4 else []
    lead = b''.join(tags(k) for k in kinds if k.startswith(('lead', 'big')))
    tail = b''.join(tags(k) for k in kinds if not k.startswith(('lead', 'big')))
    with open(sys.argv[1], 'wb') as f:
        f.write(lead + build(sys.argv[2].split(',')) + tail)


if __name__ == '__main__':
    main()
