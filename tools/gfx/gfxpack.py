#!/usr/bin/env python3
"""Packs an ARGB colour into the bytes of a surface pixel format.

Usage: gfxpack.py ARGB FORMAT...  (hexadecimal colour, decimal format numbers)
Prints each format's pixel bytes in hexadecimal, one line per format. Channels are narrowed by dropping
low bits; bits a format leaves unused read as ones.
"""
import struct
import sys


def pack(fmt, argb):
    a, r, g, b = (argb >> 24) & 255, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255
    if fmt == 20:  # R8G8B8, stored blue first
        return struct.pack('<BBB', b, g, r)
    if fmt == 21:  # A8R8G8B8
        return struct.pack('<I', a << 24 | r << 16 | g << 8 | b)
    if fmt == 22:  # X8R8G8B8
        return struct.pack('<I', 0xFF << 24 | r << 16 | g << 8 | b)
    if fmt == 23:  # R5G6B5
        return struct.pack('<H', (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
    if fmt == 24:  # X1R5G5B5
        return struct.pack('<H', 1 << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
    if fmt == 25:  # A1R5G5B5
        return struct.pack('<H', (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
    if fmt == 26:  # A4R4G4B4
        return struct.pack('<H', (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))
    if fmt == 30:  # X4R4G4B4
        return struct.pack('<H', 0xF << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))
    if fmt == 114:  # R32F: red alone, as a float
        return struct.pack('<f', r / 255.0)
    raise SystemExit('format %d has no packing here' % fmt)


if __name__ == '__main__':
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    colour = int(sys.argv[1], 16)
    for fmt in sys.argv[2:]:
        print(pack(int(fmt), colour).hex())
