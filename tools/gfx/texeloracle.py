#!/usr/bin/env python3
"""What a shader sampling a texel of each uncompressed texture format reads,
from the formats' published bit layouts, unpacked with numpy. Written apart
from the device so its upload tests compare against something it did not
compute.

  texeloracle.py FILE    lines 'FORMAT HEX', FORMAT the decimal format number
                         and HEX the bytes of whole texels in memory order;
                         prints 'R G B A' (floats, %.9g) per texel

Unsigned fields read as value / (2^bits - 1); a format without a channel
reads 1 for it (0 for the colour of A8, whose colour channels are absent);
luminance fills red, green and blue; V8U8 is two signed bytes read as
max(-1, v / 127) into red and green; R32F is the float itself.
"""
import sys

import numpy as np

# Texel size and, per channel R, G, B, A, a (shift, bits) field of the
# little-endian texel word, None for a channel the format lacks.
LAYOUTS = {
    20: (3, (16, 8), (8, 8), (0, 8), None),            # R8G8B8
    21: (4, (16, 8), (8, 8), (0, 8), (24, 8)),         # A8R8G8B8
    22: (4, (16, 8), (8, 8), (0, 8), None),            # X8R8G8B8
    23: (2, (11, 5), (5, 6), (0, 5), None),            # R5G6B5
    24: (2, (10, 5), (5, 5), (0, 5), None),            # X1R5G5B5
    25: (2, (10, 5), (5, 5), (0, 5), (15, 1)),         # A1R5G5B5
    26: (2, (8, 4), (4, 4), (0, 4), (12, 4)),          # A4R4G4B4
    27: (1, (5, 3), (2, 3), (0, 2), None),             # R3G3B2
    29: (2, (5, 3), (2, 3), (0, 2), (8, 8)),           # A8R3G3B2
    30: (2, (8, 4), (4, 4), (0, 4), None),             # X4R4G4B4
    34: (4, (0, 16), (16, 16), None, None),            # G16R16
    35: (4, (20, 10), (10, 10), (0, 10), (30, 2)),     # A2R10G10B10
}
LUMINANCE = {50: (1, (0, 8), None), 51: (2, (0, 8), (8, 8)), 52: (1, (0, 4), (4, 4))}  # L8, A8L8, A4L4


def words(raw, size):
    b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, size).astype(np.uint64)
    return sum(b[:, i] << np.uint64(8 * i) for i in range(size))


def field(w, f):
    shift, bits = f
    return ((w >> np.uint64(shift)) & np.uint64((1 << bits) - 1)).astype(np.float64) / ((1 << bits) - 1)


def unpack(fmt, raw):
    if fmt in LAYOUTS:
        size, *channels = LAYOUTS[fmt]
        w = words(raw, size)
        return np.stack([field(w, c) if c else np.ones(len(w)) for c in channels], axis=1)
    if fmt in LUMINANCE:
        size, lum, alpha = LUMINANCE[fmt]
        w = words(raw, size)
        l = field(w, lum)
        return np.stack([l, l, l, field(w, alpha) if alpha else np.ones(len(w))], axis=1)
    if fmt == 28:  # A8
        a = np.frombuffer(raw, dtype=np.uint8).astype(np.float64) / 255
        return np.stack([np.zeros(len(a)), np.zeros(len(a)), np.zeros(len(a)), a], axis=1)
    if fmt == 60:  # V8U8: U in the first byte
        v = np.maximum(-1.0, np.frombuffer(raw, dtype=np.int8).reshape(-1, 2).astype(np.float64) / 127)
        return np.stack([v[:, 0], v[:, 1], np.ones(len(v)), np.ones(len(v))], axis=1)
    if fmt == 114:  # R32F
        r = np.frombuffer(raw, dtype='<f4').astype(np.float64)
        return np.stack([r, np.ones(len(r)), np.ones(len(r)), np.ones(len(r))], axis=1)
    raise SystemExit('format %d has no layout here' % fmt)


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            if not line.strip():
                continue
            fmt, hexbytes = line.split()
            for texel in unpack(int(fmt), bytes.fromhex(hexbytes)):
                out.append(' '.join('%.9g' % c for c in texel))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
