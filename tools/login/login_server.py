#!/usr/bin/env python3
"""Loopback login server for tests and local runs.

Written from the protocol alone; the key exchange and cipher come from the
independent message peer (tools/msg/msg_peer.py).

  login_server.py DIR [--account EMAIL:PASSWORD] [--password-message]
                      [--close-mid-request] [--refuse RESULT] [--once]
                      [--motd TEXT] [--motd-bad] [--notices N] [--whisper NAME:TEXT]
                      [--travel ok|zero|v6] [--travel-ip A.B.C.D] [--fail ID:RESULT]
                      [--close-on ID] [--catalogue N] [--catalogue-values A,B] [--no-prefs]
                      [--prefs FILE]
                      [--store-key] [--friends] [--status N] [--chars NAME:HEX,...]
                      [--matrix A,B,C] [--accounts NAME,NAME,...]
                      [--renames N] [--rename-required NAME]
                      [--reconnect A.B.C.D]

Writes DIR/params (the 136-byte key-exchange record), DIR/secret (its
private value, for game_server.py --keys) and DIR/port, then
serves clients one after another: hello, key exchange, the client's
messages 1 and 2, the server hello, the message of the day in chunks when
the client's checksum differs (--motd-bad declares a size one byte short),
keep-alive answers, and log-in requests
(message 4, or 18 when --password-message is given) checked against the
account's digest, or message 56 with the ticket bytes 0..15; a good login
gets two characters, the login reply data and message 3 with result 0; a
bad one gets result 5 (or --refuse; 42 and 241 are the results that end a
sign-in authorised elsewhere).
--matrix A,B,C asks every good login for a matrix card (message 34 with the
three cell numbers, 0..80, or any others for a broken challenge); cell n of
the card holds the two digits of (37 n + 11) mod 100, and the login code
(message 50) must be the three cells' digits in order. Without --matrix no
message 34 is sent and the login code "123456" is taken.
--accounts lists the game accounts of a portal login in the order the
substitute portal library lists them (its TL_PORTAL_STUB_NAMES): the
library's ticket for account i ends in 0xAF ^ i, and the login logs the
account it names.
--close-mid-request closes the connection instead of answering a login.
--status N is the account status a login reports (message 20; default 2).
--notices N sends N account notices after a good login (the first silent,
the others announced), then the end of the notices.
--whisper NAME:TEXT whispers TEXT from NAME (message 12) after each travel
answer.
Portal logins (56) are accepted with the request tests' ticket or the
substitute portal library's, and answered as a good login.
Travel requests (41, 37) get message 9 with an IPv4 address (127.0.0.1, or
--travel-ip, where a loopback game server may listen), or with a zero
(--travel zero) or non-IPv4 (--travel v6) one, and the map asked for (for a
request without one, the map of the selected character's summary).
Message 38 accepts an agreement version, which later logins report.
The account, character, preferences and store messages are answered from
the server's own state (see REQUESTS below): --fail ID:RESULT answers
message ID with message 3 and RESULT instead, --close-on ID closes the
connection when message ID arrives, --catalogue N sends N catalogue
entries (the first ones the server ids of the demo store's products, in
product order, then 1000 + i; entry i priced 4.99 + i in every currency,
its two phone prices 5.99 + i and 6.99 + i), --catalogue-values A,B sets
the catalogue's currency and account kind (3,0 by default; above 3 they
are beyond what a client takes), --no-prefs leaves out the stored preferences at login,
--prefs FILE stores the bytes of FILE instead (an account preferences record,
sent at login as it is, e.g. a key bound to an action without a default), and
--store-key makes an RSA key (its modulus in DIR/credkey, least
significant byte first) to open the purchase's credential block.
A client text (message 17) is answered with one of each unsolicited
message (11, 12, 13, 24, 32, 33).
--renames N adds service 89 (paid character renames bought) with count N to
the login reply's service counts; --rename-required NAME gives that
character the play status 107 (it must be renamed before it plays) instead
of 0 (playable).
--reconnect A.B.C.D finishes a good login with message 8 carrying that
game server's address (the current character is still in a map there)
instead of message 3.
--chars gives the account's characters instead of the two default ones (on
the demo map):
each a name and its summary blob in hexadecimal (tests/Ui/Pregame/summary.py
makes them).
--friends keeps a friend and ignore list instead: message 26 {kind, name,
display name} adds or moves an entry (the server's display name comes back
in message 4, then message 10, a friend's status and map as messages 11
and 32, and the result), message 12 {kind, name} moves (kind 0:
removes) a listed entry, and the name "Nobody" is refused with result 37.
A client text then is a script line of the peer: "status NAME|DISPLAY|N"
sends message 11, "where NAME|MAP" message 32; other texts are only logged.
DIR/transcript gets one line per event.
DIR/Network.ini holds the settings a client needs for this server (copy it
into the client's data folder): KeyExchange, and with --store-key the
CredentialKey modulus.
"""
import hashlib
import math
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
# The tickets that log in (message 56): the request tests' own and the one
# the substitute portal library (tools/portal) hands out.
TICKETS = (bytes(range(16)), bytes(range(0xA0, 0xB0)))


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


