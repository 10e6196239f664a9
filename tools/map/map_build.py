#!/usr/bin/env python3
"""Map files: writes them from a short description and lists their chunks.

A map file is a chunked file: the 4 bytes "fflt", a version byte, then chunks
{u32 id, u32 size, data}, little-endian, back to back. A component's data at
data level L (0 Raw, 1 Stripped, 2 Bloated) is chunk  id | L << 28; its
file-name list is the same id + 0x1000000. A file-name list is
{u32 magic 0x29939830, u8 version 1, zero-terminated UTF-16 names}.

Description (JSON):
  version     chunked-file version byte (default 3)
  level       default data level of the components (default 2)
  client      {"omit": [names]}: first a whole client map, each component
              a few bytes (see client_map), then the components below
  components  list of component entries, written in order:
      component   id (0..22) or stored name ("Header", "Map Parameters", ...)
      level       data level (default: the description's)
      data        hex bytes of the chunk, or
      fields      a dict for the component's encoder (see ENCODERS), or
                  neither: no data chunk (only a name list, if given)
      names       list of file names written as the component's list
      names_raw   hex bytes written as the list chunk instead
  chunks      extra raw chunks: {"id": n, "data": hex}
  tail        hex bytes appended after the last chunk

Encoders (the "fields" of a component; later components add theirs; the
component's level is given to them as "level" unless the fields name one):
  Header          magic (0x39871124), version (3)
  Map Parameters  rect [x0, y0, x1, y1], format, identifier [4 x u32],
                  magic (0x5943EEEF), version (2)
  Mission         eye [x, y, z] ([0, 0, -7000]), target ([0, 1, 0]),
                  lists [list 0, list 1, list 2] (three empty lists), or null
                  for none at all; points of lists 0 and 1 are
                  [i32 x, i32 y, i8 angle, u32 value], of list 2 [x, y];
                  counts [3 x u16] to write other counts than the lists',
                  magic (0x40010020), version (10)
  Locations       sections [[tag, [records]], ...] ([]), each record
                  [x, y, u8 heading, u16 value] as packed; at level 1 they
                  are written packed, at other levels as the bloated
                  {x, y, value * 65535/65536, heading * 2 pi/256} in f32;
                  end (true: a last tag-255 section), magic (0x090923F8),
                  zero (0)
  Environment     see encode_environment: the eight tables, the default and
                  the tagged environments, tags and outlines, packed
  Props           see encode_props; the packed form at level 1, else sized
  Water           version (1), quality (1; null for none: data of the version
                  alone); the frame names go in the entry's "names"
  CubeMap         magic (0x45425543), version (2), samples [{"pos" [x, y, z],
                  "flags" (0), "dds" (cube fields, see dds_cube) or "data"
                  hex}], count (the samples'), end (true)
  Path            see tools/path/path_build.py (planes, props, obstacles,
                  ...; no planes by default); packed at level 1, else sized
  Collision       polygons [[[x, y, edge flags], ..], ..] ([]), polygon_count
                  and point_count (the polygons'), counts [per polygon] to
                  write other point counts, magic (0xFA9A8550), version (0),
                  cut (bytes dropped from the end, 0)
  Sight           magic (0x53474854), version (2), end (true: the end tag);
                  at level 1 the header and end tag alone, else the sized
                  tags 0, 1, 2 with bodies tree, instances, shapes (hex, "")
                  (random scenes and the oracle: sight_build.py)
  Occluders       occluders [{"points" [[x, y, z], ..], "value"}] ([]), count,
                  magic (0x46554342), version (1), end (true), cut (0),
                  random: see occluders_build.py
  Shore, Sound    see shore_sound_build.py (no chains, no sounds by default)

Usage:
  map_build.py write OUT [DESC]    DESC is a JSON file, or stdin
  map_build.py write-many DIR DESC DESC holds a list: DIR/0.map, DIR/1.map ...
  map_build.py list FILE...        per file "version N", then "ID SIZE HEX"
                                   a chunk (HEX "-" for an empty one)
  map_build.py names HEX           the names of a stored list, one a line
  map_build.py encode [DESC]       DESC holds a list of {"component", "fields",
                                   "level" (2)}: the encoded data of each,
                                   one hex line each (stdin without DESC)
  map_build.py identifier W0 W1 W2 W3 NAME...
                                   per name, the four identifier words a
                                   Map Parameters chunk holding W0..W3
                                   gives when loaded under that file name
  map_build.py seeds OUTDIR        the fuzz seeds
  map_build.py dds-cube [DESC]     a DDS cube file (fields of dds_cube) to
                                   stdout
  map_build.py props-many DIR DESC DESC holds a list of Props fields:
                                   DIR/0.bin ... (the component's bytes)
  map_build.py props-read FORM FILE...
                                   per file the sized reading of the Props
                                   data (FORM packed or sized), see
                                   props_reading; "--" between files
"""
import json
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tables"))
from gen_tables import str_hash_iw  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "path"))
from path_build import encode as encode_path_component  # noqa: E402
from vis_build import encode_light, encode_visdata  # noqa: E402
from occluders_build import encode as encode_occluders  # noqa: E402
from shore_sound_build import encode_shore, encode_sound  # noqa: E402

