#!/usr/bin/env python3
"""Independent answers for the animation sets: the sequence-key rule and
the whole lookup (preference lists, aliases, the own-class mark) over five
made-up models. Writes lines "kind numbers : words" for the tests."""
import random
import sys

M32 = 0xFFFFFFFF
NONE = 0xFFFFFFFF
ALPHABET = "abcdefghiklmnopqrstuwxy"
CLASS_LETTERS = "uswhbtprcdya"
PREFERENCE = [
    [0, 1, 9, 5, 3, 4, 8, 7], [1, 9, 5, 0, 3, 4, 8, 7], [2, 1, 9, 5, 0, 3, 4, 7],
    [3, 4, 2, 1, 9, 0, 8, 7], [4, 1, 2, 9, 0, 3, 8, 7], [5, 1, 7, 8, 0, 4, 3, 9],
    [6, 3, 4, 0, 1, 8, 7, 9], [7, 1, 2, 8, 9, 0, 4, 3], [8, 7, 1, 2, 9, 0, 3, 4],
    [9, 1, 2, 5, 0, 3, 8, 4], [10, 3, 8, 2, 1, 0, 7, 9], [11, 5, 1, 8, 2, 7, 3, 9],
]

# type: (base key, alternate); type 44 alone carries the own-class mark.
TYPES = """33e48df5 - ; 33e48d3c - ; 33e46f23 - ; 3712868a - ; 372f7bdc - ;
370d234d 33e3fea7 ; 33e46e31 - ; 37128598 - ; 31b7057b - ; 372f7cce - ;
300025fb - ; 370d243f - ; fffffffd - ; fffffffd - ; 3001ce8e - ; 30022d0d - ;
33bbd495 - ; 365be353 - ; 337428c9 - ; 3712c1c2 - ; 372c6088 - ; 365bd0e4 - ;
37136d6f - ; 372d0c35 - ; 365bea51 - ; 304ed229 - ; 304fef53 - ; 371386dc - ;
372d25a2 - ; 35a3bf31 00000000 ; 365bf223 37316ac3 ; 36ff1a97 - ; 304fef10 - ;
35b1c59c - ; 33d7112b 300f0b66 ; 3712868a - ; 30321b82 - ; 3158bd67 - ;
36557af2 - ; 3719e6e0 - ; 305ea15b - ; 337c96c1 - ; 3001dcfe - ; 3011e7b1 - ;
34d2901f - ; fffffffc - ; 34249693 - ; 35621277 - ; 30398267 - ; 3160244c - ;
305009be - ; 3176aba3 - ; 37306e37 30500ff1 ; 338019b5 - ; 36738a6d - ;
338019b5 36d2d133 ; 3001eff5 - ; 33e47bf0 - ; 33d7112b 300f0b66 ; fffffffe - ;
fffffffe - ; 30213bc4 - ; 30213bc4 -"""
OWN_TYPES = {44}

ALIASES = """337C96C1: 3712868A, -, F; 34D2901F: 337C96C1, 3712868A, F; 30213BC4: 3001EFF5, -, F; 3001DCFE: 337C96C1, 3712868A, F; 33E47BF0: -, -, -; 3001EFF5: 338019B5, -, F; 37128598: 3712868A, 33E46F23, -; 33E46E31: 33E46F23, -, -; 370D234D: 33E48D3C, -, -; 372F7BDC: 33E48DF5, -, -; 30022D0D: 3001CE8E, -, -; 3001CE8E: 3001EFF5, -, F; 3011E7B1: 337C96C1, -, F; 35B1C59C: 33E46F23, -, -; 365BD0E4: 365BEA51, 365BE353, F; 37136D6F: 371386DC, 365BEA51, F; 372D0C35: 372D25A2, 365BEA51, F; 35A3BF31: 365BE353, 365BEA51, F; 365BEA51: 37316AC3, 365BE353, F; 371386DC: 365BEA51, 365BE353, F; 372D25A2: 365BEA51, 365BE353, F; 304ED229: 365BEA51, 365BE353, F; 304FEF53: 365BEA51, 365BE353, F; 37316AC3: 365BEA51, 365BE353, F; 300025FB: 33E46F23, -, -; 33E48D3C: 33E46F23, -, -; 305EA15B: 30321B82, 3158BD67, F; 34249693: 35731EB7, 305009BE, F; 30398267: 305009BE, 337C96C1, F; 3160244C: 30398267, 305009BE, F; 305009BE: 3176ABA3, 337C96C1, F; 3176ABA3: 305009BE, 337C96C1, F; 3869A0D8: 3712868A, -, -; 37306E37: 305009BE, 337C96C1, F; 30500FF1: 37306E37, 337C96C1, F; 35621277: 35731EB7, 305009BE, F; 30321B82: 3158BD67, 3712868A, F; 3158BD67: 30321B82, 3712868A, F; 36557AF2: 30321B82, 3158BD67, F; 3719E6E0: 30321B82, 33E46F23, F; 300F0B66: 3712868A, -, -; 3712868A: 33E46F23, -, -; 33D7112B: 300F0B66, 3712868A, -; 33E46F23: 3712868A, -, -; 370D243F: 33D7112B, -, -; 372F7CCE: 370D243F, -, -; 338019B5: -, -, -; 36FF1A97: 304FEF10, 33E46F23, F; 304FEF10: 36FF1A97, 33E46F23, F; 33E48DF5: 33E48D3C, 33E46F23, -; 36738A6D: 338019B5, -, -; 31B7057B: 300025FB, 33E46F23, -; 33BBD495: 300F0B66, 305009BE, F; 337428C9: 365BE353, -, F; 3712C1C2: 365BE353, -, F; 372C6088: 365BE353, -, F; 365BE353: 365BEA51, 337428C9, F."""


