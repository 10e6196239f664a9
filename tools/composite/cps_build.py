#!/usr/bin/env python3
"""Writes composite data files from a short description.

The file, little-endian and byte-packed:
  u8 race count
  for each race, profession 0-10, list kind 0-19 (kind fastest):
      u16 count, then count u16 composite ids
  until the end: records of a u32 header followed by one u32 file id per set
  header bit 0-10, in bit order (bit k = file word k + 1).
Header: bit 11 dye the whole B layer, bit 14 keep the base part, bit 17
development only, bits 18-21 profession, bits 22-31 type.

A description is a dict:
  races   race count (0-255)
  lists   {(race, profession, kind): [ids]}; missing lists are empty
  defs    records in file order (record 0 is composite id 0):
          {"type": t, "profession": p, "flags": extra header bits,
           "words": {k: file id}}  (k 1-11; a present word sets bit k - 1,
           a word of value 0 is written as 0)
Lies for broken variants: "cut": keep that many bytes; "tail": bytes to
append.

Usage: cps_build.py OUTDIR -- writes NAME.cps and NAME.txt for each fixture;
the text holds "ok" or "fail", then "races N", then "list r p k ids..." for
every non-empty list and "def i w0 .. w11" for every record.
"""
import os
import struct
import sys

PROFESSIONS = 11
KINDS = 20


def header_of(d):
    h = d.get("flags", 0) | (d.get("profession", 0) << 18) | (d.get("type", 0) << 22)
    for k in d.get("words", {}):
        h |= 1 << (k - 1)
    return h


def build(desc):
    out = bytearray([desc["races"]])
    lists = desc.get("lists", {})
    for r in range(desc["races"]):
        for p in range(PROFESSIONS):
            for k in range(KINDS):
                ids = lists.get((r, p, k), [])
                out += struct.pack("<H", len(ids))
                out += b"".join(struct.pack("<H", i) for i in ids)
    for d in desc.get("defs", []):
        h = header_of(d)
        out += struct.pack("<I", h)
        words = d.get("words", {})
        for k in sorted(words):
            out += struct.pack("<I", words[k])
    if "cut" in desc:
        out = out[:desc["cut"]]
    out += desc.get("tail", b"")
    return bytes(out)


def words_of(d):
    w = [header_of(d)] + [0] * 11
    for k, v in d.get("words", {}).items():
        w[k] = v
    return w


def describe(desc, ok):
    lines = ["ok" if ok else "fail", "races %d" % desc["races"]]
    for (r, p, k), ids in sorted(desc.get("lists", {}).items()):
        if ids:
            lines.append("list %d %d %d %s" % (r, p, k, " ".join(str(i) for i in ids)))
    for i, d in enumerate(desc.get("defs", [])):
        lines.append("def %d %s" % (i, " ".join(str(x) for x in words_of(d))))
    return "\n".join(lines) + "\n"


def item(t, p, words, flags=0):
    return {"type": t, "profession": p, "flags": flags, "words": words}


STANDARD = {
    "races": 3,
    "lists": {
        (0, 1, 1): [1], (0, 1, 3): [2, 3], (0, 1, 11): [4, 5, 6],
        (1, 7, 3): [7], (1, 8, 3): [7, 2],
        (2, 9, 3): [3], (2, 10, 3): [3, 4, 5],
        (0, 0, 19): [9, 8, 7, 6, 5, 4, 3, 2, 1],
        (2, 10, 0): [65535],
    },
    "defs": [
        {"type": 0},
        item(1, 1, {1: 0x10001, 6: 0x10002}),
        item(3, 1, {1: 0x20001, 2: 0x20010, 4: 0x20020, 5: 0x20030}),
        item(4, 1, {}),
        item(14, 1, {1: 0x30001, 2: 0x30010, 3: 0x30012, 4: 0x30020, 5: 0x30022},
             0x4000 | 0x800),
        item(15, 2, {11: 0x40001}, 0x20000),
        item(19, 15, {k: 0x50000 + 16 * k for k in range(1, 12)}),
        item(1023, 10, {6: 0x60001, 7: 0x60010, 10: 0x60030}),
        {"type": 13, "profession": 3, "words": {3: 0}},
        item(14, 0, {1: 7, 2: 9}),
    ],
}