RIFF_MAGIC = b"fflt"
LIST_MAGIC = 0x29939830
LIST_MAGIC_OLD = 0x76981124
DEPENDENCIES = 0x1000000

NAMES = ["Header", "Editor (old)", "Terrain", "Zones", "Props", "Obsolete (1)",
         "Water", "Mission", "Path", "Environment", "Locations", "Obsolete (2)",
         "Map Parameters", "Editor", "Collision", "Light", "Shore", "Sight",
         "Sound", "CubeMap", "VisData", "Occluders", "PathMesh"]
COMPONENT_IDS = {n: i for i, n in enumerate(NAMES)}

# The client map's components in load order.
CLIENT_LIST = ["Header", "Map Parameters", "Props", "Zones", "Collision", "CubeMap",
               "Terrain", "Mission", "Water", "Path", "Environment", "Locations",
               "Light", "Shore", "Sight", "Sound", "VisData", "Occluders", "PathMesh"]


def chunk_id(component, level):
    assert 0 <= component < 0x1000000 and 0 <= level < 16
    return component | level << 28


def name_list(names, magic=LIST_MAGIC, version=1):
    out = struct.pack("<IB", magic, version)
    for n in names:
        out += n.encode("utf-16-le") + b"\0\0"
    return out


def read_name_list(data):
    """The names of a stored list, or None when the list is invalid."""
    if len(data) < 5:
        return None
    magic, version = struct.unpack_from("<IB", data)
    if magic not in (LIST_MAGIC, LIST_MAGIC_OLD) or version != 1:
        return None
    names, p = [], 5
    while True:
        q = p
        while q + 2 <= len(data) and data[q:q + 2] != b"\0\0":
            q += 2
        if q + 2 > len(data):
            return names  # an unterminated tail is ignored
        name = data[p:q].decode("utf-16-le", "surrogatepass")
        if not 1 <= len(name) <= 259:
            return None
        names.append(name)
        p = q + 2


def encode_header(f):
    return struct.pack("<II", f.get("magic", 0x39871124), f.get("version", 3))


def encode_params(f):
    return (struct.pack("<IB", f.get("magic", 0x5943EEEF), f.get("version", 2)) +
            struct.pack("<4f", *f.get("rect", [-3072, -3072, 3072, 3072])) +
            struct.pack("<I", f.get("format", 0x03000020)) +
            struct.pack("<4I", *f.get("identifier", [0, 0, 0, 0])))


def params_identifier(words, name):
    """The identifier a Map Parameters chunk gives under a file name."""
    h = str_hash_iw(name) ^ (str_hash_iw(name[1:]) << 1 & 0xFFFFFFFF)
    return [w ^ h for w in words]


def encode_mission(f):
    out = struct.pack("<IB", f.get("magic", 0x40010020), f.get("version", 10))
    out += struct.pack("<3f", *f.get("eye", [0, 0, -7000]))
    out += struct.pack("<3f", *f.get("target", [0, 1, 0]))
    lists = f.get("lists", [[], [], []])
    if lists is None:
        return out
    counts = f.get("counts", [len(points) for points in lists])
    for n, (count, points) in enumerate(zip(counts, lists)):
        out += struct.pack("<H", count)
        for p in points:
            out += struct.pack("<iibI", *p) if n < 2 else struct.pack("<2f", *p)
    return out


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


HEADING_SCALE = struct.unpack("<f", struct.pack("<I", 0x3CC90FDB))[0]
VALUE_SCALE = struct.unpack("<f", struct.pack("<I", 0x3F7FFF00))[0]


def encode_locations(f):
    packed = f.get("level", 2) == 1
    out = struct.pack("<II", f.get("magic", 0x090923F8), f.get("zero", 0))
    sections = [(tag, records) for tag, records in f.get("sections", [])]
    if f.get("end", True):
        sections.append((255, None))
    for tag, records in sections:
        body = b""
        if records is not None:
            body = struct.pack("<H", len(records))
            for x, y, heading, value in records:
                if packed:
                    body += struct.pack("<ffBH", x, y, heading, value)
                else:
                    # One f32 product each, as the bloat computes it.
                    body += struct.pack("<4f", x, y, f32(value * VALUE_SCALE),
                                        f32(heading * HEADING_SCALE))
        out += bytes([tag]) if packed else struct.pack("<BI", tag, len(body))
        out += body
    return out


ENV_MAGIC = 0x92991030
ENV_NO_STRING = 0xFFFF


def _flat(v):
    return sum((_flat(x) for x in v), []) if isinstance(v, list) else [v]


def _env_records(fmt, keys, records, defaults):
    out = b""
    for r in records:
        values = sum((_flat(r.get(k, defaults.get(k, 0))) for k in keys), [])
        out += struct.pack("<" + fmt, *values)
    return out


