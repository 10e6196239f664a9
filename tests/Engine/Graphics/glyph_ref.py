#!/usr/bin/env python3
"""Reference results for the glyph tests, written from the formats alone.

Usage: glyph_ref.py OUT BUILTIN_CPP NAME:RANGE:RAW ...

Decodes glyph streams (the built-in set, parsed from its C++ source, and
range files with the coverage they were made from), and computes histograms,
peaks, percentiles, clipped blits, colour tables and converter outputs. OUT
holds sections: name length (u32), name, byte length (u32), bytes.
"""
import re
import struct
import sys

import numpy as np

LEVELS = [0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
          0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF]


class Nibbles:
    def __init__(self, data, pos):
        self.data, self.pos, self.high = data, pos, False

    def get(self):
        if self.pos >= len(self.data):
            raise ValueError("stream ends inside")
        b = self.data[self.pos]
        if not self.high:
            self.high = True
            return b & 15
        self.high = False
        self.pos += 1
        return b >> 4

    def small(self):
        a = self.get()
        return a if a < 8 else (a & 7) + 8 * self.get()

    def run(self):
        n = self.get()
        length = n + 1
        while n == 15:
            n = self.get()
            length += n
        return length

    def end(self):
        return self.pos + 1 if self.high else self.pos


def decode(data, pos):
    """One stream at pos: (top, width, height, pixels as uint8 array), end."""
    r = Nibbles(data, pos)
    top, w, h = r.small(), r.small() + 1, r.small() + 1
    mode = r.get()
    out = []
    total = w * h
    if mode in (0, 15):
        value = LEVELS[mode]
        while len(out) < total:
            out += [value] * r.run()
            value = 255 - value
    elif mode == 1:
        while len(out) < total:
            i = r.get()
            out += [LEVELS[i]] * (r.run() if i in (0, 15) else 1)
    else:
        raise ValueError("bad mode")
    if len(out) != total:
        raise ValueError("runs past the glyph")
    return (top, w, h, np.array(out, dtype=np.uint8).reshape(h, w)), r.end()


def decode_all(data):
    glyphs, pos = [], 0
    while pos < len(data):
        g, pos = decode(data, pos)
        glyphs.append(g)
    return glyphs


def builtin_bytes(path):
    text = open(path, encoding="utf-8").read()
    body = text[text.index("FntBuiltinFont[] = {"):]
    body = body[:body.index("};")]
    return bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", body))


def read_raw(path):
    data, pos, glyphs = open(path, "rb").read(), 0, []
    while pos < len(data):
        top, w, h = data[pos], data[pos + 1], data[pos + 2]
        cov = np.frombuffer(data, np.uint8, w * h, pos + 3).reshape(h, w)
        glyphs.append((top, w, h, cov))
        pos += 3 + w * h
    return glyphs


def quantise(cov):
    levels = np.array(LEVELS, dtype=np.int32)
    # Nearest level; argmin keeps the lower one on a tie.
    idx = np.abs(cov.astype(np.int32)[..., None] - levels).argmin(axis=-1)
    return levels[idx].astype(np.uint8)


def glyph_bytes(glyphs):
    out = struct.pack("<I", len(glyphs))
    for top, w, h, px in glyphs:
        out += struct.pack("<III", top, w, h) + px.astype(np.uint8).tobytes()
    return out


def percentile(hist, lo, hi, p):
    counts = hist[lo:hi + 1].astype(np.int64)
    total = int(counts.sum())
    if total == 0:
        return lo
    target = p * total // 100 if total < 42949672 else p * (total // 100)
    k = int(np.searchsorted(np.cumsum(counts), target, side="right"))
    return lo + k if k < len(counts) else hi


def stats(glyphs):
    hist = np.zeros(256, dtype=np.int64)
    for _, _, _, px in glyphs:
        hist += np.bincount(px.ravel(), minlength=256)
    cases = b""
    for lo, hi, p in [(1, 254, 50), (1, 254, 90), (0, 255, 95), (1, 100, 90),
                      (200, 255, 95), (0, 0, 50), (0xBD, 0xBD, 50), (5, 5, 50),
                      (1, 254, 0), (0, 255, 100), (0x66, 0xF7, 33)]:
        peak = lo + int(np.argmax(hist[lo:hi + 1]))
        cases += struct.pack("<IIIII", lo, hi, p, peak, percentile(hist, lo, hi, p))
    return hist.astype(np.uint32).tobytes(), cases


