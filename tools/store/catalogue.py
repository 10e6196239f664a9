"""Builds a store catalogue record (the login server's answer to the
catalogue request, 10768 bytes, little-endian) for tests.

usage: catalogue.py OUT CURRENCY ACCOUNT_KIND [ENTRY ...]
ENTRY: SERVER_ID=STORE/PHONE0/PHONE1, each price list four comma-separated
floats (currencies 0-3), e.g. 18=4.99,4.99,4.49,2.99/1,2,3,4/5,6,7,8

Layout: +0 result, +4 currency, +8 account kind, +12 entry count,
+16 u32[128] server ids, +528 three price blocks of 128 entries x four
floats (store, phone method 0, phone method 1), +6672 128 texts of 16
UTF-16 characters (left empty).
"""
import struct
import sys

ENTRIES = 128
SIZE = 10768


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    out, currency, kind = argv[1], int(argv[2]), int(argv[3])
    entries = []
    for text in argv[4:]:
        server, prices = text.split("=")
        blocks = [[float(x) for x in part.split(",")] for part in prices.split("/")]
        if len(blocks) != 3 or any(len(b) != 4 for b in blocks):
            sys.exit("entry %r: three lists of four prices needed" % text)
        entries.append((int(server), blocks))
    if len(entries) > ENTRIES:
        sys.exit("at most %d entries" % ENTRIES)
    data = bytearray(SIZE)
    struct.pack_into("<4I", data, 0, 0, currency, kind, len(entries))
    for i, (server, blocks) in enumerate(entries):
        struct.pack_into("<I", data, 16 + 4 * i, server)
        for k, prices in enumerate(blocks):
            struct.pack_into("<4f", data, 528 + k * ENTRIES * 16 + 16 * i, *prices)
    with open(out, "wb") as f:
        f.write(data)


main(sys.argv)
