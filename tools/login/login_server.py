#!/usr/bin/env python3
"""Loopback login server for tests and local runs.

Written from the protocol alone; the key exchange and cipher come from the
independent message peer (tools/msg/msg_peer.py).

  login_server.py DIR [--account EMAIL:PASSWORD] [--password-message]
                      [--close-mid-request] [--refuse RESULT] [--once]
                      [--motd TEXT] [--motd-bad] [--notices N]
                      [--travel ok|zero|v6] [--credential-key]

Writes DIR/params (the 136-byte key-exchange record) and DIR/port, then
serves clients one after another: hello, key exchange, the client's
messages 1 and 2, the server hello, the message of the day in chunks when
the client's checksum differs (--motd-bad declares a size one byte short),
keep-alive answers, and log-in requests
(message 4, or 18 when --password-message is given) checked against the
account's digest; a good login gets two characters, the login reply data
and message 3 with result 0; a bad one gets result 5 (or --refuse).
--close-mid-request closes the connection instead of answering a login.
--notices N sends N account notices after a good login (the first silent,
the others announced), then the end of the notices.
Travel requests (41, 37) get message 9 with an IPv4 address, or with a
zero (--travel zero) or non-IPv4 (--travel v6) one.
DIR/transcript gets one line per event.
DIR/Network.ini holds the settings a client needs for this server (copy it
into the client's data folder): KeyExchange, and with --credential-key a
freshly made 2048-bit CredentialKey modulus (its private half in
DIR/credential_key; making it takes a few seconds).
"""
import hashlib
import os
import random
import socket
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'msg'))
import msg_peer  # noqa: E402
from msg_peer import Rc4, make_prime, mix_key, recv_exact, write_file  # noqa: E402

BAD_PASSWORD = 5


def ascii_lower(text):
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in text)


def credential_digest(email, password):
    data = password[:100].encode('utf-16-le') + ascii_lower(email)[:63].encode('utf-16-le')
    return sha_words(data)


def sha_words(data):
    # The digest travels as the five state words, least significant byte first.
    h = hashlib.sha1(data).digest()
    return b''.join(h[i:i + 4][::-1] for i in range(0, 20, 4))


def response_digest(client, server, credential):
    return sha_words(struct.pack('<II', client, server) + credential)


string = msg_peer.string


class Reader(msg_peer.Reader):
    def counted(self, maximum):
        n = self.u16()
        if n > maximum:
            raise ValueError('block too long')
        return self.take(n)


def send_motd(send, text, local, bad):
    raw = text.encode('utf-8')
    crc = zlib.crc32(raw)
    if crc == local and not bad:
        send(struct.pack('<HH', 23, 0))
        return
    # The stored form: a packed part as long as the text is taken as is.
    body = struct.pack('<II', len(raw) - 1 if bad else len(raw), crc) + raw
    for i in range(0, len(body), 100):
        part = body[i:i + 100]
        send(struct.pack('<HH', 23, len(part)) + part)
    send(struct.pack('<HH', 23, 0))


