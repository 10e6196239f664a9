#!/usr/bin/env python3
"""A loopback HTTP, Shoutcast and Icecast server for the sound engine's
network file tests, written from the protocols.

    http_peer.py BODY_FILE LOG_FILE

Listens on 127.0.0.1 and 127.0.0.2 on one free port, prints "PORT <n>" and
serves until killed (five minutes at most). Every request's head is appended to LOG_FILE,
prefixed with the address it reached (ours), and ended by a line "----".

Routes (by the path's last parts):
  .../plain.wav        200, Content-Length, the body
  .../chunked.wav      200, chunked transfer in uneven chunks with extensions
  .../icy.mp3          "ICY 200 OK", icy-metaint 8192, metadata blocks with
                       StreamTitle='Some Artist - Some Title' and a StreamUrl
  .../ice.ogg          200, Icecast headers, the body
  /status/<code>       that status, no body
  /redirect/relative   302 to "sub/plain.wav" (no scheme)
  /redirect/rooted     301 to "/x/plain.wav"
  /redirect/other      302 to http://127.0.0.2:<port>/auth/plain.wav
  /redirect/https      302 to https://127.0.0.1:<port>/plain.wav
  /redirect/loop       302 to itself, for ever
  /stall               a status line and one header, then silence
  /longheader          a header line of 10000 characters
  /manyheaders         header lines without end
A request line with an absolute URL is taken as one sent to a proxy: it
needs "Proxy-Authorization: Basic dXNlcjpwdw==" (407 otherwise).
"""
import socket
import sys
import threading
import time

CHUNKS = [1, 7, 4096, 3, 100000, 513, 65535]


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(4096)
        if not got:
            return None
        data += got
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")


def status(conn, code, headers=(), proto="HTTP/1.1"):
    lines = ["%s %d X" % (proto, code)] + list(headers) + ["", ""]
    conn.sendall("\r\n".join(lines).encode("latin-1"))


def serve(conn, addr, body, log, port):
    try:
        head = read_head(conn)
        if head is None:
            return
        with LOCK:
            with open(log, "a", encoding="latin-1") as f:
                f.write("@%s\n%s\n----\n" % (addr, head))
        first = head.split("\r\n")[0].split(" ")
        target = first[1] if len(first) > 1 else "/"
        if target.startswith("http://"):
            if "Proxy-Authorization: Basic dXNlcjpwdw==" not in head:
                status(conn, 407, ["Content-Length: 0"])
                return
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        if target.startswith("/status/"):
            status(conn, int(target.split("/")[2]), ["Content-Length: 0"])
        elif target == "/redirect/relative":
            status(conn, 302, ["Location: sub/plain.wav"])
        elif target == "/redirect/rooted":
            status(conn, 301, ["Content-Type: text/plain", "Location: /x/plain.wav"])
        elif target == "/redirect/other":
            status(conn, 302, ["Location: http://127.0.0.2:%d/auth/plain.wav" % port])
        elif target == "/redirect/https":
            status(conn, 302, ["Location: https://127.0.0.1:%d/plain.wav" % port])
        elif target == "/redirect/loop":
            status(conn, 302, ["Location: /redirect/loop"])
        elif target == "/stall":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n")
            time.sleep(5)
        elif target == "/longheader":
            status(conn, 200, ["X-Long: " + "a" * 10000])
        elif target == "/manyheaders":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            for i in range(20000):
                conn.sendall(b"X-Header-%d: some value\r\n" % i)
        elif target.endswith("chunked.wav"):
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            at, i = 0, 0
            while at < len(body):
                n = min(CHUNKS[i % len(CHUNKS)], len(body) - at)
                ext = ";name=value" if i % 2 else ""
                conn.sendall(b"%x%s\r\n" % (n, ext.encode()) + body[at:at + n] + b"\r\n")
                at += n
                i += 1
            conn.sendall(b"0\r\nX-Trailer: yes\r\n\r\n")
        elif target.endswith("icy.mp3"):
            status(conn, 200, ["icy-name: Peer Radio", "icy-br: 128", "icy-metaint: 8192"], proto="ICY")
            meta = b"StreamTitle='Some Artist - Some Title';StreamUrl='http://example.invalid/';"
            meta += b"\0" * (-len(meta) % 16)
            for at in range(0, len(body), 8192):
                conn.sendall(body[at:at + 8192])
                if at + 8192 < len(body):
                    conn.sendall(bytes([len(meta) // 16]) + meta)
        elif target.endswith("ice.ogg"):
            status(conn, 200, ["Content-Length: %d" % len(body), "ice-name: Peer Ice",
                               "ice-genre: Test", "ice-audio-info: channels=2"])
            conn.sendall(body)
        elif target.endswith("plain.wav"):
            status(conn, 200, ["Content-Type: audio/wav", "Content-Length: %d" % len(body)])
            conn.sendall(body)
        else:
            status(conn, 404, ["Content-Length: 0"])
    except OSError:
        pass
    finally:
        conn.close()


def listen(sock, body, log, port):
    while True:
        try:
            conn, addr = sock.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn, conn.getsockname()[0], body, log, port), daemon=True).start()


LOCK = threading.Lock()


def main():
    body = open(sys.argv[1], "rb").read()
    log = sys.argv[2]
    first = socket.socket()
    first.bind(("127.0.0.1", 0))
    port = first.getsockname()[1]
    second = socket.socket()
    second.bind(("127.0.0.2", port))
    for s in (first, second):
        s.listen(16)
        threading.Thread(target=listen, args=(s, body, log, port), daemon=True).start()
    print("PORT %d" % port, flush=True)
    time.sleep(300)


if __name__ == "__main__":
    main()
