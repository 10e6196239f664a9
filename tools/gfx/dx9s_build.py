#!/usr/bin/env python3
"""Writes precompiled-technique chunks ("DX9S") from a short description, and
material files (AMAT) that carry them.

Layout (little-endian u32 words; an "offset" is a signed word counted from
its own position; positions from the chunk's first byte):
  chunk      0 "DX9S", 4 size (chunk ends at 8 + size), 8 sampler count,
             12 offset to sampler table, 16 shader count, 20 offset to shader
             table, 24 technique count, 28 offset to technique table; every
             table is count offsets, each counted from its own word
  sampler    0 texture reference, 4 block word count, 8 offset to block
             (mask, then one value per set bit, lowest first)
  shader     0 tag, 4 size (record is size + 8 bytes), 8 token count,
             12 offset to tokens, 16 constant count n, 20 offset to n register
             words (first | count << 16), 24 offset to n name offsets
  technique  0 "TECH", 4 -, 8 offset to name, 12 -, 16 pass count, 20 offset
             to pass table, 24 u16 minimum ps version, 26 u16 minimum vs version
  pass       0 "PASS", 4 -, 8 render block word count, 12 offset to render
             block (two masks, values), 16 stage count s, 20 offset to s
             sampler indexes, 24 pixel-shader index, 28 vertex-shader index,
             32 texgen word count t, 36 offset to t texgen words, 40 offset to
             t stage words, 44 lighting bits, 48 pass flags

Description (dict):
  samplers   [{"texture": n, "states": {state: value}}]
  shaders    [{"asm": text} | {"tokens": [..]}, optional "consts": [(register
             word, name)]]
  techniques [{"name": "high", "ps": 0x101, "vs": 0x101, "passes": [pass]}]
  pass       {"render": {state: value}, "samplers": [i], "ps": i, "vs": i,
             "texgen": [w], "stages": [w], "lighting": n, "flags": n,
             "code": b"PASS"}
  patch      [(name, value)]: an offset or count word of the header given
             another value ("samplers@", "shaders@", "techniques@" offsets;
             "token_count0" the first shader's token count)
  cut        bytes dropped from the end (a last name loses its NUL)

Usage: dx9s_build.py OUT/index.txt  -- writes the named fixtures beside the
index (NAME.amat, the chunk inside an AMAT image; NAME.dx9s, the chunk
alone) and the index, one name a line.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "amat"))
import amat_build  # noqa: E402
import shasm  # noqa: E402


class Layout:
    """Bytes with offset words patched once every target is placed."""

    def __init__(self):
        self.b = bytearray()
        self.fixups = []  # (position of the offset word, label)
        self.labels = {}
        self.named = {}

    def word(self, v, name=None):
        if name:
            self.named[name] = len(self.b)
        self.b += struct.pack("<I", v & 0xFFFFFFFF)

    def half(self, v):
        self.b += struct.pack("<H", v & 0xFFFF)

    def offset(self, label, name=None):
        if name:
            self.named[name] = len(self.b)
        self.fixups.append((len(self.b), label))
        self.b += b"\0\0\0\0"

    def mark(self, label):
        self.labels[label] = len(self.b)

    def raw(self, data):
        self.b += data

    def align(self):
        while len(self.b) % 4:
            self.b += b"\0"

    def finish(self):
        for pos, label in self.fixups:
            struct.pack_into("<i", self.b, pos, self.labels[label] - pos)


def block(states, masks):
    """State block: masks, then values by ascending state."""
    m = [0] * masks
    for s in states:
        m[s // 32] |= 1 << (s % 32)
    return m + [states[s] for s in sorted(states)]


def tokens_of(shader):
    if "tokens" in shader:
        return list(shader["tokens"])
    return shasm.assemble(shader["asm"])


def chunk(desc):
    samplers = desc.get("samplers", [])
    shaders = desc.get("shaders", [])
    techniques = desc.get("techniques", [])
    L = Layout()
    L.raw(b"DX9S")
    L.word(0, "size")
    L.word(len(samplers), "sampler_count")
    L.offset("samplers", "samplers@")
    L.word(len(shaders), "shader_count")
    L.offset("shaders", "shaders@")
    L.word(len(techniques), "technique_count")
    L.offset("techniques", "techniques@")

    for table, items in (("samplers", samplers), ("shaders", shaders), ("techniques", techniques)):
        L.mark(table)
        for i in range(len(items)):
            L.offset("%s%d" % (table, i))

    for i, s in enumerate(samplers):
        words = block(s.get("states", {}), 1) if "block" not in s else s["block"]
        L.mark("samplers%d" % i)
        L.word(s.get("texture", 0))
        L.word(len(words) if s.get("states") or "block" in s else 0)
        L.offset("sblock%d" % i)
        L.mark("sblock%d" % i)
        for w in words:
            L.word(w)

    for i, sh in enumerate(shaders):
        toks = tokens_of(sh)
        consts = sh.get("consts", [])
        start = len(L.b)
        L.mark("shaders%d" % i)
        L.raw(b"BLOB")
        L.word(0, "blob_size%d" % i)
        L.word(sh.get("token_count", len(toks)), "token_count%d" % i)
        L.offset("tokens%d" % i)
        L.word(len(consts))
        L.offset("regs%d" % i)
        L.offset("names%d" % i)
        L.mark("tokens%d" % i)
        for t in toks:
            L.word(t)
        L.mark("regs%d" % i)
        for reg, _ in consts:
            L.word(reg)
        L.mark("names%d" % i)
        for k in range(len(consts)):
            L.offset("name%d_%d" % (i, k))
        for k, (_, name) in enumerate(consts):
            L.mark("name%d_%d" % (i, k))
            L.raw(name.encode("ascii") + b"\0")
        L.align()
        struct.pack_into("<I", L.b, start + 4, len(L.b) - start - 8)

    for i, t in enumerate(techniques):
        passes = t.get("passes", [])
        L.mark("techniques%d" % i)
        L.raw(t.get("code", b"TECH"))
        L.word(0)
        L.offset("tname%d" % i)
        L.word(0)
        L.word(t.get("pass_count", len(passes)), "pass_count%d" % i)
        L.offset("ptable%d" % i)
        L.half(t.get("ps", 0x101))
        L.half(t.get("vs", 0x101))
        L.mark("ptable%d" % i)
        for p in range(len(passes)):
            L.offset("pass%d_%d" % (i, p))
        for p, ps in enumerate(passes):
            key = "%d_%d" % (i, p)
            render = block(ps["render"], 2) if ps.get("render") else []
            stages = ps.get("samplers", [])
            texgen = ps.get("texgen", [])
            words = ps.get("stages", [0xFFFFFFFF] * len(texgen))
            L.mark("pass" + key)
            L.raw(ps.get("code", b"PASS"))
            L.word(0)
            L.word(len(render))
            L.offset("render" + key)
            L.word(len(stages))
            L.offset("stages" + key)
            L.word(ps.get("ps", 0))
            L.word(ps.get("vs", len(shaders)))
            L.word(len(texgen))
            L.offset("texgen" + key)
            L.offset("words" + key)
            L.word(ps.get("lighting", 0))
            L.word(ps.get("flags", 0))
            L.mark("render" + key)
            for w in render:
                L.word(w)
            L.mark("stages" + key)
            for w in stages:
                L.word(w)
            L.mark("texgen" + key)
            for w in texgen:
                L.word(w)
            L.mark("words" + key)
            for w in words:
                L.word(w)
    # Names last, so a name can be made to run into the chunk's end.
    for i, t in enumerate(techniques):
        L.mark("tname%d" % i)
        L.raw(t.get("name", "high").encode("ascii") + b"\0")
    L.finish()
    for name, value in desc.get("patch", []):
        struct.pack_into("<I", L.b, L.named[name], value & 0xFFFFFFFF)
    out = L.b[:len(L.b) - desc.get("cut", 0)]
    struct.pack_into("<I", out, 4, len(out) - 8)
    return bytes(out)


def amat(desc):
    # The material file's chunk header is the chunk's own first 8 bytes.
    return amat_build.image({"chunks": [("GRMT", {}), ("DX9S", chunk(desc)[8:])]})


# ------------------------------------------------------------------ fixtures

PS_TEX = {"asm": "ps_1_1\ntex t0\nmul r0, t0, c0\n",
          "consts": [(0x10000, "tint")]}
PS_COLOUR = {"asm": "ps_1_1\nmov r0, v0\n"}
PS_CONST = {"asm": "ps_1_1\nmov r0, c1\n", "consts": [(0x10001, "grModelColor")]}
VS_POS = {"asm": "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n",
          "consts": [(0x40000, "grWorldViewProj"), (0x10004, "grModelColor"), (0x1000C, "windDir")]}
PS_MUL = {"asm": "ps_1_1\nmul r0, v0, c0\n", "consts": [(0x10000, "tint")]}
VS_COLOUR = {"asm": "vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n"}
BLEND = {19: 5, 20: 6, 27: 1}  # source alpha over the frame
# Reads as nothing the token reader knows: no end token in reach.
PS_BROKEN = {"tokens": [0xFFFF0101, 0x00000042, 0x800F0000]}


def one_pass(**kw):
    p = {"ps": 0, "lighting": 0}
    p.update(kw)
    return p


def techniques(names, **pass_kw):
    return [{"name": n, "passes": [one_pass(lighting=i + 1, **pass_kw)]} for i, n in enumerate(names)]


BASE = {
    "samplers": [{"texture": 2, "states": {5: 2, 6: 2}}, {"texture": 0, "states": {}}],
    "shaders": [PS_TEX, VS_POS, PS_COLOUR],
    "techniques": [{"name": "high", "passes": [
        one_pass(render={19: 5, 20: 6, 27: 1}, samplers=[0, 1], ps=0, vs=1, texgen=[0x10, 0x21],
                 stages=[0x100 | 1, 0xFFFFFFFF], lighting=0x3, flags=0x100),
        one_pass(samplers=[1], ps=2, vs=3, texgen=[0x5], stages=[7], lighting=0, flags=0x2)]}],
}

FIXTURES = {
    "base": BASE,
    "hml": {"shaders": [PS_COLOUR], "techniques": techniques(["high", "medium", "low"])},
    "hl": {"shaders": [PS_COLOUR], "techniques": techniques(["high", "low"])},
    "h": {"shaders": [PS_COLOUR], "techniques": techniques(["high"])},
    # Needs vertex shaders 3.0, then one that any device takes.
    "vs3": {"shaders": [PS_COLOUR],
            "techniques": [dict(techniques(["low"])[0], vs=0x300), techniques(["low", "high"])[1]]},
    # A 2.0 technique before its 1.1 sibling.
    "ps20": {"shaders": [PS_TEX],
             "techniques": [dict(techniques(["high"])[0], ps=0x200),
                            {"name": "high", "passes": [one_pass(samplers=[0], lighting=7)]}],
             "samplers": [{"texture": 0, "states": {5: 2, 6: 2}}]},
    # For the drawing device: a 2.0 technique that would draw the constant
    # c1, and its 1.1 sibling that draws v0 * c0.
    "gl": {"shaders": [PS_MUL, PS_CONST, VS_COLOUR],
           "techniques": [{"name": "high", "ps": 0x200, "passes": [one_pass(ps=1, vs=2, render=BLEND)]},
                          {"name": "high", "passes": [one_pass(ps=0, vs=2, render=BLEND)]}]},
    # Claims pixel shaders 1.0 and carries 1.1 code.
    "ps_understated": {"shaders": [PS_COLOUR],
                       "techniques": [dict(techniques(["high"])[0], ps=0x100)]},
    "oddname": {"shaders": [PS_COLOUR], "techniques": techniques(["xtreme", "low"])},
    "twopixel": {"shaders": [PS_COLOUR, PS_CONST],
                 "techniques": [{"name": "high", "passes": [one_pass(ps=0), one_pass(ps=1)]}]},
    # Broken variants: each must be refused as a whole.
    "neg_offset": dict(BASE, patch=[("shaders@", 0xFFFFFF00)]),
    "name_no_nul": dict(BASE, cut=1),
    "count_past_end": dict(BASE, patch=[("token_count0", 0x40000000)]),
    "t_of_8": {"shaders": [PS_COLOUR], "techniques": techniques(["high"], texgen=[0] * 8)},
    "bad_pixel_index": {"shaders": [PS_COLOUR], "techniques": techniques(["high"], ps=1)},
    "missing_pass": {"shaders": [PS_COLOUR], "techniques": techniques(["high"], code=b"PASX")},
    # A texture-coordinate word whose source is no source (14).
    "texgen_source_14": {"shaders": [PS_COLOUR], "techniques": techniques(["high"], texgen=[0x2E], stages=[0])},
    # Well formed, but the chosen technique's pixel shader does not read.
    "unreadable": {"shaders": [PS_BROKEN], "techniques": techniques(["high"])},
}
BROKEN = ["neg_offset", "name_no_nul", "count_past_end", "t_of_8", "bad_pixel_index", "missing_pass",
          "texgen_source_14"]


def main():
    index = sys.argv[1]
    out = os.path.dirname(os.path.abspath(index))
    os.makedirs(out, exist_ok=True)
    for name, desc in FIXTURES.items():
        with open(os.path.join(out, name + ".amat"), "wb") as f:
            f.write(amat(desc))
        with open(os.path.join(out, name + ".dx9s"), "wb") as f:
            f.write(chunk(desc))
    with open(index, "w") as f:
        f.write("".join(n + "\n" for n in FIXTURES))


if __name__ == "__main__":
    main()
