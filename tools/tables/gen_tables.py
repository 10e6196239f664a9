#!/usr/bin/env python3
"""Writes the compiled game tables (C++ sources) from a content folder.

Usage: gen_tables.py CONTENT_DIR OUT_FILE

The content folder holds one small text file per table (see demo/README).
Content that breaks what the tables promise is refused with a message and
exit code 1; the same content always gives the same bytes.
"""
import os
import struct
import sys


class ContentError(Exception):
    pass


def fail(where, text):
    raise ContentError("%s: %s" % (where, text))


# ---------------------------------------------------------------- reading


def number(tok, where, row):
    if tok == "=":
        return row
    if tok.startswith("=+"):
        return row + int(tok[2:], 0)
    try:
        if any(c in tok for c in ".eE") and not tok.lower().startswith("0x"):
            return float(tok)
        return int(tok, 0)
    except ValueError:
        fail(where, "not a number: %r" % tok)


def expand(tokens):
    out = []
    for t in tokens:
        if "*" in t:
            v, n = t.rsplit("*", 1)
            out += [v] * int(n)
        else:
            out.append(t)
    return out


STAT_NUMBERS = ["-", "A", "B", "100-A"]


def lines_of(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        fail(name, "missing")
    out = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if line:
                out.append(("%s:%d" % (name, n), line))
    return out


def row_range(tok, where):
    try:
        if "-" in tok:
            a, b = tok.split("-", 1)
            a, b = int(a, 0), int(b, 0)
        else:
            a = b = int(tok, 0)
    except ValueError:
        fail(where, "not a row range: %r" % tok)
    if b < a:
        fail(where, "empty row range %r" % tok)
    return range(a, b + 1)


def read_rows(folder, name, first, count, ncols):
    """Rows first..first+count-1, each defined exactly once."""
    rows = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        rng = row_range(toks[0], where)
        vals = expand(toks[1:])
        if len(vals) != ncols:
            fail(where, "%d values, %d expected" % (len(vals), ncols))
        for r in rng:
            if r in rows:
                fail(where, "row %d defined twice" % r)
            rows[r] = [number(v, where, r) for v in vals]
    want = set(range(first, first + count))
    if set(rows) != want:
        missing = sorted(want - set(rows))
        extra = sorted(set(rows) - want)
        fail(name, "rows %d-%d needed; missing %s, extra %s"
             % (first, first + count - 1, missing[:5], extra[:5]))
    return [rows[r] for r in range(first, first + count)]


def check_range(name, rows, col, lo, hi, label, extra=()):
    for r, row in rows:
        v = row[col]
        if not (lo <= v <= hi or v in extra):
            fail(name, "row %d: %s %s outside %d-%d" % (r, label, v, lo, hi))


def check_id(name, rows, col, first=0):
    for r, row in enumerate(rows, first):
        if row[col] != r:
            fail(name, "row %d: id %s differs from the row" % (r, row[col]))


def enum(rows, first=0):
    return list(enumerate(rows, first))


def check_ints(name, rows):
    for r, row in enumerate(rows):
        for v in row:
            if isinstance(v, float):
                fail(name, "row %d: a whole number is needed, not %s" % (r, v))


# ---------------------------------------------------------------- hashing

HASH_TABLE = [0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D,
              0x726F48ED, 0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27,
              0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F]


def str_hash_iw(text):
    r, h, a = 844963502, 0xE2C15C9D, 561029770
    units = text.encode("utf-16-le")
    for k in range(0, len(units), 2):
        c = units[k] | units[k + 1] << 8
        if ord("a") <= c <= ord("z"):
            c -= 32
        h = ((h << 3) ^ c) & 0xFFFFFFFF
        a = (a + HASH_TABLE[h & 15]) & 0xFFFFFFFF
        r ^= (a + h) & 0xFFFFFFFF
    return r


# ---------------------------------------------------------------- tables

SKILL_COLS = ["id", "contentKey", "chapter", "type", "flags", "targetFlags", "useFlags",
              "profession", "attribute", "titleTrack", "linkedSkill", "positionClass", "class2",
              "class3", "availability", "upkeep", "energyCostCode", "percentageCost", "adrenaline",
              "activation", "aftercast", "valueC0", "valueC15", "recharge", "animationA",
              "animationB", "scalingCount", "valueA0", "valueA15", "valueB0", "valueB15",
              "distance", "reserved", "effect0", "effect1", "effect2", "effect3", "effect4",
              "effect5", "icon", "altIcon", "name", "description", "conciseDescription"]
SKILL_FLOATS = {"activation", "aftercast", "distance"}
ENERGY_COSTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1]
PRIMARY = {0, 6, 12, 16, 17, 23, 35, 36, 40, 44}
NO_PROFESSION = {26, 27, 28, 45, 46, 47, 48, 49, 50}
CONTINENT_COUNTS = [362, 15, 168, 185, 123, 24]
GLOWS = [0x005E94, 0x409400, 0xC00000, 0x008000, 0x800080, 0x0000C0, 0xE987A7, 0xC8C800,
         0x848EB5, 0x8CF7F7, 0x606000]
STREAK_WIDTHS = [0.1, 0.1, 0.3, 0.3, 0.2, 0.2, 0.2, 0.2, 1.5, 0.5, 1.0]
STREAK_COLOURS = [0x20649C00, 0x40649C00, 0x80F60013, 0x800A3206, 0xC01E0A23, 0xC0000000,
                  0xC0F9045B, 0xC0006227, 0xC8888888, 0x647D142E, 0x807878FE]
RECT_VALUES = {0, 128, 256, 384, 448, 512}


def fixup_rules():
    """(name, language, class, position) of every rule the fix-ups rely on."""
    rules = [("b", 18, 0, 2)]
    rules += [(n, 18, 1, 2) for n in ("sep", "lbracket", "rbracket", "null")]
    rules += [('f:"', 18, 2, 0), ('"', 18, 3, 0), ('pl:"', 18, 3, 0)]
    rules += [(n, 18, 4, 1) for n in ("m", "f", "n", "p", "pm", "pf", "pn", "u", "proper",
                                      "nosep", "subjm", "subjf")]
    rules += [("sing", 18, 4, 2), ("plur", 18, 4, 2)]
    rules += [("an", 0, 5, 2), ("the", 0, 5, 2), ("s", 0, 3, 0)]
    rules += [(n, 1, 6, 2) for n in ("과와", "은는", "으로로", "이가", "을를")]
    rules += [("un", 2, 5, 2), ("le", 2, 5, 2)] + [(n, 2, 3, 0) for n in ("s", "al", "x")]
    rules += [(n, 3, 5, 2) for n in ("ein", "einen", "einem", "eines", "der", "den", "dem",
                                     "des")]
    rules += [(n, 3, 3, 0) for n in ("e", "en", "er", "n", "s")]
    rules += [("un", 4, 5, 2), ("il", 4, 5, 2)] + [(n, 4, 3, 0) for n in ("e", "_", "a", "hi",
                                                                          "i")]
    rules += [("un", 5, 5, 2), ("el", 5, 5, 2), ("s", 5, 3, 0), ("es", 5, 3, 0)]
    return rules


# ---------------------------------------------------------------- player text


HALF_KANA = [81, 0, 2, 4, 6, 8, 66, 68, 70, 34, 91, 1, 3, 5, 7, 9, 10, 12, 14, 16, 18, 20, 22,
             24, 26, 28, 30, 32, 34, 37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55, 58, 61, 62,
             63, 64, 65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91]


def chat_fold(c):
    if 0xFF01 <= c <= 0xFF5E:
        c -= 0xFEE0
    if 65 <= c <= 90:
        return c + 32
    if 32 <= c <= 47 or 58 <= c <= 64 or 91 <= c <= 96 or 123 <= c <= 191:
        return 32
    if 0x3000 <= c <= 0x301F or 0x2010 <= c <= 0x2670 or 0xFF61 <= c <= 0xFF65:
        return 32
    if 0x30A1 <= c <= 0x30F6:
        return c - 0x60
    if 0xFF66 <= c <= 0xFF9F:
        return 0x3041 + HALF_KANA[c - 0xFF66]
    return c


