"""The store's link buffer written from its layout: 104 bytes, zeroed; the
login name as UTF-16 from byte 0, at most 35 units and a terminator; the
password from byte 72, at most 15 units and a terminator.

Input: one case a line, "name<TAB>password" (UTF-8). Output: each buffer
as hex, one a line."""
import sys

SIZE, PASSWORD_AT = 104, 72
NAME_UNITS, PASSWORD_UNITS = 35, 15


def field(text, units):
    return text.encode("utf-16-le")[: units * 2]


for line in sys.stdin.read().splitlines():
    name, password = line.split("\t")
    buf = bytearray(SIZE)
    n = field(name, NAME_UNITS)
    buf[0:len(n)] = n
    p = field(password, PASSWORD_UNITS)
    buf[PASSWORD_AT:PASSWORD_AT + len(p)] = p
    print(buf.hex())
