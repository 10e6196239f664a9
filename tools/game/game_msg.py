"""Game-server message catalogue: field kinds, formats, wire codec.

Written from the protocol alone. Each client module enters its messages in a
file of its own (char_msgs.py, ...); this core knows only the field kinds:

  kind        descriptor words         wire form
  u8          0x104                    1 byte
  u16         0x204                    2 bytes
  u32         0x404                    4 bytes
  agent       0x10                     4 bytes
  vec2        0x12 (or 0x02)           two 32-bit floats
  f32         0x21 (or 0x01)           one 32-bit float
  vec3        0x3                      three 32-bit floats
  wstr(n)     n << 8 | 0x17            u16 length (< n), UTF-16 units
  u32s(n)     n << 8 | 0x2B, 0x6       u16 count (<= n), 32-bit elements
  u8s(n)      n << 8 | 0x0B, 0x6       u16 count (<= n), bytes
  u16s(n)     n << 8 | 0x1B, 0x6       u16 count (<= n), 16-bit elements
  group(n)    n << 8 | 0xC, fields...  u8 count (<= n), the fields repeated
  blob(n)     n << 8 | 0x5             n bytes

Every message travels as a 16-bit id, then its fields, little-endian.
Values: integers, floats (vec2 and vec3 as lists), str for strings (any
UTF-16 units, lone surrogates included), lists for arrays, lists of dicts
for groups.
"""
import struct

SERVER = 'server'  # server to client
CLIENT = 'client'  # client to server


class CodecError(ValueError):
    pass


class Field:
    def __init__(self, name, kind, n=0, fields=(), word=None):
        self.name, self.kind, self.n, self.fields = name, kind, n, tuple(fields)
        self.word = word  # a float field's own descriptor word

    def words(self):
        k, n = self.kind, self.n
        if k == 'u8':
            return [0x104]
        if k == 'u16':
            return [0x204]
        if k == 'u32':
            return [0x404]
        if k == 'agent':
            return [0x10]
        if k == 'vec2':
            return [self.word or 0x12]
        if k == 'f32':
            return [self.word or 0x21]
        if k == 'vec3':
            return [0x3]
        if k == 'wstr':
            return [n << 8 | 0x17]
        if k == 'u32s':
            return [n << 8 | 0x2B, 0x6]
        if k == 'u8s':
            return [n << 8 | 0x0B, 0x6]
        if k == 'u16s':
            return [n << 8 | 0x1B, 0x6]
        if k == 'blob':
            return [n << 8 | 0x5]
        if k == 'group':
            out = [n << 8 | 0xC]
            for f in self.fields:
                out += f.words()
            return out
        raise AssertionError(k)


def u8(name):
    return Field(name, 'u8')


def u16(name):
    return Field(name, 'u16')


def u32(name):
    return Field(name, 'u32')


def agent(name):
    return Field(name, 'agent')


def vec2(name, word=None):
    return Field(name, 'vec2', word=word)


def f32(name, word=None):
    return Field(name, 'f32', word=word)


def vec3(name):
    return Field(name, 'vec3')


def wstr(name, n):
    return Field(name, 'wstr', n)


def u32s(name, n):
    return Field(name, 'u32s', n)


def u8s(name, n):
    return Field(name, 'u8s', n)


def u16s(name, n):
    return Field(name, 'u16s', n)


def blob(name, n):
    """n bytes; the value is a list of n byte values."""
    return Field(name, 'blob', n)


def group(name, n, *fields):
    return Field(name, 'group', n, fields)


class Message:
    def __init__(self, module, direction, mid, name, fields):
        self.module, self.direction, self.id, self.name = module, direction, mid, name
        self.fields = tuple(fields)
        if sum(f.kind == 'group' for f in self.fields) > 1 or (
                any(f.kind == 'group' for f in self.fields) and self.fields[-1].kind != 'group'):
            raise AssertionError('%s: a group must be the last field' % name)

    def words(self):
        out = [self.id]
        for f in self.fields:
            out += f.words()
        return out


