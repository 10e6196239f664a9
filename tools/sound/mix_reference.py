#!/usr/bin/env python3
"""Reference results of the software mixer's kernels, written from their
formulas with every operation rounded to single precision (numpy float32).

Usage: mix_reference.py CASES   prints one line of results per case line.

Case lines (numbers decimal unless noted, byte and float data in hex):
  resample METHOD FORMAT CHANNELS FRAMES POS STEP LEAD BYTES
      POS and STEP are 64-bit fixed point (frame index high, fraction low);
      the source starts LEAD frames into BYTES. Prints FRAMES x CHANNELS
      floats (8 hex digits each, their bits) then the final position
      (16 hex digits).
  linear31 CHANNELS FRAMES POS STEP LEAD BYTES
      16-bit linear with the weight from the top 31 bits of the fraction.
  mix KIND FRAMES LEVELS SOURCE DEST
      KIND m2s s2s m51 s51 m71 s71; LEVELS, SOURCE and DEST are
      little-endian floats. Prints DEST after the mix.
  pcm16 COUNT DESTSTRIDE SOURCESTRIDE SCALE SOURCE
      Prints the COUNT converted values (4 hex digits each).
Empty data is written "-".
"""
import sys

import numpy as np

F = np.float32
SCALES = {1: 2.0**-7, 2: 2.0**-15, 3: 2.0**-23, 4: 2.0**-31}


def values(fmt, data):
    if fmt == 1:
        v = np.frombuffer(data, np.int8)
    elif fmt == 2:
        v = np.frombuffer(data, "<i2")
    elif fmt == 3:
        b = np.frombuffer(data, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 0x800000, v - 0x1000000, v)
    elif fmt == 4:
        v = np.frombuffer(data, "<i4")
    else:
        return np.frombuffer(data, "<f4").astype(np.float32)
    return v.astype(np.float32) * F(SCALES[fmt])


def positions(pos, step, frames):
    p = [(pos + j * step) & (2**64 - 1) for j in range(frames)]
    index = np.array([q >> 32 for q in p], dtype=np.int64)
    frac = np.array([q & 0xFFFFFFFF for q in p], dtype=np.uint32)
    return index, frac, (pos + frames * step) & (2**64 - 1)


def linear(x0, x1, t):
    return x0 * (F(1) - t) + x1 * t


def cubic(a, b, c, d, t):
    cube = d + F(3) * (b - c) - a
    square = a + F(2) * c - (F(5) * b + d) / F(2) + t * cube / F(2)
    return b + t * (t * square + (c - a) / F(2))


def spline(p, a, b, c, d, e, t):
    A = F(25) * (a - d) + F(50) * (c - b) + F(5) * (e - p)
    B = F(126) * b - F(124) * c + F(61) * d - F(64) * a - F(12) * e + F(13) * p
    C = F(66) * c - F(70) * b - F(33) * d + F(7) * e + F(39) * a - F(9) * p
    D = F(16) * (a + c) - p - F(30) * b - d
    E = F(2) * (p - d) + F(16) * (c - a)
    return b + t * (t * (t * (t * (t * A + B) + C) + D) + E) / F(24)


def resample(method, fmt, channels, frames, pos, step, lead, data, weight31=False):
    v = values(fmt, data)
    index, frac, end = positions(pos, step, frames)
    if weight31:
        t = (frac >> 1).astype(np.int32).astype(np.float32) * F(2.0**-31)
    else:
        t = frac.astype(np.float32) * F(2.0**-32)
    out = np.zeros((frames, channels), dtype=np.float32)
    for ch in range(channels):
        def x(k):
            return v[(lead + index + k) * channels + ch]
        if method == 0:
            r = x(0)
        elif method == 1:
            r = linear(x(0), x(1), t)
        elif method == 2:
            r = cubic(x(-1), x(0), x(1), x(2), t)
        else:
            r = spline(x(-2), x(-1), x(0), x(1), x(2), x(3), t)
        out[:, ch] = r
    return out.reshape(-1), end


MIX = {"m2s": (1, 2), "s2s": (2, 2), "m51": (1, 6), "s51": (6, 6), "m71": (1, 8), "s71": (8, 8)}


def hexbytes(text):
    return b"" if text == "-" else bytes.fromhex(text)


def floats(text):
    return np.frombuffer(hexbytes(text), "<f4").astype(np.float32)


def hexfloats(a):
    return " ".join("%08x" % w for w in np.asarray(a, dtype=np.float32).view(np.uint32))


def main():
    out = []
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        if f[0] == "resample":
            m, fmt, c, n, pos, step, lead = (int(x) for x in f[1:8])
            data = hexbytes(f[8])
            r, end = resample(m, fmt, c, n, pos, step, lead, data)
            out.append((hexfloats(r) + " %016x" % end).strip())
        elif f[0] == "linear31":
            c, n, pos, step, lead = (int(x) for x in f[1:6])
            data = hexbytes(f[6])
            r, end = resample(1, 2, c, n, pos, step, lead, data, weight31=True)
            out.append((hexfloats(r) + " %016x" % end).strip())
        elif f[0] == "mix":
            srcc, dstc = MIX[f[1]]
            n = int(f[2])
            levels, src, dst = (floats(x) for x in f[3:6])
            src = src.reshape(n, srcc)
            dst = dst.reshape(n, dstc).copy()
            for k in range(dstc):
                dst[:, k] = dst[:, k] + src[:, 0 if srcc == 1 else k] * levels[k]
            out.append(hexfloats(dst.reshape(-1)))
        elif f[0] == "pcm16":
            n, ds, ss = (int(x) for x in f[1:4])
            scale = floats(f[4])[0]
            src = floats(f[5])
            with np.errstate(invalid="ignore", over="ignore"):
                v = src[: n * ss : ss] * scale
                v = np.where(v > F(-32768), v, F(-32768)).astype(np.float32)
                v = np.where(v < F(32767), v, F(32767)).astype(np.float32)
            out.append(" ".join("%04x" % (int(x) & 0xFFFF) for x in v.astype(np.int32)))
        else:
            sys.exit("unknown case: " + f[0])
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
