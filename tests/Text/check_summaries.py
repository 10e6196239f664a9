"""Writes character summary blobs of versions 3 to 6 from the record layout
and checks that the reader gives the expected record and writes version 6
byte for byte as this writer does."""
import random
import struct
import subprocess
import sys


def flags_word(r):
    return (r["f0"] & 0xF) | (r["f1"] & 0x1F) << 4 | (r["f2"] & 1) << 9 | \
        (r["f3"] & 0xF) << 10 | (r["f4"] & 1) << 14


def write(r, version):
    n = len(r["items"])
    head = struct.pack("<HHII4IIB", version, r["g"], r["h"], r["a"], r["b"], r["c"], r["d"], r["e"],
                       flags_word(r), n)
    if version >= 4:
        head += struct.pack("<I", 0)
    for p, q, rr in r["items"]:
        head += struct.pack("<HH", p, q) if version < 6 else struct.pack("<HHB", p, q, rr)
    return head


def expected(r, version):
    """The record the reader must give for a blob of this version."""
    e = dict(r)
    e["items"] = [(p, q, rr if version == 6 else 0) for p, q, rr in r["items"]]
    if version == 3:
        race = (r["a"] >> 20) & 0xF
        e.update(f0=2 if race in (7, 8) else 1, f1=0, f2=0, f3=0)
    if version in (3, 4):
        e["f4"] = 1
    return e


def line(e, upgraded):
    fields = [int(upgraded), e["a"], e["f0"], e["b"], e["c"], e["d"], e["e"], len(e["items"]),
              e["f1"], e["g"], e["h"], e["f2"], e["f3"], e["f4"], 0]
    out = " ".join(map(str, fields))
    for p, q, rr in e["items"]:
        out += f" {p},{q},{rr}"
    return out + " " + write(e, 6).hex()


def random_record(rng, n):
    r = dict(a=rng.getrandbits(32), b=rng.getrandbits(32), c=rng.getrandbits(32),
             d=rng.getrandbits(32), e=rng.getrandbits(32), g=rng.getrandbits(16),
             h=rng.getrandbits(32), f0=rng.getrandbits(4), f1=rng.getrandbits(5),
             f2=rng.getrandbits(1), f3=rng.getrandbits(4), f4=rng.getrandbits(1))
    if rng.random() < 0.3:
        r["a"] = (r["a"] & ~0xF00000) | rng.choice([7, 8, 3]) << 20
    r["items"] = [(rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(8)) for _ in range(n)]
    return r


def main():
    oracle = sys.argv[1]
    rng = random.Random(6)
    blobs, wants = [], []
    for i in range(400):
        version = 3 + i % 4
        n = rng.randrange(1 if version == 3 else 0, 6)
        r = random_record(rng, n)
        blobs.append(write(r, version))
        wants.append(line(expected(r, version), version < 6))
    # Refused: n = 6, short blobs, versions 0-2 and above 6, fewer than 2 bytes.
    six = random_record(rng, 6)
    for b in [write(six, 6), write(six, 3), write(random_record(rng, 3), 6)[:-1],
              write(random_record(rng, 2), 3)[:-1], write(random_record(rng, 0), 3),
              write(random_record(rng, 2), 4)[:40], write(random_record(rng, 1), 2),
              write(random_record(rng, 1), 7), b"\x06", b""]:
        blobs.append(b)
        wants.append("bad")
    text = "".join(b.hex() + "\n" for b in blobs)
    got = subprocess.run([oracle], input=text, capture_output=True, text=True,
                         check=True).stdout.split("\n")
    bad = 0
    for blob, want, have in zip(blobs, wants, got):
        if want != have:
            bad += 1
            if bad < 6:
                print(f"blob {blob.hex()}\n  got  {have}\n  want {want}")
    if len(got) < len(wants):
        print("oracle output short")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