def chat_trie(words):
    """Edges {char, first child, child count, actions[3]}: the root's children
    first, then each edge's children as one sorted run."""
    tree = {}
    for w, acts in words:
        node = tree
        for k, ch in enumerate(w):
            node = node.setdefault(ord(ch), [None, {}])
            if k == len(w) - 1:
                node[0] = acts
            node = node[1]
    edges, queue = [], []

    def add_run(node):
        first = len(edges)
        for ch in sorted(node):
            acts, kids = node[ch]
            edges.append([ch, 0, 0, acts or (0, 0, 0)])
            queue.append((len(edges) - 1, kids))
        return first, len(node)

    root_first, root_count = add_run(tree)
    at = 0
    while at < len(queue):
        k, kids = queue[at]
        at += 1
        if kids:
            edges[k][1], edges[k][2] = add_run(kids)
    return edges, root_count


# name: (rows, columns, C type of the columns, extra check)
SMALL_TABLES = {
    "tournament": (32, 1, "u32"),
    "tournament_kind": (32, 1, "u32"),  # event kinds' texts
    "observe_list": (24, 1, "u32"),
    "observe_fixed": (3, 1, "u32"),
    "char_list0": (9, 1, "u32"),
    "char_list1": (14, 1, "u32"),
    "char_list2": (14, 1, "u32"),
    "char_list3": (4, 1, "u32"),
    "char_list4": (12, 1, "u32"),
    "item_words": (354, 1, "u32"),
    "item_records": (1512, 5, "record"),  # float, count, word, kind 1-2, reference
    "item_triples": (41, 3, "u32"),
    "item_sevens": (33, 7, "u32"),  # books: id, layout, flags, title, cover, first and end page
    "book_pages": (252, 4, "u32"),  # item definition, page index, page flags, picture file
    "item_grid": (5 * 11 * 6, 2, "u32"),  # (row 1-5, column 0-10, slot 0-5): word, value
    "color_refs": (8, 1, "u32"),
}


