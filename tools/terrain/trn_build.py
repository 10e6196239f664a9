#!/usr/bin/env python3
"""Terrain component pieces, written from the format alone.

Bit streams are most significant bit first (bit 7 of each byte first);
reading past the end gives zero bits.

Height stream, per 32 x 32 chunk tile (tiles row-major, samples tile-major:
tile t at 1024 floats per tile, rows of 32 from the top):
  i16 dc_base, 4 bits dc_bits - 1, i16 esc_base, 4 bits esc_bits - 1,
  pad to a byte, the Huffman table (8 bits w - 1, 18 counts of w bits, then
  the symbols in code order, 10 bits each; canonical codes), then 64 blocks
  of 4 x 4 (block rows from the top, columns from the left): the first
  coefficient in dc_bits bits plus dc_base, 15 coded symbols (0..1022:
  value symbol - 512; 1023: escape, esc_bits raw bits plus esc_base); pad.
  The samples are the inverse of a two-level difference transform of the 16
  coefficients, columns first then rows: (a, b, p, q) -> (a - b - p,
  a - b + p, a + b - q, a + b + q).

Shadow runs: per row bytes b; b < 255 is a run of b bits then the value
flips, 255 a run of 254 bits without flip; rows start with 0 and their runs
add up to the row's width exactly.

Shadow records (the terrain component's tag 7 body): per chunk, row-major,
u32 n, n run bytes of the chunk's 272 x 272-bit image, 128 bytes of cell
shadow bits (32 rows of 4 bytes).

Usage:
  trn_build.py height-encode CELLS_X CELLS_Y IN.f32 OUT.bin
  trn_build.py height-decode CELLS_X CELLS_Y IN.bin OUT.f32   (exit 3: rejected)
  trn_build.py shadow-encode ROW_BITS STRIDE ROWS IN.img OUT.runs
  trn_build.py shadow-decode ROW_BITS STRIDE ROWS IN.runs OUT.img   (exit 3: rejected)
  trn_build.py shadow-records COUNT SEED OUT.records OUT.images
      records of COUNT chunks (random, blank and empty images in turn) and
      the images they decode to (9248 bytes each; a record without runs
      is a clear image)
  trn_build.py table SYMBOL_COUNT MAX_LENGTH SYM:LEN... OUT.bin
  trn_build.py component DESC.json OUT_PREFIX [--rsqrt TABLE]
      a whole terrain component from a description (see `describe`):
      PREFIX.packed (the archive's form), PREFIX.sized (what the conversion
      of the packed form gives), and the grids the sized form holds, tile-
      major: PREFIX.heights (f32), PREFIX.types, PREFIX.cells, PREFIX.light.
      "broken" in the description names one fault (BROKEN below) applied to
      the form it belongs to. TABLE: the 256 u32 rows of the program's
      reciprocal-root table (light bytes then match bit for bit; without it
      exact roots are used).
  trn_build.py components DESCS.json OUTDIR [--rsqrt TABLE]
      the same for a JSON object {name: description}: OUTDIR/name.packed ...
  trn_build.py fixtures OUTDIR
Heights files are little-endian f32, tile-major.

Terrain component (little-endian; in bit streams most significant first).
Packed: u32 magic 0x87821134, u8 version 17, then chunks of a tag byte and
the body: 0 header {u32 sizeWord, u8 elevation code, u16 shade colour,
u8 ambient code, u8 diffuse code}; 1 height stream; 2 types (a byte per
sample); 4 and 5 lists {u8 n; n > 0: 3-bit width w, n values of w bits,
padding}; 3 cell bits (2 bits a cell); optional 7 shadow records; optional
3 overlay {u8, 4 x f32}; 255. sizeWord: bits 0-5 view distance in chunks,
6-7 = 2, 8-15 cell size 96, 16-23 cellsY / 32 - 1, 24-31 cellsX / 32 - 1.
Sized: u32 magic, u32 17, then chunks {u8 tag, u32 size, body}: 0 {u32
cellsX, u32 cellsY, f32 view distance, f32 elevation, u16 shade, f32
ambient, f32 diffuse}; 1 heights; 2 types; 4, 5 {u8 n, n bytes}; 3 cell
bits; 9 light bytes; 7 shadow records; optional 3 overlay; 255 (size 0).
Grids are tile-major. Decoded values: elevation = code x 282.74335 x
0.000021872265, levels = code x 0.007843138, distance = chunks x 3072.
Light byte of a sample (neighbours outside the grid take its height):
four triangle normals around it, each scaled twice by the reciprocal root
of its squared length, summed and normalised; l = n.z sin e + n.x cos e
clamped to 0..1; byte = round((1 - (1 - l)^4) x 255).
"""
import heapq
import math
import os
import random
import struct
import sys

