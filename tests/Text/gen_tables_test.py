"""The table generator refuses content that breaks an invariant (one broken
copy of the demo set per case) and writes the same bytes every time."""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(tools, content, out):
    return subprocess.run([sys.executable, os.path.join(tools, "gen_tables.py"), content, out],
                          capture_output=True, text=True)


def sub(path, pattern, repl, count=1):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    new, n = re.subn(pattern, repl, text, count=count, flags=re.M)
    assert n, "%s: no match for %r" % (path, pattern)
    with open(path, "w", encoding="utf-8") as f:
        f.write(new)


def swap_first_rules(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines(True)
    rows = [k for k, l in enumerate(lines) if not l.startswith("#")]
    a, b = rows[0], rows[-1]
    lines[a], lines[b] = lines[b], lines[a]
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)


# (file, what breaks, edit, expected words in the refusal)
CASES = [
    ("skills.txt", "a row missing", lambda p: sub(p, r"^11-3409 ", "11-3408 "), "rows 0-3409"),
    ("skills.txt", "a row twice", lambda p: sub(p, r"^11-3409 ", "10-3409 "), "twice"),
    ("skills.txt", "id column", lambda p: sub(p, r"^0 = ", "0 5 "), "differs from the row"),
    ("skills.txt", "energy and adrenaline",
     lambda p: sub(p, r"^(8 = (\S+ ){15})0 ", r"\g<1>5 "), "energy and an adrenaline"),
    ("skills.txt", "marker and percentage",
     lambda p: sub(p, r"^(9 = (\S+ ){16})0 ", r"\g<1>7 "), "0x20000 marker"),
    ("skills.txt", "linked skill past the sentinel",
     lambda p: sub(p, r"^(10 = (\S+ ){9})11 ", r"\g<1>3411 "), "linked skill"),
    ("skills.txt", "effect past the sentinel", lambda p: sub(p, r"2077\*6", "2078 2077*5"),
     "effect"),
    ("energy_costs.txt", "energy table", lambda p: sub(p, r"^18 -1", "18 -2"), "energy-cost"),
    ("maps.txt", "a map missing", lambda p: sub(p, r"^853-876 ", "853-875 "), "rows 0-876"),
    ("maps.txt", "list index twice", lambda p: sub(p, r"^0 0 0 0 1 0x100 164483 1 8 1 8 0 ",
                                                   "0 0 0 0 1 0x100 164483 1 8 1 8 5 "),
     "list indexes"),
    ("continents.txt", "a map twice", lambda p: sub(p, r"^1: 362-376", "1: 361-375"), "twice"),
    ("continents.txt", "a map on another continent",
     lambda p: (sub(p, r"^0: 0-361", "0: 0-360 362"), sub(p, r"^1: 362-376", "1: 361 363-376")),
     "lies on"),
    ("continents.txt", "a count wrong", lambda p: sub(p, r"^5: 853-876", "5: 853-875"),
     "continent 5"),
    ("travel.txt", "entry 5 with a map", lambda p: sub(p, r"^5 877", "5 3"), "no maps"),
    ("attributes.txt", "primary moved", lambda p: sub(p, r"^0 1 = =\+60000 =\+61000 1",
                                                      "0 1 = =+60000 =+61000 0"), "primary"),
    ("attributes.txt", "profession 11 moved", lambda p: sub(p, r"^26-28 11", "26-28 4"),
     "no profession"),
    ("professions.txt", "chapter", lambda p: sub(p, r" 2$", " 3"), "chapter"),
    ("titles.txt", "title rows", lambda p: sub(p, r"^0-47", "0-46"), "rows 0-47"),
    ("effects.txt", "top byte", lambda p: sub(p, r"0x64000000$", "0x65000000"), "top byte"),
    ("costumes.txt", "costume kind", lambda p: sub(p, r"^22-23 0 ", "22-23 44 "), "kind"),
    ("glows.txt", "glow colour", lambda p: sub(p, r"0x005E94", "0x005E95"), "glow"),
    ("streaks.txt", "streak width", lambda p: sub(p, r"^9 128 1\.5", "9 128 1.25"), "width"),
    ("composite.txt", "rectangle value", lambda p: sub(p, r"0 0 256 256;", "0 0 250 256;"),
     "rectangle"),
    ("fixups.txt", "rules out of order", swap_first_rules, "sorted"),
    ("fixups.txt", "wrong hash", lambda p: sub(p, r"^0x([0-9A-F]{7})[0-9A-F] ", r"0x\g<1>0 "),
     "hash"),
    ("fixups.txt", "a rule missing", lambda p: sub(p, r"^.* subjf\n", ""), "rules"),
    ("chat_words.txt", "word not folded", lambda p: sub(p, r"^bad ", "Bad "), "folded form"),
    ("chat_words.txt", "action 5", lambda p: sub(p, r"^bad 2 2 2", "bad 2 5 2"), "actions 0-4"),
    ("cjk_sets.txt", "past the ideographs", lambda p: sub(p, r"0x503F", "0x9FA6"),
     "U+4E00-U+9FA5"),
    ("key_names.txt", "a key missing", lambda p: sub(p, r"^116 .*\n", ""), "117 keys"),
    ("key_actions.txt", "action past 261", lambda p: sub(p, r"^261 ", "262 "), "128-261"),
    ("dyes.txt", "colour 1 not neutral", lambda p: sub(p, r"^0-49 1 0x80", "0-49 1 0x81"),
     "neutral"),
    ("color_layout.txt", "a field past 32 bits", lambda p: sub(p, r"^4 7 25", "4 7 26"),
     "inside 32"),
    ("packed_colors.txt", "brightness pair", lambda p: sub(p, r"^4 -1.0 0.1", "4 -1.0 0.2"),
     "brightness pair"),
    ("sealed.txt", "no common skills", lambda p: sub(p, r"^common 0 2\n", ""), "common"),
    ("sealed.txt", "three fixed skills", lambda p: sub(p, r"^1 fixed 10", "1 fixed 10 11 12"),
     "two fixed"),
    ("store.txt", "id column", lambda p: sub(p, r"^5 = ", "5 6 "), "differs from the row"),
    ("eula.txt", "page count", lambda p: sub(p, r"^1 = 1 ", "1 = 2 "), "page counts"),
    ("text_styles.txt", "a named row renamed", lambda p: sub(p, r"Header1", "Header"),
     "Header1"),
    ("heroes.txt", "hero value", lambda p: sub(p, r"^1 1 6000", "1 1 7000"), "3000, 6000"),
    ("keyed.txt", "keys out of order", lambda p: sub(p, r"^0 0 ", "0 60 "), "sorted by key"),
    ("world_tiles.txt", "a grid missing", lambda p: sub(p, r"^2 6 .*\n", ""), "21 grids"),
    ("item_stats.txt", "an id twice", lambda p: sub(p, r"^514 ", "513 "), "defined twice"),
    ("item_stats.txt", "a number without a format",
     lambda p: sub(p, r"^607 2470 0 0 -", "607 2470 0 0 A"), "needs a format"),
    ("item_stats.txt", "an id past the stats", lambda p: sub(p, r"^639 ", "650 "), "513-649"),
    ("craft_recipes.txt", "a recipe missing", lambda p: sub(p, r"^5-1512 ", "6-1512 "), "recipes 1-1512"),
    ("craft_recipes.txt", "a material kind beyond 40", lambda p: sub(p, r"^2 0 250 1 3 5", "2 0 250 1 41 5"),
     "kinds 0-40"),
    ("craft_recipes.txt", "five materials", lambda p: sub(p, r"^1 0 100 0 0 2 5 1", "1 0 100 0 0 2 5 1 6 1 7 1 8 1"),
     "at most 4"),
]


def main():
    tools = sys.argv[1]
    demo = os.path.join(tools, "demo")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        out1, out2 = os.path.join(tmp, "a.cpp"), os.path.join(tmp, "b.cpp")
        r1, r2 = run(tools, demo, out1), run(tools, demo, out2)
        if r1.returncode or r2.returncode:
            print("the demo set is refused:", r1.stderr, r2.stderr)
            return 1
        if open(out1, "rb").read() != open(out2, "rb").read():
            print("two runs differ")
            failures += 1
        for k, (name, what, edit, words) in enumerate(CASES):
            copy = os.path.join(tmp, "case%d" % k)
            shutil.copytree(demo, copy)
            edit(os.path.join(copy, name))
            out = os.path.join(tmp, "out%d.cpp" % k)
            r = run(tools, copy, out)
            if r.returncode != 1 or words not in r.stderr or os.path.exists(out):
                print("%s (%s): exit %d, %r" % (name, what, r.returncode, r.stderr.strip()))
                failures += 1
    print("%d broken copies, %d accepted or refused for another reason" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
