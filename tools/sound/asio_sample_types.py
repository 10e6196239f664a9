#!/usr/bin/env python3
"""Reference of the low-latency output's sample types: what a channel of each
type receives from the float mix, and what the record buffer gets from an
input channel of each type, written from the type tables and the engine's
float conversions (single precision throughout, numpy float32).

Usage: asio_sample_types.py CASES   prints one line per case line.

Case lines (data in hex, "-" when empty):
  write TYPE FLOATS   FLOATS little-endian float32 mix values of the channel;
                      prints the channel's bytes, "-" when nothing is written
  read TYPE BYTES     BYTES the input channel's frames; prints float32 values
                      (8 hex digits each, their bits), or "skip"
"""
import struct
import sys

import numpy as np

F = np.float32

KINDS = {}
for t in (0, 16):
    KINDS[t] = "i16"
for t in (1, 17):
    KINDS[t] = "i24"
for t in (2, 18):
    KINDS[t] = "i32"
for t in (3, 19):
    KINDS[t] = "f32"
for t in (4, 20):
    KINDS[t] = "f64"
for t in list(range(8, 12)) + list(range(24, 28)):
    KINDS[t] = "zero"


def trunc_clamp(x, lo, hi):
    if x <= lo:
        return lo
    if x >= hi + 1:
        return hi
    return max(lo, min(hi, int(x)))


def write(kind, values):
    out = b""
    for v in values:
        v = F(v)
        if kind == "i16":
            x = F(v * F(32768.0))
            x = x if x > F(-32768) else F(-32768)
            x = x if x < F(32767) else F(32767)
            out += struct.pack("<h", int(x))
        elif kind == "i24":
            x = F(F(8388608.0) * v)
            out += struct.pack("<i", trunc_clamp(float(x), -8388608, 8388607))[:3]
        elif kind == "i32":
            x = F(F(2147483648.0) * v)
            if x < F(-2147483648.0):
                n = -2147483647
            elif x >= F(2147483648.0):
                n = 2147483647
            else:
                n = int(x)
            out += struct.pack("<i", n)
        elif kind == "f32":
            # Float to float is the conversion to float: the value times 1.0.
            out += struct.pack("<f", float(F(v * F(1.0))))
        elif kind == "f64":
            out += struct.pack("<d", float(v))
        elif kind == "zero":
            out += b"\0" * 4
    return out


def read(kind, data):
    if kind == "i16":
        v = np.frombuffer(data, "<i2").astype(F) / F(32768.0)
    elif kind == "i24":
        b = np.frombuffer(data, np.uint8).reshape(-1, 3).astype(np.int32)
        n = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        n = np.where(n >= 0x800000, n - 0x1000000, n)
        v = n.astype(F) / F(8388608.0)
    elif kind == "i32":
        v = np.frombuffer(data, "<i4").astype(F) / F(2147483648.0)
    elif kind == "f32":
        v = np.frombuffer(data, "<f4").astype(F)
    elif kind == "f64":
        v = np.frombuffer(data, "<f8").astype(F)
    elif kind == "zero":
        v = np.zeros(len(data) // 4, F)
    else:
        return None
    return np.asarray(v, dtype=F)


def main():
    out = []
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        kind = KINDS.get(int(f[1]))
        data = b"" if f[2] == "-" else bytes.fromhex(f[2])
        if f[0] == "write":
            b = write(kind, np.frombuffer(data, "<f4"))
            out.append(b.hex() if b else "-")
        elif f[0] == "read":
            v = read(kind, data)
            out.append("skip" if v is None else " ".join("%08x" % w for w in v.view(np.uint32)))
        else:
            sys.exit("unknown case: " + f[0])
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
