"""Dye mixing (colorsys for HSL) and sealed-deck pools (a Park-Miller
generator) written from their rules, against the compiled ones over the
demo content."""
import colorsys
import math
import os
import random
import subprocess
import sys


def ranges(tok):
    if "-" in tok:
        a, b = tok.split("-")
        return range(int(a, 0), int(b, 0) + 1)
    return [int(tok, 0)]


def lines(path):
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if line:
            yield line


def load_dyes(folder):
    dyes = [[None] * 14 for _ in range(50)]
    for t in lines(os.path.join(folder, "dyes.txt")):
        for v in ranges(t[0]):
            dyes[v][int(t[1], 0)] = [int(x, 0) for x in t[2:]]
    return dyes


def byte(v):
    return max(0, min(255, math.floor(v + 0.5)))


def from_mean(mean, b0, b1, n):
    h, l, s = colorsys.rgb_to_hls(*(c / 255 for c in mean))
    return [byte(b0 / n), byte(b1 / n + 10), byte(h * 255), byte((s + 0.1) * 63.75),
            byte(l * 255)]


def dye_record(dyes, value, variant, our_mean=None):
    """The record, the mixed colour, and the record our mixed colour gives."""
    if variant > 49:
        variant = 1
    if value < 14:
        return dyes[variant][value], [0, 0, 0], None
    rgbs, b0, b1 = [], 0, 0
    v = value
    while v:
        nib = v & 15
        v >>= 4
        if not 1 <= nib <= 13:
            continue
        if len(rgbs) == 4:
            break
        r = dyes[variant][nib]
        rgb = colorsys.hls_to_rgb(r[2] / 256, r[4] / 510 + 0.25, min(r[3] / 64, 1.0))
        rgbs.append([byte(c * 255) for c in rgb])
        b0 += r[0]
        b1 += r[1]
    n = len(rgbs)
    if not n:
        return [0x80, 0x40, 0, 0x40, 0x80], [0, 0, 0], None
    mean = [255 - sum(255 - c[k] for c in rgbs) // n for k in range(3)]
    return from_mean(mean, b0, b1, n), mean, from_mean(our_mean, b0, b1, n)


def colour(rec):
    s = max(0.0, rec[3] / 63.75 - 0.1)
    return colorsys.hls_to_rgb(rec[2] / 255, rec[4] / 255, min(s, 1.0))


def load_sealed(folder):
    sealed = {p: {"pick": []} for p in range(1, 11)}
    common = None
    for t in lines(os.path.join(folder, "sealed.txt")):
        if t[0] == "common":
            common = [int(x) for x in t[1:]]
        elif t[1] == "pick":
            sealed[int(t[0])]["pick"].append([int(x) for x in t[2:]])
        else:
            sealed[int(t[0])][t[1]] = [int(x) for x in t[2:]]
    return sealed, common


class ParkMiller:
    """Multiplier 48271 modulo 2^31 - 1, in the program's 32-bit steps whose
    quotient s / 44488 may overshoot (the sum then wraps back)."""

    def __init__(self, seed):
        self.state = seed or 123459876

    def next(self):
        s = self.state
        r = (s * 48271 - (s // 44488) * 2147483647) & 0xFFFFFFFF
        if r > 0x7FFFFFFF:
            r = (r + 0x80000000) & 0xFFFFFFFF
        self.state = r or 123459876
        return self.state


def draw(g, cand, count, out):
    for _ in range(count):
        if not cand:
            return
        out.append(cand.pop(g.next() % len(cand)))


def deck(sealed, common, seed, prof):
    out = []
    if seed == 0:
        return out
    g = ParkMiller(seed)
    r = [g.next() for _ in range(20)]
    elites20 = [3, 4, 4, 5, 5, 5, 3, 4, 3, 3]
    normals20 = [17, 19, 16, 20, 20, 20, 17, 16, 17, 17]
    for k, p in enumerate([7, 5, 4, 6, 3, 1, 2, 10, 8, 9]):
        if prof not in (11, p):
            continue
        e, n = elites20[p - 1], normals20[p - 1]
        s = sealed[p]
        for f in s["fixed"]:
            if f != 3410:
                out.append(f)
                n -= 1
        g2 = ParkMiller(r[k])
        cand = []
        for pl in s["pick"]:
            i = g2.next() % len(pl)
            out.append(pl[i])
            n -= 1
            cand += pl[:i] + pl[i + 1:]
        cand += s["pool"]
        draw(g2, cand, max(n, 0), out)
        draw(ParkMiller(r[k + 10]), list(s["elite"]), e, out)
    if prof in (0, 11):
        out += common
    return out


def main():
    oracle, folder = sys.argv[1], sys.argv[2]
    dyes = load_dyes(folder)
    sealed, common = load_sealed(folder)
    rng = random.Random(4110)
    queries, want = [], []
    for _ in range(3000):
        v = rng.choice([rng.randrange(1 << 32), rng.randrange(1 << 16), rng.randrange(1 << 8)])
        variant = rng.randrange(60)
        queries.append("dye %d %d" % (v, variant))
        want.append(("dye", (v, variant), None))
    for seed in range(1000):
        s = seed * 7919 + 1 if seed else 0
        prof = [11, 1, 2, 4, 7, 8][seed % 6]
        queries.append("deck %d %d" % (s, prof))
        want.append(("deck", (s, prof), deck(sealed, common, s, prof)))
    got = subprocess.run([oracle], input="\n".join(queries) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    assert len(got) == len(want)
    bad = 0
    for g, (kind, arg, w) in zip(got, want):
        mine = [int(x) for x in g.split()]
        if kind == "dye":
            # Dye channels often fall on exact halves, which float and double
            # HSL round apart: the mixed colours may differ by a step, and
            # the record must be the one our mixed colour gives.
            rec, mean, from_ours = dye_record(dyes, arg[0], arg[1], mine[5:])
            w = rec
            ok = len(mine) == 8 and all(abs(a - b) <= 1 for a, b in zip(mine[5:], mean))
            if from_ours is None:
                ok = ok and mine[:5] == rec
            else:
                dh = abs(mine[2] - from_ours[2])
                ok = ok and all(abs(mine[k] - from_ours[k]) <= 1 for k in (0, 1, 3, 4)) and \
                    min(dh, 255 - dh) <= 1
        else:
            ok = mine == w
        if not ok:
            bad += 1
            if bad <= 5:
                print("%s %r: ours %r, reference %r" % (kind, arg, mine, w))
    if bad:
        print("%d of %d answers differ" % (bad, len(want)))
        return 1
    print("%d answers agree" % len(want))
    return 0


if __name__ == "__main__":
    sys.exit(main())