def make_rsa_key():
    e = 65537
    while True:
        p, q = make_key_prime(1024), make_key_prime(1024)
        n = p * q
        phi = (p - 1) * (q - 1)
        if p != q and n.bit_length() == 2048 and math.gcd(e, phi) == 1:
            return n, pow(e, -1, phi)


SMALL_PRIMES = [n for n in range(3, 2000) if all(n % d for d in range(2, int(n ** 0.5) + 1))]


def make_key_prime(bits):
    while True:
        n = random.getrandbits(bits) | (3 << (bits - 2)) | 1
        if all(n % d for d in SMALL_PRIMES) and msg_peer.is_probable_prime(n, 16):
            return n


def mgf1(seed, length):
    out = b''
    counter = 0
    while len(out) < length:
        out += hashlib.sha1(seed + struct.pack('>I', counter)).digest()
        counter += 1
    return out[:length]


def oaep_open(block, n, d):
    em = pow(int.from_bytes(block, 'big'), d, n).to_bytes(256, 'big')
    if em[0] != 0:
        raise ValueError('bad OAEP block')
    masked_seed, masked_db = em[1:21], em[21:]
    seed = bytes(a ^ b for a, b in zip(masked_seed, mgf1(masked_db, 20)))
    db = bytes(a ^ b for a, b in zip(masked_db, mgf1(seed, len(masked_db))))
    if db[:20] != hashlib.sha1(b'').digest():
        raise ValueError('bad OAEP label')
    rest = db[20:].lstrip(b'\0')
    if not rest or rest[0] != 1:
        raise ValueError('bad OAEP padding')
    return rest[1:].decode('utf-8')


string = msg_peer.string


class Reader(msg_peer.Reader):
    def counted(self, maximum):
        n = self.u16()
        if n > maximum:
            raise ValueError('block too long')
        return self.take(n)

    def words(self, maximum):
        n = self.u16()
        if n > maximum:
            raise ValueError('array too long')
        return list(struct.unpack('<%uI' % n, self.take(4 * n)))

    def strings(self, *maxima):
        return [self.string(m) for m in maxima]


# Fields of the client messages beyond the log-in road, in wire order:
# 'u' u32, 'b' byte, ('s', N) string area, ('k', N) block of N bytes,
# ('c', N) counted bytes, ('w', N) counted u32s.
def S(*maxima):
    return [('s', m) for m in maxima]


REQUESTS = {
    3: ['u', ('s', 64), ('k', 20), ('s', 26)],
    5: ['u', 'u', ('k', 20), ('k', 20), ('s', 64)],
    7: ['u', ('s', 20)],
    9: ['u', ('s', 20), ('c', 64)],
    10: ['u', ('s', 20)],
    11: ['u', 'u', 'u', 'u'],
    12: ['u', 'u', ('s', 20)],
    17: [('s', 256)],
    21: ['u'],
    22: ['u'],
    23: ['u'],
    24: ['u', ('s', 64)],
    25: ['u', 'u', ('k', 20), ('k', 20)],
    26: ['u', 'u', ('s', 20), ('s', 20)],
    29: ['u', 'u'],
    31: ['u'] * 6 + S(64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64),
    32: ['u', ('c', 512)],
    33: ['u', 'u'],
    34: ['u'],
    36: ['u', ('s', 64), ('s', 16)],
    38: ['b'],
    39: ['u'],
    40: ['u'] + S(28, 28, 32, 32, 12, 28, 28),
    42: ['u', ('s', 20), ('s', 20)],
    43: ['u', ('w', 128), ('w', 128)],
    45: ['u'],
    48: ['u'],
    50: ['u', ('s', 10)],
    51: ['u', 'u', 'u', 'u', ('s', 18)],
    52: ['u', 'u', 'u'],
    53: ['u'],
    54: ['u'] * 6 + [('k', 256), ('s', 32)] + S(64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10) +
        [('w', 128), ('w', 128)],
    55: ['u', ('s', 20), ('s', 20)],
}
# Messages without a request serial.
NO_SERIAL = (17, 22, 38)