class Catalogue:
    def __init__(self):
        self.by_id = {SERVER: {}, CLIENT: {}}
        self.by_name = {SERVER: {}, CLIENT: {}}

    def add(self, msg):
        ids, names = self.by_id[msg.direction], self.by_name[msg.direction]
        if msg.id in ids:
            raise AssertionError('%s id %u entered twice (%s, %s)' % (msg.direction, msg.id, ids[msg.id].name,
                                                                    msg.name))
        if msg.name in names or msg.name in self.by_name[CLIENT if msg.direction == SERVER else SERVER]:
            raise AssertionError('name %s entered twice' % msg.name)
        if not 0 <= msg.id < 0x10000:
            raise AssertionError('id %u' % msg.id)
        ids[msg.id] = msg
        names[msg.name] = msg

    def module(self, module):
        """Entry helpers for one module's file: server(id, name, fields...)."""
        def server(mid, name, *fields):
            self.add(Message(module, SERVER, mid, name, fields))

        def client(mid, name, *fields):
            self.add(Message(module, CLIENT, mid, name, fields))
        return server, client

    def messages(self, direction=None, module=None):
        out = []
        for d in (SERVER, CLIENT):
            if direction in (None, d):
                out += [m for m in self.by_id[d].values() if module in (None, m.module)]
        return sorted(out, key=lambda m: (m.direction != SERVER, m.id))

    def find(self, name):
        for d in (SERVER, CLIENT):
            if name in self.by_name[d]:
                return self.by_name[d][name]
        raise KeyError(name)


# ---------------------------------------------------------------------------
# Wire codec

ELEMENT = {'u32s': 'I', 'u16s': 'H', 'u8s': 'B'}

