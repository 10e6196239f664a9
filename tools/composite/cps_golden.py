#!/usr/bin/env python3
"""Part textures of a skin layer and the layer they make, composed by Pillow.

Each region rectangle of a part (in layer pixels) is clipped to the layer;
the part texture covers the union of its regions, so region r takes the
pixels of (r - union origin) of the texture (as far as the texture reaches)
and puts them at r's top-left corner. The parts are opaque, so laying them
over the empty (transparent black) layer shows them as they are.

Usage: cps_golden.py OUTDIR -- writes part3.dds and part4.dds (32-bit
uncompressed DDS, one level), regions.txt ("layer W H", then
"component C x0 y0 x1 y1" per region) and layer.rgba (the expected layer,
RGBA rows from the top).
"""
import os
import struct
import sys

from PIL import Image

LAYER = (64, 64)
# Part 3's texture covers its regions; part 4's is narrower than its union
# and its first region runs past the layer's right edge.
PARTS = {
    3: ((64, 32), [(4, 4, 20, 36), (36, 8, 60, 24)]),
    4: ((32, 32), [(30, 40, 72, 56), (34, 56, 50, 64)]),
}


def dds_argb(img):
    w, h = img.size
    head = struct.pack("<7I", 124, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000, h, w, w * 4, 0, 1)
    head += bytes(44)
    head += struct.pack("<8I", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    head += struct.pack("<4I", 0x1000, 0, 0, 0) + bytes(4)
    assert len(head) == 124
    body = bytearray()
    for r, g, b, a in img.getdata():
        body += bytes((b, g, r, a))
    return b"DDS " + head + bytes(body)


def pattern(size, seed):
    img = Image.new("RGBA", size)
    img.putdata([((x * 7 + seed * 31) & 255, (y * 11 + seed * 17) & 255,
                  ((x ^ y) * 5 + seed) & 255, 255)
                 for y in range(size[1]) for x in range(size[0])])
    return img


def compose(parts):
    layer = Image.new("RGBA", LAYER, (0, 0, 0, 0))
    for comp, (tex, regions) in parts.items():
        clipped = [(x0, y0, min(x1, LAYER[0]), min(y1, LAYER[1])) for x0, y0, x1, y1 in regions]
        clipped = [r for r in clipped if r[0] < r[2] and r[1] < r[3]]
        bx = min(r[0] for r in clipped)
        by = min(r[1] for r in clipped)
        for x0, y0, x1, y1 in clipped:
            sx0, sy0 = x0 - bx, y0 - by
            sx1, sy1 = min(x1 - bx, tex.size[0]), min(y1 - by, tex.size[1])
            if sx0 >= sx1 or sy0 >= sy1:
                continue
            piece = tex.crop((sx0, sy0, sx1, sy1))
            layer.alpha_composite(piece, dest=(x0, y0))
    return layer


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    textures = {}
    lines = ["layer %d %d" % LAYER]
    for comp, (size, regions) in PARTS.items():
        tex = pattern(size, comp)
        textures[comp] = (tex, regions)
        with open(os.path.join(out, "part%d.dds" % comp), "wb") as f:
            f.write(dds_argb(tex))
        for r in regions:
            lines.append("component %d %d %d %d %d" % ((comp,) + r))
    with open(os.path.join(out, "regions.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "layer.rgba"), "wb") as f:
        f.write(compose(textures).tobytes())


if __name__ == "__main__":
    main()
