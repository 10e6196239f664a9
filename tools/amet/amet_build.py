#!/usr/bin/env python3
"""Writes model effects files ("AMET") from a short description.

Every offset in the file is a u32 counted from the offset field itself.
A description is a dict:
  ids        True: texture entries and material references are archive
             file ids (header flag bit 0); False: names (UTF-16 paths).
  keys       [{"key": k, "effect": effect, "repl": [entry or None, ...]}]
             sorted by key; "repl" has one entry per reference.
  refs       material references (ids or names), sorted.
  textures   texture entries (ids or names).
  colors     colour words (u32, blue green red alpha in memory).
  consts     shader-constant names (8-bit).
  values     16-byte constant values, 4 floats each.
effect: {"flags": f, "stages": [(op, kind, index, flag word, coord), ...]}
        stage words in the model file's stored codes.
entry:  {"file": id or name, "textures": [(kind, index)],
         "params": [(name index, kind, value index)]}
Optional lies for broken variants: "magic", "version", "data_size",
"count_k", "count_b", "count_t", "count_c", "patch": [(offset, u32)],
"cut": keep only that many bytes.

Usage: amet_build.py OUTDIR  -- writes the named fixtures the tests read.
"""
import os
import struct
import sys

HEADER = 76


class Blob:
    def __init__(self):
        self.b = bytearray(HEADER)

    def put(self, data, align=4):
        while len(self.b) % align:
            self.b += b"\0"
        at = len(self.b)
        self.b += data
        return at

    def u32(self, at, v):
        struct.pack_into("<I", self.b, at, v & 0xFFFFFFFF)

    def off(self, at, target):
        self.u32(at, target - at)

    def words(self, values):
        return self.put(struct.pack("<%dI" % len(values), *[v & 0xFFFFFFFF for v in values]))

    def offsets(self, targets):
        at = self.put(b"\0" * (4 * len(targets)))
        for i, t in enumerate(targets):
            self.off(at + 4 * i, t)
        return at


def wname(s):
    return s.encode("utf-16-le") + b"\0\0"


def ref_words(blob, items, ids):
    """Ids as they stand, names as offsets to UTF-16 strings."""
    if ids:
        return blob.words(items)
    targets = [blob.put(wname(n), 2) for n in items]
    return blob.offsets(targets)


def effect_record(blob, e):
    st = e.get("stages", [])
    cols = [blob.words([s[c] for s in st]) for c in (0, 1, 2, 3, 4)]
    at = blob.put(b"\0" * 28)
    blob.u32(at, e.get("flags", 0))
    blob.u32(at + 4, e.get("count", len(st)))
    # ops, kinds, indexes, flag words, coordinate references
    for i, c in enumerate(cols):
        blob.off(at + 8 + 4 * i, c)
    return at


def repl_row(blob, row, ids):
    # Arrays first, then the 32-byte entries side by side.
    parts = []
    for e in row:
        if e is None:
            parts.append(None)
            continue
        f = e.get("file", 0)
        name = None if ids or isinstance(f, int) else blob.put(wname(f), 2)
        tex = e.get("textures", [])
        par = e.get("params", [])
        parts.append((f, name, blob.words([t[0] for t in tex]), blob.words([t[1] for t in tex]),
                      len(tex), blob.words([p[0] for p in par]), blob.words([p[1] for p in par]),
                      blob.words([p[2] for p in par]), len(par)))
    at = blob.put(b"\0" * (32 * len(row)))
    for i, p in enumerate(parts):
        e = at + 32 * i
        if p is None:
            continue
        f, name, tk, ti, m, pn, pk, pv, n = p
        if name is None:
            blob.u32(e, f)
        else:
            blob.off(e, name)
        blob.u32(e + 4, m)
        blob.off(e + 8, tk)
        blob.off(e + 12, ti)
        blob.u32(e + 16, n)
        blob.off(e + 20, pn)
        blob.off(e + 24, pk)
        blob.off(e + 28, pv)
    return at


