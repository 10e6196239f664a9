#!/usr/bin/env python3
"""Independent check of the terrain's DXT1 block kernels.

Written from the block format alone. Every block is decoded by Pillow (as a
DDS DXT1 image, 8 bits a channel); the composition and the 2 x 2 means are
computed in floating point with numpy.

  composite: a layer record is an 8-byte coverage (4 bits a texel, texel
    4r + c at bit 4(4r + c)) and a DXT1 block. A solid top layer (coverage
    all ones) is copied; an empty one (0) leaves the layer below. Otherwise
    the layers from the highest solid one (or layer 0) are painted over each
    other: a = n / 15, result = a layer + (1 - a) below.
  reduce: texel (r, c) of each quadrant is the mean of the 2 x 2 texels of
    the quadrant's source block.

The kernels keep the composed texels at 5:6:5 precision and then re-encode
them; re-encoding 16 texels to four colours is lossy, so the check is in two
steps, both against the kernel's own texels T (given in the input):
  1. T agrees with the float result within TOL channel units (the integer
     palette, the truncating blend and the truncating means);
  2. the output block, decoded by Pillow, is T re-encoded: the end colours
     are the texels of the least and greatest key b + 5g + 3r (ties: the
     texel of lower 4 x column + row for the least, higher for the greatest),
     colour0 >= colour1, and every texel shows the palette entry nearest its
     key on the line between them: position 3 (key - least) / range,
     rounded to nearest, but the truncated fixed-point reciprocals may round
     down by up to 3 / range more (a range below 7 puts all texels at the
     first end).

Usage: dxt_ref.py composite|reduce RECORDS
  composite record: 3 layers (48 bytes), output block (8), T (r, g, b as
    16 u16 each, 96 bytes).
  reduce record: 4 blocks top-left, top-right, bottom-left, bottom-right
    (32 bytes), output block (8), T (96).
Exit 0 when every record agrees, 1 with the first disagreements printed.
"""
import io
import struct
import sys

import numpy as np
from PIL import Image

# The integer palette is off by at most 1/3, Pillow's 8-bit decoding by
# about 0.1; each blend truncates (-1) and scales by 255 x 258 / 65536
# (+0.25 at 63); each mean truncates (-1).
TOL = {"composite": 2.5, "reduce": 1.5}
ORDER = np.array([4 * (i & 3) + (i >> 2) for i in range(16)])  # 4 x column + row of texel i
CODE = np.array([0, 2, 3, 1])


def dds(blocks):
    """Pillow's decoding of DXT1 blocks (n x 8 bytes) -> (n, 16, 3) floats."""
    n = len(blocks) // 8
    across = 256
    down = (n + across - 1) // across
    data = blocks + b"\0" * ((across * down - n) * 8)
    w, h = 4 * across, 4 * down
    fmt = struct.pack("<7I", 32, 4, 0x31545844, 0, 0, 0, 0) + struct.pack("<I", 0)
    header = struct.pack("<7I", 124, 0x81007, h, w, len(data), 0, 1) + b"\0" * 44 + fmt[:32]
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    img = Image.open(io.BytesIO(b"DDS " + header + data))
    px = np.asarray(img.convert("RGB"), dtype=np.float64)
    px = px.reshape(down, 4, across, 4, 3).transpose(0, 2, 1, 3, 4).reshape(-1, 16, 3)
    return px[:n]


def to565(px):
    return px * np.array([31.0, 63.0, 31.0]) / 255.0


def composite(layers):
    """Selection and float composition; returns (copy index or -1, float texels in 5:6:5 units)."""
    n = layers.shape[0]
    cov = [np.frombuffer(layers[:, l, :8].tobytes(), dtype="<u8") for l in range(3)]
    texels = [to565(dds(layers[:, l, 8:].tobytes())) for l in range(3)]
    solid = np.uint64(0xFFFFFFFFFFFFFFFF)
    copy = np.full(n, -1)
    first = np.zeros(n, dtype=int)
    top_solid, mid_solid = cov[2] == solid, cov[1] == solid
    copy[top_solid] = 2
    first[(cov[2] != 0) & mid_solid] = 1
    empty_top = cov[2] == 0
    copy[empty_top & mid_solid] = 1
    copy[empty_top & (cov[1] == 0)] = 0
    shifts = np.arange(16, dtype=np.uint64) * np.uint64(4)
    cur = np.where((first == 1)[:, None, None], texels[1], texels[0])
    for l in (1, 2):
        a = ((cov[l][:, None] >> shifts) & np.uint64(15)).astype(np.float64) / 15.0
        paint = (first < l)[:, None]
        a = np.where(paint, a, 0.0)[:, :, None]
        cur = a * texels[l] + (1 - a) * cur
    return copy, cur


