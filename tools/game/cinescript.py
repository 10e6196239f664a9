#!/usr/bin/env python3
"""Cinematic scripts from a short description, and a decoder of them.

A script is one flag byte (non-zero: every command carries a key byte after
its code) and then commands back to back: the code byte (0-94) and the
fields of the code's layout, little-endian, without alignment. Encodings:
byte, u16, u32, and zero-terminated UTF-16 strings. Field numbers name
where a value goes:
  1 scene; 2 time (milliseconds, signed); 7, 20, 21, 22 operands 1-4 as
  signed integers turned float; 8 operand 2 and 9 operand 3 and 11 operand
  1 as signed 16-bit (8) or 8-bit (9, 11) degrees turned radians in -pi..pi;
  10 operand 4, 12/13/17 operand 2, 14/16/19 operand 1, 15/18 operand 3 as
  they are; 23 the key.
Codes 8 and 9 define position tokens (9 takes z from the terrain) instead of
commands.

Description (JSON): {"flag": n, "commands": [{"code": c, "key": k,
"scene": s, "time": ms, "f14": v, ...}, ...]}: a field missing is 0; a
string field takes a text; "cut": keep that many bytes; "tail": byte values
to append.

  cinescript.py build DESC.json OUT    writes the script
  cinescript.py decode SCRIPT [ALT]    one line per record, position token,
                                       scene and the string pool (hex words;
                                       z of code 9 = ALT + x, ALT default 0)
  cinescript.py pieces SCRIPT [N]      the messages that carry it: pieces of
                                       N bytes (default 1024), then count 0,
                                       as a JSON list for the game server
"""
import json
import math
import struct
import sys

B, W, D, S = 'B', 'H', 'I', 'S'
KST = [(23, B), (1, B), (2, D)]

LAYOUTS = {}


def _add(codes, fields):
    for c in codes:
        LAYOUTS[c] = fields


_add([1], KST + [(14, D)])
_add([8], [(14, B), (20, D), (21, D), (22, D)])
_add([9], [(14, B), (20, D), (21, D)])
_add([10, 11, 82, 85], KST + [(14, W)])
_add([12], KST + [(14, W), (12, B)])
_add([13], KST + [(14, B), (12, B), (15, W)])
_add([14, 16, 18, 44], KST + [(14, D), (12, B)])
_add([15, 19, 17, 57], KST + [(14, D), (12, D), (15, B)])
_add([20], KST + [(14, W), (12, W), (15, W)])
_add([21], KST + [(14, B), (12, D)])
_add([22], KST + [(14, B), (12, B), (15, D)])
_add([23], KST + [(7, W), (8, W), (9, B), (10, B)])
_add([24], KST + [(10, B)])
_add([25], KST + [(11, B), (12, B)])
_add([26, 32], KST + [(12, B)])
_add([27, 54], KST + [(14, D)])
_add([28], KST)
_add([29, 30, 84], KST + [(14, B), (12, B)])
_add([31, 86], KST + [(14, B), (12, B), (15, B)])
_add([33, 83, 89, 90], KST + [(14, B)])
_add([34], KST + [(14, S), (12, B)])
_add([37], KST + [(14, D), (12, B), (15, W)])
_add([40], KST + [(14, D), (12, S)])
_add([41], KST + [(14, D), (12, S), (15, S)])
_add([50, 51, 55, 56, 58], KST + [(14, D), (12, D)])
_add([52, 53], KST + [(14, D), (12, D), (15, D)])
_add([76], KST + [(14, S), (12, S), (15, W)])

NAMES = {23: 'key', 1: 'scene', 2: 'time'}


def name_of(field):
    return NAMES.get(field, 'f%d' % field)


def build(desc):
    flag = desc.get('flag', 0)
    out = bytearray([flag])
    for cmd in desc.get('commands', []):
        code = cmd['code']
        out.append(code)
        for field, enc in LAYOUTS.get(code, []):
            if field == 23 and not flag:
                continue
            v = cmd.get(name_of(field), '' if enc == S else 0)
            if enc == S:
                units = v.encode('utf-16-le')
                out += units + b'\0\0'
            else:
                out += struct.pack('<' + enc, v & {B: 0xFF, W: 0xFFFF, D: 0xFFFFFFFF}[enc])
    if 'cut' in desc:
        out = out[:desc['cut']]
    out += bytes(desc.get('tail', []))
    return bytes(out)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def signed(v, width):
    top = 1 << (width - 1)
    return (v & (2 * top - 1)) - 2 * top if v & top else v & (2 * top - 1)


TWO_PI, PI, DEGREE = f32(6.2831855), f32(3.1415927), f32(0.017453292)