HEIGHT_SYMBOLS = 1024
HEIGHT_MAX_CODE = 18
ESCAPE = 1023


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def write(self, value, bits):
        assert 0 <= value < (1 << bits)
        self.acc = (self.acc << bits) | value
        self.n += bits
        while self.n >= 8:
            self.n -= 8
            self.out.append((self.acc >> self.n) & 0xFF)
        self.acc &= (1 << self.n) - 1

    def align(self):
        if self.n:
            self.write(0, 8 - self.n)

    def data(self):
        self.align()
        return bytes(self.out)


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0  # bits consumed

    def bits_left(self):
        return max(0, 8 * len(self.data) - self.pos)

    def read(self, bits):
        v = 0
        for _ in range(bits):
            byte = self.pos >> 3
            bit = (self.data[byte] >> (7 - (self.pos & 7))) & 1 if byte < len(self.data) else 0
            v = (v << 1) | bit
            self.pos += 1
        return v

    def align(self):
        if self.bits_left() > 0:
            self.pos = (self.pos + 7) & ~7

    def bytes_used(self):
        return (min(self.pos, 8 * len(self.data)) + 7) // 8


# Huffman coding -------------------------------------------------------------

def _tree_depths(freq):
    """Depth of each symbol; nodes taken by (weight, order): leaves by symbol,
    inner nodes after all leaves in the order they were made."""
    n = len(freq)
    heap = [(f, s) for s, f in enumerate(freq) if f]
    heapq.heapify(heap)
    depth = [0] * n
    if len(heap) == 1:
        depth[heap[0][1]] = 1
        return depth
    children = []
    while len(heap) > 1:
        a = heapq.heappop(heap)
        b = heapq.heappop(heap)
        children.append((a[1], b[1]))
        heapq.heappush(heap, (a[0] + b[0], n + len(children) - 1))
    inner = [0] * len(children)
    for i in range(len(children) - 1, -1, -1):
        for c in children[i]:
            if c >= n:
                inner[c - n] = inner[i] + 1
            else:
                depth[c] = inner[i] + 1
    return depth


