#!/usr/bin/env python3
"""Checks asset archive files against the stored format, independently of the
engine: header, file table, chains, extents, directory and every CRC.

  check_archive.py FILE...          check the files
  check_archive.py --run BINARY     run BINARY with TL_ARCHIVE_DUMP_DIR set to a
                                    scratch folder, then check every archive it
                                    left there (and that a damaged copy fails)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HEADER = struct.Struct("<4sIII QII")
ENTRY = struct.Struct("<QIHBBII")
TABLE_HEAD = struct.Struct("<4sIIIII")


class Bad(Exception):
    pass


def check(data):
    """Returns the directory {id: {stream: bytes}}; raises Bad on any fault."""
    if len(data) < 32:
        raise Bad("shorter than a header")
    magic, hsize, block, hcrc, toff, tsize, flags = HEADER.unpack_from(data, 0)
    if magic != b"3TL\x1a":
        raise Bad("header magic")
    if hsize < 32:
        raise Bad("header size")
    if block == 0 or block & (block - 1) or block > 0x10000:
        raise Bad("block size")
    if zlib.crc32(data[0:12]) != hcrc:
        raise Bad("header crc")
    if flags & ~3:
        raise Bad("unknown header flags")
    if tsize % 24 or tsize < 16 * 24 or toff % block or toff + tsize > len(data):
        raise Bad("table location")
    table = data[toff:toff + tsize]
    count = tsize // 24
    tmagic, gen, zero, tcount, z2, z3 = TABLE_HEAD.unpack_from(table, 0)
    if tmagic != b"Mft\x1a" or zero or z2 or z3 or tcount != count:
        raise Bad("table header")
    if gen == 0:
        raise Bad("generation 0")
    entries = [ENTRY.unpack_from(table, 24 * i) for i in range(count)]
    if zlib.crc32(table[0:72] + table[96:]) != entries[3][6]:
        raise Bad("table crc")
    for i in (1, 2, 3):
        off, size, trailer, eflags, stream, nxt, crc = entries[i]
        if eflags != 3 or stream or nxt or trailer:
            raise Bad("reserved entry %d" % i)
    if entries[1][0] != 0 or entries[1][1] != 32 or entries[1][6] != 0:
        raise Bad("entry 1 is not the header")
    if entries[3][0] != toff or entries[3][1] != tsize:
        raise Bad("entry 3 is not the table")
    for i in range(4, 16):
        if table[24 * i:24 * i + 24] != bytes(24):
            raise Bad("entry %d not blank" % i)

    extents = []
    for i in range(1, count):
        if 3 < i < 16:
            continue
        off, size, trailer, eflags, stream, nxt, crc = entries[i]
        if not eflags & 1:
            if table[24 * i:24 * i + 24] != bytes(24):
                raise Bad("free entry %d not blank" % i)
            continue
        if i >= 16 and eflags not in (1, 3):
            raise Bad("entry %d flags" % i)
        if trailer > size:
            raise Bad("entry %d trailer" % i)
        if size:
            if off % block or off + size > len(data):
                raise Bad("entry %d outside the file" % i)
            extents.append((off, off + size, i))
        if i not in (1, 3) and zlib.crc32(data[off:off + size]) != crc:
            raise Bad("entry %d crc" % i)
    extents.sort()
    end = 0
    for start, stop, i in extents:
        if start < end:
            raise Bad("entry %d overlaps another" % i)
        end = -(-stop // block) * block

    owner = {}
    for f in range(16, count):
        if entries[f][3] != 3:
            continue
        streams = set()
        e = f
        while e:
            if e in owner:
                raise Bad("entry %d in two chains" % e)
            owner[e] = f
            if entries[e][4] in streams:
                raise Bad("stream %d twice in file %d" % (entries[e][4], f))
            streams.add(entries[e][4])
            e = entries[e][5]
            if e and (e < 16 or e >= count or entries[e][3] != 1):
                raise Bad("chain of %d leaves the file" % f)
    for i in range(16, count):
        if entries[i][3] & 1 and i not in owner:
            raise Bad("entry %d reached by no file" % i)

    doff, dsize, _, _, _, _, dcrc = entries[2]
    if dsize % 8:
        raise Bad("directory size")
    raw = data[doff:doff + dsize]
    if zlib.crc32(raw) != dcrc:
        raise Bad("directory crc")
    ids = {}
    named = set()
    for r in range(dsize // 8):
        fid, index = struct.unpack_from("<II", raw, 8 * r)
        if fid == 0:
            if index:
                raise Bad("free record %d names an entry" % r)
            continue
        if fid in ids:
            raise Bad("id %#x twice" % fid)
        if index < 16 or index >= count or entries[index][3] != 3:
            raise Bad("id %#x names no file" % fid)
        named.add(index)
        streams = {}
        e = index
        while e:
            off, size = entries[e][0], entries[e][1]
            streams[entries[e][4]] = data[off:off + size]
            e = entries[e][5]
        ids[fid] = streams
    for f in set(owner.values()):
        if f not in named:
            raise Bad("file %d has no id" % f)
    return ids


def check_file(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        check(data)
    except Bad as e:
        print("%s: %s" % (path, e))
        return False
    return True


def run(binary):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TL_ARCHIVE_DUMP_DIR=tmp)
        # Only the suites that leave archives behind: the rest of the binary
        # runs on its own under CTest.
        subprocess.run([binary, "--gtest_filter=ArchiveTest.*:ArchiveRepairTest.*:"
                        "ArchiveCrashTest.*:ExeFileTest.*"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(tmp) if n.endswith(".arc"))
        if len(names) < 5 or "fresh.arc" not in names:
            print("too few archives produced: %s" % names)
            return 1
        ok = all([check_file(os.path.join(tmp, n)) for n in names])
        with open(os.path.join(tmp, "fresh.arc"), "rb") as f:
            fresh = f.read()
        if len(fresh) != 1024 or struct.unpack_from("<QI", fresh, 16) != (512, 384):
            print("fresh archive layout")
            ok = False
        # The checker itself must notice damage.
        with open(os.path.join(tmp, "ops.arc"), "rb") as f:
            ops = bytearray(f.read())
        for at in (0, 8, 12, 20, len(ops) - 1):
            bad = bytearray(ops)
            bad[at] ^= 1
            try:
                check(bytes(bad))
                print("damage at %d not noticed" % at)
                ok = False
            except Bad:
                pass
        print("checked %d archives" % len(names))
        return 0 if ok else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--run":
        return run(argv[2])
    ok = all([check_file(p) for p in argv[1:]])
    return 0 if ok and len(argv) > 1 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
