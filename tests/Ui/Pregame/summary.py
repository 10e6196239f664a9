#!/usr/bin/env python3
"""Character summary blobs, written down a second time from the layout
tables alone: an encoder of layouts 3 to 6 and a decoder of every size.

  summary.py encode [field=value ...] [item=ID:DYE:FLAG ...] [layout=N]
      prints the blob in hexadecimal (fields: appearance campaign key
      (four words, comma-separated) level map_id map_word type secondary
      item_flag; map_id=demo: the demo map, DEMO_MAP_ID)
  summary.py random SEED COUNT
      COUNT random blobs of layouts 3 to 6, some cut short or damaged, one
      a line: "HEX RESULT", RESULT as decode() gives it (see line())
  summary.py decode
      reads hexadecimal blobs a line from stdin ("-" for an empty one),
      prints RESULT for each
"""
import random
import struct
import sys

MAP_WORD = 0x6E657762  # 'newb'
# The map the demo map file stands for (tools/map/demo_map.py MAP_ID).
DEMO_MAP_ID = 81
FIELDS = ('appearance', 'campaign', 'key', 'level', 'map_id', 'map_word', 'type', 'secondary', 'item_flag')


def reset():
    return {'appearance': 0, 'campaign': 1, 'key': [0, 0, 0, 0], 'level': 0, 'map_id': 0,
            'map_word': MAP_WORD, 'type': 0, 'secondary': 0, 'item_flag': 0, 'items': []}


def profession(appearance):
    return (appearance >> 20) & 0xF


def encode(rec, layout=6):
    items = rec['items']
    head = struct.pack('<HHII4I', layout, rec['map_id'], rec['map_word'], rec['appearance'], *rec['key'])
    if layout == 3:
        # The word at 12 is not read; the key lies at 16..31.
        head = struct.pack('<HHIII4I', 3, rec['map_id'], rec['map_word'], rec['appearance'], 0xDEADBEEF,
                           *rec['key'])
        return head + bytes([len(items)]) + b''.join(struct.pack('<HH', i, d) for i, d, _ in items)
    flags = rec['campaign'] | rec['level'] << 4 | rec['type'] << 9 | rec['secondary'] << 10
    if layout >= 5:
        flags |= rec['item_flag'] << 14
    head += struct.pack('<IB', flags, len(items)) + bytes(4)
    if layout == 6:
        return head + b''.join(struct.pack('<HHB', i, d, f) for i, d, f in items)
    return head + b''.join(struct.pack('<HH', i, d) for i, d, _ in items)


def decode(blob):
    """(record, converted) or None."""
    size = len(blob)
    if size > 64:
        return None
    rec = reset()
    if size == 8:
        rec['appearance'] = struct.unpack_from('<I', blob)[0]
        return rec, 0
    if size == 1 and blob[0] == 0:
        return rec, 0
    if size < 2:
        return None
    layout = struct.unpack_from('<H', blob)[0]
    if layout < 3 or layout > 6:
        return None
    converted = 0
    if layout == 3:
        if size <= 36:
            return None
        n = blob[32]
        if n >= 6 or size < 33 + 4 * n:
            return None
        converted = 1
        map_id, map_word, appearance = struct.unpack_from('<HII', blob, 2)
        key = list(struct.unpack_from('<4I', blob, 16))
        campaign = 2 if profession(appearance) in (7, 8) else 1
        items = [struct.unpack_from('<HH', blob, 33 + 4 * i) + (0,) for i in range(n)]
        rec.update(appearance=appearance, campaign=campaign, key=key, map_id=map_id, map_word=map_word,
                   item_flag=1, items=items)
        return rec, converted
    if size < 37:
        return None
    n = blob[32]
    width = 5 if layout == 6 else 4
    if n > 5 or size < 37 + width * n:
        return None
    map_id, map_word, appearance = struct.unpack_from('<HII', blob, 2)
    key = list(struct.unpack_from('<4I', blob, 12))
    flags = struct.unpack_from('<I', blob, 28)[0]
    item_flag = 1 if layout == 4 else (flags >> 14) & 1
    items = []
    for i in range(n):
        item, dye = struct.unpack_from('<HH', blob, 37 + width * i)
        items.append((item, dye, blob[37 + 5 * i + 4] if layout == 6 else 0))
    rec.update(appearance=appearance, campaign=flags & 0xF, key=key, level=(flags >> 4) & 0x1F,
               map_id=map_id, map_word=map_word, type=(flags >> 9) & 1, secondary=(flags >> 10) & 0xF,
               item_flag=item_flag, items=items)
    return rec, converted


def line(result):
    """"fail", or "ok CONVERTED appearance campaign k0 k1 k2 k3 level map_id
    map_word type secondary item_flag N id dye flag ..." in decimal."""
    if result is None:
        return 'fail'
    rec, converted = result
    words = [converted, rec['appearance'], rec['campaign'], *rec['key'], rec['level'], rec['map_id'],
             rec['map_word'], rec['type'], rec['secondary'], rec['item_flag'], len(rec['items'])]
    for item in rec['items']:
        words.extend(item)
    return 'ok ' + ' '.join(str(w) for w in words)


def random_record(rng):
    u32 = lambda: rng.getrandbits(32)  # noqa: E731
    return {'appearance': u32(), 'campaign': rng.randrange(16), 'key': [u32() for _ in range(4)],
            'level': rng.randrange(32), 'map_id': rng.randrange(65536), 'map_word': u32(),
            'type': rng.randrange(2), 'secondary': rng.randrange(16), 'item_flag': rng.randrange(2),
            'items': [(rng.randrange(65536), rng.randrange(65536), rng.randrange(256))
                      for _ in range(rng.randrange(6))]}


def random_blob(rng):
    blob = encode(random_record(rng), rng.choice((3, 4, 5, 6, 6, 6)))
    damage = rng.randrange(10)
    if damage == 0:
        blob = blob[:rng.randrange(len(blob) + 1)]
    elif damage == 1:
        blob = blob[:32] + bytes([rng.randrange(256)]) + blob[33:]
    elif damage == 2:
        blob = struct.pack('<H', rng.randrange(10)) + blob[2:]
    return blob


def main(args):
    if args[:1] == ['encode']:
        rec, layout = reset(), 6
        for arg in args[1:]:
            name, _, value = arg.partition('=')
            if name == 'item':
                rec['items'].append(tuple(int(v, 0) for v in value.split(':')))
            elif name == 'layout':
                layout = int(value)
            elif name == 'key':
                rec['key'] = [int(v, 0) for v in value.split(',')]
            elif name == 'map_id' and value == 'demo':
                rec[name] = DEMO_MAP_ID
            elif name in FIELDS:
                rec[name] = int(value, 0)
            else:
                sys.exit('unknown field ' + name)
        print(encode(rec, layout).hex())
    elif args[:1] == ['random'] and len(args) == 3:
        rng = random.Random(int(args[1]))
        out = []
        for _ in range(int(args[2])):
            blob = random_blob(rng)
            out.append('%s %s' % (blob.hex() or '-', line(decode(blob))))
        print('\n'.join(out))
    elif args[:1] == ['decode']:
        out = []
        for text in sys.stdin.read().split():
            out.append(line(decode(b'' if text == '-' else bytes.fromhex(text))))
        print('\n'.join(out))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