def read_fields(rd, fields):
    out = []
    for f in fields:
        if f == 'u':
            out.append(rd.u32())
        elif f == 'b':
            out.append(rd.take(1)[0])
        elif f[0] == 's':
            out.append(rd.string(f[1]))
        elif f[0] == 'k':
            out.append(rd.take(f[1]))
        elif f[0] == 'c':
            out.append(rd.counted(f[1]))
        else:
            out.append(rd.words(f[1]))
    return out


def u32s(*values):
    return struct.pack('<%uI' % len(values), *values)


def area(text):
    return string(text)


def ipv4(port, ip=0x0100007F):
    return struct.pack('<HHI', 2, port, ip) + bytes(16)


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
    state = opts['state']
    while True:
        mid = rd.u16()
        if mid == 0:
            log('keep-alive %u' % (rd.u32() & 1))
            send(struct.pack('<HI', 0, 0))
        elif mid == 35:
            local = rd.u32()
            log('motd crc %u' % local)
            send_motd(send, opts['motd'], local, opts['motd_bad'])
        elif mid in (4, 18, 56):
            serial = rd.u32()
            if mid == 56:
                user, ticket = rd.take(16), rd.take(16)
                got_email = 'ticket ' + user.hex()[:8]
            else:
                client = rd.u32()
                digest = rd.take(20)
                got_email = rd.string(64)
            typed = rd.string(104) if mid == 18 else None
            character = rd.string(20)
            rd.string(20)
            log('login %u %s %s' % (mid, got_email, character or '-'))
            if mid == 56:
                log('portal login %s %s %s' % (user.hex(), ticket.hex(), character or '-'))
            if opts['close']:
                log('closing mid-request')
                return
            if mid == 56:
                good = ticket in TICKETS
                if opts['accounts'] and ticket[:15] == TICKETS[1][:15]:
                    index = ticket[15] ^ TICKETS[1][15]
                    good = index < len(opts['accounts'])
                    if good:
                        log('portal account %s' % opts['accounts'][index])
            else:
                good = got_email == state['email'] and \
                    digest == response_digest(client, challenge, state['cred'])
            if mid == 18:
                good = good and credential_digest(got_email, typed) == state['cred']
            if not good:
                log('refused')
                send(struct.pack('<HII', 3, serial, opts['refuse']))
                continue
            log('accepted')
            state['selected'] = character or (state['chars'][0][0] if state['chars'] else None)
            for i, (name, data) in enumerate(state['chars']):
                # Any other status refuses the character's play.
                status = 107 if name == opts['rename_required'] else 0
                send(struct.pack('<HI', 7, serial) + bytes([i + 1]) * 16 + struct.pack('<I', status) +
                     string(name) + struct.pack('<H', len(data)) + data)
            send(struct.pack('<HII', 20, serial, state['status']))
            if state['prefs'] is not None:
                send(struct.pack('<HIH', 22, serial, len(state['prefs'])) + state['prefs'])
            if opts['matrix'] is not None:
                send(struct.pack('<HI', 34, serial) + u32s(*opts['matrix']))
            counts = struct.pack('<II', (3 << 16) | 9, (1 << 16) | 4)
            if opts['renames'] is not None:
                counts += struct.pack('<I', (opts['renames'] << 16) | 89)
            send(struct.pack('<HIIIQQ', 17, serial, 12, 4, 0x11, 0x22) + b'\xA1' * 16 + b'\xC1' * 16 +
                 struct.pack('<IH', 5, len(counts)) + counts + struct.pack('<BI', state['eula'], 6))
            if opts['reconnect']:
                ip = struct.unpack('<I', socket.inet_aton(opts['reconnect']))[0]
                send(struct.pack('<HII', 8, serial, 12) + struct.pack('<HHI', 2, 0x17E8, ip) + bytes(16) +
                     struct.pack('<I', 0))
                log('reconnect offered %s' % opts['reconnect'])
            else:
                send(struct.pack('<HII', 3, serial, 0))
            for i in range(opts['notices']):
                send(struct.pack('<HII', 16 if i == 0 else 18, i, 800000000 + i) + bytes([i + 1]) * 16 +
                     string('Notice %u' % i) + string('Support') + string('Your account notice %u.' % i))
            if opts['notices']:
                send(struct.pack('<HI', 19, 0))
        elif mid == 14:
            log('status %u' % rd.u32())
        elif mid == 38:
            # The accepted agreement version comes back with later logins.
            state['eula'] = rd.take(1)[0]
            log('eula %u' % state['eula'])
        elif mid == 15:
            rd.counted(92)
            rd.take(16)
            log('machine information')
        elif mid == 19:
            log('version %u %u' % (rd.u32(), rd.u32()))
        elif mid in (37, 41):
            serial, v1, v2, v3, region = (rd.u32() for _ in range(5))
            if mid == 41:
                rd.u32()
            else:
                rd.take(16)
            log('travel %u %u %d' % (mid, v1, struct.unpack('<i', struct.pack('<I', region))[0]))
            ok = struct.unpack('<I', socket.inet_aton(opts['travel_ip']))[0]
            family, ip = {'ok': (2, ok), 'zero': (2, 0), 'v6': (23, ok)}[opts['travel']]
            address = struct.pack('<HHI', family, 0x17E8, ip) + bytes(16)
            # The map asked for, or for a travel without one (by key, to
            # the default place) the selected character's: its summary's.
            send(struct.pack('<HIII', 9, serial, v1 + 100, v2 or selected_map(state)) + address +
                 struct.pack('<I', 42))
            if opts['whisper']:
                whisperer, _, text = opts['whisper'].partition(':')
                send(struct.pack('<HI', 12, 0) + string(whisperer) + string(text))
                log('whisper %s' % whisperer)
        elif mid == 13:
            log('logout %u' % rd.u32())
        elif mid in REQUESTS:
            f = read_fields(rd, REQUESTS[mid])
            if mid == opts['close_on']:
                log('closing on %u' % mid)
                return
            if mid in opts['fail'] and mid not in NO_SERIAL:
                log('failing %u' % mid)
                send(struct.pack('<H', 3) + u32s(f[0], opts['fail'][mid]))
                continue
            answer(mid, f, send, log, challenge, opts)
        else:
            raise ValueError('unexpected message %u' % mid)


