#!/usr/bin/env python3
"""The store window's background fixtures, written with tools/model's
builder: five small models that the store cross-fades, each a few blocks
around the origin in a shape and material of its own, their textures
(193170-193174, one colour each), and the band's texture (200556, 256 x 256,
a dark gradient fading upwards).

The store looks at them from 60 units before the origin along x, up being
towards negative z, so the blocks spread over y and z within about 40 units.

Usage: store_background.py OUT_DIR -- writes ID.s2 for the five models.
`files(bmp)` gives the models in their stored form, their textures and the
band's picture (the demo interface data of build_uidata.py).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import mdl_build  # noqa: E402
from scene_models import block_mesh  # noqa: E402

BAND = 200556
RING = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
# Model index k's texture.
TEXTURES = [193170, 193171, 193172, 193173, 193174]
COLOURS = [(226, 176, 92), (236, 222, 168), (214, 120, 150), (160, 128, 226), (120, 210, 150)]


def _ring(count, radius, size, depth=0.0):
    blocks = []
    for k in range(count):
        a = 2 * math.pi * k / count
        y, z = radius * math.cos(a), radius * math.sin(a)
        blocks.append((depth - size, y - size, z - size, depth + size, y + size, z + size))
    return blocks


def _bars(count, spread, width, height):
    step = 2 * spread / max(count - 1, 1)
    return [(-width, -spread + k * step - width, -height / 2, width, -spread + k * step + width, height / 2)
            for k in range(count)]


# Model index 0-4 in the store's order, by file id.
MODELS = {
    193159: _ring(8, 22.0, 3.0),                                                   # a ring of cubes
    193156: _bars(5, 30.0, 2.5, 34.0),                                            # upright bars
    296983: [(-4.0, -20.0, -20.0, 4.0, 20.0, 20.0)],                              # one slab
    272066: _ring(6, 14.0, 4.0) + [(-3.0, -3.0, -3.0, 3.0, 3.0, 3.0)],             # a rosette
    200569: [(-2.0, -36.0, -2.0 + z, 2.0, 36.0, 2.0 + z) for z in (-24.0, 0.0, 24.0)],  # three beams
}


def model(file_id):
    d = mdl_build.minimal()
    mesh = block_mesh(MODELS[file_id])
    # One winding of each face: the material draws both sides, and a face
    # listed twice would be blended twice.
    mesh["indices"] = [i for k in range(0, len(mesh["indices"]), 12) for i in mesh["indices"][k:k + 6]]
    # Each face's four corners go round it: the texture's corners in that order.
    mesh["uv"] = [[RING[k % 4] for k in range(len(mesh["positions"]))]]
    index = list(MODELS).index(file_id)
    # A material of its own per model: its texture laid over what is behind
    # by the texture's alpha (op code 4), colour and alpha multiplied by the
    # texture factor (flags 0x2, 0x4 and 0x800), which carries the model's
    # colour and so the alpha the store gives it.
    mesh["material"] = index
    blended = mdl_build.stage(flags=0x2 | 0x4 | 0x800, op=4)
    materials = [{"b0": 1, "stages": [blended]} for _ in range(index + 1)]
    d["textures"] = [mdl_build.pseudo_name(TEXTURES[index])]
    d["geo"] = dict(d["geo"], materials=materials, meshes=[{"packed": mesh}])
    reach = max(max(abs(c) for c in p) for p in mesh["positions"])
    d["anim"] = {"bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 0x01}],
                 "sequences": [{"key": 1}], "bounds": [(0, reach, reach, 0.0)], "attach": []}
    return d


def stored():
    out = {}
    for file_id in MODELS:
        d = model(file_id)
        d["geo"] = dict(d["geo"], coded=True)
        d["anim"] = dict(d["anim"], coded=True)
        out[file_id] = mdl_build.stream0(d)
    return out


def _band(x, y):
    # Row 0 is the top of the picture: clear there, darkest at the bottom.
    t = y / 255.0
    return (int(20 + 40 * t), int(12 + 24 * t), int(8 + 12 * t), int(230 * t))


def _face(colour):
    # Every face shows the whole texture: lighter inside a darker rim.
    def pixel(x, y):
        edge = min(x, y, 31 - x, 31 - y)
        k = 0.55 if edge < 2 else 0.8 + 0.2 * min(edge, 12) / 12.0
        return tuple(int(c * k) for c in colour) + (255,)
    return pixel


def files(bmp):
    out = stored()
    for file_id, colour in zip(TEXTURES, COLOURS):
        out[file_id] = bmp(32, 32, _face(colour))
    out[BAND] = bmp(256, 256, _band)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_id in MODELS:
        with open(os.path.join(out, "%d.s2" % file_id), "wb") as f:
            f.write(mdl_build.stream2(model(file_id)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
