"""The compiled fix-up rules hold every rule the fix-ups rely on, keyed by
the case-insensitive string hash of its name (computed here on its own)."""
import subprocess
import sys

TABLE = [0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED,
         0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365,
         0x3C14FF04, 0x5056AF4F]


def hash_iw(name):
    r, h, a = 844963502, 0xE2C15C9D, 561029770
    for ch in name:
        c = ord(ch)
        assert c < 0x10000
        if 0x61 <= c <= 0x7A:
            c -= 0x20
        h = ((h << 3) ^ c) % 2 ** 32
        a = (a + TABLE[h % 16]) % 2 ** 32
        r ^= (a + h) % 2 ** 32
    return r


ANY = 18
# (name, language, class, position); quoted tags hash up to their first quote.
RULES = [("b", ANY, 0, 2), ("sep", ANY, 1, 2), ("lbracket", ANY, 1, 2), ("rbracket", ANY, 1, 2),
         ("null", ANY, 1, 2), ('f:"', ANY, 2, 0), ('"', ANY, 3, 0), ('pl:"', ANY, 3, 0)]
RULES += [(m, ANY, 4, 1) for m in "m f n p pm pf pn u proper nosep subjm subjf".split()]
RULES += [("sing", ANY, 4, 2), ("plur", ANY, 4, 2)]
RULES += [("an", 0, 5, 2), ("the", 0, 5, 2), ("s", 0, 3, 0)]
RULES += [(k, 1, 6, 2) for k in ["과와", "은는", "으로로", "이가", "을를"]]
RULES += [("un", 2, 5, 2), ("le", 2, 5, 2), ("s", 2, 3, 0), ("al", 2, 3, 0), ("x", 2, 3, 0)]
RULES += [(a, 3, 5, 2) for a in "ein einen einem eines der den dem des".split()]
RULES += [(s, 3, 3, 0) for s in "e en er n s".split()]
RULES += [("un", 4, 5, 2), ("il", 4, 5, 2)] + [(s, 4, 3, 0) for s in "e _ a hi i".split()]
RULES += [("un", 5, 5, 2), ("el", 5, 5, 2), ("s", 5, 3, 0), ("es", 5, 3, 0)]


def main():
    assert len(RULES) == 59
    assert hash_iw("") == 844963502
    queries = "".join("%d %d %d\n" % (hash_iw(n), l, p) for n, l, c, p in RULES)
    out = subprocess.run([sys.argv[1]], input=queries, capture_output=True, text=True,
                         check=True).stdout.splitlines()
    end = out.index("end")
    table = [tuple(int(x) for x in line.split()[1:]) for line in out[:end]]
    found = out[end + 1:]
    bad = 0
    for (name, lang, cls, pos), answer in zip(RULES, found):
        row = (hash_iw(name), lang, cls, pos)
        if row not in table:
            print("rule %r (%d, %d, %d) is not in the table" % (name, lang, cls, pos))
            bad += 1
        if answer != "found %d %d %d %d" % row:
            print("search for %r gives %s" % (name, answer))
            bad += 1
    if len(table) != 59:
        print("the table holds %d rules" % len(table))
        bad += 1
    print("%d rules checked, %d problems" % (len(RULES), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