def encode_environment(f):
    """The Environment component, packed (a tag byte before each chunk).

    Stored values throughout (bytes, not the fractions they stand for);
    colours [blue, green, red] (water [blue, green, red, alpha]); string
    fields are indexes into the component's names, 0xFFFF none (the default
    of every string field; other fields default to 0). Each table is a list
    of records, by default one record of defaults:
      clouds  opacity, fade, altitude, tiling, scroll, texture
      posts   bloom, saturation, tint, color
      fogs    color, start, end, haze_start, haze_end (signed)
      lights  ambient, ambient_intensity, sun, sun_intensity
      names   name
      skies   dome, textures [3], sun_texture, haze_distance, scroll1,
              scroll2, sun_size, haze_offset (16-byte records only)
      waters  kind, flags, level (float), params [9 floats], colors [2],
              textures [2]
      winds   azimuth, elevation, gust, speed
    default       {indexes [8], sun}; null leaves the chunk out
    environments  [{indexes [8], centre [x, y], inner, outer}]
    tags          [{id, env (0xFFFF the default), flags}]
    outlines      [{env, points [[x, y], ...]}]; absent: no tag 12
    version       0x00010010 (high half 0: 15-byte sky records)
    magic, end    0x92991030, 255 (null: no end tag)
    omit          chunk tags (0..12) left out
    """
    version = f.get("version", 0x00010010)
    no = ENV_NO_STRING
    tables = [
        ("clouds", "BBIBBH", ["opacity", "fade", "altitude", "tiling", "scroll", "texture"],
         {"texture": no}),
        ("posts", "BBB3B", ["bloom", "saturation", "tint", "color"], {"color": [0, 0, 0]}),
        ("fogs", "3BIIii", ["color", "start", "end", "haze_start", "haze_end"], {"color": [0, 0, 0]}),
        ("lights", "3BB3BB", ["ambient", "ambient_intensity", "sun", "sun_intensity"],
         {"ambient": [0, 0, 0], "sun": [0, 0, 0]}),
        ("names", "H", ["name"], {"name": no}),
        ("skies", "B3HHBHHB" + ("B" if version >> 16 else ""),
         ["dome", "textures", "sun_texture", "haze_distance", "scroll1", "scroll2", "sun_size"] +
         (["haze_offset"] if version >> 16 else []),
         {"textures": [no, no, no], "sun_texture": no}),
        ("waters", "BIf9f4B4BHH", ["kind", "flags", "level", "params", "colors", "textures"],
         {"params": [0.0] * 9, "colors": [[0] * 4, [0] * 4], "textures": [no, no]}),
        ("winds", "BBBB", ["azimuth", "elevation", "gust", "speed"], {}),
    ]
    omit = set(f.get("omit", []))
    out = struct.pack("<II", f.get("magic", ENV_MAGIC), version)
    for tag, (key, fmt, keys, defaults) in enumerate(tables):
        records = f.get(key, [{}])
        if tag not in omit:
            out += bytes([tag]) + struct.pack("<H", len(records)) + _env_records(fmt, keys, records, defaults)
    default = f.get("default", {})
    if default is not None and 8 not in omit:
        out += bytes([8]) + struct.pack("<8HB", *default.get("indexes", [0] * 8), default.get("sun", 0))
    envs = f.get("environments", [])
    if 9 not in omit:
        out += bytes([9]) + struct.pack("<H", len(envs))
        for e in envs:
            out += struct.pack("<8HiiII", *e.get("indexes", [0] * 8), *e.get("centre", [0, 0]),
                               e.get("inner", 0), e.get("outer", 0))
    tags = f.get("tags", [])
    if 11 not in omit:
        out += bytes([11]) + struct.pack("<H", len(tags))
        for t in tags:
            out += struct.pack("<HHB", t["id"], t.get("env", no), t.get("flags", 0))
    if "outlines" in f and 12 not in omit:
        out += bytes([12]) + struct.pack("<H", len(f["outlines"]))
        for o in f["outlines"]:
            out += struct.pack("<BH", len(o["points"]), o["env"])
            for x, y in o["points"]:
                out += struct.pack("<ff", x, y)
    if f.get("end", 255) is not None:
        out += bytes([f.get("end", 255)])
    return out


# Props (component 4). Both forms: u32 magic, u8 version, then tagged
# chunks; packed chunks are the tag byte alone, sized ones {u8 tag, u32
# size}. Floats are little-endian f32.
PROPS_MAGIC = 0x39583392
TWO_PI = 6.2831855


def quantizer(lo, hi):
    return f32(lo), f32(f32(f32(hi) - f32(lo)) * 0.00390625)


def dequantize(q, byte):
    lo, step = q
    return f32(f32(byte * step) + lo)


ANGLE_Q = quantizer(0.0, TWO_PI)
SCALE_Q = quantizer(0.0078125, 2.0)


