"""An independent chat filter (folding, 17 match slots, actions per level)
over the demo word list, against the compiled one on random lines."""
import random
import subprocess
import sys

HALF = [81, 0, 2, 4, 6, 8, 66, 68, 70, 34, 91, 1, 3, 5, 7, 9, 10, 12, 14, 16, 18, 20, 22, 24,
        26, 28, 30, 32, 34, 37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55, 58, 61, 62, 63, 64, 65,
        67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91]


def fold(c):
    if 0xFF01 <= c <= 0xFF5E:
        c -= 0xFEE0
    if ord("A") <= c <= ord("Z"):
        return c + 32
    if c < 256:
        return 32 if (32 <= c <= 47 or 58 <= c <= 64 or 91 <= c <= 96 or 123 <= c <= 191) else c
    if 0x3000 <= c <= 0x301F or 0x2010 <= c <= 0x2670 or 0xFF61 <= c <= 0xFF65:
        return 32
    if 0x30A1 <= c <= 0x30F6:
        return c - 0x60
    if 0xFF66 <= c <= 0xFF9F:
        return 0x3041 + HALF[c - 0xFF66]
    return c


def read_words(path):
    words = {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if line:
            words[line[0]] = [int(a) for a in line[1:]]
    return words


def apply(words, units, level):
    """The filter's steps, one by one."""
    if not 1 <= level <= 3:
        return list(units)
    f = [fold(c) for c in units] + [0]
    out = list(units)
    # A slot: {start, end or None, the path walked so far, word-start flag}
    slots = [None] * 17
    nxt = 0
    for i, c in enumerate(f):
        if c == 32:
            continue
        # Every non-space unit, the terminating 0 included, opens a slot.
        slots[nxt] = {"start": i, "end": None, "path": "",
                      "word_start": i == 0 or f[i - 1] == 32}
        nxt = (nxt + 1) % 17
        for k in range(17):
            s = slots[k]
            if s is None:
                continue
            path = s["path"] + chr(c) if c else None
            if path is None or not any(w.startswith(path) for w in words):
                if s["end"] is not None:
                    for j in range(s["start"], s["end"] + 1):
                        if f[j] != 32:
                            out[j] = ord("-")
                slots[k] = None
                continue
            s["path"] = path
            act = words[path][level - 1] if path in words else 0
            if act == 4:
                act = 3 if f[i + 1] in (32, 0) else 0
            if act == 3:
                act = 1 if s["word_start"] else 0
            if act == 1:
                act = 2 if 32 not in f[s["start"]:i + 1] else 0
            if act == 2:
                s["end"] = i
        if not c:
            break
    return out


def main():
    oracle, words_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    words = read_words(words_path)
    rng = random.Random(48213)
    # Cut listed words too: a slot still walking a longer word at the end of
    # the line must meet the slot the terminating 0 opens.
    pieces = list(words) + [w[:n] for w in words for n in range(2, len(w))] + [
        "x", "xx", "a", "s", "d"]
    noise = [0x20, 0x2E, 0x21, 0x41, 0x62, 0x78, 0x3001, 0xFF01, 0xFF22, 0x30A2, 0xFF71, 0xFF8E,
             0x3042, 0x307B, 0x4E00, 0x09, 0xC0]
    lines = []
    for n in range(count):
        units = []
        for _ in range(rng.randrange(0, 12)):
            r = rng.random()
            if r < 0.45:
                w = rng.choice(pieces)
                for ch in w:
                    c = ord(ch)
                    v = rng.random()
                    if ord("a") <= c <= ord("z") and v < 0.2:
                        c -= 32
                    elif ord("a") <= c <= ord("z") and v < 0.3:
                        c += 0xFEE0 - 32
                    elif 0x3041 <= c <= 0x3096 and v < 0.4:
                        c += 0x60
                    units.append(c)
            else:
                units.append(rng.choice(noise))
        if n % 500 == 0:
            units = units * 60  # past the fixed fold buffer
        lines.append((rng.randrange(0, 5), units))
    text = "".join("%d %s\n" % (lv, " ".join("%x" % c for c in u)) for lv, u in lines)
    got = subprocess.run([oracle], input=text, capture_output=True, text=True, check=True)
    outs = got.stdout.splitlines()
    assert len(outs) == len(lines), "%d lines back for %d" % (len(outs), len(lines))
    bad = 0
    for (lv, u), o in zip(lines, outs):
        mine = [int(x, 16) for x in o.split()]
        want = apply(words, u, lv)
        if mine != want:
            bad += 1
            if bad <= 5:
                print("level %d %r:\n  ours   %r\n  python %r" % (
                    lv, "".join(map(chr, u)), "".join(map(chr, mine)), "".join(map(chr, want))))
    masked = sum(1 for (lv, u), o in zip(lines, outs) if " 2d" in " " + o)
    assert masked > count // 10, "too few lines masked (%d): the sample is too weak" % masked
    if bad:
        print("%d of %d lines differ" % (bad, len(lines)))
        return 1
    print("%d lines agree (%d masked)" % (len(lines), masked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
