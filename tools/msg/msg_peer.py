#!/usr/bin/env python3
"""Independent server end of a message connection, for the loopback test.

Written from the protocol alone: Python integers for the Diffie-Hellman
exchange, a few lines of RC4 with its key mixing, hand-written field codecs.

  msg_peer.py DIR

Writes DIR/params (the 136-byte key-exchange record) and DIR/port, accepts
one client, agrees keys, reads the client's messages 1 and 2, answers with
messages 1, 4, 26 and 23 sent a byte at a time, reads the echo (message 24),
writes DIR/transcript and closes.
"""
import os
import random
import socket
import struct
import sys
import time

M32 = 0xFFFFFFFF


def is_probable_prime(n, rounds=32):
    if n < 4:
        return n in (2, 3)
    if n % 2 == 0:
        return False
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = random.randrange(2, n - 2)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def make_prime(bits):
    while True:
        n = random.getrandbits(bits) | (1 << (bits - 1)) | 1
        if is_probable_prime(n):
            return n


def rol(v, n):
    return ((v << n) | (v >> (32 - n))) & M32


def mix_key(key):
    k = list(struct.unpack('<5I', key.ljust(20, b'\0')))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    ch = lambda x, y, z: (x & y) | (~x & z & M32)
    par = lambda x, y, z: x ^ y ^ z
    e = (e + rol(a, 5) + ch(b, c, d) + 0x5A827999 + k[0]) & M32
    b = rol(b, 30)
    d = (d + rol(e, 5) + ch(a, b, c) + 0x5A827999 + k[1]) & M32
    a = rol(a, 30)
    c = (c + rol(d, 5) + ch(e, a, b) + 0x5A827999 + k[2]) & M32
    e = rol(e, 30)
    e = (e + rol(a, 5) + par(b, c, d) + 0x6ED9EBA1 + k[3]) & M32
    b = rol(b, 30)
    d = (d + rol(e, 5) + par(a, b, c) + 0x6ED9EBA1 + k[4]) & M32
    a = rol(a, 30)
    k = [(x + y) & M32 for x, y in zip(k, (a, b, c, d, e))]
    return struct.pack('<5I', *k)


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def copy(self):
        other = Rc4.__new__(Rc4)
        other.s, other.i, other.j = list(self.s), self.i, self.j
        return other

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray()
        for byte in data:
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out.append(byte ^ s[(s[i] + s[j]) & 255])
        self.i, self.j = i, j
        return bytes(out)


def recv_exact(conn, n):
    data = b''
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise EOFError('client closed')
        data += part
    return data


class Reader:
    """Plain bytes of the client's stream."""

    def __init__(self, conn, cipher):
        self.conn, self.cipher = conn, cipher

    def take(self, n):
        return self.cipher.crypt(recv_exact(self.conn, n))

    def u16(self):
        return struct.unpack('<H', self.take(2))[0]

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def string(self, maximum):
        n = self.u16()
        if n >= maximum:
            raise ValueError('string too long')
        return self.take(2 * n).decode('utf-16-le')


def string(text):
    raw = text.encode('utf-16-le')
    return struct.pack('<H', len(raw) // 2) + raw


def write_file(path, data):
    with open(path + '.tmp', 'wb') as f:
        f.write(data)
    os.replace(path + '.tmp', path)


def main():
    out = sys.argv[1]
    p = make_prime(512)
    y = random.randrange(2, p - 2)
    g = 4
    Y = pow(g, y, p)
    write_file(os.path.join(out, 'params'),
               struct.pack('<II', 1, g) + p.to_bytes(64, 'little') + Y.to_bytes(64, 'little'))

    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    listener.settimeout(120)
    write_file(os.path.join(out, 'port'), str(listener.getsockname()[1]).encode())
    conn, _ = listener.accept()
    conn.settimeout(120)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    kind, length = recv_exact(conn, 2)
    assert kind == 0 and 2 <= length <= 66, (kind, length)
    public = recv_exact(conn, length - 2)
    assert len(public) % 4 == 0
    X = int.from_bytes(public, 'little')
    shared = pow(X, y, p).to_bytes(64, 'little')[:20]
    key = os.urandom(20)
    conn.sendall(bytes([1, 22]) + bytes(a ^ b for a, b in zip(key, shared)))

    sender = Rc4(mix_key(key))
    reader = Reader(conn, sender.copy())

    lines = []
    assert reader.u16() == 1
    lines.append('1 %s %s' % (reader.string(32), reader.string(32)))
    assert reader.u16() == 2
    build = reader.u32()
    lines.append('2 %u %s' % (build, reader.take(16).hex()))

    text = 'Grüße ✓ 𝄞'
    plain = b''
    plain += struct.pack('<HIIII', 1, 0xC0FFEE, 2, 0, 1)
    plain += struct.pack('<HI', 4, 77) + string(text)
    plain += struct.pack('<HIB', 26, 5, 3) + bytes([1, 10, 2, 20, 3, 30])
    plain += struct.pack('<HH', 23, 0)
    cipher = sender.crypt(plain)
    for i in range(len(cipher)):
        conn.sendall(cipher[i:i + 1])
        if i % 7 == 0:
            time.sleep(0.002)

    assert reader.u16() == 24
    serial = reader.u32()
    echo = reader.string(64)
    lines.append('24 %u %s' % (serial, 'same' if echo == text else 'differs: ' + echo))
    write_file(os.path.join(out, 'transcript'), ('\n'.join(lines) + '\n').encode())
    conn.close()
    listener.close()


if __name__ == '__main__':
    main()
