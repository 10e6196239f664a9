"""A second coded-string codec, written from the word format alone, and a
check that the C++ encoder and reader agree with it."""
import random
import subprocess
import sys

BASE = 0x7F00
MORE = 0x8000


def value_words(v):
    digits = []
    while True:
        digits.append(v % BASE)
        v //= BASE
        if v == 0:
            break
    digits.reverse()
    return [(d + 0x100) | (MORE if k + 1 < len(digits) else 0) for k, d in enumerate(digits)]


def literal_words(units):
    out = []
    for u in units:
        if u < 10:
            out.append(0xFFFD)
            continue
        if u in (0x5B, 0x5C, 0x5D):
            out.append(0x5C)
        out.append(u)
    return out


# A structure is a list of items: ("seg", id, key or None, args) or
# ("item", units). Arguments: ("N", code, value), ("S", code, units),
# ("C", code, structure).
def encode_body(items):
    out = []
    prev = None
    for it in items:
        if it[0] == "item":
            out += [3] + list(it[1]) + [1]
        else:
            _, tid, key, args = it
            if prev is not None:
                out.append(2)
            out += value_words(tid)
            if key is not None:
                kw = value_words(key)
                assert kw[0] & MORE
                out += kw
            for a in args:
                out.append(0x100 + a[1])
                if a[0] == "N":
                    out += value_words(a[2])
                elif a[0] == "S":
                    out += literal_words(a[2]) + [1]
                else:
                    out += encode_body(a[2]) + [1]
        prev = it
    return out


def encode(items):
    return encode_body(items) + [0]


class Bad(Exception):
    pass


def parse(w):
    """Tokens as the C++ reader names them, or raises Bad."""
    toks = []

    def need(i):
        if i >= len(w):
            raise Bad()

    def value(i):
        v = 0
        while True:
            need(i)
            x = w[i]
            if (x & 0x7FFF) < 0x100:
                raise Bad()
            i += 1
            # Values are read into 64 bits; longer ones wrap.
            if x & MORE:
                v = ((v + (x & 0x7FFF) - 0x100) * BASE) % 2 ** 64
            else:
                return (v + x - 0x100) % 2 ** 64, i

    def literal(i):
        start = i
        while True:
            need(i)
            if w[i] == 1:
                break
            if w[i] < 10:
                raise Bad()
            i += 1
        if i + 1 >= len(w):
            raise Bad()
        return i + 1

    def item(i):
        need(i)
        if w[i] == 3:
            j = literal(i + 1)
            toks.append("ITEM:" + ",".join("%x" % x for x in w[i:j]))
            return j, "item"
        if w[i] == 2:
            toks.append("SEP")
            i += 1
        v, i = value(i)
        toks.append("ID:%x" % v)
        if i < len(w) and w[i] & MORE:
            v, i = value(i)
            toks.append("KEY:%x" % v)
        while True:
            need(i)
            x = w[i]
            if x <= 3:
                return i, "seg"
            if not 0x101 <= x <= 0x10F:
                raise Bad()
            code = x - 0x100
            toks.append("ARG:%u" % code)
            i += 1
            if 7 <= code <= 9:
                j = literal(i)
                toks.append("LIT:" + ",".join("%x" % y for y in w[i:j]))
                i = j
            elif 10 <= code <= 12:
                i = coded(i, 1)
            else:
                v, i = value(i)
                toks.append("NUM:%x" % v)

    def coded(i, end_word):
        i, kind = item(i)
        while True:
            need(i)
            x = w[i]
            if x in (0, 1):
                if x != end_word:
                    raise Bad()
                if x == 0 and i != len(w) - 1:
                    raise Bad()
                if x == 1 and i + 1 >= len(w):
                    raise Bad()
                toks.append("END" if x == 0 else "NEST_END")
                return i + 1
            # A joiner after a segment; after a literal item also a value
            # word starting the next segment.
            i, kind = item(i)

    coded(0, 0)
    return toks


def is_valid_coded(w):
    if not w or w[-1] != 0 or 0 in w[:-1] or (w[0] & 0x7FFF) < 0x100:
        return False
    try:
        parse(w)
        return True
    except Bad:
        return False


