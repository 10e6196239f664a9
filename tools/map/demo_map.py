#!/usr/bin/env python3
"""Adds the demo map and the files it names to a folder of start files.

Usage: demo_map.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes, with
the fixture builders of tools/map, tools/terrain, tools/zones and
tools/model, from the formats alone:
  - the map file (MAP_FILE) in the stored form a download brings (data level
    1, re-bloated by the program): terrain of 2 x 2 chunks (64 x 64 cells of
    96 units over RECT) whose heights rise along x (HEIGHT_STEP a sample),
    two texture layers and its light; ground cover (a zone of tufts); a
    dozen props whose model files carry collision outlines and sight solids; an environment
    with a sky, clouds, sun and a water level; a water plane; two placed
    lights; a looping sound source; a location of kind 1;
  - the files the map names by pseudo name: the two layer textures (DXT3
    DDS), the prop and tuft models (packed stream), the sky and cloud
    pictures (32-bit BMP) and the sound loop (RIFF WAVE).
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
`demo_map.py files OUT_DIR` writes the same files alone (no list), for tests.
Running it again on the same folder gives the same files and list.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
for sub in ("../terrain", "../zones", "../model", "../uidata"):
    sys.path.insert(0, os.path.join(HERE, sub))
sys.path.insert(0, HERE)

import map_build  # noqa: E402
import mdl_build  # noqa: E402
import trn_build  # noqa: E402
import zn_build  # noqa: E402
from build_uidata import bmp, tone  # noqa: E402

# The demo map's id in the game tables (the demo characters stand there).
MAP_ID = 81
MAP_FILE = 0xD3000
LAYER_FILES = (0xD3001, 0xD3002)
HOUSE_MODEL, PILLAR_MODEL, TUFT_MODEL = 0xD3010, 0xD3011, 0xD3012
SKY_FILE, CLOUD_FILE, SUN_FILE = 0xD3020, 0xD3021, 0xD3022
SOUND_FILE = 0xD3030

CELLS = 64
RECT = [-3072, -3072, 3072, 3072]
# Up is towards negative z: the ground rises by 4 units a sample eastwards.
HEIGHT_STEP = -4.0


def name(file_id):
    return mdl_build.pseudo_name(file_id)


def ground_height(x):
    """The demo terrain's height at world x on a sample column."""
    return HEIGHT_STEP * round((x - RECT[0]) / 96.0)


def box_model(blocks, outline):
    """A model of blocks (x0, y0, z-top, x1, y1, z-bottom) and the ground
    outline (model space, one closed chain) its collision data carries, with
    the blocks as sight solids when it has an outline."""
    import scene_models
    d = mdl_build.minimal()
    mesh = scene_models.block_mesh(blocks)
    mesh["material"] = 0
    # The stored form is the packed one: its meshes and bones are coded
    # sections, which a description not marked coded leaves out (a model
    # without bones is refused at load).
    d["geo"] = dict(d["geo"], coded=True, materials=[{"b0": 1, "stages": [mdl_build.stage()]}],
                    meshes=[{"packed": mesh}])
    reach = max(max(abs(c) for c in p) for p in mesh["positions"])
    d["anim"] = {"coded": True, "bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 0x01}], "sequences": [{"key": 1}],
                 "bounds": [(0, reach, reach, 0.0)]}
    points = outline + outline[:1]
    d["boxes"] = [struct.pack("<4B3f", 0, 2 if i + 1 == len(points) else 0, 0, 0, x, y, 0.0)
                  for i, (x, y) in enumerate(points)]
    # Each block a convex solid for the sight data: six planes, a point p
    # outside a plane when n.p + d > 0.
    if outline:
        d["shapes_c"] = [{"word": 0, "entries": [
            struct.pack("<4f", *n, dist) for n, dist in (
                ((1.0, 0.0, 0.0), -x1), ((-1.0, 0.0, 0.0), x0), ((0.0, 1.0, 0.0), -y1),
                ((0.0, -1.0, 0.0), y0), ((0.0, 0.0, 1.0), -z1), ((0.0, 0.0, -1.0), z0))]}
            for x0, y0, z0, x1, y1, z1 in blocks]
    return mdl_build.stream0(d)


def models():
    square = lambda r: [(-r, -r), (r, -r), (r, r), (-r, r)]  # noqa: E731
    return {
        HOUSE_MODEL: box_model([(-150.0, -150.0, -200.0, 150.0, 150.0, 0.0)], square(150.0)),
        PILLAR_MODEL: box_model([(-40.0, -40.0, -300.0, 40.0, 40.0, 0.0)], square(40.0)),
        TUFT_MODEL: box_model([(-10.0, -10.0, -30.0, 10.0, 10.0, 0.0)], []),
    }


# Three houses in a row to the south and nine pillars on a 600 grid; the
# pond's shore runs between the pillars' western and middle columns, so the
# western pillars and the two western houses stand in the water.
POND_SHORE = -300.0
PROPS = ([(0, -1800.0 + 900.0 * i, -1500.0, 0) for i in range(3)] +
         [(1, x, y, 0) for x in (-600.0, 0.0, 600.0) for y in (300.0, 900.0, 1500.0)])


def terrain():
    # The shade of shadowed ground a dark grey; no shadow records (the
    # builder's are random).
    desc = {"cells": [CELLS, CELLS], "ground": "slope-x", "slope": HEIGHT_STEP, "view": 4,
            "typeBytes": [0, 1], "typeValues": [1, 2], "shade": 0x4208, "shadows": False}
    return trn_build.build_component(desc)["packed"]