# The two default characters, both on the demo map (81): summaries of the
# current layout (tests/Ui/Pregame/summary.py encode ... map_id=demo).
DEFAULT_CHARS = (
    ('Aldo Brenn', bytes.fromhex('060051006277656e000010000000000000000000000000000000000041010000'
                                 '01000000000200000001')),
    ('Mira Tosk', bytes.fromhex('060051006277656e00002000000000000000000000000000000000007102000000'
                                '00000000')),
)


def selected_map(state):
    """The map in the selected character's summary (map id at byte 2), or 0."""
    for name, data in state['chars']:
        if name == state.get('selected') and len(data) >= 4:
            return struct.unpack_from('<H', data, 2)[0]
    return 0


def answer(mid, f, send, log, challenge, opts):
    """Replies to the messages of REQUESTS from the server's own state."""
    state = opts['state']

    def msg(i, body=b''):
        send(struct.pack('<H', i) + body)

    def done(serial, result=0):
        msg(3, u32s(serial, result))

    serial = f[0]
    if mid == 3:
        log('create %s' % f[1])
        state.update(email=f[1], cred=f[2], chars=[])
        msg(4, u32s(serial) + string(f[1]))
        msg(8, u32s(serial, 5) + ipv4(6112) + u32s(0))
    elif mid in (5, 25):
        client, response = f[1], f[2]
        if response != response_digest(client, challenge, state['cred']):
            log('change refused')
            done(serial, BAD_PASSWORD)
            return
        state['cred'] = f[3]
        if mid == 5 and f[4]:
            state['email'] = f[4]
        log('changed %s' % state['email'] if mid == 5 else 'password changed')
        done(serial)
    elif mid == 7:
        log('delete %s' % f[1])
        state['chars'] = [c for c in state['chars'] if c[0] != f[1]]
        done(serial)
    elif mid == 9:
        log('create character %s %u' % (f[1], len(f[2])))
        state['chars'].append((f[1], f[2]))
        done(serial)
    elif mid == 10:
        log('select %s' % f[1])
        state['selected'] = f[1]
        counts = u32s((2 << 16) | 7)
        msg(17, u32s(serial, 12, 4) + struct.pack('<QQ', 0x11, 0x22) + b'\xA1' * 16 + b'\xE7' * 16 +
            u32s(5) + struct.pack('<H', len(counts)) + counts + struct.pack('<BI', state['eula'], 6))
        msg(8, u32s(serial, 31) + ipv4(9112) + u32s(0))
    elif mid == 11:
        log('districts %u %u %u' % tuple(f[1:4]))
        pairs = [(0, 5), (3, 7), (12, 4)]
        msg(26, u32s(serial) + bytes([len(pairs)]) + b''.join(bytes(p) for p in pairs))
        done(serial)
    elif mid in (12, 26) and opts['friends'] is not None:
        friend_request(mid, f, msg, done, log, opts['friends'])
    elif mid == 17 and opts['friends'] is not None:
        friend_script(f[0], msg, log)
    elif mid in (12, 26):
        log('friend %u %u %s%s' % (mid, f[1], f[2], ' ' + f[3] if mid == 26 else ''))
        msg(4, u32s(serial) + string(f[2].upper()))
        msg(10, u32s(serial, f[1]) + string(f[2]))
        done(serial)
    elif mid == 17:
        log('text %s' % f[0])
        msg(11, u32s(3) + string('Aldo Brenn') + string('Mira Tosk'))
        msg(12, u32s(4) + string('Aldo Brenn') + string('psst: ' + f[0]))
        msg(13, u32s(5, 6) + string('Heads up') + string('Servers restart soon.'))
        counts = u32s((9 << 16) | 2, (4 << 16) | 1)
        msg(24, u32s(0) + struct.pack('<QQ', 0x33, 0x44) + struct.pack('<H', len(counts)) + counts)
        msg(32, u32s(8) + struct.pack('<HBB', 513, 1, 2) + string('Aldo Brenn'))
        msg(33, u32s(9) + struct.pack('<HBB', 514, 3, 4) + string('Mira Tosk'))
    elif mid == 21:
        log('content list')
        pairs = struct.pack('<6H', 1, 2, 3, 4, 5, 6)
        msg(14, u32s(serial, 40) + struct.pack('<H', len(pairs)) + pairs)
        done(serial)
    elif mid in (22, 38):
        log('%s %u' % ('language' if mid == 22 else 'byte', f[0]))
    elif mid in (23, 29, 45):
        log('plain %u %s' % (mid, ' '.join(str(v) for v in f[1:])))
        done(serial)
    elif mid == 24:
        log('account text %s' % f[1])
        done(serial)
    elif mid == 31:
        log('store 1E %u %s %s' % (sum(f[1:6]), f[6], f[21]))
        # What the account pages typed, the secrets left out.
        log('store 1E fields %s' % '|'.join(str(v) for v in f[1:6] + f[10:22]))
        msg(28, u32s(serial, sum(f[1:6])))
        done(serial)
    elif mid == 33:
        state['upload'] = (serial, f[1], b'')
    elif mid == 32:
        up_serial, total, got = state.get('upload') or (None, 0, b'')
        got += f[1]
        state['upload'] = (up_serial, total, got)
        if up_serial == serial and len(got) >= total:
            log('prefs %u %s' % (total, got.hex()))
            state['prefs'] = got
            state['upload'] = None
            done(serial)
    elif mid == 34:
        msg(5, u32s(serial) + b''.join(string(t) for t in state['details']))
    elif mid == 36:
        log('store 1F %s %s' % (f[1], f[2]))
        msg(28, u32s(serial, 77))
        done(serial)
    elif mid in (39, 48):
        log('catalogue %u' % mid)
        for i in range(opts['catalogue']):
            server = DEMO_SERVER_IDS[i] if i < len(DEMO_SERVER_IDS) else 1000 + i
            prices = b''.join(struct.pack('<4f', *[base + i] * 4) for base in (4.99, 5.99, 6.99))
            msg(35, u32s(serial, server) + prices + string('Item %u' % i))
        msg(29, u32s(serial, *opts['catalogue_values']))
    elif mid == 40:
        state['details'] = f[1:]
        log('details %s' % '|'.join(f[1:]))
        done(serial)
    elif mid in (42, 55):
        log('rename %u %s %s' % (mid, f[1], f[2]))
        state['chars'] = [(f[2] if c[0] == f[1] else c[0], c[1]) for c in state['chars']]
        done(serial)
    elif mid == 43:
        log('store 23 %s %s' % (f[1], f[2]))
        send_values(msg, serial)
        types, values = opts['quote']
        msg(31, u32s(serial) + struct.pack('<H', len(types)) + u32s(*types)
            + struct.pack('<H', len(values)) + u32s(*values))
        msg(31, u32s(serial) + struct.pack('<H', 1) + u32s(70) + struct.pack('<H', 2) + u32s(90, 91))
        done(serial)
    elif mid == 50:
        # The code itself stays out of the transcript.
        good = f[1] == matrix_answer(opts['matrix'])
        log('login code %s' % ('right' if good else 'wrong'))
        done(serial, 0 if good else BAD_PASSWORD)
    elif mid == 51:
        log('store 21 %u %u %u %s' % tuple(f[1:5]))
        send_values(msg, serial)
        done(serial)
    elif mid == 52:
        log('store 22 %u %u' % (f[1], f[2]))
        if opts['phone']:
            # The phone service's details: currency 1, its country, the two keywords.
            msg(36, u32s(serial, 1, 0) + string(opts['phone']) + string('PAY TEXT') + string('PAY CALL'))
        else:
            msg(36, u32s(serial, f[1] + 1, f[2] + 1) + string('abc') + string('Gold Pack') + string('GP-100'))
        done(serial)
    elif mid == 53:
        msg(38, u32s(serial, 99))
        done(serial)
    elif mid == 54:
        opened = oaep_open(f[6], *opts['key']) if opts['key'] else '?'
        log('purchase %s field=%s texts=%s arrays=%s %s' % (opened, f[7], '|'.join(f[8:20]), f[20], f[21]))
        msg(28, u32s(serial, 9))
        send_values(msg, serial)
        done(serial)


