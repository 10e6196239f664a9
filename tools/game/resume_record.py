#!/usr/bin/env python3
"""Resume records (archive file 11): 73 bytes, little-endian.

  resume_record.py write OUT --build N [--server N] [--map N] [--town N]
                   [--key HEX24] [--value N] [--flag N] [--character HEX16]
                   [--minutes N] [--version N] [--crc N] [--size N]
  resume_record.py read IN

Layout: version u8 (1), build id u32, server u32, map id u32, town flag u32,
connect key 24 bytes, connect value u32, connect flag u32, character id 16
bytes, minutes since 2001-01-01 UTC u32, CRC-32 u32 of the 69 bytes before
it. --crc replaces the computed CRC, --size cuts or pads the written bytes
(both to make broken records). `read` prints the fields and whether the CRC
matches.
"""
import struct
import sys
import zlib

FORMAT = '<BIIII24sII16sI'
BODY = struct.calcsize(FORMAT)
assert BODY == 69


def build(fields):
    body = struct.pack(FORMAT, fields['version'], fields['build'], fields['server'], fields['map'],
                       fields['town'], fields['key'], fields['value'], fields['flag'], fields['character'],
                       fields['minutes'])
    crc = fields['crc'] if fields['crc'] is not None else zlib.crc32(body)
    return body + struct.pack('<I', crc)


def parse(data):
    if len(data) != BODY + 4:
        return 'size=%u' % len(data)
    version, build_id, server, map_id, town, key, value, flag, character, minutes = struct.unpack(FORMAT, data[:BODY])
    crc, = struct.unpack('<I', data[BODY:])
    return ('version=%u build=%u server=%u map=%u town=%u key=%s value=%u flag=%u character=%s minutes=%u crc=%s' %
            (version, build_id, server, map_id, town, key.hex(), value, flag, character.hex(), minutes,
             'ok' if crc == zlib.crc32(data[:BODY]) else 'bad'))


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'read':
        with open(args[1], 'rb') as f:
            print(parse(f.read()))
        return
    if len(args) < 2 or args[0] != 'write':
        sys.exit(__doc__)
    out = args[1]
    fields = {'version': 1, 'build': None, 'server': 0, 'map': 0, 'town': 1, 'key': bytes(24), 'value': 0,
              'flag': 0, 'character': bytes(16), 'minutes': 0, 'crc': None}
    size = None
    rest = args[2:]
    while rest:
        name = rest.pop(0)
        if not name.startswith('--') or not rest:
            sys.exit('bad argument ' + name)
        name, text = name[2:], rest.pop(0)
        if name in ('key', 'character'):
            value = bytes.fromhex(text)
            if len(value) != len(fields[name]):
                sys.exit('--%s takes %u bytes' % (name, len(fields[name])))
            fields[name] = value
        elif name == 'size':
            size = int(text, 0)
        elif name in fields:
            fields[name] = int(text, 0)
        else:
            sys.exit('unknown field ' + name)
    if fields['build'] is None:
        sys.exit('--build is required')
    data = build(fields)
    if size is not None:
        data = (data + bytes(max(0, size - len(data))))[:size]
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
