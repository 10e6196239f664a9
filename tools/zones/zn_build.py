#!/usr/bin/env python3
"""Zones component of a map, written from the format alone.

All values little-endian. Packed framing: u8 tag; sized framing: u8 tag,
u32 body size.

Packed (the archive's form):
  u32 magic 0x59220320, u8 version 10
  tag 1 (packed): u32 count, per definition: u32 id, UTF-16 name ending in 0,
      u32 layers L, u32 models M, i32 class[L], f32 footprint[L],
      f32 keep-out[L], f32 density[L], f32 scale variation[L],
      u8 distribution[L], u32 models per layer[L], f32 weight[M],
      u32 flags[M]
  tag 2 (sized): u8 N, N x u32 index into the model names of tag 1 (file
      order), ceil(N / 2) bytes of 4-bit texture-size codes, low nibble first
  tag 3 (packed): u32 count, per zone: u32 definition id, u8 seed, u16
      altitude code, u32 V, V x {f32 x, f32 y}
  tag 255 (sized): empty
Sized (what the client imports):
  u32 magic, u32 version 10
  tag 1: u32 count, the definitions without their names
  tag 2: as packed
  tag 3: u32 count, per zone: u32 definition id, u8 seed, f32 altitude
      (code x 50000 / 65536 - 25000 in single precision), u32 V, vertices,
      u32 coverage offset, i32 x0, y0, x1, y1 (192-unit cells)
  tag 4: the coverage bytes, zone after zone
  tag 255: empty
Names (the map's file-name list): the model names of every definition in
order, each UTF-16 ending in 0, then an empty name.

Coverage of a zone: the vertex bounds clamped into the map, x0 = floor(x /
192), x1 = ceil(x / 192) (y alike), the width rounded up to a multiple of 4;
rows from y0 upward of (x1 - x0) / 4 bytes, 2 bits a cell, the first cell
in the high bits. A cell's code: walking its edges bottom, top, left, right,
the first edge partly inside and partly outside the zone gives 1; all four
inside give 3; else 1 when the corner (192x, 192y) lies inside, 0 when not.
Inside is computed with Shapely.

Description (JSON):
  {"bounds": [x0, y0, x1, y1],
   "defs": [{"id": 1, "name": "grass", "layers": [{"class": 0,
       "footprint": 5.0, "keep_out": 0, "density": 1, "scale": 0.2,
       "distribution": 0, "models": [{"name": "a.mdl", "weight": 1.0,
       "flags": 0}]}]}],
   "cover": [[name index, code], ...],
   "zones": [{"def": 1, "seed": 7, "code": 33000, "vertices": [[x, y], ...]}]}
Broken variants come from the same description: "version" (packed byte),
"names_cut" (names left out of the name list), per definition
"shares" (models per layer as stored), per zone "altitude" (the sized value),
"keep" (a zone of fewer than 3 vertices kept in the sized form)
and "coverage" ([offset, x0, y0, x1, y1] as stored), "drop_end" (no tag 255),
"cover_cut" (bytes cut off the end of the ground-cover list, in both forms).

Usage:
  zn_build.py component DESC.json OUT_PREFIX
      writes PREFIX.packed, PREFIX.sized, PREFIX.names
  zn_build.py fixtures DIR
      the fixture set the tests and fuzz seeds use
"""
import json
import math
import os
import struct
import sys

MAGIC = 0x59220320
VERSION = 10
CELL = 192.0


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def utf16z(s):
    return s.encode('utf-16-le') + b'\0\0'


def sized(tag, body):
    return struct.pack('<BI', tag, len(body)) + body


def layer_arrays(d):
    layers = d['layers']
    models = [m for layer in layers for m in layer['models']]
    shares = d.get('shares', [len(layer['models']) for layer in layers])
    out = b''.join(struct.pack('<i', layer.get('class', 0)) for layer in layers)
    for key in ('footprint', 'keep_out', 'density', 'scale'):
        out += b''.join(struct.pack('<f', layer.get(key, 0.0)) for layer in layers)
    out += bytes(layer.get('distribution', 0) for layer in layers)
    out += b''.join(struct.pack('<I', n) for n in shares)
    out += b''.join(struct.pack('<f', m.get('weight', 1.0)) for m in models)
    out += b''.join(struct.pack('<I', m.get('flags', 0)) for m in models)
    return len(layers), len(models), out


