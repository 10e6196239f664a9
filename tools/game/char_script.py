#!/usr/bin/env python3
"""Scripts and streams of the character server messages, with the traces the
client's handler operations must show for them.

  char_script.py script DIR [SEED]
      DIR/script.json: every character server message three times (fields
      at their largest, at their smallest, at random sizes), for
      game_server.py --script; DIR/expected_trace: the trace line of each,
      in order (char_handlers.py).
  char_script.py stream FILE COUNT [SEED]
      COUNT random character server messages as one plain byte stream.
  char_script.py seeds FILE
      every character server message once, at random sizes, each as a
      4-byte little-endian length and the message's bytes (fuzz seeds).
"""
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from char_handlers import trace_line  # noqa: E402
from game_msg import SERVER, encode, from_units  # noqa: E402

# UTF-16 units the strings draw from: ASCII, the escapes' own characters,
# Latin and CJK letters, a surrogate pair's halves and units of coded strings.
UNITS = [ord(c) for c in 'abcXYZ019 -_"\\'] + [0xE9, 0x4E2D, 0xD834, 0xDD1E, 0x0100, 0x8101, 0xFFFF]

LARGEST, SMALLEST, RANDOM = 0, 1, 2


def size(rng, n, shape, least=0):
    return n if shape == LARGEST else least if shape == SMALLEST else rng.randint(least, n)


def value(rng, f, shape):
    k = f.kind
    if k == 'u8':
        return rng.randrange(256)
    if k == 'u16':
        return rng.randrange(0x10000)
    if k in ('u32', 'agent'):
        return rng.getrandbits(32)
    if k in ('vec2', 'vec3'):
        return [rng.randrange(-40000, 40000) / 4.0 for _ in range(2 if k == 'vec2' else 3)]
    if k == 'wstr':
        return from_units([rng.choice(UNITS) for _ in range(size(rng, f.n - 1, shape))])
    if k == 'u32s':
        return [rng.getrandbits(32) for _ in range(size(rng, f.n, shape))]
    if k == 'u8s':
        return [rng.randrange(256) for _ in range(size(rng, f.n, shape))]
    if k == 'group':
        return [{g.name: value(rng, g, shape) for g in f.fields} for _ in range(size(rng, f.n, shape))]
    raise AssertionError(k)


def values(rng, msg, shape):
    v = {f.name: value(rng, f, shape) for f in msg.fields}
    if msg.id == 225:  # both lists
        v['selector'] = 2 if shape != SMALLEST else rng.choice([0, 1, 3])
    if msg.id == 120:  # flags zero and nonzero
        for n, e in enumerate(v['heroes']):
            e['flag'] = 0 if n % 2 else 1 + rng.randrange(255)
    if msg.id == 219 and shape == RANDOM:  # fewer copies than skills
        v['copies'] = v['copies'][:len(v['skills']) // 2]
    return v


def server_messages():
    return catalogue.load().messages(SERVER, 'char')


def write_script(out, seed):
    rng = random.Random(seed)
    script, trace = [], []
    for shape in (LARGEST, SMALLEST, RANDOM):
        for msg in server_messages():
            v = values(rng, msg, shape)
            script.append([msg.name, v])
            trace.append(trace_line(msg, v))
    with open(os.path.join(out, 'script.json'), 'w') as f:
        json.dump({'send': script}, f)
    with open(os.path.join(out, 'expected_trace'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(trace) + '\n')


def write_stream(path, count, seed):
    rng = random.Random(seed)
    msgs = server_messages()
    with open(path, 'wb') as f:
        for _ in range(count):
            msg = rng.choice(msgs)
            f.write(encode(msg, values(rng, msg, RANDOM)))


def write_seeds(path):
    rng = random.Random(7)
    with open(path, 'wb') as f:
        for msg in server_messages():
            data = encode(msg, values(rng, msg, RANDOM))
            f.write(struct.pack('<I', len(data)) + data)


def main():
    a = sys.argv[1:]
    if len(a) >= 2 and a[0] == 'script':
        write_script(a[1], int(a[2]) if len(a) > 2 else 1)
    elif len(a) >= 3 and a[0] == 'stream':
        write_stream(a[1], int(a[2]), int(a[3]) if len(a) > 3 else 1)
    elif len(a) == 2 and a[0] == 'seeds':
        write_seeds(a[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
