#!/usr/bin/env python3
"""Writes the glyph range files that the demo font table names.

Usage: demo_fonts.py FONT_GEN FONTS_TXT OUT_DIR

Face reference i of a font row is the archive file id of the glyphs of code
range i (0: no face). For every row naming faces, each named file is made
with `font_gen range` from the row's face below at the row's size; the files
go to OUT_DIR named by hexadecimal id, beside a dependency list that names
each as its own base, as the file server serves them. Prints two lines in
hexadecimal: the dependency list's file id, which follows the content (an
archive holding an older list fetches this one), and the start list for the
patch step (the list's base 1001 and the ids).

The faces that windows name themselves (OWN_FACES) follow the table's.
The sizes in the table must be those of the face's pixel size (cell width =
pixels, line height = cell(pixels)), so that the table and the files agree.
A folder already made from the same table, script and font_gen is kept.
"""
import hashlib
import os
import struct
import subprocess
import sys

DEJAVU = "/usr/share/fonts/truetype/dejavu/"

# By font id: the face and its pixel size at size step 0; each step adds 2.
FACES = {
    0: ("DejaVuSans.ttf", 13),            # body
    1: ("DejaVuSans-Bold.ttf", 13),       # emphasis, banner lines
    2: ("DejaVuSansCondensed.ttf", 11),   # small print
    3: ("DejaVuSerif-Bold.ttf", 18),      # headers
}
STEP_PIXELS = 2

# The interface's code ranges, first and last code, in reference order.
RANGES = [
    (33, 127), (161, 255), (256, 384), (913, 1120), (8208, 9835),
    (0x3000, 12320), (12353, 0x3100), (12549, 12586), (12593, 12687), (0xAC00, 55204),
    (19968, 40870), (0xF900, 64107), (65281, 65511),
]

DEPENDENCY_LIST = 0x1001

# Faces a window names itself rather than through the table, by file id:
# (first code, last code, face, pixels). The score chart's time labels are
# digits and a colon at 7 pixels.
OWN_FACES = {
    111770: (40, 62, "DejaVuSansCondensed.ttf", 7),
}


def cell(pixels):
    # DejaVu's ascender and descender span 1.17 em; one row to spare.
    return pixels, -(-pixels * 117 // 100) + 1


def fail(text):
    sys.stderr.write("demo_fonts.py: %s\n" % text)
    sys.exit(1)


def read_rows(path):
    rows = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 20:
                fail("%s:%d: 20 columns expected" % (path, n))
            rows.append((n, [int(t, 0) for t in line]))
    return rows


def plan(rows, path):
    """[(id, first, last, ttf, pixels)] in table order, each id once."""
    out, seen = [], {}
    for n, r in rows:
        step, font, width, height, refs = r[2], r[3], r[5], r[6], r[7:]
        if not any(refs):
            continue
        if font not in FACES:
            fail("%s:%d: font %d names faces but has no face here" % (path, n, font))
        ttf, pixels = FACES[font]
        pixels += STEP_PIXELS * step
        if (width, height) != cell(pixels):
            fail("%s:%d: sizes %d %d, but %s at %d pixels needs %d %d" %
                 ((path, n, width, height, ttf, pixels) + cell(pixels)))
        for i, ref in enumerate(refs):
            if not ref:
                continue
            if ref == DEPENDENCY_LIST:
                fail("%s:%d: file %#x is the dependency list" % (path, n, ref))
            want = (RANGES[i][0], RANGES[i][1], ttf, pixels)
            if ref not in seen:
                seen[ref] = want
                out.append((ref,) + want)
            elif seen[ref] != want:
                fail("%s:%d: file %#x names two different faces" % (path, n, ref))
    for ref, want in OWN_FACES.items():
        if ref in seen:
            fail("%s: file %#x is a window's own face" % (path, ref))
        out.append((ref,) + want)
    return out


def main():
    if len(sys.argv) != 4:
        fail("usage: demo_fonts.py FONT_GEN FONTS_TXT OUT_DIR")
    font_gen, table, out_dir = sys.argv[1:]
    files = plan(read_rows(table), table)
    stamp = hashlib.sha256()
    for path in (table, __file__, font_gen):
        with open(path, "rb") as f:
            stamp.update(f.read())
    stamp = stamp.hexdigest()
    stamp_path = os.path.join(out_dir, "stamp")
    made = os.path.exists(stamp_path) and open(stamp_path).read() == stamp
    # Below the old-version bit and far above the demo's file ids.
    list_id = 0x10000000 | int(stamp[:6], 16)
    if not made:
        os.makedirs(out_dir, exist_ok=True)
        for name in os.listdir(out_dir):
            os.remove(os.path.join(out_dir, name))
        for ref, first, last, ttf, pixels in files:
            subprocess.run([font_gen, "range", os.path.join(out_dir, "%x" % ref), os.devnull,
                            str(first), str(last + 1), str(pixels), DEJAVU + ttf], check=True)
        deps = struct.pack("<I", 0)
        for ref, *_ in files:
            deps += struct.pack("<III", ref, ref, 0)
        with open(os.path.join(out_dir, "%x" % list_id), "wb") as f:
            f.write(deps)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    print("%x" % list_id)
    print(" ".join("%x" % i for i in [DEPENDENCY_LIST] + [f[0] for f in files]))


if __name__ == "__main__":
    main()