def image(d):
    ids = d.get("ids", True)
    blob = Blob()
    keys = d.get("keys", [])
    refs = d.get("refs", [])
    key_at = blob.words([k["key"] for k in keys])
    recs = [effect_record(blob, k.get("effect", {})) for k in keys]
    rec_at = blob.offsets(recs)
    ref_at = ref_words(blob, refs, ids)
    rows = [repl_row(blob, k.get("repl", [None] * len(refs)), ids) for k in keys]
    row_at = blob.offsets(rows)
    names = [blob.put(n.encode("latin-1") + b"\0", 1) for n in d.get("consts", [])]
    const_at = blob.offsets(names)
    tex_at = ref_words(blob, d.get("textures", []), ids)
    col_at = blob.words(d.get("colors", []))
    vals = d.get("values", [])
    val_at = blob.put(b"".join(struct.pack("<4f", *v) for v in vals))
    b = blob
    b.u32(0, d.get("magic", 0x54454D41))
    b.u32(4, d.get("version", 1))
    b.u32(12, 1 if ids else 0)
    b.u32(16, d.get("count_k", len(keys)))
    b.off(20, key_at)
    b.off(28, rec_at)
    b.u32(32, d.get("count_b", len(refs)))
    b.off(36, ref_at)
    b.off(40, row_at)
    b.off(48, const_at)
    b.u32(52, d.get("count_t", len(d.get("textures", []))))
    b.off(56, tex_at)
    b.u32(60, d.get("count_c", len(d.get("colors", []))))
    b.off(64, col_at)
    b.off(72, val_at)
    b.u32(8, d.get("data_size", len(b.b) - 4))
    for at, v in d.get("patch", []):
        b.u32(at, v)
    out = bytes(b.b)
    return out[:d["cut"]] if "cut" in d else out


# Stored codes: op 1 -> graphics 3, op 2 -> 4, op 8 -> 1; flag 0x2|0x8 ->
# 0x2|0x20; coordinate -1 stays.
GLOW = {"flags": 1, "stages": [(2, 0, 1, 0x000A, 0), (8, 1, 0, 0x0000, -1)]}
TEN = {"flags": 2, "stages": [(1, 2, 0, 0, 0)] * 10}
STANDARD = {
    "ids": True,
    "keys": [{"key": 7, "effect": GLOW, "repl": [{"file": 0x5001, "textures": [(1, 1), (2, 0)],
                                                  "params": [(0, 3, 1), (1, 4, 2)]}, None]},
             {"key": 0x0709, "effect": TEN,
              "repl": [{"file": 0, "textures": []}, {"file": 0x5003}]}],
    "refs": [0x4001, 0x4002],
    "textures": [0x6001, 0x6002],
    "colors": [0xFF102030, 0x80FFFFFF],
    "consts": ["mdlGlowColor", "mdlPulse"],
    "values": [(0, 0, 0, 0), (0.25, 0.5, 0.75, 1.0)],
}
NAMED = {
    "ids": False,
    "keys": [{"key": 7, "effect": GLOW,
              "repl": [{"file": "fx\\glow.amat", "textures": [(2, 0)]},
                       {"file": "", "textures": []}]}],
    "refs": ["models\\a.amat", "Models\\B.amat"],
    "textures": ["fx\\glow.dds", "fx\\ring.dds"],
    "colors": [0xFFFFFFFF, 0xFF000000],
    "consts": [],
    "values": [],
}


def variant(base, **changes):
    d = dict(base)
    d.update(changes)
    return d


def with_stage(stage):
    return variant(STANDARD, keys=[{"key": 7, "effect": {"flags": 0, "stages": [stage]},
                                    "repl": [None, None]}])


def with_entry(entry):
    return variant(STANDARD, keys=[{"key": 7, "effect": GLOW, "repl": [entry, None]}])