# A player character of profession 1 in three races: the skeleton, one face
# per race, one hair style, four base parts and an emblem, with item
# composites. Files: the skeleton 0x9000, part geometry 0x9100 + k, part
# textures 0x800 and 0x810 (skin layer B of parts 3 and 4), 0x820 and 0x830
# (armour layer A of face and hair). Base types are their component; item
# types 14-18 stand for components 1, 2, 3, 4 and 6, type 19 for none.
SKELETON, PART = 0x9000, 0x9100


def both(words):
    """The same files for sex 0 and sex 1."""
    out = dict(words)
    for k, v in words.items():
        if 1 <= k <= 5:
            out[k + 5] = v
    return out


def part_def(t, k, extra=None, profession=1, flags=0):
    w = {1: PART + k}
    w.update(extra or {})
    return item(t, profession, both(w), flags)


PLAYER_DEFS = [
    {"type": 0},
    item(0, 1, both({1: SKELETON})),                      # 1 skeleton
    part_def(0, 0, {2: 0x820}),                           # 2 face of race 0
    part_def(0, 1, {2: 0x820}),                           # 3 face of races 1 and 2
    part_def(2, 2, {2: 0x830}),                           # 4 hair
    part_def(3, 3, {4: 0x800}),                           # 5 base part 3
    part_def(4, 4, {4: 0x810}),                           # 6 base part 4
    part_def(5, 5),                                       # 7 base part 5
    part_def(6, 6),                                       # 8 base part 6
    part_def(16, 7, flags=0x4000),                        # 9 over part 3, keeping it
    part_def(16, 8),                                      # 10 over part 3, replacing it
    part_def(15, 9),                                      # 11 on the hair
    part_def(14, 10),                                     # 12 covering the hair
    part_def(17, 11, flags=0x20000),                      # 13 development only
    part_def(17, 11, profession=2),                       # 14 of another profession
    part_def(19, 11),                                     # 15 of no component
    part_def(7, 11),                                      # 16 emblem
    part_def(17, 11),                                     # 17 on part 4
]


def player_lists(races=(0, 1, 2), faces=(0, 1, 2)):
    lists = {}
    for r in races:
        lists.update({(r, 1, 1): [1], (r, 1, 3): [5], (r, 1, 5): [6], (r, 1, 6): [7],
                      (r, 1, 4): [8], (r, 1, 13): [4], (r, 1, 12): [4], (r, 1, 9): [16]})
        if r in faces:
            lists[(r, 1, 11)] = lists[(r, 1, 10)] = [2 if r == 0 else 3]
    return lists


PLAYER = {"races": 3, "lists": player_lists(), "defs": PLAYER_DEFS}


def fixtures():
    std = STANDARD
    size = len(build(std))
    lists_end = 1 + 3 * PROFESSIONS * KINDS * 2 + sum(2 * len(v) for v in std["lists"].values())
    one_list = {"races": 1, "lists": {(0, 0, 0): [1, 2, 3]}}
    return {
        "empty": ({"races": 0}, True),
        "standard": (std, True),
        # A trailing piece shorter than a header ends the walk cleanly.
        "trailing": (dict(std, tail=b"\x01\x02\x03"), True),
        "no_defs": (dict(std, defs=[]), True),
        # The first list's count says 3 but only one id follows.
        "list_past_end": (dict(one_list, cut=1 + 2 + 2), False),
        # The list section stops half-way through the races.
        "lists_cut": (dict(std, cut=lists_end // 2), False),
        "count_cut": (dict(one_list, cut=2), False),
        # The last header promises more words than remain.
        "word_past_end": (dict(std, cut=size - 2), False),
        "nothing": ({"races": 0, "cut": 0}, False),
        "player": (PLAYER, True),
        "player_no_faces0": (dict(PLAYER, lists=player_lists(faces=(1, 2))), True),
        "player_no_lists": (dict(PLAYER, lists={}), True),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, (desc, ok) in fixtures().items():
        with open(os.path.join(outdir, name + ".cps"), "wb") as f:
            f.write(build(desc))
        with open(os.path.join(outdir, name + ".txt"), "w") as f:
            f.write(describe(desc, ok))


if __name__ == "__main__":
    main()
