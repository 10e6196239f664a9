"""Merchant prices and the quantity spinner's clamp, written from their rules.

Input lines:
  price VALUE FACTOR_BITS GOLD FLAGS QUANTITY
    -> sell unit, buy unit, maximum, total (quantity x buy unit), affordable, sendable
  clamp V STEP MAXIMUM -> the clamped value
"""
import math
import struct
import sys

U32_MAX = 0xFFFFFFFF


def f32(x):
    if math.isnan(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def round_unsigned(x):
    # Nearest, ties to even; NaN and negatives 0; beyond 32 bits the top.
    if math.isnan(x) or x < 0:
        return 0
    if x >= U32_MAX:
        return U32_MAX
    return min(round(x), U32_MAX)


def price(value, factor_bits, gold, flags, quantity):
    factor = struct.unpack("<f", struct.pack("<I", factor_bits))[0]
    sell = round_unsigned(f32(float(value)))
    buy = round_unsigned(f32(f32(f32(float(value)) * factor) * 2.0))
    most = U32_MAX if buy == 0 else max(gold // buy, 1)
    most = min(most, 250) if flags & 0x80000 else (10 if most > 9 else most)
    total = quantity * buy
    return [sell, buy, most, total, int(total <= gold), int(total <= U32_MAX)]


def clamp(v, step, maximum):
    if v > maximum:
        return maximum
    if v < step:
        return step
    return v - v % step if step else v


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    args = [int(x, 0) for x in f[1:]]
    out = price(*args) if f[0] == "price" else [clamp(*args)]
    print(" ".join(str(x) for x in out))