def load(folder):
    t = {}

    # Skills.
    name = "skills.txt"
    rows = read_rows(folder, name, 0, 3410, len(SKILL_COLS))
    col = {c: k for k, c in enumerate(SKILL_COLS)}
    for r, row in enumerate(rows):
        for c, k in col.items():
            if c not in SKILL_FLOATS and isinstance(row[k], float):
                fail(name, "row %d: %s must be a whole number" % (r, c))
    check_id(name, rows, col["id"])
    e = enum(rows)
    check_range(name, e, col["chapter"], 0, 5, "chapter")
    check_range(name, e, col["type"], 0, 29, "type")
    check_range(name, e, col["profession"], 0, 10, "profession")
    check_range(name, e, col["attribute"], 0, 51, "attribute")
    check_range(name, e, col["titleTrack"], 0, 48, "title track")
    check_range(name, e, col["linkedSkill"], 0, 3410, "linked skill")
    check_range(name, e, col["positionClass"], 0, 3, "position class")
    check_range(name, e, col["availability"], 0, 3, "availability")
    check_range(name, e, col["upkeep"], 0, 255, "upkeep")
    check_range(name, e, col["class2"], 0, 255, "class 2")
    check_range(name, e, col["class3"], 0, 255, "class 3")
    check_range(name, e, col["energyCostCode"], 0, 18, "energy cost code")
    check_range(name, e, col["percentageCost"], 0, 100, "percentage cost")
    check_range(name, e, col["adrenaline"], 0, 0xFFFF, "adrenaline")
    for k in range(6):
        check_range(name, e, col["effect%d" % k], 0, 2077, "effect")
    for r, row in e:
        if ENERGY_COSTS[row[col["energyCostCode"]]] != 0 and row[col["adrenaline"]] != 0:
            fail(name, "row %d: both an energy and an adrenaline cost" % r)
        if row[col["valueC0"]] == 0x20000 and row[col["percentageCost"]] != 0:
            fail(name, "row %d: the 0x20000 marker and a percentage cost" % r)
        for c in SKILL_COLS:
            v = row[col[c]]
            if c not in SKILL_FLOATS and not (-0x80000000 <= v <= 0xFFFFFFFF):
                fail(name, "row %d: %s does not fit 32 bits" % (r, c))
    t["skills"] = rows

    name = "energy_costs.txt"
    rows = read_rows(folder, name, 0, 19, 1)
    if [r[0] for r in rows] != ENERGY_COSTS:
        fail(name, "the energy-cost table must be %s" % ENERGY_COSTS)
    t["energy"] = [r[0] for r in rows]

    # Maps.
    name = "maps.txt"
    rows = read_rows(folder, name, 0, 877, 31)
    check_ints(name, rows)
    e = enum(rows)
    check_range(name, e, 0, 0, 5, "map class")
    check_range(name, e, 1, 0, 5, "continent")
    check_range(name, e, 2, 0, 27, "region")
    check_range(name, e, 3, 0, 21, "map type")
    check_range(name, e, 6, 1, 8, "minimum party size")
    check_range(name, e, 7, 1, 12, "maximum party size")
    check_range(name, e, 9, 1, 12, "second maximum party size")
    check_range(name, e, 10, 0, 18, "list index")
    check_range(name, e, 15, 0, 877, "related map")
    listed = sorted(row[10] for row in rows if row[10])
    if listed != list(range(1, 19)):
        fail(name, "list indexes 1-18 must each stand in exactly one row")
    t["maps"] = rows

    name = "continents.txt"
    lists = {}
    for where, line in lines_of(folder, name):
        head, _, rest = line.partition(":")
        c = int(head, 0)
        if c in lists or not 0 <= c <= 5:
            fail(where, "continent %s again or outside 0-5" % head)
        ids = []
        for tok in rest.split():
            ids += list(row_range(tok, where))
        lists[c] = ids
    if sorted(lists) != list(range(6)):
        fail(name, "lists for continents 0-5 needed")
    seen = {}
    for c in range(6):
        if len(lists[c]) != CONTINENT_COUNTS[c]:
            fail(name, "continent %d lists %d maps, %d expected"
                 % (c, len(lists[c]), CONTINENT_COUNTS[c]))
        for m in lists[c]:
            if not 0 <= m < 877:
                fail(name, "map %d does not exist" % m)
            if m in seen:
                fail(name, "map %d listed twice" % m)
            seen[m] = c
            if t["maps"][m][1] != c:
                fail(name, "map %d is listed under continent %d but lies on %d"
                     % (m, c, t["maps"][m][1]))
    t["continents"] = [lists[c] for c in range(6)]

    name = "travel.txt"
    entries = {}
    for where, line in lines_of(folder, name):
        head, _, rest = line.partition(":")
        toks = head.split()
        if len(toks) != 5:
            fail(where, "entry, three maps and a kind needed")
        n, m1, m2, m3, kind = (int(x, 0) for x in toks)
        if n in entries or not 0 <= n <= 5:
            fail(where, "entry %d again or outside 0-5" % n)
        if kind not in (1, 2, 3):
            fail(where, "kind must be 1, 2 or 3")
        for m in (m1, m2, m3):
            if not 0 <= m <= 877:
                fail(where, "map %d does not exist" % m)
        ids = []
        for tok in rest.split():
            ids += list(row_range(tok, where))
        for m in ids:
            if not 0 <= m < 877:
                fail(where, "map %d does not exist" % m)
        entries[n] = (m1, m2, m3, kind, ids)
    if sorted(entries) != list(range(6)):
        fail(name, "entries 0-5 needed")
    for n in (4, 5):
        if entries[n][:3] != (877, 877, 877):
            fail(name, "entries 4 and 5 hold no maps (877)")
    t["travel"] = [entries[n] for n in range(6)]

    name = "attributes.txt"
    rows = read_rows(folder, name, 0, 51, 5)
    check_ints(name, rows)
    check_id(name, rows, 1)
    check_range(name, enum(rows), 0, 1, 11, "profession")
    if {r for r, row in enumerate(rows) if row[4]} != PRIMARY or any(
            row[4] not in (0, 1) for row in rows):
        fail(name, "the primary attributes must be %s" % sorted(PRIMARY))
    if {r for r, row in enumerate(rows) if row[0] == 11} != NO_PROFESSION:
        fail(name, "attributes of no profession (11) must be %s" % sorted(NO_PROFESSION))
    t["attributes"] = rows

    name = "titles.txt"
    rows = read_rows(folder, name, 0, 48, 2)
    check_ints(name, rows)
    check_id(name, rows, 0)
    t["titles"] = rows

    name = "professions.txt"
    rows = read_rows(folder, name, 0, 11, 4)
    check_ints(name, rows)
    for r, row in enumerate(rows):
        want = 0 if r <= 6 else 2 if r <= 8 else 3
        if row[3] != want:
            fail(name, "profession %d comes with chapter %d" % (r, want))
    t["professions"] = rows

    # Effects and their relatives.
    name = "effects.txt"
    rows = read_rows(folder, name, 0, 2077, 4)
    check_ints(name, rows)
    check_id(name, rows, 0)
    for r, row in enumerate(rows):
        if row[3] >> 24 != 100:
            fail(name, "row %d: the last word's top byte must be 100" % r)
    t["effects"] = rows

    name = "npc_bangs.txt"
    rows = read_rows(folder, name, 0, 8, 4)
    check_ints(name, rows)
    check_id(name, rows, 0)
    t["bangs"] = rows

    name = "auras.txt"
    rows = read_rows(folder, name, 0, 44, 3)
    check_ints(name, rows)
    check_id(name, rows, 0)
    for r, row in enumerate(rows):
        if row[2] >> 24 != 100:
            fail(name, "row %d: the last word's top byte must be 100" % r)
    t["auras"] = rows

    name = "costumes.txt"
    rows = read_rows(folder, name, 1, 23, 1 + 11 * 4)
    check_ints(name, rows)
    for r, row in enumerate(rows, 1):
        if row[0] != (44 if r <= 21 else 0):
            fail(name, "row %d: kind must be %d" % (r, 44 if r <= 21 else 0))
    t["costumes"] = rows

    name = "costumes2.txt"
    rows = read_rows(folder, name, 1, 59, 1 + 11)
    check_ints(name, rows)
    t["costumes2"] = rows

    name = "glows.txt"
    rows = read_rows(folder, name, 0, 11, 2)
    check_id(name, rows, 0)
    if [r[1] for r in rows] != GLOWS:
        fail(name, "the glow colours are fixed")
    t["glows"] = rows

    name = "streaks.txt"
    rows = read_rows(folder, name, 0, 12, 4)
    if rows[0] != [0, 0.0, 0, 0] and rows[0] != [0, 0, 0, 0]:
        fail(name, "row 0 is empty")
    for r in range(1, 12):
        seg, width, tex, colour = rows[r]
        if seg != 128 or float(width) != STREAK_WIDTHS[r - 1] or colour != STREAK_COLOURS[r - 1]:
            fail(name, "row %d: 128 segments, width %s and colour 0x%08X are fixed"
                 % (r, STREAK_WIDTHS[r - 1], STREAK_COLOURS[r - 1]))
    t["streaks"] = rows

    name = "file_pairs.txt"
    pairs = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        for r in row_range(toks[0], where):
            if r in pairs:
                fail(where, "row %d defined twice" % r)
            if len(toks) != 3:
                fail(where, "two values needed")
            pairs[r] = [number(v, where, r) for v in toks[1:]]
    if sorted(pairs) != list(range(len(pairs))) or not pairs:
        fail(name, "rows from 0 without gaps needed")
    t["pairs"] = [pairs[r] for r in range(len(pairs))]

    name = "item_stats.txt"
    stats = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 5:
            fail(where, "five columns needed")
        sid = number(toks[0], where, 0)
        if not 513 <= sid <= 649:
            fail(where, "stat ids are 513-649")
        if sid in stats:
            fail(where, "id %d defined twice" % sid)
        if toks[4] not in STAT_NUMBERS:
            fail(where, "number is one of %s" % " ".join(STAT_NUMBERS))
        texts = [number(v, where, sid) for v in toks[1:4]]
        if texts[1] == 0 and toks[4] != "-":
            fail(where, "a number needs a format")
        stats[sid] = [sid] + texts + [STAT_NUMBERS.index(toks[4])]
    t["item_stats"] = [stats[k] for k in sorted(stats)]

    name = "composite.txt"
    layouts, words, cpairs, words2, parts = [], None, None, None, {}
    for where, line in lines_of(folder, name):
        kind, _, rest = line.partition(" ")
        vals = expand(rest.split())
        if kind == "layout":
            head, _, rects = rest.partition(":")
            w, h = (int(x, 0) for x in head.split())
            rl = []
            for rect in rects.split(";"):
                v = [int(x, 0) for x in rect.split()]
                if len(v) != 4 or any(x not in RECT_VALUES for x in v):
                    fail(where, "a rectangle is four of %s" % sorted(RECT_VALUES))
                rl.append(v)
            layouts.append((w, h, rl))
        elif kind == "words":
            words = [int(x, 0) for x in vals]
            if len(words) != 20:
                fail(where, "20 words needed")
        elif kind == "pairs":
            cpairs = [int(x, 0) for x in vals]
            if len(cpairs) != 12:
                fail(where, "six pairs needed")
        elif kind == "words2":
            words2 = [int(x, 0) for x in vals]
            if len(words2) != 6:
                fail(where, "6 words needed")
        elif kind == "parts":
            head, _, runs = rest.partition(":")
            m, s, p = head.split()
            run_list = [[int(x, 0) for x in expand(run.split())] for run in runs.split("/")]
            if len(run_list) != 8:
                fail(where, "eight runs needed")
            for mm in row_range(m, where):
                for ss in row_range(s, where):
                    for pp in row_range(p, where):
                        if (mm, ss, pp) in parts:
                            fail(where, "parts %d %d %d defined twice" % (mm, ss, pp))
                        parts[(mm, ss, pp)] = run_list
        else:
            fail(where, "unknown line %r" % kind)
    if words is None or cpairs is None or words2 is None or not layouts:
        fail(name, "layouts, words, pairs and words2 needed")
    want = {(m, s, p) for m in range(11) for s in range(2) for p in range(6)}
    if set(parts) != want:
        fail(name, "parts for models 0-10, sexes 0-1 and parts 0-5 needed")
    t["composite"] = (layouts, words, cpairs, words2, parts)

    name = "text_files.txt"
    rows = {}
    for where, line in lines_of(folder, name):
        head, _, rest = line.partition(":")
        r = int(head, 0)
        if r in rows or not 0 <= r <= 17:
            fail(where, "row %s again or outside 0-17" % head)
        ids = []
        for tok in rest.split():
            ids += list(row_range(tok, where))
        rows[r] = ids
    seen = set()
    for r in range(18):
        ids = rows.get(r, [])
        want = 0 if 11 <= r <= 16 else 99
        if len(ids) != want:
            fail(name, "row %d names %d files, %d expected" % (r, len(ids), want))
        for i in ids:
            if not 1 <= i <= 65280 * 65280 or i in seen:
                fail(name, "file id %d outside 1-%d or named twice" % (i, 65280 * 65280))
            seen.add(i)
    t["text_files"] = [rows.get(r, []) for r in range(18)]

    name = "encrypted_ids.txt"
    ids = set()
    for where, line in lines_of(folder, name):
        for tok in line.split():
            for i in row_range(tok, where):
                if i >= 100267:
                    fail(where, "text id %d outside 0-100266" % i)
                ids.add(i)
    t["encrypted"] = ids

    name = "fixups.txt"
    rules = []
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 5:
            fail(where, "hash, language, class, position and name needed")
        h, lang, cls, pos = (int(x, 0) for x in toks[:4])
        if h != str_hash_iw(toks[4]):
            fail(where, "hash 0x%08X is not that of %r" % (h, toks[4]))
        if not (lang <= 5 or lang == 18) or not 0 <= cls <= 6 or not 0 <= pos <= 2:
            fail(where, "language 0-5 or 18, class 0-6, position 0-2")
        rules.append((h, lang, cls, pos, toks[4]))
    for a, b in zip(rules, rules[1:]):
        if a[0] > b[0]:
            fail(name, "rules must be sorted by unsigned hash (%s before %s)" % (a[4], b[4]))
    have = sorted((r[4], r[1], r[2], r[3]) for r in rules)
    if have != sorted(fixup_rules()):
        fail(name, "the %d rules of the fix-ups are needed, each once" % len(fixup_rules()))
    t["fixups"] = rules

    name = "cjk_sets.txt"
    cjk = [0] * 20902
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 3:
            fail(where, "set bits, first and last ideograph needed")
        bits, first, last = (int(x, 0) for x in toks)
        if not 0 < bits <= 0xFF or not 0x4E00 <= first <= last <= 0x9FA5:
            fail(where, "bits 1-0xFF over ideographs U+4E00-U+9FA5")
        for c in range(first, last + 1):
            cjk[c - 0x4E00] |= bits
    t["cjk"] = cjk

    name = "chat_words.txt"
    words, seen = [], set()
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 4:
            fail(where, "word and three actions needed")
        w = toks[0]
        acts = tuple(int(x, 0) for x in toks[1:])
        if any(not 0 <= a <= 4 for a in acts):
            fail(where, "actions 0-4")
        if any(ord(ch) > 0xFFFF or ord(ch) == 0 or chat_fold(ord(ch)) != ord(ch) for ch in w):
            fail(where, "%r is not in folded form (lower case, hiragana, no signs)" % w)
        if w in seen:
            fail(where, "%r twice" % w)
        seen.add(w)
        words.append((w, acts))
    edges, root = chat_trie(words)
    if len(edges) > 0xFFFF or not edges:
        fail(name, "the trie needs 1-65535 edges, not %d" % len(edges))
    t["chat"] = (edges, root)

    name = "key_names.txt"
    keys = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 2:
            fail(where, "key code and text id needed")
        k, v = int(toks[0], 0), int(toks[1], 0)
        if not 0 <= k <= 116 or k in keys:
            fail(where, "key code %d outside 0-116 or twice" % k)
        if not 0 < v < 100267:
            fail(where, "text id %d outside 1-100266" % v)
        keys[k] = v
    if len(keys) != 117:
        fail(name, "117 keys needed, not %d" % len(keys))
    t["key_names"] = [keys[k] for k in range(117)]

    name = "key_actions.txt"
    acts = {}
    for where, line in lines_of(folder, name):
        toks = [int(x, 0) for x in line.split()]
        if len(toks) != 3:
            fail(where, "action code and two text ids needed")
        if not 128 <= toks[0] <= 261 or toks[0] in acts:
            fail(where, "action code %d outside 128-261 or twice" % toks[0])
        if not all(0 < v < 100267 for v in toks[1:]):
            fail(where, "text ids outside 1-100266")
        acts[toks[0]] = toks[1:]
    if len(acts) != 134:
        fail(name, "134 actions needed, not %d" % len(acts))
    t["key_actions"] = [acts[a] for a in range(128, 262)]

    name = "dyes.txt"
    dyes = [[None] * 14 for _ in range(50)]
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 7:
            fail(where, "variants, colour and five bytes needed")
        first, last = (int(x, 0) for x in toks[0].split("-")) if "-" in toks[0] else \
            (int(toks[0], 0),) * 2
        colour = int(toks[1], 0)
        rec = [int(x, 0) for x in toks[2:]]
        if not 0 <= first <= last <= 49 or not 0 <= colour <= 13 or \
                any(not 0 <= b <= 255 for b in rec):
            fail(where, "variants 0-49, colour 0-13, bytes 0-255")
        for v in range(first, last + 1):
            dyes[v][colour] = rec
    for v in range(50):
        for c in range(14):
            if dyes[v][c] is None:
                fail(name, "variant %d has no colour %d" % (v, c))
        if dyes[v][0] != [0x80, 0x40, 0, 0x40, 0x80] or dyes[v][1] != dyes[v][0]:
            fail(name, "colours 0 and 1 of variant %d must be neutral" % v)
    t["dyes"] = dyes

    name = "color_layout.txt"
    fields = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 5:
            fail(where, "field, bit count, shift, minimum and maximum needed")
        f, bits, shift = (int(x, 0) for x in toks[:3])
        lo, hi = float(toks[3]), float(toks[4])
        if not 0 <= f <= 4 or f in fields or not 1 <= bits <= 16 or shift + bits > 32 \
                or not hi > lo:
            fail(where, "field 0-4 once, 1-16 bits inside 32, maximum above minimum")
        fields[f] = (bits, shift, lo, hi)
    if len(fields) != 5:
        fail(name, "five fields needed")
    t["color_layout"] = [fields[f] for f in range(5)]

    name = "sealed.txt"
    sealed = {p: {"fixed": None, "pick": [], "pool": None, "elite": None} for p in range(1, 11)}
    common = None
    for where, line in lines_of(folder, name):
        toks = line.split()
        if toks[0] == "common":
            if len(toks) != 3 or common is not None:
                fail(where, "one line of two common skills")
            common = [int(x, 0) for x in toks[1:]]
            continue
        if len(toks) < 3 or toks[1] not in ("fixed", "pick", "pool", "elite"):
            fail(where, "profession, list kind and skill ids needed")
        prof = int(toks[0], 0)
        ids = [int(x, 0) for x in toks[2:]]
        if prof not in sealed or any(not 0 <= i <= 3410 for i in ids):
            fail(where, "profession 1-10, skill ids 0-3410")
        e = sealed[prof]
        if toks[1] == "pick":
            if len(e["pick"]) == 2:
                fail(where, "two pick-one lists at most")
            e["pick"].append(ids)
        elif e[toks[1]] is not None:
            fail(where, "%s list twice" % toks[1])
        else:
            e[toks[1]] = ids
    if common is None:
        fail(name, "the common skills are missing")
    for prof, e in sealed.items():
        for k in ("fixed", "pool", "elite"):
            if e[k] is None:
                fail(name, "profession %d has no %s list" % (prof, k))
        if len(e["fixed"]) > 2:
            fail(name, "profession %d: two fixed skills at most" % prof)
    t["sealed"] = (sealed, common)

    name = "packed_colors.txt"
    rows = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 7 or not 0 <= int(toks[0], 0) <= 15 or int(toks[0], 0) in rows:
            fail(where, "row 0-15 once, brightness low and high and four fields needed")
        rows[int(toks[0], 0)] = [float(x) for x in toks[1:]]
    if len(rows) != 16:
        fail(name, "16 rows needed")
    fixed = [(-0.4, 0.4), (-0.1, 0.3), (-0.15, 0.3), (-0.1, 0.7), (-1.0, 0.1), (-0.1, 0.3),
             (0.1, 0.5), (-0.1, 0.35), (-0.3, 0.3), (-0.5, 0.0), (-0.1, 0.6), (-0.3, 0.3),
             (-0.1, 0.5), (-0.4, 0.7), (-0.05, 0.5), (-0.2, 0.6)]
    for r in range(16):
        if tuple(rows[r][:2]) != fixed[r]:
            fail(name, "row %d: the brightness pair is %r" % (r, fixed[r]))
    t["packed_colors"] = [rows[r] for r in range(16)]

    name = "store.txt"
    rows = read_rows(folder, name, 0, 100, 12)
    check_ints(name, rows)
    check_id(name, rows, 0)
    check_range(name, enum(rows), 1, 0, 255, "category")
    check_range(name, enum(rows), 2, 0, 255, "flag")
    t["store"] = rows

    name = "eula.txt"
    rows = read_rows(folder, name, 0, 7, 13)
    check_ints(name, rows)
    check_id(name, rows, 0)
    if [r[1] for r in rows] != [17, 1, 23, 10, 0, 0, 0]:
        fail(name, "the page counts are 17, 1, 23, 10, 0, 0, 0")
    t["eula"] = rows

    name = "fonts.txt"
    rows = read_rows(folder, name, 0, 120, 19)
    check_ints(name, rows)
    t["fonts"] = rows

    name = "text_styles.txt"
    styles = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 8:
            fail(where, "row, id, font, flags, red, green, blue and name needed")
        r = int(toks[0], 0)
        if not 0 <= r <= 14 or r in styles:
            fail(where, "row 0-14 once")
        vals = [int(x, 0) for x in toks[1:7]]
        if any(not 0 <= v <= 255 for v in vals[3:]):
            fail(where, "colour bytes 0-255")
        styles[r] = vals + ["" if toks[7] == "-" else toks[7]]
    if len(styles) != 15:
        fail(name, "15 rows needed")
    named = {0: ("Body", 240, 240, 240), 1: ("Emphasis", 255, 255, 255),
             2: ("Deemphasis", 180, 180, 180), 7: ("Header1", 255, 245, 223),
             8: ("Header2", 255, 234, 184), 9: ("BannerSub", 235, 215, 160)}
    for r in range(15):
        nm, cr, cg, cb = named.get(r, ("", None, None, None))
        if styles[r][6] != nm or (nm and styles[r][3:6] != [cr, cg, cb]):
            fail(name, "row %d must be %r%s" % (r, nm, " (%d, %d, %d)" % (cr, cg, cb) if nm else ""))
    t["styles"] = [styles[r] for r in range(15)]

    name = "heroes.txt"
    rows = read_rows(folder, name, 0, 38, 6)
    check_ints(name, rows)
    for r, row in enumerate(rows):
        if row[2] != 157942 or (r and row[1] not in (3000, 6000, 10000)):
            fail(name, "row %d: file id 157942 and a value of 3000, 6000 or 10000" % r)
    t["heroes"] = rows

    name = "feats.txt"
    rows = read_rows(folder, name, 0, 13, 4)
    check_ints(name, rows)
    for r, row in enumerate(rows):
        if row[3] not in (10, 50, 100):
            fail(name, "row %d: count 10, 50 or 100" % r)
    t["feats"] = rows

    name = "keyed.txt"
    rows = read_rows(folder, name, 0, 209, 5)
    check_ints(name, rows)
    for a, b in zip(rows, rows[1:]):
        if a[0] > b[0]:
            fail(name, "records must be sorted by key")
    t["keyed"] = rows

    name = "guild.txt"
    g = {"emblem": {}, "text": {}, "pair": {}, "word": {}, "price": {}}
    sizes = {"emblem": (174, 1), "text": (15, 1), "pair": (9, 2), "word": (32, 1), "price": (15, 1)}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if toks[0] not in g or len(toks) != 2 + sizes[toks[0]][1]:
            fail(where, "emblem, text, pair, word or price, its row and values")
        r = int(toks[1], 0)
        if not 0 <= r < sizes[toks[0]][0] or r in g[toks[0]]:
            fail(where, "%s row %d outside 0-%d or twice" % (toks[0], r, sizes[toks[0]][0] - 1))
        g[toks[0]][r] = [int(x, 0) for x in toks[2:]]
    for k, (n, _) in sizes.items():
        if len(g[k]) != n:
            fail(name, "%d %s rows needed" % (n, k))
    t["guild"] = {k: [g[k][r] for r in range(n)] for k, (n, _) in sizes.items()}

    name = "worlds.txt"
    rows = read_rows(folder, name, 0, 8, 12)
    check_ints(name, rows)
    for r, row in enumerate(rows):
        if not 0 <= row[0] <= 4 or row[5] != 512 or min(row[1:5] + row[6:8]) < 0:
            fail(name, "row %d: first word 0-4, tile size 512, grid sizes" % r)
    t["worlds"] = rows
    name = "world_tiles.txt"
    tiles = {}
    for where, line in lines_of(folder, name):
        lv, wd, base = (int(x, 0) for x in line.split())
        if not 0 <= lv <= 2 or not 0 <= wd <= 6 or (lv, wd) in tiles:
            fail(where, "level 0-2, world 0-6, once")
        tiles[(lv, wd)] = base
    if len(tiles) != 21:
        fail(name, "21 grids needed")
    t["tiles"] = tiles

    name = "pvp_mods.txt"
    mods = {}
    for where, line in lines_of(folder, name):
        toks = [int(x, 0) for x in line.split()]
        if toks[0] in mods or any(w == 0xC0000000 for w in toks[1:]):
            fail(where, "a list defined twice, or holding the end word")
        mods[toks[0]] = toks[1:]
    t["pvp_mods"] = mods

    name = "pvp_items.txt"
    rows = read_rows(folder, name, 0, 340, 9)
    check_ints(name, rows)
    e = enum(rows)
    check_range(name, e, 3, 0, 33, "group")
    check_range(name, e, 4, 1, 11, "profession")
    check_range(name, e, 5, 0, 3, "class")
    check_range(name, e, 7, 0, 6, "rank")
    for r, row in e:
        if row[5] == 1 or row[8] not in mods:
            fail(name, "row %d: class 0, 2 or 3 and a defined modifier list" % r)
    if rows[0][0] != 0:
        fail(name, "row 0 is the empty item")
    t["pvp_items"] = rows

    name = "pvp_upgrades.txt"
    rows = read_rows(folder, name, 0, 390, 10)
    check_ints(name, rows)
    e = enum(rows)
    check_range(name, e, 5, 0, 2, "value")
    check_range(name, e, 6, 1, 11, "profession")
    unlocks = set()
    for r, row in e:
        if row[3] not in (0, 2, 3) or row[8] not in (0, 3, 5) or row[9] not in mods:
            fail(name, "row %d: class 0, 2 or 3, last value 0, 3 or 5, a defined list" % r)
        if r and not row[4] & (0x100000 | 0x10000 | 0x4000000):
            fail(name, "row %d: a family bit is needed" % r)
        if row[7] in unlocks:
            fail(name, "row %d: unlock id %d twice" % (r, row[7]))
        unlocks.add(row[7])
    if rows[0][0] != 0:
        fail(name, "row 0 is the empty upgrade")
    t["pvp_upgrades"] = rows

    name = "craft_recipes.txt"
    recipes = {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) < 4 or (len(toks) - 4) % 2:
            fail(where, "rows, word 0, gold, skill points, then kind and count pairs")
        vals = [number(v, where, 0) for v in toks[1:]]
        if any(isinstance(v, float) or not 0 <= v <= 0xFFFFFFFF for v in vals):
            fail(where, "whole numbers of 32 bits")
        mats = list(zip(vals[3::2], vals[4::2]))
        if len(mats) > 4 or any(k > 40 or c == 0 for k, c in mats):
            fail(where, "at most 4 materials, kinds 0-40, counts above 0")
        for r in row_range(toks[0], where):
            if r in recipes:
                fail(where, "recipe %d defined twice" % r)
            recipes[r] = (vals[0], vals[1], vals[2], tuple(mats))
    if set(recipes) != set(range(1, 1513)):
        fail(name, "recipes 1-1512 needed, each once")
    t["recipes"] = [recipes[r] for r in range(1, 1513)]

    name = "item_texts.txt"
    kinds, parts = {}, {}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 3 or toks[0] not in ("kind", "part"):
            fail(where, "kind or part, rows and text id")
        table, top = (kinds, 13) if toks[0] == "kind" else (parts, 548)
        for r in row_range(toks[1], where):
            if not 0 <= r <= top or r in table:
                fail(where, "%s row %d outside 0-%d or twice" % (toks[0], r, top))
            table[r] = number(toks[2], where, r)
    if len(kinds) != 14 or len(parts) != 549:
        fail(name, "14 kind and 549 part rows needed")
    t["item_kinds"] = [kinds[r] for r in range(14)]
    t["item_parts"] = [parts[r] for r in range(549)]

    name = "skin_hair.txt"
    records, lists, words = {}, {}, {"skinword": {}, "hairword": {}}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if toks[0] == "record" and len(toks) == 7:
            vals = [int(x, 0) for x in toks[1:]]
            if vals[0] in records or any(not 0 <= b <= 255 for b in vals[1:]):
                fail(where, "record twice or a byte outside 0-255")
            records[vals[0]] = vals[1:]
        elif toks[0] in ("skin", "hair") and len(toks) == 6 and \
                toks[1] in ("normal", "alternate"):
            st, prof, first, count = (int(x, 0) for x in toks[2:])
            key = (toks[0], toks[1] == "alternate", st, prof)
            if not 0 <= st <= 3 or not 0 <= prof <= 10 or key in lists:
                fail(where, "set 0-3, profession 0-10, once")
            lists[key] = (first, count)
        elif toks[0] in words and len(toks) == 3:
            top = 160 if toks[0] == "skinword" else 242
            for r in row_range(toks[1], where):
                if not 0 <= r <= top or r in words[toks[0]]:
                    fail(where, "%s row %d outside 0-%d or twice" % (toks[0], r, top))
                words[toks[0]][r] = number(toks[2], where, r)
        else:
            fail(where, "record, skin, hair, skinword or hairword line expected")
    nrec = len(records)
    if sorted(records) != list(range(nrec)):
        fail(name, "records 0-%d each once" % (nrec - 1))
    if len(lists) != 2 * 2 * 4 * 11:
        fail(name, "a skin and a hair list, normal and alternate, per set and profession")
    for key, (first, count) in lists.items():
        if first + count > nrec:
            fail(name, "%s list %r runs past the %d records" % (key[0], key[2:], nrec))
    if len(words["skinword"]) != 161 or len(words["hairword"]) != 243:
        fail(name, "161 skin and 243 hair words needed")
    t["skin_hair"] = (records, lists, words)

    name = "addresses.txt"
    addr = {"country": {}, "state": {}}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if len(toks) != 4 or toks[0] not in addr:
            fail(where, "country or state, row, code and text id")
        r, top = int(toks[1], 0), 195 if toks[0] == "country" else 60
        if not 0 <= r <= top or r in addr[toks[0]]:
            fail(where, "%s row %d outside 0-%d or twice" % (toks[0], r, top))
        if len(toks[2]) != 2 or not toks[2].isalpha() or not toks[2].isupper():
            fail(where, "a two-letter upper-case code")
        addr[toks[0]][r] = (toks[2], int(toks[3], 0))
    if len(addr["country"]) != 196 or len(addr["state"]) != 61:
        fail(name, "196 countries and 61 states needed")
    t["addresses"] = addr

    name = "small_tables.txt"
    small = {k: {} for k in SMALL_TABLES}
    for where, line in lines_of(folder, name):
        toks = line.split()
        if toks[0] not in SMALL_TABLES:
            fail(where, "unknown table %r" % toks[0])
        nrows, ncols, kind = SMALL_TABLES[toks[0]]
        vals = expand(toks[2:])
        if len(vals) != ncols:
            fail(where, "%d values, %d expected" % (len(vals), ncols))
        for r in row_range(toks[1], where):
            if not 0 <= r < nrows or r in small[toks[0]]:
                fail(where, "%s row %d outside 0-%d or twice" % (toks[0], r, nrows - 1))
            row = [number(v, where, r) for v in vals]
            if kind == "record" and row[3] not in (1, 2):
                fail(where, "%s row %d: kind 1 or 2" % (toks[0], r))
            if any(isinstance(v, float) for v in (row[1:] if kind == "record" else row)):
                fail(where, "whole numbers needed")
            small[toks[0]][r] = row
    for k, (nrows, _, _) in SMALL_TABLES.items():
        if len(small[k]) != nrows:
            fail(name, "%s needs rows 0-%d" % (k, nrows - 1))
    t["small"] = {k: [small[k][r] for r in range(SMALL_TABLES[k][0])] for k in SMALL_TABLES}
    return t