def prop_axes(a, b, c):
    """Up and forward of three angles in radians."""
    sa, ca, sb, cb = math.sin(a), math.cos(a), math.sin(b), math.cos(b)
    sc, cc = math.sin(c), math.cos(c)
    up = (-ca * sb, -sa, -ca * cb)
    fwd = (sc * cb - sa * sb * cc, ca * cc, -sb * sc - sa * cb * cc)
    return [f32(v) for v in up], [f32(v) for v in fwd]


def random_props(r, form):
    seed, count = r.get("seed", 1), r.get("count", 20)
    rng = random.Random(seed)
    names = r.get("names", 4)
    props = []
    for _ in range(count):
        p = {"model": rng.randrange(names),
             "pos": [f32(rng.uniform(-6000, 6000)), f32(rng.uniform(-6000, 6000)),
                     f32(rng.uniform(-500, 500))],
             "flags": rng.randrange(256) & ~0x10}
        n = rng.randrange(6)
        if form == "packed":
            p["angles"] = [rng.randrange(256) for _ in range(3)]
            p["scale"] = rng.randrange(256)
            p["footprint"] = [[rng.randrange(-32768, 32768), rng.randrange(-32768, 32768)]
                              for _ in range(n)]
        else:
            p["angles"] = [dequantize(ANGLE_Q, rng.randrange(256)) for _ in range(3)]
            p["scale"] = dequantize(SCALE_Q, rng.randrange(256))
            p["footprint"] = [[f32(rng.uniform(-6000, 6000)), f32(rng.uniform(-6000, 6000))]
                              for _ in range(n)]
        props.append(p)
    ids = [[rng.randrange(65536), rng.randrange(count)] for _ in range(rng.randrange(4))] if count else []
    textures = ([[rng.randrange(count), rng.randrange(names + 1)] for _ in range(rng.randrange(3))]
                if count and rng.randrange(2) else None)
    return props, ids, textures


def encode_props(f):
    """Props fields:
      form      "packed" or "sized" (default: packed at level 1, else sized)
      magic, version (0x39583392, 17)
      props     list of {model, pos [x,y,z], flags, footprint [[..], ..],
                n (point count as stored, default the footprint's)}; packed:
                angles [3 bytes], scale byte (128), footprint [[dx, dy]];
                sized: up and forward, or angles [3 radians], scale (1.0),
                radius (0), footprint [[x, y]]
      random    {seed, count, names}: random props (and ids, textures)
                instead of the lists
      count     the stored prop count (default the list's)
      ids       [[id, prop index], ..]; textures [[prop index, name index]]
                (absent: no tag 6), textures_byte the byte after its tag (0)
      pathing   sized: [[x, y, z, plane, flags, portal, other plane], ..];
      owners    [u16, ..]; walls [[x, y], ..]
      omit      tags left out"""
    form = f.get("form", "packed" if f.get("level", 2) == 1 else "sized")
    props, ids, textures = f.get("props", []), f.get("ids", []), f.get("textures")
    if "random" in f:
        props, ids, textures = random_props(f["random"], form)
    omit = set(f.get("omit", []))
    out = struct.pack("<IB", f.get("magic", PROPS_MAGIC), f.get("version", 17))

    def chunk(tag, body):
        nonlocal out
        if tag in omit:
            return
        out += bytes([tag]) if form == "packed" else struct.pack("<BI", tag, len(body))
        out += body

    body = struct.pack("<H", f.get("count", len(props)))
    for p in props:
        pts = p.get("footprint", [])
        n = p.get("n", len(pts))
        pos = p.get("pos", [0, 0, 0])
        if form == "packed":
            body += struct.pack("<H3f3BBBB", p.get("model", 0), *pos, *p.get("angles", [0, 0, 0]),
                                p.get("scale", 128), p.get("flags", 0), n)
            body += b"".join(struct.pack("<hh", *pt) for pt in pts)
        else:
            up, fwd = prop_axes(*p.get("angles", [0, 0, 0]))
            body += struct.pack("<H3f3f3fffBB", p.get("model", 0), *pos, *p.get("up", up),
                                *p.get("forward", fwd), p.get("scale", 1.0), p.get("radius", 0),
                                p.get("flags", 0), n)
            body += b"".join(struct.pack("<ff", *pt) for pt in pts)
    chunk(0, body)
    if form == "sized":
        pathing = f.get("pathing", [])
        chunk(1, struct.pack("<I", len(pathing)) +
              b"".join(struct.pack("<3fIIHH", *r) for r in pathing))
        owners = f.get("owners", [])
        chunk(2, struct.pack("<I%dH" % len(owners), len(owners), *owners))
        walls = f.get("walls", [])
        chunk(3, struct.pack("<I", len(walls)) + b"".join(struct.pack("<ff", *w) for w in walls))
    chunk(4, struct.pack("<H", len(ids)) + b"".join(struct.pack("<HH", *e) for e in ids))
    if textures is not None:
        chunk(6, struct.pack("<BH", f.get("textures_byte", 0), len(textures)) +
              b"".join(struct.pack("<HH", *e) for e in textures))
    chunk(255, b"")
    return out