def parse_types():
    rows = []
    for part in TYPES.replace("\n", " ").split(";"):
        a, b = part.split()
        rows.append((int(a, 16), NONE if b == "-" else int(b, 16)))
    assert len(rows) == 63
    return rows


def parse_aliases():
    table = {}
    for row in ALIASES.strip().rstrip(".").split(";"):
        key, rest = row.split(":")
        words = [w.strip() for w in rest.split(",")]
        conv = [NONE if w == "-" else int(w, 16) for w in words[:2]]
        table[int(key.strip(), 16)] = conv
    assert len(table) == 57
    return table


TYPE_ROWS = parse_types()
ALIAS = parse_aliases()


def letter(cls):
    return ALPHABET.index(CLASS_LETTERS[cls])


def seq_key(base, cls):
    return (0xE0000000 + 23 * base + letter(cls)) & M32


def alias(key, i):
    if i == 0:
        return key
    row = ALIAS.get(key)
    return NONE if row is None else row[i - 1]


def lookup(groups, cls, typ):
    """Index of the group found, or None. groups: sorted list of keys."""
    index = {k: n for n, k in enumerate(groups)}
    base, alt = TYPE_ROWS[typ]
    for b in (base, alt):
        if b == NONE:
            continue
        for i in range(3):
            d = alias(b, i)
            if d == NONE:
                continue
            e = 1 if (i == 0 and typ in OWN_TYPES) else 8
            tried = PREFERENCE[cls][:e]
            order = list(tried)
            if e > 1:
                order += [c for c in range(12) if c not in PREFERENCE[cls]]
            for c in order:
                k = seq_key(d, c)
                if k in index:
                    return index[k]
    return None


def all_bases():
    bases = set()
    for b, a in TYPE_ROWS:
        bases.add(b)
        if a != NONE:
            bases.add(a)
    for k, (a1, a2) in ALIAS.items():
        bases.update(x for x in (k, a1, a2) if x != NONE)
    return sorted(bases)


def make_models():
    rng = random.Random(2041)
    bases = all_bases()
    models = []
    # Only class-0 sequences, for a third of the bases.
    keys = [seq_key(b, 0) for b in bases if rng.random() < 0.33]
    models.append({k: 1 for k in keys})
    # Mixed classes, some with variants.
    m = {}
    for b in bases:
        for c in range(12):
            if rng.random() < 0.08:
                m[seq_key(b, c)] = rng.choice([1, 1, 2, 3])
    models.append(m)
    # Classes off every list of some classes (6, 10, 11) and the own-class
    # type only in foreign classes.
    m = {}
    for b in bases:
        c = rng.choice([6, 10, 11, 2])
        if rng.random() < 0.5:
            m[seq_key(b, c)] = 1
    m[seq_key(0x34D2901F, 5)] = 2
    m[seq_key(0x337C96C1, 7)] = 1
    models.append(m)
    # Aliases only: keys of alias targets, never of the types' own bases.
    own = {b for b, _ in TYPE_ROWS}
    m = {}
    for b in bases:
        if b not in own and rng.random() < 0.7:
            m[seq_key(b, rng.randrange(12))] = 1
    models.append(m)
    # Dense: nearly every key, with a group of three for type 2 in class 0
    # and the alternate 0 of type 29.
    m = {}
    for b in bases:
        for c in range(12):
            if rng.random() < 0.5:
                m[seq_key(b, c)] = 1
    m[seq_key(0x33E46F23, 0)] = 3
    m[seq_key(0x00000000, 3)] = 1
    models.append(m)
    return models


def main():
    out = open(sys.argv[1], "w")
    for base, cls in [(0x33E46F23, 0), (0x33E46F23, 11), (0x33E46F23, 10), (0xFFFFFFFD, 4),
                      (0, 0), (0x35A3BF31, 6)]:
        out.write(f"key {base} {cls} : {seq_key(base, cls)}\n")
    for n, model in enumerate(make_models()):
        groups = sorted(model)
        words = " ".join(f"{k}x{model[k]}" for k in groups)
        out.write(f"model {n} : {words}\n")
        for typ in range(63):
            for cls in range(12):
                g = lookup(groups, cls, typ)
                if g is None:
                    out.write(f"lookup {n} {typ} {cls} : none\n")
                else:
                    out.write(f"lookup {n} {typ} {cls} : {g} {groups[g]} {model[groups[g]]}\n")
    out.close()


if __name__ == "__main__":
    main()