def code_lengths(freq, max_length):
    while True:
        depth = _tree_depths(freq)
        if max(depth) <= max_length:
            return depth
        freq = [(f + 1) // 2 for f in freq]


def canonical(lengths, max_length):
    """Symbols in code order and {symbol: (code, length)}."""
    order = [s for l in range(1, max_length + 1) for s in range(len(lengths)) if lengths[s] == l]
    codes, code, i = {}, 0, 0
    for l in range(1, max_length + 1):
        for s in order:
            if lengths[s] == l:
                codes[s] = (code, l)
                code += 1
        code *= 2
    return order, codes


def symbol_bits(symbol_count):
    return (symbol_count - 1).bit_length()


def write_table(bw, lengths, max_length, width_bits=8, order=None):
    """Counts per length and the symbols; `order` may list symbols of one
    length in another order (canonical codes then follow that order)."""
    counts = [0] * (max_length + 1)
    for l in lengths:
        if l:
            counts[l] += 1
    width = max(1, max(counts).bit_length())
    bw.write(width - 1, width_bits)
    for l in range(1, max_length + 1):
        bw.write(counts[l], width)
    if order is None:
        order = canonical(lengths, max_length)[0]
    for s in order:
        bw.write(s, symbol_bits(len(lengths)))


class Decoder:
    """Canonical decoding by the counts and symbols of a table."""

    def __init__(self, counts, symbols):
        self.counts = counts
        self.symbols = symbols

    def decode(self, br):
        """A bit pattern without a code gives its first eight bits."""
        code, first, index = 0, 0, 0
        max_length = len(self.counts) - 1
        for l in range(1, max_length + 1):
            code = code * 2 + br.read(1)
            n = self.counts[l]
            if 0 <= code - first < n:
                return self.symbols[index + code - first]
            index += n
            first = (first + n) * 2
        return code >> (max_length - 8)


def read_table(br, symbol_count, max_length, width_bits=8):
    w = br.read(width_bits) + 1
    if w > 32:
        return None
    counts = [0] + [br.read(w) for _ in range(max_length)]
    if br.bits_left() == 0:
        return None
    if sum(c << (max_length - l) for l, c in enumerate(counts) if l) > (1 << max_length):
        return None
    bits = symbol_bits(symbol_count)
    if sum(counts) * bits > br.bits_left():
        return None
    symbols = [br.read(bits) for _ in range(sum(counts))]
    if any(s >= symbol_count for s in symbols):
        return None
    return Decoder(counts, symbols)


# Heights --------------------------------------------------------------------

def _level(v, i, step):
    t0, t1, t2, t3 = v[i], v[i + step], v[i + 2 * step], v[i + 3 * step]
    p = (t1 - t0) / 2
    q = (t3 - t2) / 2
    s = (t0 + t1) / 2
    d = (t2 + t3) / 2
    v[i] = (s + d) / 2
    v[i + step] = (d - s) / 2
    v[i + 2 * step] = p
    v[i + 3 * step] = q


def _unlevel(x, i, step):
    a, b, p, q = x[i], x[i + step], x[i + 2 * step], x[i + 3 * step]
    x[i] = a - b - p
    x[i + step] = a - b + p
    x[i + 2 * step] = a + b - q
    x[i + 3 * step] = a + b + q


def _field(least, most):
    if least < -32768:
        return None
    base = min(least, 32767)
    bits = max(1, (most - base).bit_length())
    return (base, bits) if bits <= 16 else None


def encode_tile(tile):
    blocks = []
    freq = [0] * HEIGHT_SYMBOLS
    escapes = []
    for b in range(64):
        r0, c0 = (b // 8) * 4, (b % 8) * 4
        v = [float(tile[(r0 + r) * 32 + c0 + c]) for r in range(4) for c in range(4)]
        for r in range(4):
            _level(v, 4 * r, 1)
        for c in range(4):
            _level(v, c, 4)
        x = []
        for k in range(16):
            if not math.isfinite(v[k]):
                raise ValueError("height not finite")
            rounded = math.floor(v[k] + 0.5)
            if not -1e9 <= rounded <= 1e9:
                raise ValueError("height out of range")
            x.append(int(rounded))
        for c in x[1:]:
            if -512 <= c <= 510:
                freq[c + 512] += 1
            else:
                freq[ESCAPE] += 1
                escapes.append(c)
        blocks.append(x)
    dc = _field(min(x[0] for x in blocks), max(x[0] for x in blocks))
    esc = _field(min(escapes), max(escapes)) if escapes else (0, 1)
    if dc is None or esc is None:
        raise ValueError("tile offsets do not fit 16 bits")
    lengths = code_lengths(freq, HEIGHT_MAX_CODE)
    _, codes = canonical(lengths, HEIGHT_MAX_CODE)
    bw = BitWriter()
    bw.write(dc[0] & 0xFFFF, 16)
    bw.write(dc[1] - 1, 4)
    bw.write(esc[0] & 0xFFFF, 16)
    bw.write(esc[1] - 1, 4)
    bw.align()
    write_table(bw, lengths, HEIGHT_MAX_CODE)
    for x in blocks:
        bw.write(x[0] - dc[0], dc[1])
        for c in x[1:]:
            if -512 <= c <= 510:
                bw.write(*codes[c + 512])
            else:
                bw.write(*codes[ESCAPE])
                bw.write(c - esc[0], esc[1])
    return bw.data()


def height_encode(heights, cells_x, cells_y):
    tiles = (cells_x // 32) * (cells_y // 32)
    return b"".join(encode_tile(heights[1024 * t:1024 * (t + 1)]) for t in range(tiles))


def _signed16(v):
    return v - 0x10000 if v & 0x8000 else v


def height_decode(data, cells_x, cells_y):
    """(heights, bytes used), or None when the stream is rejected."""
    br = BitReader(data)
    out = []
    for _ in range((cells_x // 32) * (cells_y // 32)):
        dc_base = _signed16(br.read(16))
        dc_bits = br.read(4) + 1
        esc_base = _signed16(br.read(16))
        esc_bits = br.read(4) + 1
        br.align()
        dec = read_table(br, HEIGHT_SYMBOLS, HEIGHT_MAX_CODE)
        if dec is None:
            return None
        tile = [0.0] * 1024
        for b in range(64):
            if br.bits_left() == 0:
                return None
            x = [br.read(dc_bits) + dc_base]
            for _ in range(15):
                if br.bits_left() == 0:
                    return None
                s = dec.decode(br)
                x.append(br.read(esc_bits) + esc_base if s == ESCAPE else s - 512)
            for c in range(4):
                _unlevel(x, c, 4)
            for r in range(4):
                _unlevel(x, 4 * r, 1)
            r0, c0 = (b // 8) * 4, (b % 8) * 4
            for r in range(4):
                for c in range(4):
                    tile[(r0 + r) * 32 + c0 + c] = float(x[4 * r + c])
        br.align()
        out.extend(tile)
    br.align()
    return out, br.bytes_used()


# Shadows --------------------------------------------------------------------

def _run(out, n):
    while n > 254:
        out.append(255)
        n -= 254
    out.append(n)


def shadow_encode(image, row_bits, stride, rows):
    out = bytearray()
    for y in range(rows):
        row = image[y * stride:(y + 1) * stride]
        bits = [(row[i >> 3] >> (7 - (i & 7))) & 1 for i in range(row_bits)]
        if bits[0]:
            out.append(0)
        n = 1
        for i in range(1, row_bits):
            if bits[i] == bits[i - 1]:
                n += 1
            else:
                _run(out, n)
                n = 1
        _run(out, n)
    return bytes(out)


def shadow_decode(runs, row_bits, stride, rows):
    image = bytearray(stride * rows)
    at = 0
    for y in range(rows):
        bits, value = [], 0
        while len(bits) < row_bits and at < len(runs):
            b = runs[at]
            at += 1
            bits += [value] * (254 if b == 255 else b)
            if b != 255:
                value ^= 1
        if len(bits) != row_bits:
            return None
        for i, bit in enumerate(bits):
            image[y * stride + (i >> 3)] |= bit << (7 - (i & 7))
    return bytes(image)


def shadow_records(images, cells):
    """Tag 7 body from images (None: a record without runs) and cell bits."""
    out = bytearray()
    for image, cell in zip(images, cells):
        runs = b"" if image is None else shadow_encode(image, 272, 34, 272)
        out += struct.pack("<I", len(runs)) + runs + bytes(cell)
    return bytes(out)


def sample_shadow_records(count, seed):
    rng = random.Random(seed)
    images, cells = [], []
    for i in range(count):
        kind = i % 3
        images.append(sample_shadow(seed * 101 + i) if kind == 0 else bytes(34 * 272) if kind == 1 else None)
        cells.append(bytes(rng.randrange(256) for _ in range(128)))
    return images, cells


# Fixtures -------------------------------------------------------------------

def sample_heights(kind, cells_x, cells_y, seed):
    """Tile-major heights of a few kinds of ground."""
    rng = random.Random(seed)
    out = []
    for ty in range(cells_y // 32):
        for tx in range(cells_x // 32):
            for r in range(32):
                for c in range(32):
                    x, y = tx * 32 + c, ty * 32 + r
                    if kind == "smooth":
                        h = 300 * math.sin(x / 17.0) + 200 * math.cos(y / 11.0) + 0.25 * x
                    elif kind == "noisy":
                        h = rng.uniform(-3000, 3000)
                    elif kind == "cliffs":
                        h = 2500.0 * ((x // 9 + y // 13) % 3) - 40 * rng.random()
                    else:
                        h = -100.0
                    out.append(struct.unpack("<f", struct.pack("<f", h))[0])
    return out


def sample_shadow(seed):
    rng = random.Random(seed)
    image = bytearray(34 * 272)
    for y in range(272):
        x = 0
        value = rng.randrange(2)
        while x < 272:
            n = rng.choice([1, 2, 7, 60, 254, 255, 300, 508])
            for i in range(x, min(272, x + n)):
                image[y * 34 + (i >> 3)] |= value << (7 - (i & 7))
            x += n
            value ^= 1
    return bytes(image)


def write_fixtures(outdir):
    os.makedirs(outdir, exist_ok=True)

    def put(name, data):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)

    for i, kind in enumerate(["smooth", "noisy", "cliffs", "flat"]):
        put("height-%s.bin" % kind, height_encode(sample_heights(kind, 32, 32, i), 32, 32))
    put("height-2x1.bin", height_encode(sample_heights("smooth", 64, 32, 9), 64, 32))
    put("shadow-blank.runs", shadow_encode(bytes(34 * 272), 272, 34, 272))
    put("shadow-random.runs", shadow_encode(sample_shadow(5), 272, 34, 272))
    for name, count in [("1x1", 1), ("2x2", 4), ("3x1", 3)]:
        put("shadowrec-%s.bin" % name, shadow_records(*sample_shadow_records(count, count)))
    # Huffman tables followed by some coded bits.
    for name, lengths in [("table-one", {0: 1}), ("table-223", {0: 2, 1: 2, 2: 3}),
                          ("table-long", {s: min(s + 1, 18) for s in range(19)})]:
        bw = BitWriter()
        full = [lengths.get(s, 0) for s in range(1024)]
        write_table(bw, full, HEIGHT_MAX_CODE)
        _, codes = canonical(full, HEIGHT_MAX_CODE)
        for s in sorted(lengths):
            bw.write(*codes[s])
        put(name + ".bin", bw.data())
    for name, desc in _component_fixtures():
        got = build_component(desc)
        cx, cy = desc["cells"]
        put("trncomp-%dx%d-%s.packed" % (cx, cy, name), got["packed"])
        put("trncomp-%dx%d-%s.sized" % (cx, cy, name), got["sized"])
    for name, data in layer_fixtures():
        put(name, data)



# Terrain layer files -------------------------------------------------------------
# A DDS file of DXT3 blocks: "DDS ", a 124-byte header with a 32-byte pixel
# format (four-character code "DXT3"), then every level's 16-byte blocks row by
# row, the largest level first.

DDS_FLAGS = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000  # caps, height, width, format, mips, linear size
DDS_CAPS = 0x1000 | 0x8 | 0x400000                          # texture, complex, mipmap


def dxt3_block(alpha_rows, c0, c1, index_rows):
    """alpha_rows: 4 u16 (4 bits a texel, texel 0 lowest); index_rows: 4 bytes."""
    return struct.pack("<4HHH4B", *alpha_rows, c0, c1, *index_rows)


def layer_blocks(side, levels, seed, colours=None, speckled=False):
    """Random DXT3 levels; `colours` fixes (c0, c1, index) of the last level.
    Speckled: every level opaque, its texels picked at random between c0 and
    c1 (a ground texture to look at)."""
    rnd = random.Random(seed)
    out = []
    for level in range(levels):
        blocks = max(1, (side >> level) // 4)
        data = bytearray()
        for _ in range(blocks * blocks):
            if speckled:
                data += dxt3_block([0xFFFF] * 4, colours[0], colours[1], [rnd.getrandbits(8) for _ in range(4)])
                continue
            data += dxt3_block([rnd.getrandbits(16) for _ in range(4)], rnd.getrandbits(16),
                               rnd.getrandbits(16), [rnd.getrandbits(8) for _ in range(4)])
        out.append(data)
    if colours is not None:
        c0, c1, index = colours
        out[-1] = bytearray(dxt3_block([0xFFFF] * 4, c0, c1, [index * 0x55] * 4))
    return out


def layer_dds(side, levels, seed, colours=None, speckled=False):
    blocks = layer_blocks(side, levels, seed, colours, speckled)
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, b"DXT3", 0, 0, 0, 0, 0)
    header = struct.pack("<IIIIIII", 124, DDS_FLAGS, side, side, len(blocks[0]), 0, levels)
    header += bytes(44) + pixel_format + struct.pack("<IIII", DDS_CAPS, 0, 0, 0) + bytes(4)
    assert len(header) == 124
    return b"DDS " + header + b"".join(bytes(b) for b in blocks)


def layer_fixtures():
    return [
        ("layer-a.dds", layer_dds(256, 9, 1)),
        ("layer-red-blue.dds", layer_dds(256, 9, 2, colours=(0xF800, 0x001F, 2))),
        ("layer-one-level.dds", layer_dds(256, 1, 3)),
        ("layer-512.dds", layer_dds(512, 10, 4)),
        ("layer-64.dds", layer_dds(64, 7, 5)),
    ]


# Terrain component --------------------------------------------------------------

MAGIC = 0x87821134
VERSION = 17

DEFAULT_DESC = {
    "cells": [64, 32],      # cellsX, cellsY
    "ground": "smooth",     # smooth, noisy, cliffs, flat, slope-x, slope-y
    "slope": 0.0,           # height step a sample for the slopes
    "seed": 1,
    "view": 9,              # view distance in chunks (0..63)
    "elevation": 113,       # elevation code (113: 40 degrees)
    "shade": 0x1234,
    "ambient": 70,          # level codes (level x 127.5)
    "diffuse": 89,
    "typeBytes": [3, 1, 2],
    "typeValues": [5, 127, 64],
    "shadows": True,        # tag 7 present
    "overlay": None,        # [nScale, height, scale, strength] or none
    "broken": None,
}

BROKEN = {
    # packed
    "magic": "packed", "version": "packed", "size-bits": "packed", "cell-size": "packed",
    "list-width-0": "packed", "list-short": "packed", "cut-heights": "packed", "cut-types": "packed",
    "short-shadows": "packed", "short-overlay": "packed", "no-end": "packed", "empty": "packed",
    # sized
    "sized-magic": "sized", "sized-version": "sized", "sized-overflow": "sized",
    "sized-cells-mismatch": "sized", "sized-not-multiple": "sized", "sized-distance": "sized",
    "sized-distance-nan": "sized", "sized-elevation": "sized", "sized-elevation-nan": "sized",
    "sized-heights-long": "sized", "sized-height-nan": "sized", "sized-height-inf": "sized",
    "sized-light-short": "sized", "sized-list-size": "sized",
    "sized-list-no-count": "sized", "sized-shadows-extra": "sized", "sized-shadows-short": "sized",
    "sized-overlay-16": "sized", "sized-no-end": "sized", "sized-cut": "sized", "sized-wrong-tag": "sized",
}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_mul(a, b):
    return f32(f32(a) * f32(b))


def describe(desc):
    d = dict(DEFAULT_DESC)
    d.update(desc)
    if d["broken"] is not None and d["broken"] not in BROKEN:
        raise ValueError("unknown fault %r" % d["broken"])
    return d


def component_heights(d):
    cx, cy = d["cells"]
    if d["ground"] in ("slope-x", "slope-y"):
        out = []
        for ty in range(cy // 32):
            for tx in range(cx // 32):
                for r in range(32):
                    for c in range(32):
                        k = tx * 32 + c if d["ground"] == "slope-x" else ty * 32 + r
                        out.append(f32(d["slope"] * k))
        return out
    return sample_heights(d["ground"], cx, cy, d["seed"])


_HEIGHT_MEMO = {}


def _coded_heights(d):
    """The height stream of a description and the heights it decodes to."""
    key = (d["ground"], d["slope"], d["seed"], tuple(d["cells"]))
    if key not in _HEIGHT_MEMO:
        cx, cy = d["cells"]
        stream = height_encode(component_heights(d), cx, cy)
        _HEIGHT_MEMO[key] = (stream, height_decode(stream, cx, cy)[0])
    return _HEIGHT_MEMO[key]


def pack_list(values):
    if not values:
        return bytes([0])
    if len(values) > 255 or not all(0 <= v < 128 for v in values):
        raise ValueError("a packed table holds up to 255 values below 128")
    width = max(1, max(values).bit_length())
    bw = BitWriter()
    bw.write(width, 3)
    for v in values:
        bw.write(v, width)
    return bytes([len(values)]) + bw.data()


def decoded_header(d):
    elevation = f32_mul(f32_mul(d["elevation"], 282.74335), 0.000021872265)
    return (elevation, f32_mul(d["ambient"], 0.007843138), f32_mul(d["diffuse"], 0.007843138))


def rsqrt_fn(table):
    import numpy as np
    if table is None:
        return lambda x: np.float32(1) / np.sqrt(x)
    q = np.array(table, dtype=np.uint64)

    def fast(x):
        b = x.view(np.uint32).astype(np.uint64)
        r = (q[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000) & 0xFFFFFFFF
        return r.astype(np.uint32).view(np.float32)
    return fast


def light_bytes(rows, elevation, table=None):
    """Light bytes (row-major, uint8) of row-major float32 heights, in
    float32 throughout, each operation in the order of the description."""
    import numpy as np
    f = np.float32
    rsqrt = rsqrt_fn(table)
    h0 = rows.astype(f)
    hw = np.concatenate([h0[:, :1], h0[:, :-1]], axis=1)
    he = np.concatenate([h0[:, 1:], h0[:, -1:]], axis=1)
    hn = np.concatenate([h0[:1, :], h0[:-1, :]], axis=0)
    hs = np.concatenate([h0[1:, :], h0[-1:, :]], axis=0)
    zero = np.zeros_like(h0)
    step = np.full_like(h0, f(96))

    def point(x, y, z):
        return (x, y, z)

    def sub(a, b):
        return (a[0] - b[0], a[1] - b[1], a[2] - b[2])

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

    def unit(v):
        s = rsqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
        return (v[0] * s, v[1] * s, v[2] * s)

    c = point(zero, zero, h0)
    w = point(-step, zero, hw)
    n = point(zero, -step, hn)
    e = point(step, zero, he)
    so = point(zero, step, hs)
    normals = [unit(unit(cross(sub(w, c), sub(n, c)))), unit(unit(cross(sub(c, e), sub(n, e)))),
               unit(unit(cross(sub(so, c), sub(w, c)))), unit(unit(cross(sub(so, e), sub(c, e))))]
    total = normals[0]
    for k in normals[1:]:
        total = (total[0] + k[0], total[1] + k[1], total[2] + k[2])
    inv = f(1) / np.sqrt(total[0] * total[0] + total[1] * total[1] + total[2] * total[2])
    ux, uz = total[0] * inv, total[2] * inv
    sun_x, sun_z = f(math.cos(elevation)), f(math.sin(elevation))
    lit = uz * sun_z + ux * sun_x
    lit = np.where(lit > f(0), lit, f(0)).astype(f)
    lit = np.where(lit > f(1), f(1), lit).astype(f)
    o = f(1) - lit
    o2 = o * o
    return np.rint((f(1) - o2 * o2) * f(255)).astype(np.uint8)


def tiles_to_rows(values, cx, cy):
    rows = [[0] * cx for _ in range(cy)]
    i = 0
    for ty in range(cy // 32):
        for tx in range(cx // 32):
            for r in range(32):
                for c in range(32):
                    rows[ty * 32 + r][tx * 32 + c] = values[i]
                    i += 1
    return rows


def rows_to_tiles(rows, cx, cy):
    out = []
    for ty in range(cy // 32):
        for tx in range(cx // 32):
            for r in range(32):
                out.extend(rows[ty * 32 + r][tx * 32:tx * 32 + 32])
    return out


def _chunks_bytes(chunks, sized, sizes=None):
    out = bytearray()
    for i, (tag, body) in enumerate(chunks):
        if sized:
            size = len(body) if sizes is None or i not in sizes else sizes[i]
            out += struct.pack("<BI", tag, size) + body
        else:
            out += bytes([tag]) + body
    return bytes(out)


def _index(chunks, tag, nth=0):
    found = [i for i, (t, _) in enumerate(chunks) if t == tag]
    return found[nth]


def build_component(desc, table=None):
    """{packed, sized, heights, types, cells, light} for a description."""
    import numpy as np
    d = describe(desc)
    cx, cy = d["cells"]
    rng = random.Random(d["seed"] * 7919 + 3)
    count = max(1, len(d["typeBytes"]))
    types = bytes(rng.randrange(count) for _ in range(cx * cy))
    cells = bytes(rng.randrange(256) for _ in range(cx * cy // 4))
    chunks_n = (cx // 32) * (cy // 32)
    shadows = shadow_records(*sample_shadow_records(chunks_n, d["seed"])) if d["shadows"] else None
    size_word = d["view"] | 2 << 6 | 96 << 8 | (cy // 32 - 1) << 16 | (cx // 32 - 1) << 24
    header = struct.pack("<IBHBB", size_word, d["elevation"], d["shade"], d["ambient"], d["diffuse"])
    stream, heights = _coded_heights(d)
    overlay = None if d["overlay"] is None else b"\0" + struct.pack("<4f", *d["overlay"])

    packed = [(0, header), (1, stream), (2, types), (4, pack_list(d["typeBytes"])),
              (5, pack_list(d["typeValues"])), (3, cells)]
    if shadows is not None:
        packed.append((7, shadows))
    if overlay is not None:
        packed.append((3, overlay))
    packed.append((255, b""))

    elevation, ambient, diffuse = decoded_header(d)
    rows = np.array(tiles_to_rows(heights, cx, cy), dtype=np.float32)
    light = bytes(rows_to_tiles(light_bytes(rows, elevation, table).tolist(), cx, cy))
    heights_bytes = struct.pack("<%df" % len(heights), *heights)
    sized_header = struct.pack("<IIffHff", cx, cy, float(d["view"] * 3072), elevation, d["shade"],
                               ambient, diffuse)
    blank = b"".join(struct.pack("<I", 0) + bytes(128) for _ in range(chunks_n))
    sized = [(0, sized_header), (1, heights_bytes), (2, types),
             (4, bytes([len(d["typeBytes"])]) + bytes(d["typeBytes"])),
             (5, bytes([len(d["typeValues"])]) + bytes(d["typeValues"])), (3, cells), (9, light),
             (7, shadows if shadows is not None else blank)]
    if overlay is not None:
        sized.append((3, overlay))
    sized.append((255, b""))

    start_packed = struct.pack("<IB", MAGIC, VERSION)
    start_sized = struct.pack("<II", MAGIC, VERSION)
    packed_bytes, sized_bytes = _broken(d["broken"], packed, sized, start_packed, start_sized)
    return {"packed": packed_bytes, "sized": sized_bytes, "heights": heights_bytes, "types": types,
            "cells": cells, "light": light}


def _patch_header(sized, fmt_fields):
    body = bytearray(sized[0][1])
    for offset, fmt, value in fmt_fields:
        struct.pack_into(fmt, body, offset, value)
    sized[0] = (0, bytes(body))


def _broken(name, packed, sized, start_packed, start_sized):
    sizes = {}
    if name == "magic":
        start_packed = struct.pack("<IB", MAGIC ^ 1, VERSION)
    elif name == "version":
        start_packed = struct.pack("<IB", MAGIC, 16)
    elif name in ("size-bits", "cell-size"):
        body = bytearray(packed[0][1])
        word = struct.unpack_from("<I", body)[0]
        word = (word & ~0xC0) | 1 << 6 if name == "size-bits" else (word & ~0xFF00) | 95 << 8
        struct.pack_into("<I", body, 0, word)
        packed[0] = (0, bytes(body))
    elif name == "list-width-0":
        packed[_index(packed, 4)] = (4, bytes([2, 0, 0, 0, 0]))
    elif name == "list-short":
        # 200 values of 7 bits need 175 bytes; the component ends first
        del packed[_index(packed, 4):]
        packed.append((4, bytes([200, 7 << 5])))
    elif name == "cut-heights":
        i = _index(packed, 1)
        packed[i] = (1, packed[i][1][:len(packed[i][1]) // 2])
        del packed[i + 1:]
    elif name == "cut-types":
        i = _index(packed, 2)
        packed[i] = (2, packed[i][1][:-1])
        del packed[i + 1:]
    elif name == "short-shadows":
        i = _index(packed, 7)
        packed[i] = (7, packed[i][1][:-1])
        del packed[i + 1:]
    elif name == "short-overlay":
        # an overlay of 10 bytes, then the end: 11 bytes where 17 are read
        packed[:] = [c for c in packed if c[0] != 255 and not (c[0] == 3 and len(c[1]) == 17)]
        packed += [(3, bytes(10)), (255, b"")]
    elif name == "no-end":
        packed.pop()
    elif name == "empty":
        packed.clear()
        start_packed = b""
    elif name == "sized-magic":
        start_sized = struct.pack("<II", MAGIC ^ 0x80000000, VERSION)
    elif name == "sized-version":
        start_sized = struct.pack("<II", MAGIC, 18)
    elif name == "sized-overflow":
        _patch_header(sized, [(0, "<I", 65536), (4, "<I", 65536)])
    elif name == "sized-cells-mismatch":
        _patch_header(sized, [(0, "<I", 32)])
    elif name == "sized-not-multiple":
        _patch_header(sized, [(0, "<I", 48)])
    elif name == "sized-distance":
        _patch_header(sized, [(8, "<f", -1.0)])
    elif name == "sized-distance-nan":
        _patch_header(sized, [(8, "<f", float("nan"))])
    elif name == "sized-elevation":
        _patch_header(sized, [(12, "<I", 0x3FC90FDC)])  # the float after pi/2
    elif name == "sized-elevation-nan":
        _patch_header(sized, [(12, "<f", float("nan"))])
    elif name in ("sized-height-nan", "sized-height-inf"):
        # one sample deep inside the first tile
        i = _index(sized, 1)
        body = bytearray(sized[i][1])
        struct.pack_into("<f", body, 4 * 300, float("nan") if name == "sized-height-nan" else float("-inf"))
        sized[i] = (1, bytes(body))
    elif name == "sized-heights-long":
        i = _index(sized, 1)
        sized[i] = (1, sized[i][1] + b"\0")
    elif name == "sized-light-short":
        i = _index(sized, 9)
        sized[i] = (9, sized[i][1][:-1])
    elif name == "sized-list-size":
        i = _index(sized, 4)
        sized[i] = (4, sized[i][1] + b"\0")
    elif name == "sized-list-no-count":
        sized[_index(sized, 4)] = (4, b"")
    elif name == "sized-shadows-extra":
        i = _index(sized, 7)
        sized[i] = (7, sized[i][1] + b"\0")
    elif name == "sized-shadows-short":
        i = _index(sized, 7)
        sized[i] = (7, sized[i][1][:-1])
    elif name == "sized-overlay-16":
        sized.insert(len(sized) - 1, (3, bytes(16)))
    elif name == "sized-no-end":
        sized.pop()
    elif name == "sized-cut":
        i = _index(sized, 1)
        sizes[i] = len(sized[i][1])
        sized[i] = (1, sized[i][1][:100])
        del sized[i + 1:]
    elif name == "sized-wrong-tag":
        i = _index(sized, 2)
        sized[i] = (6, sized[i][1])
    return (start_packed + _chunks_bytes(packed, False),
            start_sized + _chunks_bytes(sized, True, sizes))


def write_component(desc, prefix, table=None):
    got = build_component(desc, table)
    for key, data in got.items():
        with open(prefix + "." + key, "wb") as f:
            f.write(data)


def _component_fixtures():
    """Small components for the conversion and import fuzz seeds, with the
    grid (cellsX, cellsY) each belongs to."""
    return [
        ("flat", {"cells": [32, 32], "ground": "flat", "shadows": False, "typeBytes": [0], "typeValues": [0]}),
        ("smooth", {"cells": [64, 32], "overlay": [1.5, 20.0, 0.25, 0.75]}),
        ("noisy", {"cells": [32, 64], "ground": "noisy", "typeBytes": [], "typeValues": [], "seed": 4}),
        ("cliffs", {"cells": [64, 64], "ground": "cliffs", "shadows": False, "seed": 6}),
    ]


def _floats(path):
    with open(path, "rb") as f:
        data = f.read()
    return list(struct.unpack("<%df" % (len(data) // 4), data))


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, args = argv[1], argv[2:]
    if cmd == "height-encode":
        cx, cy = int(args[0]), int(args[1])
        try:
            data = height_encode(_floats(args[2]), cx, cy)
        except ValueError as e:
            print("trn_build: %s" % e, file=sys.stderr)
            return 3
        open(args[3], "wb").write(data)
    elif cmd == "height-decode":
        cx, cy = int(args[0]), int(args[1])
        got = height_decode(open(args[2], "rb").read(), cx, cy)
        if got is None:
            return 3
        open(args[3], "wb").write(struct.pack("<%df" % len(got[0]), *got[0]))
        print(got[1])
    elif cmd == "shadow-encode":
        rb, stride, rows = map(int, args[:3])
        open(args[4], "wb").write(shadow_encode(open(args[3], "rb").read(), rb, stride, rows))
    elif cmd == "shadow-decode":
        rb, stride, rows = map(int, args[:3])
        img = shadow_decode(open(args[3], "rb").read(), rb, stride, rows)
        if img is None:
            return 3
        open(args[4], "wb").write(img)
    elif cmd == "shadow-records":
        count, seed = int(args[0]), int(args[1])
        images, cells = sample_shadow_records(count, seed)
        open(args[2], "wb").write(shadow_records(images, cells))
        open(args[3], "wb").write(b"".join(bytes(34 * 272) if i is None else i for i in images))
    elif cmd == "table":
        count, max_length = int(args[0]), int(args[1])
        lengths = [0] * count
        order = []
        for item in args[2:-1]:
            s, l = map(int, item.split(":"))
            lengths[s] = l
            order.append(s)
        order.sort(key=lambda s: lengths[s])
        bw = BitWriter()
        write_table(bw, lengths, max_length, order=order)
        open(args[-1], "wb").write(bw.data())
    elif cmd in ("component", "components"):
        import json
        table = None
        if "--rsqrt" in args:
            at = args.index("--rsqrt")
            with open(args[at + 1], "rb") as f:
                table = list(struct.unpack("<256I", f.read()))
            args = args[:at] + args[at + 2:]
        with open(args[0]) as f:
            desc = json.load(f)
        try:
            if cmd == "component":
                write_component(desc, args[1], table)
            else:
                os.makedirs(args[1], exist_ok=True)
                for name, one in desc.items():
                    write_component(one, os.path.join(args[1], name), table)
        except ValueError as e:
            print("trn_build: %s" % e, file=sys.stderr)
            return 3
    elif cmd == "fixtures":
        write_fixtures(args[0])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