class Short(Exception):
    pass


class PropsReader:
    def __init__(self, data, form):
        self.data, self.p, self.form = data, 0, form

    def take(self, n):
        if n > len(self.data) - self.p:
            raise Short()
        self.p += n
        return self.data[self.p - n:self.p]

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def chunk(self, tag, optional=False):
        """The chunk's body reader (packed: the rest of the data), or None."""
        at = self.p
        if self.form == "packed":
            if self.p < len(self.data) and self.data[self.p] == tag:
                self.p += 1
                return self
        elif len(self.data) - self.p >= 5:
            t, size = struct.unpack_from("<BI", self.data, self.p)
            if t == tag:
                self.p += 5
                body = PropsReader(self.take(size), self.form)
                return body
        if optional:
            self.p = at
            return None
        raise Short()


def props_reading(data, form):
    """The sized form's content, one line per item, for data in either form:
    a packed file reads as the sized form its bloat must give when the
    outline build yields nothing. Floats are shown as the f32 they are."""
    g = lambda v: repr(f32(v))
    r = PropsReader(data, form)
    lines = []
    try:
        magic, version = r.unpack("<IB")
        if magic != PROPS_MAGIC or version not in (17, 18):
            return ["bad header"]
        lines.append("header %#x %d" % (magic, 17 if form == "packed" else version))
        b = r.chunk(0)
        count, = b.unpack("<H")
        lines.append("props %d" % count)
        for i in range(count):
            if form == "packed":
                model, x, y, z, a1, a2, a3, sb, flags, n = b.unpack("<H3f3BBBB")
                up, fwd = prop_axes(*(dequantize(ANGLE_Q, a) for a in (a1, a2, a3)))
                scale, radius = dequantize(SCALE_Q, sb), 0.0
                pts = [(f32(dx + x), f32(dy + y)) for dx, dy in
                       (b.unpack("<hh") for _ in range(n))]
            else:
                v = b.unpack("<H3f3f3fffBB")
                model, (x, y, z), up, fwd = v[0], v[1:4], v[4:7], v[7:10]
                scale, radius, flags, n = v[10:14]
                pts = [b.unpack("<ff") for _ in range(n)]
            lines.append("prop %d %d %s %s %s %s %s %d %d" %
                         (i, model, g(x), g(y), g(z), g(scale), g(radius), flags, n))
            lines.append("axes %d %s" % (i, " ".join(g(v) for v in list(up) + list(fwd))))
            lines += ["point %d %s %s" % (i, g(px), g(py)) for px, py in pts]
        if form == "packed":
            lines += ["pathing 0", "owners 0", "walls 0"]
        else:
            for tag, name, item, fmt in ((1, "pathing", "path", "<3fIIHH"),
                                         (2, "owners", "owner", "<H"), (3, "walls", "wall", "<ff")):
                b = r.chunk(tag)
                n, = b.unpack("<I")
                lines.append("%s %d" % (name, n))
                lines += ["%s %s" % (item, " ".join(
                    g(v) if isinstance(v, float) else str(v) for v in b.unpack(fmt)))
                          for _ in range(n)]
        b = r.chunk(4)
        n, = b.unpack("<H")
        lines.append("ids %d" % n)
        lines += ["id %d %d" % b.unpack("<HH") for _ in range(n)]
        b = r.chunk(6, optional=True)
        if b is not None:
            zero, n = b.unpack("<BH")
            lines.append("textures %d %d" % (zero, n))
            lines += ["texture %d %d" % b.unpack("<HH") for _ in range(n)]
        r.chunk(255)
        lines.append("end")
    except Short:
        lines.append("short")
    return lines


def encode_path(f):
    return encode_path_component(dict(f, level=1 if f.get("level", 2) == 1 else 2))


def encode_water(f):
    out = struct.pack("<I", f.get("version", 1))
    if f.get("quality", 1) is not None:
        out += bytes([f.get("quality", 1)])
    return out


DDS_CUBE_FACES = 6


