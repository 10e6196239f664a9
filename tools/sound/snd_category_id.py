#!/usr/bin/env python3
"""Category ids of section names, packed in the 23-symbol alphabet.

Each of the seven characters (the name padded with zeros) is a digit: a..j
are 0..9, k is 9, l..u are 10..19, v is 15, w, x, y are 20, 21, 22, z is 21;
a lowercase letter has radix 23, any other character digit 0 and radix 1.
id = ((((((d6*r5 + d5)*r4 + d4)*r3 + d3)*r2 + d2)*r1 + d1)*r0 + d0)
     + 0x30000000, modulo 2**32.

Usage: snd_category_id.py NAME...   prints "NAME ID" (ID in hex) per line.
"""
import sys

DIGITS = {}
for i, c in enumerate("abcdefghij"):
    DIGITS[c] = i
DIGITS["k"] = 9
for i, c in enumerate("lmnopqrstu"):
    DIGITS[c] = 10 + i
DIGITS.update({"v": 15, "w": 20, "x": 21, "y": 22, "z": 21})


def category_id(name):
    chars = (list(name) + ["\0"] * 7)[:7]
    digits = [DIGITS.get(c, 0) for c in chars]
    radices = [23 if c in DIGITS else 1 for c in chars]
    value = digits[6]
    for i in range(5, -1, -1):
        value = value * radices[i] + digits[i]
    return (value + 0x30000000) & 0xFFFFFFFF


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(arg, "%08x" % category_id(arg))
