#!/usr/bin/env python3
"""Reads the 68-byte header of a WAV file the engine's writer made and checks
every field against the format: RIFF, a 40-byte "fmt " chunk (the extensible
layout, its extra fields zero unless the tag is 0xFFFE) and the "data" chunk.

usage: wav_writer_check.py FILE TAG CHANNELS RATE BITS DATA_BYTES
Prints "ok" or the first fields that differ, and exits non-zero on a fault."""
import struct
import sys

FLOAT_GUID = bytes.fromhex("0300000000001000800000aa00389b71")


def main():
    path, tag, channels, rate, bits, data = sys.argv[1], *map(int, sys.argv[2:7])
    raw = open(path, "rb").read()
    faults = []
    if len(raw) != 68 + data:
        faults.append(f"file length {len(raw)}, want {68 + data}")
    h = raw[:68]
    if len(h) < 68:
        print("short header")
        return 1
    ext = tag == 0xFFFE
    fields = [
        # offset, format, name, wanted
        (0, "4s", "riff id", b"RIFF"),
        (4, "<I", "riff size", data + 60),
        (8, "4s", "wave id", b"WAVE"),
        (12, "4s", "fmt id", b"fmt "),
        (16, "<I", "fmt size", 40),
        (20, "<H", "format tag", tag),
        (22, "<H", "channels", channels),
        (24, "<I", "rate", rate),
        (28, "<I", "bytes per second", bits * rate * channels // 8),
        (32, "<H", "block align", bits * channels // 8),
        (34, "<H", "bits", bits),
        (36, "<H", "extra size", 22 if ext else 0),
        (38, "<H", "valid bits", bits if ext else 0),
        (40, "<I", "channel mask", 0),
        (44, "16s", "sub format", FLOAT_GUID if ext else bytes(16)),
        (60, "4s", "data id", b"data"),
        (64, "<I", "data size", data),
    ]
    covered = 0
    for offset, fmt, name, want in fields:
        assert offset == covered
        got = struct.unpack_from(fmt, h, offset)[0]
        covered += struct.calcsize(fmt)
        if got != want:
            faults.append(f"{name} at {offset}: {got!r}, want {want!r}")
    assert covered == 68
    if faults:
        print("; ".join(faults))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