def units(text):
    """UTF-16 code units of a value string."""
    raw = text.encode('utf-16-le', 'surrogatepass')
    return list(struct.unpack('<%dH' % (len(raw) // 2), raw))


def from_units(values):
    return struct.pack('<%dH' % len(values), *values).decode('utf-16-le', 'surrogatepass')


def _encode_field(f, v, out, check):
    k = f.kind
    if k in ('u8', 'u16', 'u32', 'agent'):
        width = {'u8': 'B', 'u16': 'H'}.get(k, 'I')
        out += struct.pack('<' + width, v)
    elif k == 'f32':
        out += struct.pack('<f', v)
    elif k in ('vec2', 'vec3'):
        n = 2 if k == 'vec2' else 3
        if len(v) != n:
            raise CodecError('%s: %u floats expected' % (f.name, n))
        out += struct.pack('<%df' % n, *v)
    elif k == 'wstr':
        u = units(v)
        if check and len(u) >= f.n:
            raise CodecError('%s: %u characters in wstr(%u)' % (f.name, len(u), f.n))
        out += struct.pack('<H%dH' % len(u), len(u), *u)
    elif k in ('u32s', 'u16s', 'u8s'):
        if check and len(v) > f.n:
            raise CodecError('%s: %u elements above %u' % (f.name, len(v), f.n))
        out += struct.pack('<H', len(v))
        out += struct.pack('<%d%s' % (len(v), ELEMENT[k]), *v)
    elif k == 'blob':
        if len(v) != f.n:
            raise CodecError('%s: %u bytes in blob(%u)' % (f.name, len(v), f.n))
        out += bytes(v)
    elif k == 'group':
        if check and len(v) > f.n:
            raise CodecError('%s: %u repetitions above %u' % (f.name, len(v), f.n))
        out += struct.pack('<B', len(v))
        for element in v:
            for g in f.fields:
                _encode_field(g, element[g.name], out, check)
    else:
        raise AssertionError(k)


def encode(msg, values, check=True):
    """Wire bytes of one message; values maps field names to values.
    check=False lets over-long strings and arrays through (refusal tests)."""
    out = bytearray(struct.pack('<H', msg.id))
    for f in msg.fields:
        if f.name not in values:
            raise CodecError('%s: field %s missing' % (msg.name, f.name))
        _encode_field(f, values[f.name], out, check)
    extra = set(values) - {f.name for f in msg.fields}
    if extra:
        raise CodecError('%s: unknown fields %s' % (msg.name, sorted(extra)))
    return bytes(out)


class Reader:
    """Pulls wire bytes from a callable take(n) -> bytes."""

    def __init__(self, take):
        self.take = take

    def unpack(self, fmt):
        return struct.unpack('<' + fmt, self.take(struct.calcsize('<' + fmt)))


def _decode_field(f, r):
    k = f.kind
    if k == 'u8':
        return r.unpack('B')[0]
    if k == 'u16':
        return r.unpack('H')[0]
    if k in ('u32', 'agent'):
        return r.unpack('I')[0]
    if k == 'f32':
        return r.unpack('f')[0]
    if k == 'vec2':
        return list(r.unpack('2f'))
    if k == 'vec3':
        return list(r.unpack('3f'))
    if k == 'wstr':
        n, = r.unpack('H')
        if n >= f.n:
            raise CodecError('%s: %u characters in wstr(%u)' % (f.name, n, f.n))
        return from_units(list(r.unpack('%dH' % n)))
    if k in ('u32s', 'u16s', 'u8s'):
        n, = r.unpack('H')
        if n > f.n:
            raise CodecError('%s: %u elements above %u' % (f.name, n, f.n))
        return list(r.unpack('%d%s' % (n, ELEMENT[k])))
    if k == 'blob':
        return list(r.take(f.n))
    if k == 'group':
        n, = r.unpack('B')
        if n > f.n:
            raise CodecError('%s: %u repetitions above %u' % (f.name, n, f.n))
        return [{g.name: _decode_field(g, r) for g in f.fields} for _ in range(n)]
    raise AssertionError(k)


def decode(catalogue, direction, reader):
    """The next message of the direction from the reader: (msg, values)."""
    mid, = reader.unpack('H')
    msg = catalogue.by_id[direction].get(mid)
    if msg is None:
        raise CodecError('no %s message %u' % (direction, mid))
    return msg, {f.name: _decode_field(f, reader) for f in msg.fields}


def decode_bytes(catalogue, direction, data):
    """Every message of a byte string."""
    pos = [0]

    def take(n):
        if pos[0] + n > len(data):
            raise CodecError('cut short')
        part = data[pos[0]:pos[0] + n]
        pos[0] += n
        return part
    out = []
    while pos[0] < len(data):
        out.append(decode(catalogue, direction, Reader(take)))
    return out


# ---------------------------------------------------------------------------
# Text forms shared with the client's traces

def text(value):
    """A string as the traces write it: quoted, printable ASCII kept, every
    other UTF-16 unit as \\uXXXX."""
    if value is None:
        return 'null'
    out = ['"']
    for u in units(value):
        c = chr(u)
        out.append(c if 0x20 <= u < 0x7F and c not in '"\\' else '\\u%04x' % u)
    out.append('"')
    return ''.join(out)


def real(value):
    """A float as the traces write it (C's %.9g of the 32-bit value)."""
    return '%.9g' % struct.unpack('<f', struct.pack('<f', value))[0]


def render_value(f, v):
    k = f.kind
    if k in ('u8', 'u16', 'u32', 'agent'):
        return str(v)
    if k == 'f32':
        return real(v)
    if k in ('vec2', 'vec3'):
        return '{' + ','.join(real(x) for x in v) + '}'
    if k == 'wstr':
        return text(v)
    if k in ('u32s', 'u16s', 'u8s'):
        return '[' + ','.join(str(x) for x in v) + ']'
    if k == 'blob':
        return bytes(v).hex()
    if k == 'group':
        return '[' + ','.join('{' + ' '.join('%s=%s' % (g.name, render_value(g, e[g.name])) for g in f.fields) + '}'
                              for e in v) + ']'
    raise AssertionError(k)


def render(msg, values):
    """One decoded message as a transcript line: Name field=value ..."""
    return ' '.join([msg.name] + ['%s=%s' % (f.name, render_value(f, values[f.name])) for f in msg.fields])


def random_value(rng, f, small=lambda f: None):
    """A random value of field f for fuzz seeds; small(f) may give a
    generator of the few values the handlers branch on, else None."""
    pick = small(f)
    if pick:
        return pick(rng)
    k = f.kind
    if k == 'u8':
        return rng.randrange(256)
    if k == 'u16':
        return rng.randrange(0x10000)
    if k == 'u32':
        return rng.getrandbits(32)
    if k == 'f32':
        return rng.uniform(-1e4, 1e4)
    if k == 'vec2':
        return [rng.uniform(-1e4, 1e4), rng.choice([0.0, float('inf'), rng.uniform(-1e4, 1e4)])]
    if k == 'wstr':
        return from_units([rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(f.n))])
    if k == 'blob':
        return [rng.randrange(256) for _ in range(f.n)]
    if k == 'u8s':
        return [rng.randrange(256) for _ in range(rng.randrange(min(f.n, 64) + 1))]
    if k == 'u16s':
        return [rng.randrange(0x10000) for _ in range(rng.randrange(f.n + 1))]
    if k == 'group':
        return [{g.name: random_value(rng, g, small) for g in f.fields} for _ in range(rng.randrange(f.n + 1))]
    raise AssertionError(k)


def random_message(rng, cat, name, small=lambda f: None, **given):
    """Wire bytes of message `name` with random fields, `given` ones fixed."""
    msg = cat.find(name)
    v = {f.name: random_value(rng, f, small) for f in msg.fields}
    v.update(given)
    return encode(msg, v)


def write_seeds(path, seeds):
    """A seed file: each seed as a u32 length and its bytes."""
    with open(path, 'wb') as f:
        for s in seeds:
            f.write(struct.pack('<I', len(s)) + s)
