"""An independent template codec: bit streams least significant bit first,
6-bit base64 groups, the width rules. Both sides write 10,000 random
templates; the codes must be equal and each side must read the other's
code back to the same record (validity against the tables aside)."""
import random
import subprocess
import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


class Writer:
    def __init__(self):
        self.bits = []

    def put(self, n, v):
        assert 0 <= v < (1 << n)
        self.bits += [(v >> k) & 1 for k in range(n)]

    def text(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)  # flush to whole bytes
        bits += [0] * (-len(bits) % 6)
        return "".join(ALPHABET[sum(b << k for k, b in enumerate(bits[i:i + 6]))]
                       for i in range(0, len(bits), 6))


class Reader:
    def __init__(self, code):
        self.bits = []
        for ch in code:
            if ch not in ALPHABET:
                break
            v = ALPHABET.index(ch)
            self.bits += [(v >> k) & 1 for k in range(6)]
        self.bits += [0] * (-len(self.bits) % 8)
        self.at = 0
        self.error = False

    def get(self, n):
        v = 0
        for k in range(n):
            if self.at < len(self.bits):
                v |= self.bits[self.at] << k
            else:
                self.error = True
            self.at += 1
        return v


def skill_code(t):
    p_, s_, n, attrs, ranks, skills = t
    w = Writer()
    w.put(4, 14)
    w.put(4, 0)
    b = max(p_, s_, 1).bit_length()
    p = 0 if b < 5 else (b - 3) // 2
    w.put(2, p)
    w.put(2 * p + 4, p_)
    w.put(2 * p + 4, s_)
    w.put(4, n)
    b = max([1] + attrs[:n]).bit_length()
    a = 0 if b < 5 else b - 4
    w.put(4, a)
    for i in range(n):
        w.put(a + 4, attrs[i])
        w.put(4, ranks[i])
    b = max([1] + skills).bit_length()
    s = 0 if b < 9 else b - 8
    w.put(4, s)
    for k in skills:
        w.put(s + 8, k)
    return w.text()


def equip_code(items):
    w = Writer()
    w.put(4, 15)
    w.put(4, 0)
    w.put(4, 9)
    w.put(4, 9)
    w.put(3, len(items))
    for slot, item, ups, colour in items:
        w.put(3, slot)
        w.put(9, item)
        w.put(2, len(ups))
        w.put(4, colour)
        for u in ups:
            w.put(9, u)
    return w.text()


def read_skill(code):
    r = Reader(code)
    t = r.get(4)
    if t == 14:
        r.get(4)
    p = r.get(2)
    p_, s_ = r.get(2 * p + 4), r.get(2 * p + 4)
    n = r.get(4)
    a = r.get(4)
    attrs = [(r.get(a + 4), r.get(4)) for _ in range(min(n, 12))]
    s = r.get(4)
    skills = [r.get(s + 8) for _ in range(8)]
    return [p_, s_, n] + [x for pair in attrs for x in pair] + skills


def read_equip(code):
    r = Reader(code)
    if r.get(4) == 15:
        r.get(4)
    w, u = r.get(4), r.get(4)
    n = r.get(3)
    out = [n]
    for _ in range(n):
        slot, item, k, colour = r.get(3), r.get(w), r.get(2), r.get(4)
        out += [slot, item, k, colour] + [r.get(u) for _ in range(k)]
    return out


def main():
    oracle, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(4108)
    cases, queries = [], []
    for k in range(count):
        if k % 2 == 0:
            n = rng.randrange(12)
            t = (rng.randrange(1, 11), rng.randrange(11), n,
                 [rng.randrange(51) for _ in range(n)] + [0] * (12 - n),
                 [rng.randrange(13) for _ in range(n)] + [0] * (12 - n),
                 [rng.choice([0, rng.randrange(1, 256), rng.randrange(1, 3410)])
                  for _ in range(8)])
            queries.append("S %d %d %d %s %s %s" % (t[0], t[1], t[2], " ".join(map(str, t[3])),
                                                    " ".join(map(str, t[4])),
                                                    " ".join(map(str, t[5]))))
            cases.append(("s", t))
        else:
            items = []
            for _ in range(rng.randrange(8)):
                ups = [rng.randrange(390) for _ in range(rng.randrange(4))]
                items.append((rng.randrange(8), rng.randrange(340), ups,
                              rng.choice([0] + list(range(2, 14)))))
            flat = []
            for slot, item, ups, colour in items + [(0, 0, [], 0)] * (7 - len(items)):
                u = ups + [0] * (3 - len(ups))
                flat += [slot, item, len(ups)] + u + [colour]
            queries.append("E %d %s" % (len(items), " ".join(map(str, flat))))
            cases.append(("e", items))
    codes = subprocess.run([oracle], input="\n".join(queries) + "\n", capture_output=True,
                           text=True, check=True).stdout.splitlines()
    assert len(codes) == len(cases)
    ours = [skill_code(t) if kind == "s" else equip_code(t) for kind, t in cases]
    # Each side reads the other's code: ours are read by the program.
    reads = subprocess.run([oracle], input="".join("%s %s\n" % (kind, c) for (kind, _), c
                                                   in zip(cases, ours)),
                           capture_output=True, text=True, check=True).stdout.splitlines()
    bad = 0
    for (kind, t), theirs, mine, back in zip(cases, codes, ours, reads):
        want = read_skill(mine) if kind == "s" else read_equip(mine)
        got = [int(x) for x in back.split()][1:]
        mine_read = read_skill(theirs) if kind == "s" else read_equip(theirs)
        if theirs != mine or got != want or mine_read != want:
            bad += 1
            if bad <= 5:
                print("%s %r:\n  program %s\n  python  %s\n  read %r / %r" % (
                    kind, t, theirs, mine, got, want))
    if bad:
        print("%d of %d templates differ" % (bad, len(cases)))
        return 1
    print("%d templates agree" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
