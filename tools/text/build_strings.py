#!/usr/bin/env python3
"""Builds language string files from a listing.

Usage: build_strings.py LISTING OUT_DIR [--fill] [--damage ID:KIND ...]

LISTING is UTF-8, one string a line: row, text id, text and optionally the
8-byte key (16 hex digits) that enciphers it, separated by tabs. In the text
\\n is a line feed, \\t a tab, \\uXXXX a UTF-16 unit and \\\\ a backslash.
For every file that holds a listed string the tool writes
OUT_DIR/<row>/<file>.bin: the 1024 records of text ids file*1024 on, in
order; ids without a text get an empty record.

Each string is stored in the narrowest code width with its base (codes 1-31
stand for the characters of the fixed code table), or as plain UTF-16 when
that is no larger. --damage writes a broken record for one id: width0,
width17 (a width out of range) or oversize (a size past the end of the file).
--fill also writes the files between that hold no listed string (all records
empty), so that every id up to the last file is served.
"""
import os
import struct
import sys

PER_FILE = 1024
HEADER = 6

# Codes 1..31 in order.
CODE_TABLE = "0123456strnum()[]<>%#/:-'\" ,.!\n"
assert len(CODE_TABLE) == 31
CODE_OF = {ord(ch): k + 1 for k, ch in enumerate(CODE_TABLE)}


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def derive_key(material):
    """The 20-byte RC4 key expanded from the key material."""
    n = len(material)
    k = bytearray(material[i % n] for i in range(20))
    for i in range(20, n):
        k[i % 20] ^= material[i]
    w = list(struct.unpack("<5I", bytes(k)))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for t in range(5):
        ch = (b & c) | (~b & d)
        temp = (rol(a, 5) + ch + e + 0x5A827999 + w[t]) & 0xFFFFFFFF
        a, b, c, d, e = temp, a, rol(b, 30), c, d
    out = [(x + y) & 0xFFFFFFFF for x, y in zip(w, (a, b, c, d, e))]
    return struct.pack("<5I", *out)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def units_of(text):
    raw = text.encode("utf-16-le")
    return [raw[k] | raw[k + 1] << 8 for k in range(0, len(raw), 2)]


def encode(text, key=None):
    """One record: header and payload."""
    units = units_of(text)
    if any(u == 0 for u in units):
        raise ValueError("a text may not hold the unit 0")
    others = [u for u in units if u not in CODE_OF]
    base = min(others) if others else 0
    top = max([31 if len(others) < len(units) else 1] + [u - base + 32 for u in others])
    width = max(1, top.bit_length())
    if width >= 16:
        base, width = 0, 16
        payload = struct.pack("<%dH" % len(units), *units)
    else:
        bits, nbits = 0, 0
        for u in units:
            code = CODE_OF[u] if u in CODE_OF else u - base + 32
            bits |= code << nbits
            nbits += width
        payload = bits.to_bytes((nbits + 7) // 8, "little")
    if key is not None:
        payload = rc4(derive_key(struct.pack("<Q", key)), payload)
    size = HEADER + len(payload)
    if size > 0xFFFF:
        raise ValueError("a record may hold at most 65529 payload bytes")
    return struct.pack("<HHBB", size, base, width, 0) + payload


def build_file(strings, index, damage=None):
    """strings: text id -> (text, key or None); damage: text id -> kind."""
    damage = damage or {}
    out = bytearray()
    for tid in range(index * PER_FILE, (index + 1) * PER_FILE):
        text, key = strings.get(tid, ("", None))
        rec = bytearray(encode(text, key))
        kind = damage.get(tid)
        if kind == "width0":
            rec[4] = 0
        elif kind == "width17":
            rec[4] = 17
        elif kind == "oversize":
            struct.pack_into("<H", rec, 0, 0xFFF0)
        elif kind is not None:
            raise ValueError("unknown damage %r" % kind)
        out += rec
    return bytes(out)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == "n":
                out.append("\n")
            elif nxt == "t":
                out.append("\t")
            elif nxt == "\\":
                out.append("\\")
            elif nxt == "u":
                out.append(chr(int(text[i + 2:i + 6], 16)))
                i += 4
            else:
                raise ValueError("unknown escape \\%s" % nxt)
            i += 2
            continue
        out.append(ch)
        i += 1
    # Lone surrogates written as \\u units pair up here.
    return "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def read_listing(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) not in (3, 4):
                raise ValueError("%s:%d: row, id, text and an optional key" % (path, n))
            row, tid = int(parts[0]), int(parts[1])
            key = int(parts[3], 16) if len(parts) == 4 else None
            if key is not None and len(parts[3]) != 16:
                raise ValueError("%s:%d: a key is 16 hex digits" % (path, n))
            strings = rows.setdefault(row, {})
            if tid in strings:
                raise ValueError("%s:%d: id %d twice" % (path, n, tid))
            strings[tid] = (unescape(parts[2]), key)
    return rows


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    damage = {}
    it = iter(argv[1:])
    for a in it:
        if a == "--damage":
            tid, kind = next(it).split(":")
            damage[int(tid)] = kind
            args.remove(tid + ":" + kind)
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rows = read_listing(args[0])
    for row, strings in sorted(rows.items()):
        folder = os.path.join(args[1], str(row))
        os.makedirs(folder, exist_ok=True)
        indexes = {tid // PER_FILE for tid in strings}
        if "--fill" in argv and indexes:
            indexes = set(range(max(indexes) + 1))
        for index in sorted(indexes):
            with open(os.path.join(folder, "%d.bin" % index), "wb") as f:
                f.write(build_file(strings, index, damage))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
