#!/usr/bin/env python3
"""Loopback peers for the network diagnostic tool's tests.

  diag_peer.py DIR [--no-body]

Writes DIR/web_port (an HTTP server answering every request with a page
whose body is "198.51.100.7", or without a body element with --no-body,
and recording the request in DIR/request) and DIR/open_port (a listener
that accepts and closes), then serves both until 120 seconds pass without
a connection.
"""
import os
import select
import socket
import sys


def listener():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(16)
    return s


def write(path, text):
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    os.replace(tmp, path)


def answer(conn, out, body):
    conn.settimeout(30)
    data = b''
    while b'\r\n\r\n' not in data and len(data) < 65536:
        part = conn.recv(4096)
        if not part:
            break
        data += part
    with open(os.path.join(out, 'request'), 'ab') as f:
        f.write(data)
    page = b'<html><body>198.51.100.7</body></html>' if body else b'<html>198.51.100.7</html>'
    conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(page) + page)


def main():
    out = sys.argv[1]
    body = '--no-body' not in sys.argv[2:]
    web, other = listener(), listener()
    write(os.path.join(out, 'open_port'), str(other.getsockname()[1]))
    write(os.path.join(out, 'web_port'), str(web.getsockname()[1]))
    while True:
        ready, _, _ = select.select([web, other], [], [], 120)
        if not ready:
            break
        for s in ready:
            conn, _ = s.accept()
            try:
                if s is web:
                    answer(conn, out, body)
            except OSError:
                pass
            conn.close()


if __name__ == '__main__':
    main()