# The server ids of the demo store's products, each once, in product order.
DEMO_SERVER_IDS = (1, 15, 2, 16, 13, 17, 23, 21, 32, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 22, 18, 19, 20,
                   24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48,
                   50, 49, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70,
                   71, 72, 73, 75, 74, 76, 77)


def matrix_answer(cells):
    if cells is None:
        return '123456'
    return ''.join('%02u' % ((37 * n + 11) % 100) for n in cells)


def friend_notices(msg, name, display, status, where):
    msg(11, u32s(status) + string(name) + string(display))
    msg(32, u32s(where) + struct.pack('<HBB', 0, 0, 0) + string(name))


def friend_request(mid, f, msg, done, log, friends):
    """Messages 26 and 12 against the server's friend and ignore list."""
    serial, kind, name = f[0], f[1], f[2]
    log('friend %u %u %s%s' % (mid, kind, name, ' ' + f[3] if mid == 26 else ''))
    if name == 'Nobody' or (mid == 12 and name not in friends):
        done(serial, 37)
        return
    if mid == 26:
        display = f[3] or name
        msg(4, u32s(serial) + string(display))
    else:
        display = friends[name][1]
    if kind == 0:
        friends.pop(name, None)
    else:
        friends[name] = (kind, display)
    msg(10, u32s(serial, kind) + string(name))
    # A friend's status and map come before the request's end, so that the
    # client sees them in one order.
    if kind == 1:
        friend_notices(msg, name, display, 1, 7)
    done(serial)


