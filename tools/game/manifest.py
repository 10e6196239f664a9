#!/usr/bin/env python3
"""Map manifest fixtures: the id-list encoding of the manifest phases and the
manifest cache file (archive file 5), written from the formats alone.

Id list: uint16 count (0: empty, whatever follows), uint32 first id, then per
further id one code byte c: 0-253 adds c + 1, 254 adds the uint16 that
follows + 255, 255 adds the uint32 that follows (modulo 2**32).

Cache file: the chunked file ("fflt", a version byte, then chunks of
{uint32 id, uint32 size, data}) of version 4 with chunk 0 {uint64 time,
uint32 877}, chunk 1 the 112-byte seen bit set, chunk 2 the 877 uint32
versions by map id.

  manifest.py encode ID...            the list's bytes as hex
  manifest.py decode HEX              the ids, one line
  manifest.py random SEED N           N lines "HEX ID..." of random lists
  manifest.py write-cache PATH JSON   {"time": t, "seen": [maps], "versions": {"map": v}}
  manifest.py read-cache PATH         the same JSON, from a file
"""
import json
import random
import struct
import sys

MAPS = 877
SEEN_BYTES = 112
VERSION = 4
MAGIC = b"fflt"


def encode(ids):
    if not ids:
        return b""
    out = bytearray(struct.pack("<HI", min(len(ids), 0xFFFF), ids[0] & 0xFFFFFFFF))
    previous = ids[0]
    for value in ids[1:]:
        delta = (value - previous) & 0xFFFFFFFF
        if 1 <= delta <= 254:
            out.append(delta - 1)
        elif 255 <= delta <= 255 + 0xFFFF:
            out.append(254)
            out += struct.pack("<H", delta - 255)
        else:
            out.append(255)
            out += struct.pack("<I", delta)
        previous = value
    return bytes(out)


def decode(data):
    """The ids, or None when the bytes end inside an id or an operand."""
    if not data:
        return []
    if len(data) < 2:
        return None
    if struct.unpack_from("<H", data)[0] == 0:
        return []
    if len(data) < 6:
        return None
    value = struct.unpack_from("<I", data, 2)[0]
    ids = [value]
    at = 6
    while at < len(data):
        code = data[at]
        at += 1
        if code < 254:
            value += code + 1
        elif code == 254:
            if len(data) - at < 2:
                return None
            value += struct.unpack_from("<H", data, at)[0] + 255
            at += 2
        else:
            if len(data) - at < 4:
                return None
            value += struct.unpack_from("<I", data, at)[0]
            at += 4
        value &= 0xFFFFFFFF
        ids.append(value)
    return ids


def random_list(rng):
    n = rng.randint(1, 40)
    value = rng.randrange(0, 1 << 32)
    ids = [value]
    for _ in range(n - 1):
        kind = rng.randrange(4)
        step = [rng.randint(1, 254), rng.randint(255, 255 + 0xFFFF), rng.randrange(0, 1 << 32), 0][kind]
        value = (value + step) & 0xFFFFFFFF
        ids.append(value)
    return ids


def chunked(version, chunks):
    out = bytearray(MAGIC + bytes([version]))
    for cid, data in chunks:
        out += struct.pack("<II", cid, len(data)) + data
    return bytes(out)


def write_cache(desc):
    seen = bytearray(SEEN_BYTES)
    for m in desc.get("seen", []):
        seen[m // 8] |= 1 << (m % 8)
    versions = [0] * MAPS
    for m, v in desc.get("versions", {}).items():
        versions[int(m)] = v
    return chunked(VERSION, [
        (0, struct.pack("<QI", desc.get("time", 0), MAPS)),
        (1, bytes(seen)),
        (2, struct.pack("<%dI" % MAPS, *versions)),
    ])


def read_cache(data):
    if data[:4] != MAGIC or len(data) < 5:
        raise ValueError("not a chunked file")
    if data[4] != VERSION:
        raise ValueError("version %d" % data[4])
    chunks = {}
    at = 5
    while at + 8 <= len(data):
        cid, size = struct.unpack_from("<II", data, at)
        at += 8
        if at + size > len(data):
            raise ValueError("chunk %d runs past the end" % cid)
        chunks[cid] = data[at:at + size]
        at += size
    if len(chunks.get(0, b"")) != 12 or len(chunks.get(1, b"")) != SEEN_BYTES or len(chunks.get(2, b"")) != 4 * MAPS:
        raise ValueError("chunk sizes")
    time, count = struct.unpack("<QI", chunks[0])
    if count != MAPS:
        raise ValueError("map count %d" % count)
    seen = [m for m in range(SEEN_BYTES * 8) if chunks[1][m // 8] >> (m % 8) & 1]
    versions = struct.unpack("<%dI" % MAPS, chunks[2])
    return {"time": time, "seen": seen, "versions": {str(m): v for m, v in enumerate(versions) if v}}


def main(argv):
    if len(argv) >= 2 and argv[1] == "encode":
        print(encode([int(a, 0) for a in argv[2:]]).hex())
    elif len(argv) == 3 and argv[1] == "decode":
        ids = decode(bytes.fromhex(argv[2]))
        print("refused" if ids is None else " ".join(str(i) for i in ids))
    elif len(argv) == 4 and argv[1] == "random":
        rng = random.Random(int(argv[2]))
        for _ in range(int(argv[3])):
            ids = random_list(rng)
            print(encode(ids).hex(), *ids)
    elif len(argv) == 4 and argv[1] == "write-cache":
        with open(argv[2], "wb") as f:
            f.write(write_cache(json.loads(argv[3])))
    elif len(argv) == 3 and argv[1] == "read-cache":
        with open(argv[2], "rb") as f:
            print(json.dumps(read_cache(f.read()), sort_keys=True))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