def random_units(r):
    pool = [0x61, 0x5B, 0x5C, 0x5D, 9, 1, 2, 0x20, 0x4E2D, 0xD800, 0xFFFF, 10, 0x8000, 0x101]
    return [r.choice(pool) if r.random() < 0.5 else r.randint(1, 0xFFFF) for _ in range(r.randint(0, 6))]


def random_value(r):
    return r.choice([0, 1, 0x7EFF, 0x7F00, 100000, 0xFFFFFFFF, r.randint(0, 0xFFFFFFFF)])


def random_items(r, depth, literal_items):
    items = []
    for k in range(r.randint(1, 3)):
        if literal_items and r.random() < 0.2:
            items.append(("item", [u for u in random_units(r) if u >= 10]))
            continue
        key = r.randint(BASE, 2 ** 64 - 1) if r.random() < 0.2 else None
        args = []
        for _ in range(r.randint(0, 4)):
            kind = r.random()
            if kind < 0.4:
                args.append(("N", r.choice([1, 2, 3, 4, 5, 6, 13, 14, 15]), random_value(r)))
            elif kind < 0.75 or depth >= 3:
                args.append(("S", r.randint(7, 9), random_units(r)))
            else:
                args.append(("C", r.randint(10, 12), random_items(r, depth + 1, literal_items)))
        items.append(("seg", random_value(r), key, args))
    return items


def to_line(items):
    parts = []
    for it in items:
        _, tid, key, args = it
        parts.append("I %u" % tid)
        if key is not None:
            parts.append("K %u" % key)
        for a in args:
            if a[0] == "N":
                parts.append("N %u %u" % (a[1], a[2]))
            elif a[0] == "S":
                parts.append("S %u %s" % (a[1], ",".join("%x" % u for u in a[2]) or "-"))
            else:
                parts.append("C %u %s" % (a[1], to_line(a[2])))
    return " ".join(parts) + " ;"


def mutate(r, w):
    w = list(w)
    for _ in range(r.randint(1, 3)):
        op = r.random()
        pos = r.randint(0, len(w) - 1)
        word = r.choice([0, 1, 2, 3, 5, 9, 10, 0x100, 0x101, 0x10A, 0x10F, 0x110, 0x8100, 0xFFFF,
                         r.randint(0, 0xFFFF)])
        if op < 0.4:
            w[pos] = word
        elif op < 0.7:
            w.insert(pos, word)
        elif len(w) > 1:
            del w[pos]
    return w


def main():
    oracle = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    r = random.Random(20261212)
    lines, expected = [], []
    for _ in range(count):
        items = random_items(r, 0, False)
        lines.append("E " + to_line(items))
        expected.append(("E", encode(items)))
    for _ in range(count):
        w = encode(random_items(r, 0, True))
        lines.append("D " + ",".join("%x" % x for x in w))
        expected.append(("D", w))
    for _ in range(count):
        if r.random() < 0.7:
            w = mutate(r, encode(random_items(r, 0, True)))
        else:
            w = [r.choice([0, 1, 2, 3, 0x61, 0x100, 0x101, 0x107, 0x10A, 0x8101, r.randint(0, 0xFFFF)])
                 for _ in range(r.randint(1, 12))]
        lines.append("D " + ",".join("%x" % x for x in w))
        expected.append(("D", w))
    out = subprocess.run([oracle], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(out) == len(lines), (len(out), len(lines))
    failures = 0
    valid_random = 0
    for line, (kind, w), got in zip(lines, expected, out):
        if kind == "E":
            want = ",".join("%x" % x for x in w)
            if got != want:
                failures += 1
                print("encode differs:", line, "\n  ours:", got, "\n  want:", want)
            continue
        toks, flags = got.split("|")
        try:
            want_toks = parse(w)
            ok = True
        except Bad:
            ok = False
        want_flags = "%d %d %d" % (ok, ok, is_valid_coded(w))
        valid_random += ok
        if flags.strip() != want_flags or (ok and toks.split() != want_toks):
            failures += 1
            print("read differs:", line, "\n  ours:", got, "\n  want:", want_toks, want_flags)
        if failures > 20:
            break
    print("%d cases, %d decoded as valid, %d differ" % (len(lines), valid_random, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