def friend_script(line, msg, log):
    log('script %s' % line)
    verb, _, rest = line.partition(' ')
    parts = rest.split('|')
    if verb == 'status' and len(parts) == 3:
        msg(11, u32s(int(parts[2])) + string(parts[0]) + string(parts[1]))
    elif verb == 'where' and len(parts) == 2:
        msg(32, u32s(int(parts[1])) + struct.pack('<HBB', 0, 0, 0) + string(parts[0]))


def send_values(msg, serial):
    six = struct.unpack('<I', struct.pack('<f', 2.5))[0]
    msg(30, u32s(serial, 1, 2, 3, 4, 5, six, 7, 8))


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    opts = {'account': ('tester@example.com', 'correct horse'), 'password': False,
            'close': False, 'refuse': BAD_PASSWORD, 'once': False,
            'motd': 'Welcome to the loopback login server.', 'motd_bad': False, 'notices': 0, 'whisper': None, 'travel': 'ok', 'travel_ip': '127.0.0.1',
            'fail': {}, 'close_on': None, 'catalogue': 3, 'catalogue_values': (3, 0), 'quote': ([7, 8], [9, 10]), 'phone': None, 'prefs': True, 'key': None, 'friends': None,
            'status': 2, 'matrix': None, 'accounts': [], 'renames': None,
            'rename_required': None, 'reconnect': None}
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
        elif a == '--whisper':
            opts['whisper'] = args.pop(0)
        elif a == '--travel':
            opts['travel'] = args.pop(0)
        elif a == '--travel-ip':
            opts['travel_ip'] = args.pop(0)
        elif a == '--fail':
            mid, _, result = args.pop(0).partition(':')
            opts['fail'][int(mid)] = int(result)
        elif a == '--close-on':
            opts['close_on'] = int(args.pop(0))
        elif a == '--catalogue':
            opts['catalogue'] = int(args.pop(0))
        elif a == '--phone':
            opts['phone'] = args.pop(0)
        elif a == '--quote':
            # The payment types offered, none with a value.
            types = [int(v) for v in args.pop(0).split(',')]
            opts['quote'] = (types, [0xFFFFFFFF] * len(types))
        elif a == '--catalogue-values':
            opts['catalogue_values'] = tuple(int(v) & 0xFFFFFFFF for v in args.pop(0).split(',')[:2])
        elif a == '--status':
            opts['status'] = int(args.pop(0))
        elif a == '--no-prefs':
            opts['prefs'] = False
        elif a == '--prefs':
            with open(args.pop(0), 'rb') as f:
                opts['prefs'] = f.read()
            if len(opts['prefs']) > 0xFFFF:
                sys.exit('--prefs: the record does not fit its 16-bit length')
        elif a == '--store-key':
            opts['key'] = make_rsa_key()
        elif a == '--friends':
            opts['friends'] = {}
        elif a == '--chars':
            opts['chars'] = [(name, bytes.fromhex(blob)) for name, _, blob in
                             (c.partition(':') for c in args.pop(0).split(','))]
        elif a == '--matrix':
            opts['matrix'] = [int(v) & 0xFFFFFFFF for v in args.pop(0).split(',')][:3]
            opts['matrix'] += [0] * (3 - len(opts['matrix']))
        elif a == '--accounts':
            opts['accounts'] = args.pop(0).split(',')
        elif a == '--once':
            opts['once'] = True
        elif a == '--renames':
            opts['renames'] = int(args.pop(0))
        elif a == '--rename-required':
            opts['rename_required'] = args.pop(0)
        elif a == '--reconnect':
            opts['reconnect'] = args.pop(0)
        else:
            sys.exit('unknown switch ' + a)
    email, password = opts['account']
    opts['state'] = {'email': ascii_lower(email), 'cred': credential_digest(email, password),
                     'status': opts['status'], 'eula': 1,
                     'chars': opts.get('chars') or list(DEFAULT_CHARS),
                     'prefs': (opts['prefs'] if isinstance(opts['prefs'], bytes) else
                               b'prefs-v1' if opts['prefs'] else None),
                     'details': ['Ada', 'Lind', 'Harbour Road 1', 'Northwick', 'NW1', 'Westmarch', 'Isles']}
    if opts['key']:
        write_file(os.path.join(out, 'credkey'), opts['key'][0].to_bytes(256, 'little'))
    p = make_prime(512)
    y = random.randrange(2, p - 2)
    g = 4
    params = struct.pack('<II', 1, g) + p.to_bytes(64, 'little') + pow(g, y, p).to_bytes(64, 'little')
    write_file(os.path.join(out, 'params'), params)
    # A loopback game server of the same run agrees its keys with these
    # (the client holds one key-exchange record).
    write_file(os.path.join(out, 'secret'), b'%x' % y)
    settings = '[Login]\r\nKeyExchange=%s\r\n' % params.hex()
    if opts['key']:
        settings += 'CredentialKey=%x\r\n' % opts['key'][0]
    write_file(os.path.join(out, 'Network.ini'), settings.encode())
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    # A loaded machine may take minutes to bring the program to its login:
    # the wait for the first connection is long, the idle wait after short.
    listener.settimeout(600)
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
        listener.settimeout(120)
    listener.close()


if __name__ == '__main__':
    main()
