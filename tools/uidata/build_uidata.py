#!/usr/bin/env python3
"""Adds the demo interface data to a folder of start files.

Usage: build_uidata.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes, from
the formats alone:
  - the form file (96337): plain-text sections "[Form]" with
    "DefSize=width,height" and one "Name=x,y,width,height,anchors" line per
    child placed by name (anchors L, R, T, B: the sides the child keeps its
    distance to; y counts down from the parent's top);
  - the pre-game music stand-in (134812): one second of a soft 220 Hz tone,
    a RIFF WAVE file of 16-bit mono PCM at 22050 Hz.
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import hashlib
import math
import os
import struct
import sys

FORM_FILE = 96337
MUSIC_FILE = 134812

# Designed at 1024 x 768; every screen fills its parent.
FORMS = [
    ("UiRoot", (1024, 768), [
        ("Game", (0, 0, 1024, 768, "LRTB")),
        ("BtnMin", (957, 2, 21, 21, "RT")),
        ("BtnRestore", (979, 2, 21, 21, "RT")),
        ("BtnExit", (1001, 2, 21, 21, "RT")),
    ]),
    ("UiPregame", (1024, 768), [
        ("DnStat", (0, 744, 1024, 24, "LRB")),
    ]),
]


def form_text():
    lines = []
    for name, (w, h), controls in FORMS:
        lines.append("[%s]" % name)
        lines.append("DefSize=%d,%d" % (w, h))
        for key, (x, y, cw, ch, anchors) in controls:
            lines.append("%s=%d,%d,%d,%d,%s" % (key, x, y, cw, ch, anchors))
        lines.append("")
    return "\r\n".join(lines).encode("ascii")


def tone(seconds=1.0, rate=22050, hz=220.0, level=0.2):
    n = int(seconds * rate)
    samples = bytearray()
    for i in range(n):
        # A short fade at both ends keeps the loop free of clicks.
        fade = min(1.0, i / 512.0, (n - 1 - i) / 512.0)
        v = int(32767 * level * fade * math.sin(2 * math.pi * hz * i / rate))
        samples += struct.pack("<h", v)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def read_list(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4 or (len(data) - 4) % 12:
        sys.exit("build_uidata.py: %s is not a dependency list" % path)
    return [struct.unpack_from("<III", data, 4 + 12 * i) for i in range((len(data) - 4) // 12)]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_uidata.py OUT_DIR LIST_ID")
    out_dir, list_id = sys.argv[1], int(sys.argv[2], 16)
    files = {FORM_FILE: form_text(), MUSIC_FILE: tone()}
    for fid, data in files.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)
    entries = [e for e in read_list(os.path.join(out_dir, "%x" % list_id)) if e[0] not in files]
    entries += [(fid, fid, 0) for fid in sorted(files)]
    stamp = hashlib.sha256(struct.pack("<I", list_id))
    for data in files.values():
        stamp.update(data)
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    deps = struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(deps)
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in sorted(files)))


if __name__ == "__main__":
    main()
