#!/usr/bin/env python3
"""Fuzz seeds of the item server messages.

  item_script.py seeds FILE
      every item server message with usable values (items 1 to 4, coded
      name data, modifiers naming book rows, short assignments), then
      sequences that run an item through base and name data, assignment,
      values and replacement, and every modifier id once; each seed a 4-byte little-endian length and
      the message bytes.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, encode, from_units  # noqa: E402
from item_msgs import f32_word  # noqa: E402

VALUE_BASE = 0x100


def coded(rng):
    """A coded string naming one text: a value word below 0x7F00, no arguments."""
    return from_units([VALUE_BASE + rng.randrange(1, 0x7000)])


def modifier(rng):
    mid = rng.choice([590, 603, 647, 648, 7, 600, 1, 633, rng.randrange(1024)])
    value = rng.choice([rng.randrange(33), 33, rng.randrange(1 << 18)])
    return mid << 20 | value


def value(rng, f):
    k, name = f.kind, f.name
    if name in ('item', 'item_a', 'item_b'):
        return rng.randrange(1, 5)
    if name == 'model_file':
        return rng.choice([0x80000000, 0]) | rng.randrange(1, 0x10000)
    if name == 'type':
        return rng.choice([43, 3, 8, rng.randrange(256)])
    if name == 'seconds':
        return f32_word(rng.choice([0.0, 0.5, 2.0, -1.0, 1e9]))
    if name == 'name_data':
        return coded(rng)
    if name == 'modifiers':
        return [{'modifier': modifier(rng)} for _ in range(rng.randrange(4))]
    if name == 'row':
        return rng.randrange(40)
    if k == 'u8':
        return rng.randrange(256)
    if k == 'u16':
        return rng.randrange(0x10000)
    if k == 'u32':
        return rng.getrandbits(32)
    if k == 'wstr':
        return from_units([rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(f.n))])
    if k in ('u32s', 'u16s', 'u8s'):
        return [rng.randrange(1 << {'u32s': 32, 'u16s': 16, 'u8s': 8}[k]) for _ in range(rng.randrange(f.n + 1))]
    if k == 'group':
        return [{g.name: value(rng, g) for g in f.fields} for _ in range(rng.randrange(min(f.n, 4) + 1))]
    raise AssertionError(k)


def message(rng, cat, name, **given):
    msg = cat.find(name)
    v = {f.name: value(rng, f) for f in msg.fields}
    v.update(given)
    return encode(msg, v)


def seeds(path):
    rng = random.Random(189)
    cat = catalogue.load()
    out = []
    for msg in cat.messages(SERVER, 'item'):
        out.append(message(rng, cat, msg.name))
    for item in range(1, 4):
        base = dict(item=item, model_file=0x80000000 | (0x2000 + item))
        run = [message(rng, cat, 'ItemBaseNames', type=43, **base),
               message(rng, cat, 'ItemAssign', item=item, seconds=f32_word(1.0)),
               message(rng, cat, 'ItemValue', item=item),
               message(rng, cat, 'ItemQuantity', item=item),
               message(rng, cat, 'ItemCustomText', item=item),
               message(rng, cat, 'ItemAssignEnd', item=item),
               message(rng, cat, 'ItemAssign', item=item, seconds=f32_word(0.0)),
               message(rng, cat, 'ItemBase', **base),
               message(rng, cat, 'ItemNames', item=item),
               message(rng, cat, 'ItemAssign', item=item, seconds=f32_word(3.0)),
               message(rng, cat, 'ItemBaseNamesReplace', **base),
               message(rng, cat, 'ItemFile', item=item)]
        out.append(b''.join(run))
    # Every modifier id once, 64 to a message, over a few item types and flags.
    for first in range(0, 1024, 64):
        mods = [{'modifier': mid << 20 | rng.randrange(1 << 18)} for mid in range(first, first + 64)]
        out.append(message(rng, cat, 'ItemBaseNames', item=1 + first // 64 % 4, model_file=0x1000 + first,
                           type=rng.choice([0, 2, 5, 8, 11, 17, 21, 32, 43]), item_flags=rng.getrandbits(32),
                           modifiers=mods))
    with open(path, 'wb') as f:
        for s in out:
            f.write(struct.pack('<I', len(s)) + s)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'seeds':
        seeds(args[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