def cover_chunk(desc):
    cover = desc.get('cover', [])
    body = struct.pack('<B', len(cover))
    body += b''.join(struct.pack('<I', index) for index, _ in cover)
    codes = bytearray((len(cover) + 1) // 2)
    for i, (_, code) in enumerate(cover):
        codes[i // 2] |= (code & 15) << (4 * (i & 1))
    body += bytes(codes)
    return sized(2, body[:len(body) - desc.get('cover_cut', 0)])


def altitude(code):
    return f32(f32(code * (50000.0 / 65536.0)) - 25000.0)


def coverage_rect(vertices, bounds):
    xs = [f32(v[0]) for v in vertices]
    ys = [f32(v[1]) for v in vertices]
    b = [min(xs), min(ys), max(xs), max(ys)]

    def clamp(v, lo, hi):
        return min(max(v, lo), hi)
    x0 = math.floor(f32(clamp(b[0], bounds[0], bounds[2]) / CELL))
    y0 = math.floor(f32(clamp(b[1], bounds[1], bounds[3]) / CELL))
    x1 = math.ceil(f32(clamp(b[2], bounds[0], bounds[2]) / CELL))
    y1 = math.ceil(f32(clamp(b[3], bounds[1], bounds[3]) / CELL))
    if b[0] > bounds[2] or b[2] < bounds[0] or b[1] > bounds[3] or b[3] < bounds[1]:
        x1, y1 = x0, y0
    return [x0, y0, x0 + (x1 - x0 + 3) // 4 * 4, y1]


def cell_code(poly, x, y):
    from shapely.geometry import LineString, Point
    c = CELL
    fx, fy = x * c, y * c
    edges = [((fx, fy), (fx + c, fy)), ((fx, fy + c), (fx + c, fy + c)),
             ((fx, fy + c), (fx, fy)), ((fx + c, fy + c), (fx + c, fy))]
    wholly = True
    for a, b in edges:
        line = LineString([a, b])
        inside = line.intersection(poly).length
        touches = inside > 0
        within = line.length - inside <= 0
        if touches and not within:
            return 1
        wholly = wholly and within
    if wholly:
        return 3
    return 1 if poly.contains(Point(fx, fy)) else 0


def coverage_bytes(vertices, rect):
    from shapely.geometry import Polygon
    poly = Polygon([(f32(x), f32(y)) for x, y in vertices])
    x0, y0, x1, y1 = rect
    out = bytearray((x1 - x0) // 4 * (y1 - y0))
    at = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            col = x - x0
            out[at + col // 4] |= cell_code(poly, x, y) << (6 - 2 * (col & 3))
        at += (x1 - x0) // 4
    return bytes(out)


def build(desc):
    bounds = desc.get('bounds', [0.0, 0.0, 3072.0, 3072.0])
    names = []
    packed_defs = struct.pack('<I', len(desc.get('defs', [])))
    sized_defs = packed_defs
    for d in desc.get('defs', []):
        layers, models, arrays = layer_arrays(d)
        names += [m['name'] for layer in d['layers'] for m in layer['models']]
        head = struct.pack('<III', d['id'], layers, models)
        packed_defs += struct.pack('<I', d['id']) + utf16z(d.get('name', '')) + head[4:] + arrays
        sized_defs += head + arrays
    cover = cover_chunk(desc)
    packed_zones = struct.pack('<I', len(desc.get('zones', [])))
    sized_zones = b''
    kept = 0
    coverage = b''
    for z in desc.get('zones', []):
        verts = z['vertices']
        vbytes = b''.join(struct.pack('<ff', x, y) for x, y in verts)
        code = z.get('code', 32768)
        packed_zones += struct.pack('<IBHI', z.get('def', 0), z.get('seed', 0), code, len(verts)) + vbytes
        if len(verts) < 3 and not z.get('keep'):
            continue
        kept += 1
        offset = len(coverage)
        rect = [0, 0, 0, 0]
        if len(verts) >= 3:
            rect = coverage_rect(verts, bounds)
            coverage += coverage_bytes(verts, rect)
        stored = z.get('coverage', [offset] + rect)
        sized_zones += struct.pack('<IBfI', z.get('def', 0), z.get('seed', 0), z.get('altitude', altitude(code)),
                                   len(verts)) + vbytes + struct.pack('<I4i', *stored)
    end = b'' if desc.get('drop_end') else sized(255, b'')
    packed = (struct.pack('<IB', MAGIC, desc.get('version', VERSION)) + bytes([1]) + packed_defs + cover +
              bytes([3]) + packed_zones + end)
    sized_form = (struct.pack('<II', MAGIC, VERSION) + sized(1, sized_defs) + cover +
                  sized(3, struct.pack('<I', kept) + sized_zones) + sized(4, coverage) + end)
    cut = desc.get('names_cut', 0)
    names = names[:len(names) - cut] if cut else names
    name_list = b''.join(utf16z(n) for n in names) + b'\0\0'
    return packed, sized_form, name_list


def write(prefix, desc):
    packed, sized_form, names = build(desc)
    for ext, data in (('.packed', packed), ('.sized', sized_form), ('.names', names)):
        with open(prefix + ext, 'wb') as f:
            f.write(data)


def square(x, y, s):
    """Clockwise (the inside on the right of each edge)."""
    return [[x, y], [x, y + s], [x + s, y + s], [x + s, y]]


def fixtures():
    grass = {'id': 1, 'name': 'grass', 'layers': [
        {'class': 0, 'footprint': 5.0, 'scale': 0.2, 'models': [
            {'name': 'tuft.mdl', 'weight': 0.5, 'flags': 1}, {'name': 'Fern.mdl', 'weight': 1.0}]},
        {'class': 2, 'footprint': 40.0, 'keep_out': 12.0, 'density': 0.5, 'scale': 0.5, 'distribution': 1,
         'models': [{'name': 'oak.mdl', 'weight': 1.0, 'flags': 4}]}]}
    rocks = {'id': 4, 'layers': [{'class': 7, 'footprint': 100.0, 'models': [{'name': 'rock.mdl'}]}]}
    notch = [[200.5, 100.5], [200.5, 900.5], [1000.5, 900.5], [1000.5, 100.5], [700.5, 100.5],
             [700.5, 500.5], [500.5, 500.5], [500.5, 100.5]]
    zones = [
        {'def': 1, 'seed': 7, 'code': 0, 'vertices': square(100.5, 100.5, 900)},
        {'def': 4, 'seed': 200, 'code': 65535, 'vertices': [[1500.25, 300.75], [1800.5, 2900.5],
                                                            [2950.5, 600.5]]},
        {'def': 1, 'seed': 1, 'code': 32768, 'vertices': notch},
        {'def': 0, 'seed': 2, 'vertices': square(-500.5, 2500.5, 1000)},
    ]
    base = {'bounds': [0.0, 0.0, 3072.0, 3072.0], 'defs': [grass, rocks], 'cover': [[0, 0], [1, 15], [0, 3]],
            'zones': zones}
    def ring(n):
        return [[600.5 + 500 * math.cos(-2 * math.pi * i / n), 600.5 + 500 * math.sin(-2 * math.pi * i / n)]
                for i in range(n)]
    woods = {'id': 2, 'name': 'woods', 'layers': [
        {'footprint': 4.0, 'density': 0.9, 'models': [{'name': 'grass.mdl'}]},
        {'footprint': 12.0, 'density': 0.8, 'scale': 0.3, 'models': [
            {'name': 'bush.mdl', 'weight': 0.6}, {'name': 'fern.mdl', 'weight': 1.0, 'flags': 0x2}]},
        {'footprint': 30.0, 'keep_out': 25.0, 'density': 0.7, 'scale': 0.2, 'distribution': 1,
         'models': [{'name': 'birch.mdl', 'flags': 0x20}]},
        {'footprint': 60.0, 'keep_out': 50.0, 'density': 0.6, 'scale': 0.4, 'distribution': 3,
         'models': [{'name': 'oak.mdl', 'flags': 0x4}]},
        {'footprint': 100.0, 'keep_out': 120.0, 'density': 0.8, 'scale': 0.5, 'distribution': 4,
         'models': [{'name': 'rock.mdl', 'flags': 0x801}]}]}
    scatter = {'bounds': [0.0, 0.0, 24576.0, 24576.0], 'defs': [woods], 'cover': [[0, 2]], 'zones': [
        {'def': 2, 'seed': 11, 'vertices': [[500.5, 800.5], [300.5, 20000.5], [12000.5, 23800.5],
                                            [23000.5, 18000.5], [24000.5, 2000.5], [9000.5, 400.5]]},
        {'def': 2, 'seed': 99, 'vertices': [[20000.5, 20000.5], [22000.5, 26000.5], [26000.5, 21000.5]]},
        {'def': 0, 'seed': 5, 'vertices': square(2000.5, 2000.5, 3000)}]}
    # Ground cover of three models, registered in the order the level-0
    # names are collected, and the same map registering them out of order.
    meadow = {'id': 3, 'name': 'meadow', 'layers': [
        {'footprint': 4.0, 'density': 0.8, 'scale': 0.3, 'models': [
            {'name': 'clover.mdl', 'weight': 0.4}, {'name': 'reed.mdl', 'weight': 0.7},
            {'name': 'daisy.mdl', 'weight': 1.0}]}]}
    cover = {'bounds': [0.0, 0.0, 3072.0, 3072.0], 'defs': [meadow], 'cover': [[0, 0], [1, 1], [2, 2]],
             'zones': [{'def': 3, 'seed': 21, 'vertices': square(100.5, 100.5, 1200)}]}
    out = {
        'zones-basic': base,
        'zones-cover': cover,
        'zones-cover-order': dict(cover, cover=[[1, 1], [0, 0], [2, 2]]),
        'zones-scatter': scatter,
        'zones-empty': {'bounds': [0.0, 0.0, 3072.0, 3072.0]},
        'zones-limits': dict(base, zones=[
            {'def': 1, 'vertices': ring(100)},
            {'def': 1, 'vertices': ring(101)},
            {'def': 4, 'vertices': square(2000.5, 2000.5, 300)}]),
        'zones-round': dict(base, zones=[dict(zones[0], altitude=12.4), dict(zones[1], altitude=-12.6)]),
    }
    broken = {
        'version9': {'version': 9},
        'version11': {'version': 11},
        'missing-def': {'zones': zones + [{'def': 9, 'vertices': square(10.5, 10.5, 50)}]},
        'twice': {'defs': [grass, dict(rocks, id=1)]},
        'twice-auto': {'defs': [dict(grass, id=0), dict(rocks, id=1)]},
        'cover-cut': {'cover_cut': 1},
        'cover-index': {'cover': [[0, 0], [4, 1]]},
        'scale': {'defs': [grass, {'id': 4, 'layers': [{'scale': 0.6, 'models': [{'name': 'rock.mdl'}]}]}]},
        'two-vertices': {'zones': [{'def': 1, 'keep': True, 'vertices': [[0.5, 0.5], [100.5, 100.5]]}] + zones},
        'coverage-offset': {'zones': [dict(zones[0], coverage=[60, 0, 0, 8, 5])]},
        'coverage-width': {'zones': [dict(zones[0], coverage=[0, 0, 0, 6, 5])]},
        'names-cut': {'names_cut': 1},
        'shares': {'defs': [dict(grass, shares=[1, 1])]},
        'no-end': {'drop_end': True},
    }
    for name, change in broken.items():
        desc = dict(base)
        desc.update(change)
        out['broken-' + name] = desc
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd, args = argv[1], argv[2:]
    if cmd == 'component' and len(args) == 2:
        with open(args[0]) as f:
            write(args[1], json.load(f))
        return 0
    if cmd == 'fixtures' and len(args) == 1:
        os.makedirs(args[0], exist_ok=True)
        for name, desc in fixtures().items():
            write(os.path.join(args[0], name), desc)
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