def reduce(blocks):
    src = [to565(dds(blocks[:, q].tobytes())) for q in range(4)]
    out = np.zeros((blocks.shape[0], 16, 3))
    for q in range(4):
        s = src[q].reshape(-1, 4, 4, 3)
        mean = (s[:, 0::2, 0::2] + s[:, 0::2, 1::2] + s[:, 1::2, 0::2] + s[:, 1::2, 1::2]) / 4
        r0, c0 = 2 * (q >> 1), 2 * (q & 1)
        o = out.reshape(-1, 4, 4, 3)
        o[:, r0:r0 + 2, c0:c0 + 2] = mean
    return out


def check_encoding(out, ours, mixed, bad):
    """Step 2: the output block is the kernel's texels re-encoded."""
    n = out.shape[0]
    c0 = out[:, 0].astype(np.int64) | (out[:, 1].astype(np.int64) << 8)
    c1 = out[:, 2].astype(np.int64) | (out[:, 3].astype(np.int64) << 8)
    key = ours[:, :, 2] + 5 * ours[:, :, 1] + 3 * ours[:, :, 0]
    unique = key * 16 + ORDER[None, :]
    j, k = np.argmin(unique, axis=1), np.argmax(unique, axis=1)
    words = (ours[:, :, 0] << 11) | (ours[:, :, 1] << 5) | ours[:, :, 2]
    rows = np.arange(n)
    wj, wk = words[rows, j], words[rows, k]
    swapped = wj < wk
    ends_ok = (c0 == np.maximum(wj, wk)) & (c1 == np.minimum(wj, wk))
    bad |= ~ends_ok
    # The palette as Pillow decodes it: the output's end colours with
    # indices 0, 1, 2, 3 in the first row.
    strip = out.copy()
    strip[:, 4:8] = np.array([0xE4, 0, 0, 0], dtype=np.uint8)
    pal = dds(strip.tobytes())[:, :4]
    got = dds(out.tobytes())
    lo, hi = key[rows, j], key[rows, k]
    rng = hi - lo
    pos = np.where(rng[:, None] >= 7, 3.0 * (key - lo[:, None]) / np.maximum(rng, 1)[:, None], 0.0)
    slack = 3.0 / np.maximum(rng, 1) + 1.0 / 1024
    ok = np.zeros(key.shape, dtype=bool)
    for p in range(4):
        allowed = (p <= pos + 0.5) & (p >= pos - 0.5 - slack[:, None])
        code = CODE[p] ^ swapped.astype(int)
        want = pal[rows, code]
        ok |= allowed & np.all(got == want[:, None, :], axis=2)
    bad |= ~np.all(ok, axis=1)
    for i in np.nonzero(mixed & (~ends_ok | ~np.all(ok, axis=1)))[0][:2]:
        print("record %d: ends %s, keys %s, positions %s, got %s, palette %s" % (
            i, bool(ends_ok[i]), key[i].tolist(), np.round(pos[i], 2).tolist(), got[i].tolist(), pal[i].tolist()))


def main():
    mode, path = sys.argv[1:]
    raw = np.fromfile(path, dtype=np.uint8)
    inputs = 48 if mode == "composite" else 32
    rec = raw.reshape(-1, inputs + 8 + 96)
    n = rec.shape[0]
    out = rec[:, inputs:inputs + 8].copy()
    ours = np.frombuffer(rec[:, inputs + 8:].tobytes(), dtype="<u2").reshape(n, 3, 16).transpose(0, 2, 1)
    ours = ours.astype(np.int64)
    bad = np.zeros(n, dtype=bool)
    if mode == "composite":
        layers = rec[:, :48].reshape(n, 3, 16)
        copy, want = composite(layers)
        for l in range(3):
            sel = copy == l
            bad[sel] |= np.any(out[sel] != layers[sel, l, 8:], axis=1)
        mixed = copy < 0
    else:
        want = reduce(rec[:, :32].reshape(n, 4, 8))
        mixed = np.ones(n, dtype=bool)
    err = np.max(np.abs(ours - want), axis=(1, 2))
    bad |= mixed & (err > TOL[mode])
    enc_bad = np.zeros(n, dtype=bool)
    check_encoding(out, ours, mixed, enc_bad)
    bad |= mixed & enc_bad
    print("%s: %d records, %d mixed, largest texel error %.3f (allowed %.1f)"
          % (mode, n, int(mixed.sum()), float(err[mixed].max(initial=0)), TOL[mode]))
    for i in np.nonzero(bad)[0][:5]:
        print("record %d disagrees: out %s texel error %.3f" % (i, out[i].tobytes().hex(), err[i]))
    return 1 if bad.any() else 0


if __name__ == "__main__":
    sys.exit(main())
