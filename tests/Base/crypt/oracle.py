#!/usr/bin/env python3
"""Reference values from Python's hashlib and integers, for the crypt tests.

sha1            length and hex digest of the pattern bytes, lengths 0..130
bignum N SEED   N random big-number cases: op operands... expected (hex)
"""
import hashlib
import random
import sys


def pattern(n):
    return bytes((i * 31 + 7) & 0xFF for i in range(n))


def sha1():
    for n in range(131):
        print(n, hashlib.sha1(pattern(n)).hexdigest())


def operand(r, maxbits):
    kind = r.randrange(10)
    bits = r.randrange(0, maxbits + 1)
    if kind == 0:
        return r.randrange(0, 5)
    if kind == 1:
        return (1 << bits) - 1
    if kind == 2:  # top word 0xFFFFFFFF
        words = max(1, bits // 32)
        return (0xFFFFFFFF << (32 * (words - 1))) | r.getrandbits(32 * (words - 1))
    if kind == 3:
        return 1 << bits
    if kind == 4:  # top word with only its top bit set, rest random
        words = max(1, bits // 32)
        return (0x80000000 << (32 * (words - 1))) | r.getrandbits(32 * (words - 1))
    return r.getrandbits(bits)


def modulus(r, maxbits):
    kind = r.randrange(8)
    if kind == 0:
        return 1
    if kind == 1:
        return r.randrange(2, 1 << 32)
    m = operand(r, maxbits) or 1
    if kind == 2:
        m &= ~1  # even
        m = m or 2
    return m


def bignum(count, seed):
    r = random.Random(seed)
    h = lambda v: format(v, "x")
    for _ in range(count):
        op = r.choice(["mul", "mul", "sqr", "div", "div", "div", "exp", "exp", "shl", "shr", "cmp"])
        if op == "mul":
            a, b = operand(r, 1200), operand(r, 1200)
            print(op, h(a), h(b), h(a * b))
        elif op == "sqr":
            a = operand(r, 1200)
            print(op, h(a), h(a * a))
        elif op == "div":
            a = operand(r, 1500)
            d = operand(r, 900) or 1
            if r.randrange(8) == 0:
                d = a or 1
            print(op, h(a), h(d), h(a // d), h(a % d))
        elif op == "exp":
            m = modulus(r, 512)
            b = operand(r, 600)
            if r.randrange(4) == 0:
                b = m + r.randrange(0, 3) * m + r.randrange(0, 5)  # not below the modulus
            e = 0 if r.randrange(8) == 0 else operand(r, 300)
            print(op, h(b), h(e), h(m), h(pow(b, e, m)))
        elif op in ("shl", "shr"):
            a, s = operand(r, 1000), r.randrange(32)
            print(op, h(a), h(s), h(a << s if op == "shl" else a >> s))
        else:
            a = operand(r, 300)
            b = a if r.randrange(3) == 0 else operand(r, 300)
            print(op, h(a), h(b), (a > b) - (a < b))


if __name__ == "__main__":
    if sys.argv[1] == "sha1":
        sha1()
    else:
        bignum(int(sys.argv[2]), int(sys.argv[3]))
