"""The trader's category rule and the price-check batches, written from their rules.

Input lines:
  eligible CATEGORY TYPE FLAGS MOD590 MOD603 -> 1 when the item may be sold, else 0
  batches N -> the price checks opening with N eligible items (ids 1..N added in order),
               one line per check: its ids separated by commas
"""
import sys


def signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


def eligible(category, type_, flags, mod590, mod603):
    v = signed(mod590)
    if category == 10:
        return type_ == 10 and not flags & 0x100 and (v < 0 or (v > 1 and v != 14))
    if category == 11:
        return type_ == 11 and not flags & 0x100 and bool(flags & 0x20)
    if category == 14:
        return type_ == 14
    if category == 31:
        return type_ == 31
    if category == 257:
        return type_ == 8 and mod603 == 0 and not flags & 0x800000
    if category == 258:
        return type_ == 11 and not flags & 0x100 and not flags & 0x20 and not flags & 0x20000
    return False


def batches(n):
    queue = list(range(1, n + 1))
    out = []
    while queue:
        take = min(16, len(queue))
        out.append(queue[-take:])
        del queue[-take:]
    return out


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "eligible":
        print(1 if eligible(*map(int, w[1:6])) else 0)
    elif w[0] == "batches":
        for b in batches(int(w[1])):
            print(",".join(map(str, b)))
        print("end")