# ---------------------------------------------------------------- writing


def c_value(v, kind="u32"):
    if kind == "f32":
        f = struct.unpack("<f", struct.pack("<f", float(v)))[0]
        return "%sf" % repr(f) if "e" in repr(f) or "." in repr(f) else "%s.0f" % repr(f)
    if kind == "i32":
        return "%d" % v
    return "0x%Xu" % (v & 0xFFFFFFFF)


def write(t, out):
    w = []
    p = w.append
    p("// Written by tools/tables/gen_tables.py from the content folder; do not edit.")
    p('#include "Text/ConstTablesData.h"')
    p("")
    p("const ConstSkillRecord g_constSkills[CONST_SKILL_COUNT] = {")
    for row in t["skills"]:
        vals = []
        for c, v in zip(SKILL_COLS, row):
            vals.append(c_value(v, "f32" if c in SKILL_FLOATS else "u32"))
        # effects[6] is a nested array.
        k = SKILL_COLS.index("effect0")
        vals = vals[:k] + ["{" + ", ".join(vals[k:k + 6]) + "}"] + vals[k + 6:]
        p("    {" + ", ".join(vals) + "},")
    p("};")
    p("const i32 g_constEnergyCosts[CONST_ENERGY_COSTS] = {%s};"
      % ", ".join(c_value(v, "i32") for v in t["energy"]))
    p("const ConstMissionRecord g_constMissions[CONST_MISSION_COUNT] = {")
    for row in t["maps"]:
        v = [c_value(x) for x in row]
        v = v[:18] + ["{" + ", ".join(v[18:22]) + "}", "{" + ", ".join(v[22:26]) + "}"] + v[26:]
        p("    {" + ", ".join(v) + "},")
    p("};")
    for c, ids in enumerate(t["continents"]):
        p("static const u32 kContinent%d[] = {%s};" % (c, ", ".join(str(m) for m in ids)))
    p("const u32* const g_constContinentMaps[CONST_CONTINENTS] = {%s};"
      % ", ".join("kContinent%d" % c for c in range(6)))
    p("const u32 g_constContinentCounts[CONST_CONTINENTS] = {%s};"
      % ", ".join(str(len(ids)) for ids in t["continents"]))
    for n, e in enumerate(t["travel"]):
        p("static const u32 kTravel%d[] = {%s};" % (n, ", ".join(str(m) for m in e[4]) or "0"))
    p("const ConstTravelEntry g_constTravel[CONST_TRAVEL_ENTRIES] = {")
    for n, e in enumerate(t["travel"]):
        p("    {{%d, %d, %d}, %d, kTravel%d, %d}," % (e[0], e[1], e[2], e[3], n, len(e[4])))
    p("};")
    p("const ConstAttributeRecord g_constAttributes[CONST_ATTRIBUTE_COUNT] = {")
    for row in t["attributes"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const ConstTitleRecord g_constTitles[CONST_TITLE_COUNT] = {")
    for row in t["titles"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const u32 g_constProfessions[CONST_PROFESSION_COUNT][4] = {")
    for row in t["professions"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const ConstEffectRecord g_constEffects[CONST_EFFECT_COUNT] = {")
    for row in t["effects"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const ConstNpcBangRecord g_constNpcBangs[CONST_NPC_BANG_COUNT] = {")
    for row in t["bangs"]:
        p("    {%s, {%s}}," % (c_value(row[0]), ", ".join(c_value(x) for x in row[1:])))
    p("};")
    p("const ConstAuraRecord g_constAuras[CONST_AURA_COUNT] = {")
    for row in t["auras"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const u32 g_constCostumeKinds[CONST_COSTUME_ROWS] = {%s};"
      % ", ".join(str(r[0]) for r in t["costumes"]))
    p("const u32 g_constCostumeGrid[CONST_COSTUME_ROWS][CONST_COSTUME_COLUMNS][4] = {")
    for row in t["costumes"]:
        cells = ["{" + ", ".join(c_value(x) for x in row[1 + 4 * k:5 + 4 * k]) + "}"
                 for k in range(11)]
        p("    {" + ", ".join(cells) + "},")
    p("};")
    p("const u32 g_constCostumeKinds2[CONST_COSTUME2_ROWS] = {%s};"
      % ", ".join(c_value(r[0]) for r in t["costumes2"]))
    p("const u32 g_constCostumeGrid2[CONST_COSTUME2_ROWS][CONST_COSTUME_COLUMNS] = {")
    for row in t["costumes2"]:
        p("    {" + ", ".join(c_value(x) for x in row[1:]) + "},")
    p("};")
    p("const ConstGlowRecord g_constGlows[CONST_GLOW_COUNT] = {")
    for row in t["glows"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const ConstStreakRecord g_constStreaks[CONST_STREAK_COUNT] = {")
    for row in t["streaks"]:
        p("    {%s, %s, %s, %s}," % (c_value(row[0]), c_value(row[1], "f32"), c_value(row[2]),
                                    c_value(row[3])))
    p("};")
    p("const ConstFilePair g_constFilePairs[] = {")
    for row in t["pairs"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("};")
    p("const u32 g_constFilePairCount = %d;" % len(t["pairs"]))
    p("const ConstItemStatRecord g_constItemStats[] = {")
    for row in t["item_stats"]:
        p("    {" + ", ".join(c_value(x) for x in row) + "},")
    p("    {0, 0, 0, 0, 0},")
    p("};")
    p("const u32 g_constItemStatCount = %d;" % len(t["item_stats"]))
    layouts, words, cpairs, words2, parts = t["composite"]
    for n, (wd, ht, rects) in enumerate(layouts):
        p("static const ConstCompositeRect kLayout%d[] = {%s};"
          % (n, ", ".join("{%d, %d, %d, %d}" % tuple(r) for r in rects)))
    p("const ConstCompositeLayout g_constCompositeLayouts[] = {")
    for n, (wd, ht, rects) in enumerate(layouts):
        p("    {kLayout%d, %d, %d, %d}," % (n, len(rects), wd, ht))
    p("};")
    p("const u32 g_constCompositeLayoutCount = %d;" % len(layouts))
    p("const u32 g_constCompositeWords[20] = {%s};" % ", ".join(c_value(x) for x in words))
    p("const u32 g_constCompositePairs[6][2] = {%s};"
      % ", ".join("{%s, %s}" % (c_value(cpairs[2 * k]), c_value(cpairs[2 * k + 1]))
                  for k in range(6)))
    p("const u32 g_constCompositeWords2[6] = {%s};" % ", ".join(c_value(x) for x in words2))
    keys = sorted(parts)
    for (m, s, q) in keys:
        flat = [x for run in parts[(m, s, q)] for x in run]
        p("static const u32 kParts_%d_%d_%d[] = {%s};" % (m, s, q, ", ".join(c_value(x)
                                                                              for x in flat) or "0"))
    p("const u32* const g_constCompositePartLists[CONST_COMPOSITE_MODELS][2][CONST_COMPOSITE_PARTS]"
      " = {")
    for m in range(11):
        p("    {" + ", ".join("{" + ", ".join("kParts_%d_%d_%d" % (m, s, q) for q in range(6)) + "}"
                              for s in range(2)) + "},")
    p("};")
    p("const u32 g_constCompositePartOffsets[CONST_COMPOSITE_MODELS][2][CONST_COMPOSITE_PARTS][9]"
      " = {")
    for m in range(11):
        per_sex = []
        for s in range(2):
            per_part = []
            for q in range(6):
                offs, at = [0], 0
                for run in parts[(m, s, q)]:
                    at += len(run)
                    offs.append(at)
                per_part.append("{" + ", ".join(str(o) for o in offs) + "}")
            per_sex.append("{" + ", ".join(per_part) + "}")
        p("    {" + ", ".join(per_sex) + "},")
    p("};")
    p("const TextFixupTag g_textFixupTags[TEXT_FIXUP_COUNT] = {")
    for h, lang, cls, pos, nm in t["fixups"]:
        p("    {%d, %d, 0x%08Xu, %d}," % (lang, cls, h, pos))
    p("};")
    names = [i for row in t["text_files"] for i in row]
    p("static const char16_t kTextFileNames[%d][4] = {" % max(1, len(names)))
    for i in names:
        p("    {0x%04X, 0x%04X, 0, 0}," % ((i - 1) % 65280 + 256, (i - 1) // 65280 + 256))
    p("};")
    p("const char16_t* const g_constTextFiles[TEXT_LANGUAGE_ROWS][TEXT_FILES_PER_ROW] = {")
    at = 0
    for row in t["text_files"]:
        p("    {" + ", ".join("kTextFileNames[%d]" % (at + k) for k in range(len(row))) + "},")
        at += len(row)
    p("};")
    p("const u32 g_constTextFileCounts[TEXT_LANGUAGE_ROWS] = {%s};"
      % ", ".join(str(len(row)) for row in t["text_files"]))
    words = [0] * ((100267 + 31) // 32)
    for i in t["encrypted"]:
        words[i // 32] |= 1 << (i % 32)
    p("const u32 g_constTextEncryptedBits[(CONST_TEXT_ENCRYPTED_COUNT + 31) / 32] = {")
    for k in range(0, len(words), 8):
        p("    " + ", ".join(c_value(x) for x in words[k:k + 8]) + ",")
    p("};")
    p("const u8 g_constCjkCharFlags[CONST_CJK_CHAR_COUNT] = {")
    for k in range(0, len(t["cjk"]), 24):
        p("    " + ", ".join("%d" % x for x in t["cjk"][k:k + 24]) + ",")
    p("};")
    edges, root = t["chat"]
    p("const ConstChatEdge g_constChatEdges[] = {")
    for ch, first, count, acts in edges:
        p("    {0x%04X, %d, %d, {%d, %d, %d}}," % ((ch, first, count) + tuple(acts)))
    p("};")
    p("const u32 g_constChatEdgeCount = %d;" % len(edges))
    p("const u32 g_constChatRootCount = %d;" % root)
    p("const u32 g_constKeyNames[CONST_KEY_COUNT] = {%s};"
      % ", ".join(str(v) for v in t["key_names"]))
    p("const u32 g_constKeyActions[CONST_ACTION_COUNT][2] = {")
    for a, b in t["key_actions"]:
        p("    {%d, %d}," % (a, b))
    p("};")
    p("const u8 g_constDyes[CONST_DYE_VARIANTS][CONST_DYE_COLOURS][5] = {")
    for v in t["dyes"]:
        p("    {" + ", ".join("{%s}" % ", ".join(str(b) for b in rec) for rec in v) + "},")
    p("};")
    p("const ConstColorFieldSpec g_constColorLayout[5] = {")
    for bits, shift, lo, hi in t["color_layout"]:
        p("    {%d, %d, %s, %s}," % (bits, shift, c_value(lo, "f32"), c_value(hi, "f32")))
    p("};")
    sealed, common = t["sealed"]
    rows = []
    for prof in range(1, 11):
        e = sealed[prof]
        lists = [("Fixed", e["fixed"]), ("Pool", e["pool"]), ("Elite", e["elite"])]
        lists += [("Pick%d" % k, l) for k, l in enumerate(e["pick"])]
        for nm, l in lists:
            p("static const u16 kSealed%s%d[] = {%s};" % (nm, prof, ", ".join(map(str, l)) or "0"))
        pk = ["kSealedPick%d%d" % (k, prof) if k < len(e["pick"]) else "nullptr" for k in range(2)]
        pn = [len(e["pick"][k]) if k < len(e["pick"]) else 0 for k in range(2)]
        rows.append("    {kSealedFixed%d, %d, {%s, %s}, {%d, %d}, kSealedPool%d, %d, kSealedElite%d, %d},"
                    % (prof, len(e["fixed"]), pk[0], pk[1], pn[0], pn[1], prof, len(e["pool"]),
                       prof, len(e["elite"])))
    p("const ConstSealedLists g_constSealed[10] = {")
    for r in rows:
        p(r)
    p("};")
    p("const u32 g_constSealedCommon[2] = {%d, %d};" % tuple(common))
    p("const float g_constPackedColors[16][6] = {")
    for r in t["packed_colors"]:
        p("    {" + ", ".join(c_value(x, "f32") for x in r) + "},")
    p("};")
    p("const ConstStoreRecord g_constStore[CONST_STORE_ROWS] = {")
    for r in t["store"]:
        p("    {%d, %d, %d, %d, %d, %d, %d, %d, {%d, %d, %d, %d}}," % tuple(r))
    p("};")
    p("const ConstEulaRecord g_constEula[7] = {")
    for r in t["eula"]:
        p("    {%d, %d, {%s}}," % (r[0], r[1], ", ".join(map(str, r[2:]))))
    p("};")
    p("const ConstFontRecord g_constFonts[120] = {")
    for r in t["fonts"]:
        p("    {{%s}, %d, %d, {%s}}," % (", ".join(map(str, r[:4])), r[4], r[5],
                                       ", ".join(map(str, r[6:]))))
    p("};")
    p("const ConstTxtStyleRecord g_constTxtStyles[15] = {")
    for r in t["styles"]:
        p('    {%d, %d, %d, %d, %d, %d, "%s"},' % tuple(r))
    p("};")
    p("const ConstHeroRecord g_constHeroes[38] = {")
    for r in t["heroes"]:
        p("    {%d, %d, %d, {%d, %d, %d}}," % tuple(r))
    p("};")
    p("const ConstFeatRecord g_constFeats[13] = {")
    for r in t["feats"]:
        p("    {%d, %d, %d, %d}," % tuple(r))
    p("};")
    p("const ConstKeyedRecord g_constKeyed[209] = {")
    for r in t["keyed"]:
        p("    {%d, {%d, %d, %d, %d}}," % tuple(r))
    p("};")
    gd = t["guild"]
    p("const u32 g_constGuildEmblems[174] = {%s};" % ", ".join(str(v[0]) for v in gd["emblem"]))
    p("const u32 g_constGuildTexts[15] = {%s};" % ", ".join(str(v[0]) for v in gd["text"]))
    p("const u32 g_constGuildPairs[9][2] = {%s};" % ", ".join("{%d, %d}" % tuple(v)
                                                              for v in gd["pair"]))
    p("const u32 g_constGuildWords[32] = {%s};" % ", ".join(str(v[0]) for v in gd["word"]))
    p("const u32 g_constGuildServicePrices[15] = {%s};" % ", ".join(str(v[0]) for v in gd["price"]))
    p("const ConstWorldRecord g_constWorlds[8] = {")
    for r in t["worlds"]:
        p("    {" + ", ".join(c_value(x, "i32") for x in r) + "},")
    p("};")
    p("const u32 g_constWorldTileBase[3][7] = {%s};" % ", ".join(
        "{" + ", ".join(str(t["tiles"][(lv, wd)]) for wd in range(7)) + "}" for lv in range(3)))
    for k in sorted(t["pvp_mods"]):
        p("static const u32 kPvpMods%d[] = {%s};" % (k, ", ".join(
            c_value(x) for x in t["pvp_mods"][k] + [0xC0000000])))
    p("const ConstItemPvpRecord g_constPvpItems[CONST_PVP_ITEMS] = {")
    for r in t["pvp_items"]:
        p("    {%s, kPvpMods%d}," % (", ".join(c_value(x) for x in r[:8]), r[8]))
    p("};")
    p("const ConstItemPvpUpgradeRecord g_constPvpUpgrades[CONST_PVP_UPGRADES] = {")
    for r in t["pvp_upgrades"]:
        p("    {%s, kPvpMods%d}," % (", ".join(c_value(x) for x in r[:9]), r[9]))
    p("};")
    mat_lists = sorted({r[3] for r in t["recipes"] if r[3]})
    for k, mats in enumerate(mat_lists):
        p("static const ConstCraftMaterial kCraftMaterials%d[] = {%s};" % (
            k, ", ".join("{%d, %d}" % m for m in mats)))
    p("const ConstCraftRecipeRecord g_constCraftRecipes[CONST_CRAFT_RECIPES] = {")
    for r in t["recipes"]:
        ptr = "kCraftMaterials%d" % mat_lists.index(r[3]) if r[3] else "nullptr"
        p("    {%s, %s, %s, %d, %s}," % (c_value(r[0]), c_value(r[1]), c_value(r[2]), len(r[3]), ptr))
    p("};")
    p("const u32 g_constItemKindTexts[14] = {%s};" % ", ".join(map(str, t["item_kinds"])))
    p("const u32 g_constItemNameParts[549] = {%s};" % ", ".join(map(str, t["item_parts"])))
    records, lists, words = t["skin_hair"]
    p("const u8 g_constColorRecords[][5] = {%s};" % ", ".join(
        "{%s}" % ", ".join(map(str, records[k])) for k in range(len(records))))
    p("const u32 g_constColorRecordCount = %d;" % len(records))
    for kind in ("skin", "hair"):
        p("const u32 g_constColor%sLists[2][4][11][2] = {" % kind.capitalize())
        for alt in (False, True):
            p("    {" + ", ".join("{" + ", ".join("{%d, %d}" % lists[(kind, alt, st, pr)]
                                                  for pr in range(11)) + "}"
                                  for st in range(4)) + "},")
        p("};")
    p("const u32 g_constColorSkinWords[161] = {%s};" % ", ".join(
        c_value(words["skinword"][r]) for r in range(161)))
    p("const u32 g_constColorHairWords[243] = {%s};" % ", ".join(
        c_value(words["hairword"][r]) for r in range(243)))
    for kind, top in (("country", 196), ("state", 61)):
        p("const ConstAddressRecord g_const%sRecords[%d] = {%s};" % (
            kind.capitalize(), top, ", ".join('{"%s", %d}' % t["addresses"][kind][r]
                                              for r in range(top))))
    for k, (nrows, ncols, kind) in SMALL_TABLES.items():
        rows = t["small"][k]
        if kind == "record":
            p("const ConstItemRecord5 g_constSmall_%s[%d] = {%s};" % (k, nrows, ", ".join(
                "{%s, %s}" % (c_value(r[0], "f32"), ", ".join(c_value(x) for x in r[1:]))
                for r in rows)))
        else:
            p("const u32 g_constSmall_%s[%d][%d] = {%s};" % (k, nrows, ncols, ", ".join(
                "{%s}" % ", ".join(c_value(x) for x in r) for r in rows)))
    text = "\n".join(w) + "\n"
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        tables = load(argv[1])
    except ContentError as e:
        print("gen_tables: refused: %s" % e, file=sys.stderr)
        return 1
    write(tables, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
