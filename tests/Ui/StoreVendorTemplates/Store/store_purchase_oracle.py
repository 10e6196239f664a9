"""The store's purchase record written from its layout: 1824 bytes, zeroed;
numbers as 32-bit little-endian words; texts as UTF-16 cut to what their
edit box holds and to their field, each with a terminator; the street's
second line after a line feed within the street's field.

Input: one record a line, tab-separated: cart ("id:quantity,..."), payment
type, security code, issue number, start month, start year, holder, street
1, street 2, city, country code, card number, postal code, expiry text,
account 1, account 2, account 3 (UTF-8). Output: each record as hex."""
import struct
import sys

SIZE = 1824


def put(buf, at, units, text, capacity=None):
    keep = units - 1
    if capacity is not None:
        keep = min(keep, capacity - 1)
    data = text[:keep].encode("utf-16-le")
    buf[at:at + len(data)] = data


for line in sys.stdin.read().splitlines():
    (cart, ptype, code, issue, smonth, syear, holder, street1, street2, city, country, number, postal,
     expiry, a1, a2, a3) = line.split("\t")
    ptype = int(ptype)
    buf = bytearray(SIZE)
    entries = [tuple(int(v) for v in e.split(":")) for e in cart.split(",") if e]
    struct.pack_into("<I", buf, 0, len(entries))
    for i, (pid, qty) in enumerate(entries):
        struct.pack_into("<I", buf, 4 + 4 * i, pid)
        struct.pack_into("<I", buf, 404 + 4 * i, qty)
    struct.pack_into("<I", buf, 804, ptype)
    put(buf, 808, 6, code, 5)
    put(buf, 832, 64, holder, 65)
    put(buf, 1268, 64, number, 20)
    if ptype != 12:
        put(buf, 1420, 64, expiry)
    if ptype in (8, 9):
        struct.pack_into("<3I", buf, 820, int(issue[:32] or 0), int(smonth), int(syear) % 100)
    if ptype == 12:
        put(buf, 1548, 64, a1, 65)
        put(buf, 1676, 64, a2, 65)
        put(buf, 1804, 10, a3, 9)
    street = street1[:32]
    if street2:
        street = street + "\n" + street2[:32]
    put(buf, 960, 64, street)
    put(buf, 1088, 28, city, 29)
    put(buf, 1144, 3, "Ot")
    put(buf, 1206, 3, country)
    put(buf, 1396, 12, postal, 13)
    print(buf.hex())
