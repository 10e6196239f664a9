#!/usr/bin/env python3
"""The explored-area bitmap as the game server sends it.

A bitmap of width x height cells (width a multiple of 32), one bit each,
row-major, least significant bit first in 32-bit words, travels as one band
per 16 rows: {u16 length; run-length bytes}. Runs alternate between 0-cells
and 1-cells, starting with 0-cells; a run is the sum of bytes up to the
first byte other than 255; the first run of a band counts from 0, later
runs from 1. Message 139 announces width, height and the byte size, messages
138 carry the bytes in chunks of up to 64 little-endian words.

    explored.py script WIDTH HEIGHT SEED SCRIPT WORDS [--reveal X,Y ...]

writes a loopback game-server script that sends a random bitmap in random
chunks (then the reveals), and the expected bitmap words, one hex word a
line, after the reveals.
"""
import json
import random
import struct
import sys


def encode(cells, width, height):
    """cells: list of 0/1 of width * height, row-major."""
    out = bytearray()
    band_cells = width * 16
    for band in range(height // 16):
        part = cells[band * band_cells:(band + 1) * band_cells]
        runs, value, i = [], 0, 0
        while i < len(part):
            j = i
            while j < len(part) and part[j] == value:
                j += 1
            runs.append(j - i)
            i, value = j, value ^ 1
        body = bytearray()
        for k, run in enumerate(runs):
            left = run if k == 0 else run - 1
            while left >= 255:
                body.append(255)
                left -= 255
            body.append(left)
        out += struct.pack('<H', len(body)) + body
    return bytes(out)


def words_of(cells):
    words = []
    for w in range(len(cells) // 32):
        v = 0
        for b in range(32):
            v |= cells[w * 32 + b] << b
        words.append(v)
    return words


def reveal(cells, width, height, x, y):
    x0 = x - 1 if x else 0
    count = min(x + 2, width) - x0
    for row in (y - 1 if y else 0, y, min(y + 1, height - 1)):
        for c in range(x0, x0 + count):
            cells[row * width + c] = 1


def chunks(data, rng):
    padded = data + b'\0' * (-len(data) % 4)
    words = list(struct.unpack('<%dI' % (len(padded) // 4), padded))
    out, i = [], 0
    while i < len(words):
        n = rng.randint(1, 64)
        out.append(words[i:i + n])
        i += n
    return out


def random_cells(width, height, rng):
    # Long and short runs alike: patches of one value with noise.
    cells, value = [], 0
    while len(cells) < width * height:
        n = rng.choice([1, 2, 3, 40, 300, 1000])
        cells += [value] * n
        value ^= 1
    return cells[:width * height]


def main(argv):
    if len(argv) < 6 or argv[0] != 'script':
        sys.stderr.write(__doc__)
        return 2
    width, height, seed = int(argv[1]), int(argv[2]), int(argv[3])
    rng = random.Random(seed)
    cells = random_cells(width, height, rng)
    data = encode(cells, width, height)
    send = [['ExploredBegin', {'width': width, 'height': height, 'byte_size': len(data)}]]
    send += [['ExploredData', {'words': c}] for c in chunks(data, rng)]
    reveals = argv[7:] if len(argv) > 7 and argv[6] == '--reveal' else []
    for r in reveals:
        x, y = (int(v) for v in r.split(','))
        send.append(['ExploredReveal', {'x': x, 'y': y}])
        reveal(cells, width, height, x, y)
    with open(argv[4], 'w') as f:
        json.dump({'send': send}, f)
    with open(argv[5], 'w') as f:
        f.write(''.join('%08x\n' % w for w in words_of(cells)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
