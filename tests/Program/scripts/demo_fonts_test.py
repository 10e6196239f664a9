#!/usr/bin/env python3
"""The demo interface data of scripts/run.sh: tools/fonts/demo_fonts.py over
the demo font table makes one range file per face reference, at the row's
size, with a dependency list naming them, keeps a folder made from the same
inputs, and refuses a table whose sizes or references disagree with it.

Usage: demo_fonts_test.py SOURCE_DIR FONT_GEN
"""
import os
import struct
import subprocess
import sys
import tempfile

src, font_gen = sys.argv[1:3]
script = os.path.join(src, "tools/fonts/demo_fonts.py")
table = os.path.join(src, "tools/tables/demo/fonts.txt")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(table_path, out):
    return subprocess.run([sys.executable, script, font_gen, table_path, out],
                          capture_output=True, text=True)


def rows(path):
    out = []
    for line in open(path):
        line = line.split("#", 1)[0].split()
        if line:
            out.append([int(t, 0) for t in line])
    return out


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "demo")
    r = run(table, out)
    check(r.returncode == 0, "the demo table is refused: " + r.stderr)
    list_line, start_line = (r.stdout.splitlines() + ["", ""])[:2]
    ids = [int(t, 16) for t in start_line.split()]
    check(ids[:1] == [0x1001], "the start list begins with the dependency list's base")
    named = sorted({ref for row in rows(table) for ref in row[7:] if ref} | {0x1B49A})
    check(sorted(ids[1:]) == named, "the start list holds every face reference once and the chart's own face")
    check(os.path.getsize(os.path.join(out, "1b49a")) >= 62 - 40 + 1, "the chart's face holds its codes")
    # Each file holds one glyph stream per code of its range: at least one
    # byte per code, so an empty or cut file shows.
    ranges = [(33, 127), (161, 255), (256, 384), (913, 1120), (8208, 9835)]
    for row in rows(table):
        for i, ref in enumerate(row[7:]):
            if ref:
                size = os.path.getsize(os.path.join(out, "%x" % ref))
                check(size >= ranges[i][1] - ranges[i][0] + 1, "file %x is short" % ref)
    deps = open(os.path.join(out, list_line), "rb").read()
    words = struct.unpack("<%dI" % (len(deps) // 4), deps)
    check(words[0] == 0 and list(words[1:]) == [w for i in ids[1:] for w in (i, i, 0)],
          "the dependency list names each file as its own base")
    before = {n: os.path.getmtime(os.path.join(out, n)) for n in os.listdir(out)}
    r = run(table, out)
    check(r.returncode == 0 and r.stdout.splitlines() == [list_line, start_line], "a second run")
    check(before == {n: os.path.getmtime(os.path.join(out, n)) for n in os.listdir(out)},
          "a folder made from the same inputs is kept")

    lines = open(table).read().splitlines()
    changed = os.path.join(tmp, "changed.txt")
    with open(changed, "w") as f:
        f.write("\n".join(lines + ["# changed"]) + "\n")
    r = run(changed, os.path.join(tmp, "changed"))
    check(r.returncode == 0 and r.stdout.splitlines()[:1] != [list_line],
          "another table gives the dependency list another id")
    first = next(i for i, l in enumerate(lines) if l and not l.startswith("#"))

    def ref(at, column):
        return lines[at].split()[column]

    # (what, line changed, its new text, the refusal names)
    bad = [
        ("sizes of another face", first, lines[first].replace(" 13 17 ", " 12 17 ", 1), "needs 13 17"),
        ("a file named for two faces", first + 1, lines[first + 1].replace(ref(first + 1, 7), ref(first, 7), 1),
         "names two different faces"),
        ("a face for a font without one", first + 4, lines[first + 4][:lines[first + 4].rindex(" ")] + " 5000",
         "font 4 names faces"),
    ]
    for what, at, text, says in bad:
        edited = list(lines)
        edited[at] = text
        path = os.path.join(tmp, "fonts.txt")
        with open(path, "w") as f:
            f.write("\n".join(edited) + "\n")
        r = run(path, os.path.join(tmp, "bad"))
        check(r.returncode == 1 and says in r.stderr, "refused: " + what)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