FIXTURES = {
    "standard": STANDARD,
    "named": NAMED,
    "empty": {"ids": True},
    # Broken: each must leave the set empty.
    "short12_x": variant(STANDARD, cut=12),
    "magic_x": variant(STANDARD, magic=0x54454D42),
    "version_x": variant(STANDARD, version=2),
    "datasize_x": variant(STANDARD, data_size=0xFFFF),
    "header_cut_x": variant(STANDARD, cut=60),
    "keys_many_x": variant(STANDARD, count_k=0x40000000),
    "refs_many_x": variant(STANDARD, count_b=3),
    "textures_many_x": variant(STANDARD, count_t=0x10000000),
    "colors_many_x": variant(STANDARD, count_c=0x3FFFFFFF),
    "key_offset_x": variant(STANDARD, patch=[(20, 0x7FFFFFF0)]),
    "key_back_x": variant(STANDARD, patch=[(20, 0xFFFFFF00)]),
    "keys_unsorted_x": variant(STANDARD, keys=[STANDARD["keys"][1], STANDARD["keys"][0]]),
    "keys_equal_x": variant(STANDARD, keys=[STANDARD["keys"][0], STANDARD["keys"][0]]),
    "refs_unsorted_x": variant(STANDARD, refs=[0x4002, 0x4001]),
    "names_unsorted_x": variant(NAMED, refs=["models\\b.amat", "models\\A.amat"]),
    "kind_x": with_stage((1, 3, 0, 0, 0)),
    "color_index_x": with_stage((1, 0, 2, 0, 0)),
    "texture_index_x": with_stage((1, 1, 2, 0, 0)),
    "coord_x": with_stage((1, 2, 0, 0, -4)),
    "stages_many_x": variant(STANDARD, keys=[{"key": 7, "effect": dict(GLOW, count=0x20000000),
                                              "repl": [None, None]}]),
    "repl_kind_x": with_entry({"file": 0x5001, "textures": [(3, 0)]}),
    "repl_texture_x": with_entry({"file": 0x5001, "textures": [(1, 2)]}),
    "param_name_x": with_entry({"file": 0x5001, "params": [(2, 3, 0)]}),
    "param_value_x": with_entry({"file": 0x5001, "params": [(0, 3, 2)]}),
    "texture_id_x": variant(STANDARD, textures=[0x6001, 0]),
    "name_abs_x": variant(NAMED, textures=["fx\\glow.dds", "/etc/passwd"]),
    "name_drive_x": variant(NAMED, textures=["fx\\glow.dds", "c:\\art\\x.dds"]),
    "name_up_x": variant(NAMED, textures=["fx\\..\\..\\secret.dds", "fx\\ring.dds"]),
    "repl_up_x": variant(NAMED, keys=[{"key": 7, "effect": GLOW,
                                       "repl": [{"file": "..\\x.amat"}, None]}]),
    "name_unterminated_x": variant(NAMED, textures=["fx\\glow.dds", "fx\\ring.dds"],
                                   cut=None),
}


def build_unterminated():
    # The last texture name runs into the end of the file.
    d = dict(NAMED)
    d["colors"], d["values"], d["consts"] = [], [], []
    raw = bytearray(image(d))
    # Texture names are written before the colours; move the second name to
    # the very end without its terminator.
    name = "fx\\ring.dds".encode("utf-16-le")
    at = len(raw)
    raw += name
    tex_field = 56
    tex_at = tex_field + struct.unpack_from("<i", raw, tex_field)[0]
    struct.pack_into("<I", raw, tex_at + 4, (at - (tex_at + 4)) & 0xFFFFFFFF)
    struct.pack_into("<I", raw, 8, len(raw) - 4)
    return bytes(raw)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, d in FIXTURES.items():
        data = build_unterminated() if name == "name_unterminated_x" else image(d)
        with open(os.path.join(out, name + ".amet"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