def dds_cube(f):
    """A DDS file of a cube texture in 32-bit ARGB, written from the DDS
    layout: size (4), levels (the full chain), faces [6 ARGB words] (each
    face one colour, every level), caps2 (0xFE00: cube and all six faces),
    cut (bytes dropped from the end)."""
    size = f.get("size", 4)
    full = size.bit_length()
    levels = f.get("levels", full)
    faces = f.get("faces", [0xFF000000 | (40 * k) << 16 | (200 - 30 * k) << 8 | 7 * k
                            for k in range(DDS_CUBE_FACES)])
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000
    head = b"DDS " + struct.pack("<7I", 124, flags, size, size, size * 4, 0, levels) + bytes(44)
    head += struct.pack("<8I", 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    head += struct.pack("<5I", 0x401008, f.get("caps2", 0xFE00), 0, 0, 0)
    assert len(head) == 128
    body = b""
    for face in range(DDS_CUBE_FACES):
        for level in range(levels):
            side = max(1, size >> level)
            body += struct.pack("<I", faces[face]) * (side * side)
    data = head + body
    return data[:len(data) - f.get("cut", 0)]


def encode_cubemap(f):
    out = struct.pack("<II", f.get("magic", 0x45425543), f.get("version", 2))
    samples = f.get("samples", [])
    out += bytes([0]) + struct.pack("<H", f.get("count", len(samples)))
    for s in samples:
        tex = bytes.fromhex(s["data"]) if "data" in s else dds_cube(s.get("dds", {}))
        out += struct.pack("<I3fI", len(tex), *s.get("pos", [0, 0, 0]), s.get("flags", 0)) + tex
    if f.get("end", True):
        out += bytes([255])
    return out


def encode_collision(f):
    polys = f.get("polygons", [])
    counts = f.get("counts", [len(p) for p in polys])
    out = struct.pack("<IBHH", f.get("magic", 0xFA9A8550), f.get("version", 0),
                      f.get("polygon_count", len(polys)),
                      f.get("point_count", sum(len(p) for p in polys)))
    for poly, k in zip(polys, counts):
        out += bytes([k]) + b"".join(struct.pack("<iiB", *pt) for pt in poly)
    return out[:len(out) - f.get("cut", 0)]


def encode_sight(f):
    out = struct.pack("<II", f.get("magic", 0x53474854), f.get("version", 2))
    if f.get("level", 2) == 1:
        return out + (bytes([255]) if f.get("end", True) else b"")
    for tag, key in enumerate(("tree", "instances", "shapes")):
        body = bytes.fromhex(f.get(key, ""))
        out += struct.pack("<BI", tag, len(body)) + body
    return out + (struct.pack("<BI", 255, 0) if f.get("end", True) else b"")


ENCODERS = {
    "Header": encode_header,
    "Map Parameters": encode_params,
    "Mission": encode_mission,
    "Locations": encode_locations,
    "Environment": encode_environment,
    "Props": encode_props,
    "Path": encode_path,
    "Water": encode_water,
    "CubeMap": encode_cubemap,
    "Collision": encode_collision,
    "Light": encode_light,
    "VisData": encode_visdata,
    "Sight": encode_sight,
    "Occluders": encode_occluders,
    "Shore": encode_shore,
    "Sound": encode_sound,
}


def component_number(c):
    return c if isinstance(c, int) else COMPONENT_IDS[c]


def component_chunks(entry, default_level):
    """(id, bytes) of one component entry: its data and its name list."""
    cid = component_number(entry["component"])
    level = entry.get("level", default_level)
    out = []
    if "data" in entry:
        out.append((chunk_id(cid, level), bytes.fromhex(entry["data"])))
    elif "fields" in entry:
        fields = dict(entry["fields"], level=entry["fields"].get("level", level))
        out.append((chunk_id(cid, level), ENCODERS[NAMES[cid]](fields)))
    if "names_raw" in entry:
        out.append((chunk_id(cid, level) | DEPENDENCIES, bytes.fromhex(entry["names_raw"])))
    elif "names" in entry:
        out.append((chunk_id(cid, level) | DEPENDENCIES, name_list(entry["names"])))
    return out


def riff(version, chunks, tail=b""):
    out = RIFF_MAGIC + bytes([version])
    for cid, data in chunks:
        out += struct.pack("<II", cid, len(data)) + data
    return out + tail


def build(desc):
    level = desc.get("level", 2)
    entries = list(desc.get("components", []))
    if "client" in desc:
        entries = client_map(omit=desc["client"].get("omit", ()))["components"] + entries
    chunks = []
    for entry in entries:
        chunks += component_chunks(entry, level)
    for c in desc.get("chunks", []):
        chunks.append((c["id"], bytes.fromhex(c["data"])))
    return riff(desc.get("version", 3), chunks, bytes.fromhex(desc.get("tail", "")))


def read_chunks(data):
    """(version, [(id, bytes)]) in file order; a cut tail is dropped."""
    if len(data) < 5 or data[:4] != RIFF_MAGIC:
        raise ValueError("not a chunked file")
    chunks, p = [], 5
    while len(data) - p >= 8:
        cid, size = struct.unpack_from("<II", data, p)
        if size > len(data) - p - 8:
            break
        chunks.append((cid, data[p + 8:p + 8 + size]))
        p += 8 + size
    return data[4], chunks


def client_map(omit=(), level=2, version=3, extra=None):
    """A description of a whole client map: the encoders' defaults, and the
    bytes {id, 1, 2, 3} for every other component."""
    comps = []
    for n in CLIENT_LIST:
        if n in omit:
            continue
        if n in ENCODERS:
            comps.append({"component": n, "fields": {}})
        else:
            comps.append({"component": n, "data": bytes([COMPONENT_IDS[n], 1, 2, 3]).hex()})
    comps += extra or []
    return {"version": version, "level": level, "components": comps}


def seeds():
    """Fuzz seeds: (name, bytes)."""
    lists = {"list_two": name_list(["a.dds", "bb"]),
             "list_old": name_list(["x"], magic=LIST_MAGIC_OLD),
             "list_empty": name_list([])}
    maps = {"map_full": client_map(),
            "map_named": client_map(extra=[{"component": "Water", "level": 2,
                                            "names": ["w1", "w2"]}], omit=("Water",)),
            "map_no_water": client_map(omit=("Water",)),
            "map_stripped": client_map(level=1),
            # cube-map samples: one loads, one cut short takes a white cube
            "map_cube": client_map(omit=("CubeMap",), extra=[{"component": "CubeMap", "fields": {
                "samples": [{"pos": [1, 2, 3], "dds": {"size": 8, "levels": 2}},
                            {"pos": [-4, 5, 0], "dds": {"size": 8, "cut": 1}}]}}]),
            # a props file-name list without the props data, loaded and converted
            "map_props_names": client_map(omit=("Props",), extra=[{"component": "Props", "names": ["p.mdl"]}]),
            "map_props_names_stripped": client_map(level=1, omit=("Props",),
                                                   extra=[{"component": "Props", "level": 1, "names": ["p.mdl"]}])}
    sections = [[0, [[1.5, -2.0, 64, 65535], [3072, 0, 255, 1]]], [1, [[0, 0, 0, 0]]]]
    parts = {"params_default": encode_params({}),
             "params_gen0": encode_params({"format": 0x00ABCDEF, "identifier": [1, 2, 3, 4]}),
             "mission_points": encode_mission({"lists": [[[1, 2, -127, 7]], [[3, 4, 127, 8]],
                                                         [[5.5, 6.5]]]}),
             "mission_camera": encode_mission({"lists": None}),
             "loc_stripped": encode_locations({"level": 1, "sections": sections}),
             "loc_bloated": encode_locations({"level": 2, "sections": sections}),
             "cube_two": encode_cubemap({"samples": [{"pos": [1, 2, 3], "flags": 1},
                                                     {"pos": [-5, 0, 9], "dds": {"size": 8, "levels": 2}}]}),
             "cube_broken": encode_cubemap({"samples": [{"data": "444453"}, {"dds": {"cut": 1}}]}),
             "cube_empty": encode_cubemap({}),
             "coll_two": encode_collision({"polygons": [[[0, 0, 1], [100, 0, 0], [100, 100, 2]],
                                                        [], [[-5, 7, 3]]]}),
             "coll_more_announced": encode_collision({"polygons": [[[1, 2, 0]]],
                                                      "point_count": 9}),
             "light_two": encode_light({"lights": [{"pos": [1, -2, 3], "intensity": 200},
                                                   {"colour": [9, 8, 7], "near": 5, "far": 6}]}),
             "visd_profiles": encode_visdata({"blocks": {"0,0": {"values": [0] * 9 + [3] * 200 + [7] * 47},
                                                         "1,1": {"raw": "0505fe"}}}),
             "visd_empty": encode_visdata({"blocks": {}}),
             "sight_empty": encode_sight({}),
             "sight_small": encode_sight(sight_small()),
             "occ_empty": encode_occluders({}),
             "occ_random": encode_occluders({"random": {"seed": 5, "count": 12, "misshapen": 2}}),
             "occ_one": encode_occluders({"occluders": [{"points": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
                                                         "value": 7}]}),
             "occ_short": encode_occluders({"occluders": [{"points": [[0, 0, 0]] * 4}], "cut": 3}),
             "shore_two": encode_shore({"chains": [
                 {"flags": 1, "height": 5, "opacity": 0.5, "frequency": 0.25,
                  "points": [[0, 0], [100, 0], [100, 100], [0, 100], [-50, 50]], "texture": 1},
                 {"points": [[-3000, 10], [3000, 20], [3100, -40]], "frequency": 0}]}),
             "shore_empty": encode_shore({}),
             "sound_two": encode_sound({"defaults": [0, 1], "sources": [
                 {"sounds": [1, 0xFFFF], "pos": [10, -20], "radii": [5, 10, 20]},
                 {"sounds": [0xFFFF, 0], "pos": [0, 0], "radii": [0, 1, 2]},
                 {"sounds": [0, 1], "pos": [-7, 3], "radii": [50, 50, 50]}]}),
             "sound_empty": encode_sound({})}
    out = [(n, d) for n, d in lists.items()]
    out += [(n, build(d)) for n, d in maps.items()]
    out += list(parts.items())
    for form in ("packed", "sized"):
        out.append(("props_%s_random" % form,
                    encode_props({"form": form, "random": {"seed": 7, "count": 6}})))
        out.append(("props_%s_small" % form, encode_props({
            "form": form, "props": [{"model": 1, "pos": [1, 2, 3], "footprint": [[4, 5]]}],
            "ids": [[9, 0]], "textures": [[0, 0]]})))
    # Environment seeds: a byte giving how many of the fuzz target's own
    # names come with the data, then the component.
    out += [("env_" + n, bytes([k]) + encode_environment(d)) for n, (k, d) in env_seeds().items()]
    return out


def sight_small():
    """Sight fields: a root and one child holding one instance of a 20-unit
    cube (categories 4 and 8), id 5."""
    tree = struct.pack("<IIfII", 0, 20, 0.0, 1, 0) + struct.pack("<IIfI", 0, 0, 0.0, 0)
    rows = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
    instances = struct.pack("<I12fi", 0, *rows, 5)
    planes = [[1, 0, 0, -10], [-1, 0, 0, -10], [0, 1, 0, -10], [0, -1, 0, -10],
              [0, 0, 1, -10], [0, 0, -1, -10]]
    shapes = struct.pack("<II", 1, 8) + struct.pack("<II", 0x0C, 6) + b"".join(
        struct.pack("<4f", *p) for p in planes)
    return {"tree": tree.hex(), "instances": instances.hex(), "shapes": shapes.hex()}


def env_seeds():
    """Environment components of the fuzz seeds: name -> (names, fields)."""
    two = [{"opacity": 200, "texture": 0}, {"opacity": 9, "texture": 1}]
    full = {"clouds": two, "posts": [{}, {"bloom": 100}], "fogs": [{}, {"start": 5}],
            "lights": [{}, {"sun_intensity": 3}], "names": [{}, {"name": 2}],
            "skies": [{}, {"textures": [0, 1, 2], "sun_texture": 3, "haze_offset": 9}],
            "waters": [{}, {"kind": 3, "textures": [1, 0xFFFF]}], "winds": [{}, {"elevation": 200}],
            "default": {"indexes": [1] * 8, "sun": 32},
            "environments": [{"indexes": [1, 0, 1, 0, 1, 0, 1, 0], "centre": [10, -20], "inner": 5,
                              "outer": 50},
                             {"indexes": [0] * 8, "centre": [0, 0], "inner": 0, "outer": 9}],
            "tags": [{"id": 7, "env": 0}, {"id": 8, "env": 0xFFFF, "flags": 1}, {"id": 9, "env": 1}],
            "outlines": [{"env": 1, "points": [[0, 0], [4, 0], [4, 4]]}, {"env": 0, "points": []}]}
    short = dict(full, version=0x10)
    del short["outlines"]
    return {"full": (4, full), "short_sky": (3, short), "minimal": (0, {})}


def main(argv):
    if len(argv) >= 2 and argv[0] == "write":
        src = open(argv[2]) if len(argv) > 2 else sys.stdin
        with open(argv[1], "wb") as f:
            f.write(build(json.load(src)))
    elif len(argv) == 3 and argv[0] == "write-many":
        with open(argv[2]) as src:
            for i, desc in enumerate(json.load(src)):
                with open(os.path.join(argv[1], "%d.map" % i), "wb") as f:
                    f.write(build(desc))
    elif len(argv) >= 2 and argv[0] == "list":
        for path in argv[1:]:
            with open(path, "rb") as f:
                version, chunks = read_chunks(f.read())
            print("version", version)
            for cid, data in chunks:
                print("%08x %d %s" % (cid, len(data), data.hex() or "-"))
    elif len(argv) == 2 and argv[0] == "names":
        names = read_name_list(bytes.fromhex(argv[1]))
        if names is None:
            print("invalid")
            return 1
        for n in names:
            print(n)
    elif len(argv) in (1, 2) and argv[0] == "encode":
        src = open(argv[1]) if len(argv) > 1 else sys.stdin
        for entry in json.load(src):
            entry = dict(entry, level=entry.get("level", 2))
            [(_, data)] = component_chunks(entry, 2)
            print(data.hex() or "-")
    elif len(argv) >= 6 and argv[0] == "identifier":
        words = [int(w, 0) for w in argv[1:5]]
        for name in argv[5:]:
            print(" ".join("%08x" % w for w in params_identifier(words, name)))
    elif len(argv) == 3 and argv[0] == "props-many":
        with open(argv[2]) as src:
            for i, fields in enumerate(json.load(src)):
                with open(os.path.join(argv[1], "%d.bin" % i), "wb") as f:
                    f.write(encode_props(fields))
    elif len(argv) >= 3 and argv[0] == "props-read" and argv[1] in ("packed", "sized"):
        for i, path in enumerate(argv[2:]):
            with open(path, "rb") as f:
                print("\n".join((["--"] if i else []) + props_reading(f.read(), argv[1])))
    elif len(argv) in (1, 2) and argv[0] == "dds-cube":
        src = open(argv[1]) if len(argv) > 1 else sys.stdin
        sys.stdout.buffer.write(dds_cube(json.load(src)))
    elif len(argv) == 2 and argv[0] == "seeds":
        os.makedirs(argv[1], exist_ok=True)
        for name, data in seeds():
            with open(os.path.join(argv[1], name), "wb") as f:
                f.write(data)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