def zones():
    desc = {"bounds": RECT,
            "defs": [{"id": 1, "name": "tufts", "layers": [
                {"class": 0, "footprint": 40.0, "keep_out": 0, "density": 1, "scale": 0.2,
                 "distribution": 0, "models": [{"name": name(TUFT_MODEL), "weight": 1.0, "flags": 0}]}]}],
            "cover": [],
            "zones": [{"def": 1, "seed": 7, "code": 32768,
                       "vertices": [[-2800, -2800], [-1200, -2800], [-1200, -600], [-2800, -600]]}]}
    packed, _sized, _names = zn_build.build(desc)
    return packed


def map_description():
    env_names = [name(SKY_FILE), name(CLOUD_FILE), name(SUN_FILE)]
    return {"level": 1, "components": [
        {"component": "Header", "fields": {}},
        {"component": "Map Parameters", "fields": {"rect": RECT}},
        {"component": "Props", "fields": {"props": [
            {"model": m, "pos": [x, y, ground_height(x)], "angles": [0, 0, 0], "scale": 128, "flags": f}
            for m, x, y, f in PROPS]},
         "names": [name(HOUSE_MODEL), name(PILLAR_MODEL)]},
        {"component": "Zones", "data": zones().hex(), "names": [name(TUFT_MODEL)]},
        {"component": "Collision", "fields": {}},
        {"component": "CubeMap", "fields": {}},
        {"component": "Terrain", "data": terrain().hex(), "names": [name(f) for f in LAYER_FILES]},
        {"component": "Mission", "fields": {"eye": [0, -2000, -1500], "target": [0, 0, 0]}},
        {"component": "Water", "fields": {}},
        {"component": "Path", "fields": {}},
        {"component": "Environment", "fields": {
            "clouds": [{"opacity": 200, "fade": 64, "altitude": 4000, "tiling": 4, "scroll": 8, "texture": 1}],
            "fogs": [{"color": [200, 170, 150], "start": 2000, "end": 12000, "haze_start": 3000,
                      "haze_end": 15000}],
            "lights": [{"ambient": [90, 80, 70], "ambient_intensity": 128, "sun": [220, 240, 255],
                        "sun_intensity": 200}],
            "skies": [{"dome": 1, "textures": [0, 1, 0xFFFF], "sun_texture": 2, "haze_distance": 100,
                       "scroll1": 10, "scroll2": 20, "sun_size": 40}],
            # The pond: a water plane over the low western ground up to
            # POND_SHORE. The level counts upwards, against the map's z.
            "waters": [{"kind": 1, "level": -ground_height(POND_SHORE),
                        "colors": [[120, 90, 40, 160], [90, 60, 20, 200]]}],
            "winds": [{"azimuth": 64, "elevation": 10, "gust": 20, "speed": 30}],
            "default": {"indexes": [0] * 8, "sun": 40}},
         "names": env_names},
        {"component": "Locations", "fields": {"sections": [[1, [[-2400.0, 2400.0, 64, 65535]]]]}},
        {"component": "Light", "fields": {"lights": [
            {"pos": [-1800, -1200, int(ground_height(-1800.0)) - 250], "near": 100, "far": 800,
             "colour": [80, 160, 255], "intensity": 200},
            {"pos": [600, 900, int(ground_height(600.0)) - 350], "near": 100, "far": 600,
             "colour": [255, 200, 120], "intensity": 160}]}},
        {"component": "Shore", "fields": {}},
        {"component": "Sight", "fields": {}},
        # One source looping the sound file over the pond.
        {"component": "Sound", "fields": {"sources": [
            {"sounds": [0, 0xFFFF], "pos": [-1000, 0], "radii": [400, 900, 1400]}]},
         "names": [name(SOUND_FILE)]},
        {"component": "VisData", "fields": {}},
        {"component": "Occluders", "fields": {}},
    ]}


def files():
    out = {MAP_FILE: map_build.build(map_description())}
    out[LAYER_FILES[0]] = trn_build.layer_dds(256, 9, 11, colours=(0x3C47, 0x2A25, 1), speckled=True)  # grass
    out[LAYER_FILES[1]] = trn_build.layer_dds(256, 9, 12, colours=(0x8C4A, 0x6B08, 2), speckled=True)  # earth
    out.update(models())
    out[SKY_FILE] = bmp(64, 64, lambda x, y: (230 - y, 180 - y, 110 + y, 255))
    out[CLOUD_FILE] = bmp(64, 64, lambda x, y: (255, 255, 255, (x * 7 + y * 13) % 96 + 80))
    out[SUN_FILE] = bmp(32, 32, lambda x, y: (180, 240, 255, 255 if (x - 16) ** 2 + (y - 16) ** 2 < 100 else 0))
    out[SOUND_FILE] = tone(seconds=2.0, hz=110.0, level=0.1)
    return out


def read_list(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4 or (len(data) - 4) % 12:
        sys.exit("demo_map.py: %s is not a dependency list" % path)
    return [struct.unpack_from("<III", data, 4 + 12 * i) for i in range((len(data) - 4) // 12)]


def write(out_dir, made):
    os.makedirs(out_dir, exist_ok=True)
    for fid, data in made.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "files":
        write(argv[2], files())
        return 0
    if len(argv) != 3:
        sys.exit("usage: demo_map.py OUT_DIR LIST_ID | demo_map.py files OUT_DIR")
    out_dir, list_id = argv[1], int(argv[2], 16)
    made = files()
    write(out_dir, made)
    entries = [e for e in read_list(os.path.join(out_dir, "%x" % list_id)) if e[0] not in made]
    entries += [(fid, fid, 0) for fid in sorted(made)]
    stamp = hashlib.sha256(struct.pack("<I", list_id))
    for data in made.values():
        stamp.update(data)
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries))
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in sorted(made)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
