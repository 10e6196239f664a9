#!/usr/bin/env python3
"""Stance sequence keys of the character screens, one "letter key" line for
each of a-z, then "- key" for a place without a letter. Written from the
formula alone, as the oracle of the dressing tests."""

BASE = 0x30000000
STEP = 65302307


def key(c):
    if c is None:
        return (BASE + STEP) & 0xFFFFFFFF
    k = ord(c) - ord('a')
    k -= 1 if c >= 'k' else 0
    k -= 1 if c >= 'v' else 0
    k -= 4 if c == 'v' else 0
    k -= 1 if c >= 'z' else 0
    k -= 1 if c == 'z' else 0
    return (BASE + 23 * STEP + k) & 0xFFFFFFFF


for i in range(26):
    c = chr(ord('a') + i)
    print(c, key(c))
print('-', key(None))