def angle(degrees):
    a = f32(f32(float(degrees)) * DEGREE)
    a = f32(math.fmod(a, TWO_PI))
    if a > PI:
        a = f32(a - TWO_PI)
    elif a < -PI:
        a = f32(a + TWO_PI)
    return a


def decode(data, altitude=0.0):
    """Records, position tokens, scenes, pool and whether it all parsed."""
    records, positions, pool = [], {}, []
    if not data:
        return records, positions, [], pool, False
    flag, p, ok = data[0], 1, True
    while p < len(data):
        code = data[p]
        if code not in LAYOUTS:
            ok = False
            break
        p += 1
        r = {'code': code, 'key': 0, 'scene': 0, 'time': 0, 'op': [0, 0, 0, 0]}
        for field, enc in LAYOUTS[code]:
            if field == 23 and not flag:
                continue
            if enc == S:
                units, q = [], p
                while q + 2 <= len(data) and data[q:q + 2] != b'\0\0':
                    units.append(data[q] | data[q + 1] << 8)
                    q += 2
                if q + 2 > len(data):
                    ok = False
                    break
                v = len(pool)
                pool += units + [0]
                p = q + 2
            else:
                n = {B: 1, W: 2, D: 4}[enc]
                if p + n > len(data):
                    ok = False
                    break
                v = int.from_bytes(data[p:p + n], 'little')
                p += n
            if field == 23:
                r['key'] = v
            elif field == 1:
                r['scene'] = v
            elif field == 2:
                r['time'] = bits(f32(f32(float(signed(v, 32))) * f32(0.001)))
            elif field in (7, 20, 21, 22):
                r['op'][{7: 0, 20: 1, 21: 2, 22: 3}[field]] = bits(f32(float(signed(v, 32))))
            elif field in (8, 9, 11):
                width = 16 if field == 8 else 8
                r['op'][{8: 1, 9: 2, 11: 0}[field]] = bits(angle(signed(v, width)))
            else:
                slot = {10: 3, 12: 1, 13: 1, 17: 1, 14: 0, 16: 0, 19: 0, 15: 2, 18: 2}[field]
                r['op'][slot] = v
        if not ok:
            break
        if code in (8, 9):
            x = struct.unpack('<f', struct.pack('<I', r['op'][1]))[0]
            y = struct.unpack('<f', struct.pack('<I', r['op'][2]))[0]
            z = f32(altitude + x) if code == 9 else struct.unpack('<f', struct.pack('<I', r['op'][3]))[0]
            positions[r['op'][0]] = (r['op'][1], r['op'][2], bits(z))
            continue
        records.append(r)
    scenes = []
    for r in records:
        while len(scenes) < r['scene'] + 1:
            scenes.append([0, 0])
    if scenes:
        prev, first = 0, 0
        for i, r in enumerate(records):
            if r['scene'] != prev:
                scenes[prev][1] = i - first
                scenes[r['scene']][0] = i
                first, prev = i, r['scene']
        scenes[prev][1] = len(records) - first
    return records, positions, scenes, pool, ok


def decode_lines(data, altitude=0.0):
    records, positions, scenes, pool, ok = decode(data, altitude)
    lines = ['ok' if ok else 'invalid']
    for r in records:
        lines.append('cmd %d %d %d %08x %s' % (r['code'], r['key'], r['scene'], r['time'],
                                               ' '.join('%08x' % w for w in r['op'])))
    for token in sorted(positions):
        lines.append('pos %d %08x %08x %08x' % ((token,) + positions[token]))
    for i, (first, count) in enumerate(scenes):
        lines.append('scene %d %d %d' % (i, first, count))
    lines.append('pool' + ''.join(' %04x' % u for u in pool))
    return lines


def pieces(data, size=1024):
    out = []
    for i in range(0, len(data), size):
        out.append(['CinematicPiece', {'bytes': list(data[i:i + size])}])
    out.append(['CinematicPiece', {'bytes': []}])
    return out


def main(argv):
    if len(argv) >= 4 and argv[1] == 'build':
        with open(argv[2]) as f:
            desc = json.load(f)
        with open(argv[3], 'wb') as f:
            f.write(build(desc))
        return 0
    if len(argv) >= 3 and argv[1] == 'decode':
        with open(argv[2], 'rb') as f:
            data = f.read()
        print('\n'.join(decode_lines(data, float(argv[3]) if len(argv) > 3 else 0.0)))
        return 0
    if len(argv) >= 3 and argv[1] == 'pieces':
        with open(argv[2], 'rb') as f:
            data = f.read()
        print(json.dumps(pieces(data, int(argv[3]) if len(argv) > 3 else 1024)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
