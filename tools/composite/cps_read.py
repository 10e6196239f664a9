#!/usr/bin/env python3
"""Reads composite data files on its own, to check the builder.

Usage: cps_read.py --check DIR -- parses every NAME.cps of the folder and
compares what it reads (or its failure) with NAME.txt; exits 1 on a
difference.
       cps_read.py FILE       -- prints what it reads in the same form.
"""
import os
import struct
import sys


def read(data):
    """The description lines of a file, or None when it does not parse."""
    if len(data) < 1:
        return None
    races = data[0]
    at = 1
    lines = ["races %d" % races]
    for r in range(races):
        for p in range(11):
            for k in range(20):
                if at + 2 > len(data):
                    return None
                (n,) = struct.unpack_from("<H", data, at)
                at += 2
                if at + 2 * n > len(data):
                    return None
                ids = struct.unpack_from("<%dH" % n, data, at)
                at += 2 * n
                if n:
                    lines.append("list %d %d %d %s" % (r, p, k, " ".join(map(str, ids))))
    index = 0
    while len(data) - at >= 4:
        (h,) = struct.unpack_from("<I", data, at)
        at += 4
        words = [h] + [0] * 11
        for bit in range(11):
            if h >> bit & 1:
                if at + 4 > len(data):
                    return None
                (words[bit + 1],) = struct.unpack_from("<I", data, at)
                at += 4
        lines.append("def %d %s" % (index, " ".join(map(str, words))))
        index += 1
    return lines


def describe(data):
    lines = read(data)
    return "fail\n" if lines is None else "\n".join(["ok"] + lines) + "\n"


def check(folder):
    bad = 0
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".cps"))
    for name in names:
        with open(os.path.join(folder, name + ".cps"), "rb") as f:
            got = describe(f.read())
        with open(os.path.join(folder, name + ".txt")) as f:
            want = f.read()
        if want.startswith("fail"):
            want = "fail\n"
        if got != want:
            print("%s: the reader disagrees with the builder" % name)
            bad += 1
    if not names:
        print("no fixtures in %s" % folder)
        bad = 1
    return bad


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(1 if check(sys.argv[2]) else 0)
    if len(sys.argv) == 2:
        with open(sys.argv[1], "rb") as f:
            sys.stdout.write(describe(f.read()))
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
