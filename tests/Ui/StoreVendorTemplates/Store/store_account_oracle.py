"""The store's new-account record written from its layout: 1428 bytes,
zeroed; numbers as 32-bit little-endian words, texts as UTF-16 cut to what
their edit box holds and to their field, each with a terminator.

Input: one record a line, tab-separated: birth year, month, day, check 6,
login name, password, question, answer, first name, last name, street 1,
street 2, city, state code, state name, country code, postal code, phone,
e-mail, check 1 (UTF-8). Output: each record as hex, one a line."""
import struct
import sys

SIZE = 1428
# (offset, field units, edit box capacity with its terminator or None)
TEXTS = [
    (16, 36, 13),    # login name
    (88, 16, 14),    # password
    (120, 256, 257), # question
    (632, 32, 33),   # answer
    (696, 28, 29),   # first name
    (752, 28, 29),   # last name
    (808, 32, 33),   # street 1
    (872, 32, 33),   # street 2
    (936, 28, 29),   # city
    (992, 3, None),  # state code: two letters
    (1056, 32, 33),  # state name
    (1120, 3, None), # country code: two letters
    (1232, 12, 13),  # postal code
    (1256, 20, 19),  # phone
    (1296, 64, 51),  # e-mail
]


def put_text(buf, at, units, capacity, text):
    keep = units - 1
    if capacity is not None:
        keep = min(keep, capacity - 1)
    data = text.encode("utf-16-le")[: keep * 2]
    buf[at:at + len(data)] = data


for line in sys.stdin.read().splitlines():
    f = line.split("\t")
    buf = bytearray(SIZE)
    struct.pack_into("<4I", buf, 0, *(int(v) for v in f[0:4]))
    for (at, units, capacity), text in zip(TEXTS, f[4:19]):
        put_text(buf, at, units, capacity, text)
    struct.pack_into("<I", buf, 1424, int(f[19]))
    print(buf.hex())