def serve(conn, p, y, opts, log):
    hello = recv_exact(conn, 16)
    kind, length, size, build, one, four = struct.unpack('<BBHIII', hello)
    if (kind, length, size, one, four) != (0, 4, 12, 1, 4):
        raise ValueError('bad hello %s' % hello.hex())
    log('hello build %u' % build)
    kind, length = recv_exact(conn, 2)
    if kind != 0 or not 2 <= length <= 66:
        raise ValueError('bad key exchange')
    X = int.from_bytes(recv_exact(conn, length - 2), 'little')
    if not 1 < X < p - 1:
        raise ValueError('bad public value')
    shared = pow(X, y, p).to_bytes(64, 'little')[:20]
    key = os.urandom(20)
    conn.sendall(bytes([1, 22]) + bytes(a ^ b for a, b in zip(key, shared)))
    sender = Rc4(mix_key(key))
    rd = Reader(conn, sender.copy())

    def send(data):
        conn.sendall(sender.crypt(data))

    if rd.u16() != 1:
        raise ValueError('expected message 1')
    log('names %s %s' % (rd.string(32), rd.string(32)))
    if rd.u16() != 2:
        raise ValueError('expected message 2')
    rd.u32()
    rd.take(16)
    challenge = random.getrandbits(32)
    send(struct.pack('<HIIII', 1, challenge, 77, 1 if opts['password'] else 0, 0))
    email, password = opts['account']
    while True:
        mid = rd.u16()
        if mid == 0:
            log('keep-alive %u' % (rd.u32() & 1))
            send(struct.pack('<HI', 0, 0))
        elif mid == 35:
            local = rd.u32()
            log('motd crc %u' % local)
            send_motd(send, opts['motd'], local, opts['motd_bad'])
        elif mid in (4, 18):
            serial, client = rd.u32(), rd.u32()
            digest = rd.take(20)
            got_email = rd.string(64)
            typed = rd.string(104) if mid == 18 else None
            character = rd.string(20)
            rd.string(20)
            log('login %u %s %s' % (mid, got_email, character or '-'))
            if opts['close']:
                log('closing mid-request')
                return
            good = got_email == ascii_lower(email) and \
                digest == response_digest(client, challenge, credential_digest(email, password))
            if mid == 18:
                good = good and typed == password
            if not good:
                log('refused')
                send(struct.pack('<HII', 3, serial, opts['refuse']))
                continue
            log('accepted')
            for i, name in enumerate(('Aldo Brenn', 'Mira Tosk')):
                send(struct.pack('<HI', 7, serial) + bytes([i + 1]) * 16 + struct.pack('<I', i) +
                     string(name) + struct.pack('<H', 3) + b'\x01\x02\x03')
            send(struct.pack('<HII', 20, serial, 2))
            counts = struct.pack('<II', (3 << 16) | 9, (1 << 16) | 4)
            send(struct.pack('<HIIIQQ', 17, serial, 12, 4, 0x11, 0x22) + b'\xA1' * 16 + b'\xC1' * 16 +
                 struct.pack('<IH', 5, len(counts)) + counts + struct.pack('<BI', 1, 6))
            send(struct.pack('<HII', 3, serial, 0))
            for i in range(opts['notices']):
                send(struct.pack('<HII', 16 if i == 0 else 18, i, 800000000 + i) + bytes([i + 1]) * 16 +
                     string('Notice %u' % i) + string('Support') + string('Your account notice %u.' % i))
            if opts['notices']:
                send(struct.pack('<HI', 19, 0))
        elif mid == 14:
            log('status %u' % rd.u32())
        elif mid == 15:
            rd.counted(92)
            rd.take(16)
            log('machine information')
        elif mid == 19:
            rd.u32()
            rd.u32()
        elif mid in (37, 41):
            serial, v1, v2, v3, region = (rd.u32() for _ in range(5))
            if mid == 41:
                rd.u32()
            else:
                rd.take(16)
            log('travel %u %u %d' % (mid, v1, struct.unpack('<i', struct.pack('<I', region))[0]))
            family, ip = {'ok': (2, 0x0100007F), 'zero': (2, 0), 'v6': (23, 0x0100007F)}[opts['travel']]
            address = struct.pack('<HHI', family, 0x17E8, ip) + bytes(16)
            send(struct.pack('<HIII', 9, serial, v1 + 100, v2 + 100) + address + struct.pack('<I', 42))
        elif mid == 13:
            log('logout %u' % rd.u32())
        else:
            raise ValueError('unexpected message %u' % mid)


def make_credential_key(private_path):
    e = 65537
    while True:
        p, q = make_prime(1024), make_prime(1024)
        n = p * q
        phi = (p - 1) * (q - 1)
        if n.bit_length() == 2048 and p != q and phi % e:
            break
    write_file(private_path, ('n=%x\nd=%x\n' % (n, pow(e, -1, phi))).encode())
    return n


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    opts = {'account': ('tester@example.com', 'correct horse'), 'password': False,
            'close': False, 'refuse': BAD_PASSWORD, 'once': False,
            'motd': 'Welcome to the loopback login server.', 'motd_bad': False, 'notices': 0, 'travel': 'ok'}
    while args:
        a = args.pop(0)
        if a == '--account':
            e, _, pw = args.pop(0).partition(':')
            opts['account'] = (e, pw)
        elif a == '--password-message':
            opts['password'] = True
        elif a == '--close-mid-request':
            opts['close'] = True
        elif a == '--refuse':
            opts['refuse'] = int(args.pop(0))
        elif a == '--motd':
            opts['motd'] = args.pop(0)
        elif a == '--motd-bad':
            opts['motd_bad'] = True
        elif a == '--notices':
            opts['notices'] = int(args.pop(0))
        elif a == '--travel':
            opts['travel'] = args.pop(0)
        elif a == '--once':
            opts['once'] = True
        elif a == '--credential-key':
            opts['credential_key'] = True
        else:
            sys.exit('unknown switch ' + a)
    p = make_prime(512)
    y = random.randrange(2, p - 2)
    g = 4
    params = struct.pack('<II', 1, g) + p.to_bytes(64, 'little') + pow(g, y, p).to_bytes(64, 'little')
    write_file(os.path.join(out, 'params'), params)
    settings = '[Login]\r\nKeyExchange=%s\r\n' % params.hex()
    if opts.get('credential_key'):
        settings += 'CredentialKey=%x\r\n' % make_credential_key(os.path.join(out, 'credential_key'))
    write_file(os.path.join(out, 'Network.ini'), settings.encode())
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    listener.settimeout(120)
    lines = []

    def log(text):
        lines.append(text)
        write_file(os.path.join(out, 'transcript'), ('\n'.join(lines) + '\n').encode())

    write_file(os.path.join(out, 'port'), str(listener.getsockname()[1]).encode())
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            break
        conn.settimeout(120)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve(conn, p, y, opts, log)
        except (EOFError, ValueError, OSError) as e:
            log('end: %s' % e)
        conn.close()
        if opts['once']:
            break
    listener.close()


if __name__ == '__main__':
    main()