def font_levels(ranges):
    """A0, A1, B0, B1 and the profile threshold of a font whose levels all
    come from the glyph data, over its ranges in order."""
    a0, a1, b0, b1 = 0, 0, 255, 0
    for glyphs in ranges:
        hist = np.zeros(256, dtype=np.int64)
        for _, _, _, px in glyphs:
            hist += np.bincount(px.ravel(), minlength=256)
        start = percentile(hist, 1, 254, 50)
        b0 = min(b0, start + int(np.argmax(hist[start:255])))
        lo = b0 - 1 if b0 > 1 else b0
        hi = b0 + 1 if b0 < 255 else b0
        a0 = 0
        a1 = max(a1, percentile(hist, 1, lo, 90))
        b1 = max(b1, percentile(hist, hi, 255, 95))
    threshold = (a0 + a1) // 2
    return bytes([a0, max(a0, a1), b0, max(b0, b1), threshold])


def fill(rows, pitch):
    r, c = np.mgrid[0:rows, 0:pitch]
    return ((r * 7 + c * 13) & 0xFF).astype(np.uint8)


def blits(glyphs):
    out = b""
    picks = sorted({0, len(glyphs) // 2, len(glyphs) - 1})
    for gi in picks:
        top, w, h, px = glyphs[gi]
        for x0, y0, x1, y1 in [(0, 0, w, top + h), (1, top + 1, w - 1, top + h - 1),
                               (0, 0, w + 5, 40), (w // 2, 0, 3 * w, top + h // 2),
                               (0, top + h // 2, 1, top + h + 9), (w + 1, 0, w + 9, 30),
                               (2, top + h, 9, top + h + 4), (0, 0, 0, 10)]:
            if y1 <= y0:
                continue
            pitch = max(1, x1 - x0) + 3
            buf = fill(y1 - y0, pitch)
            r0, r1 = max(y0, top), min(y1, top + h)
            c1 = min(x1, w)
            if r1 > r0 and c1 > x0:
                dst = buf[r0 - y0:r1 - y0, 0:c1 - x0]
                np.maximum(dst, px[r0 - top:r1 - top, x0:c1], out=dst)
            out += struct.pack("<IiiiiI", gi, x0, y0, x1, y1, pitch) + buf.tobytes()
    return out


# Colour tables.
FORMATS = {0: lambda a, r, g, b: a << 24 | r << 16 | g << 8 | b,
           2: lambda a, r, g, b: n4(a) << 12 | n4(r) << 8 | n4(g) << 4 | n4(b),
           12: lambda a, r, g, b: a}


def n4(v):
    return (v - v // 16 + 8) >> 4


def table(fmt, colour, a0, a1, b0, b1):
    a = colour >> 24
    c = [(colour >> 16) & 255, (colour >> 8) & 255, colour & 255]  # r, g, b
    dark = [x * min(a1, b0) // b0 for x in c]
    bright = [min(255, (5 * c[k] + max(c[(k + 1) % 3], c[(k + 2) % 3])) // 3) for k in range(3)]

    def alpha(i):
        if i <= a0:
            return 0
        if i < a1:
            return (i - a0) * a // (a1 - a0)
        return a

    def ramp(n):
        if n > b0:
            return [bright[k] if n >= b1 else c[k] + (bright[k] - c[k]) * (n - b0) // (b1 - b0)
                    for k in range(3)]
        return [dark[k] + (c[k] - dark[k]) * (n - a1) // (b0 - a1) if n > a1 else dark[k]
                for k in range(3)]

    pack = FORMATS[fmt]
    entries = [pack(alpha(n), *ramp(n)) for n in range(256)]
    for k in range(16):
        h = alpha(16 * k)
        for n in range(256):
            an = alpha(n)
            big_a = 255 - (255 - h) * (255 - an) // 255
            col = ramp(n)
            if big_a > 0:
                col = [an * x // big_a for x in col]
            entries.append(pack(big_a, *col))
    return entries


COLOURS = [0xFF3080C0, 0x80FF2010]
LEVEL_SETS = [(0, 255, 255, 255), (20, 90, 160, 230), (0, 1, 1, 128), (10, 200, 1, 1)]


def colour_section():
    out = b""
    for fmt in FORMATS:
        for colour in COLOURS:
            for lv in LEVEL_SETS:
                out += struct.pack("<II4B", fmt, colour, *lv)
                out += np.array(table(fmt, colour, *lv), dtype=np.uint32).tobytes()
    return out


def convert(cov, tab, effect):
    h, w = cov.shape
    c = cov.astype(np.int64)
    tab = np.array(tab, dtype=np.int64)

    def halo(level, cv):
        return np.where(level > 0, tab[(level // 16 + 1) * 256 + cv], tab[cv])

    if effect == 0:
        return tab[c]
    if effect == 0x1:
        left = np.zeros_like(c)
        left[:, 1:] = c[:, :-1]
        return tab[np.maximum(c, left)]
    if effect == 0x4:
        return tab[255 - c]
    if effect in (0x8, 0x40):
        reach, div = (1, 2) if effect == 0x8 else (2, 12)
        pad = np.pad(c, reach)
        s = sum(pad[dy:dy + h, dx:dx + w] for dy in range(2 * reach + 1)
                for dx in range(2 * reach + 1))
        return halo(np.minimum(255, s // div), c)
    n = np.zeros_like(c)
    if effect == 0x10:
        n[1:, 1:] = c[:-1, :-1]
    else:
        n[:-1, :-1] = c[1:, 1:]
    return halo(n, c)


CONVERTERS = [(1, 0), (2, 0), (4, 0), (2, 0x1), (1, 0x4), (2, 0x4), (4, 0x4), (2, 0x8),
              (1, 0x10), (2, 0x10), (4, 0x10), (2, 0x20), (2, 0x40)]


def converter_section():
    """Blocks as h, w, coverage, then each converter's pixels (u32 each)."""
    rng = np.random.default_rng(20260601)
    colour, lv = COLOURS[0], LEVEL_SETS[1]
    fmt_of = {1: 12, 2: 2, 4: 0}
    out = struct.pack("<I4B", colour, *lv)
    # The seeded 13 x 7 block, then blocks narrower than the glow's reach.
    for h, w in [(7, 13), (1, 1), (2, 3), (5, 1), (1, 4)]:
        cov = rng.integers(0, 256, size=(h, w))
        cov[rng.random((h, w)) < 0.3] = 0
        cov = cov.astype(np.uint8)
        out += struct.pack("<II", h, w) + cov.tobytes()
        for nbytes, effect in CONVERTERS:
            px = convert(cov, table(fmt_of[nbytes], colour, *lv), effect)
            out += struct.pack("<II", nbytes, effect) + px.astype(np.uint32).tobytes()
    return out


def main():
    out_path, builtin = sys.argv[1], sys.argv[2]
    sections = {}
    sets = [("builtin", builtin_bytes(builtin), None)]
    for arg in sys.argv[3:]:
        name, rng, raw = arg.split(":")
        sets.append((name, open(rng, "rb").read(), read_raw(raw)))
    for name, data, raw in sets:
        glyphs = decode_all(data)
        sections["bytes:" + name] = data
        sections["decoded:" + name] = glyph_bytes(glyphs)
        if raw is not None:
            sections["quantised:" + name] = glyph_bytes(
                [(t, w, h, quantise(cov)) for t, w, h, cov in raw])
        hist, cases = stats(glyphs)
        sections["hist:" + name] = hist
        sections["histcases:" + name] = cases
        sections["blit:" + name] = blits(glyphs)
    decoded = {name: decode_all(data) for name, data, _ in sets}
    if "dejavu" in decoded and "ascii" in decoded:
        sections["levels:dejavu"] = font_levels([decoded["dejavu"]])
        sections["levels:dejavu+ascii"] = font_levels([decoded["dejavu"], decoded["ascii"]])
    sections["colour"] = colour_section()
    sections["convert"] = converter_section()
    with open(out_path, "wb") as f:
        for name, body in sections.items():
            f.write(struct.pack("<I", len(name)) + name.encode() + struct.pack("<I", len(body)))
            f.write(body)


if __name__ == "__main__":
    main()
