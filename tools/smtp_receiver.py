#!/usr/bin/env python3
"""A one-connection SMTP receiver on loopback for the crash-mail tests.

Writes the port it listens on to --port-file, records every byte the client
sends and writes it to --transcript when the session ends.
"""
import argparse
import os
import socket
import sys
import time


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--transcript", required=True)
    ap.add_argument("--data-reply", default="250 accepted",
                    help="reply to the end of the message")
    ap.add_argument("--close-after-data", action="store_true",
                    help="close instead of replying to the message")
    ap.add_argument("--timeout", type=float, default=60.0)
    args = ap.parse_args()

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(args.timeout)
    write_atomic(args.port_file, str(srv.getsockname()[1]).encode())

    received = bytearray()
    try:
        conn, _ = srv.accept()
    except socket.timeout:
        write_atomic(args.transcript, b"")
        return 1
    conn.settimeout(args.timeout)
    deadline = time.monotonic() + args.timeout

    pending = bytearray()

    def read_line():
        while b"\n" not in pending:
            if time.monotonic() > deadline:
                return None
            chunk = conn.recv(4096)
            if not chunk:
                return None
            received.extend(chunk)
            pending.extend(chunk)
        i = pending.index(b"\n") + 1
        line = bytes(pending[:i])
        del pending[:i]
        return line

    try:
        # The greeting in two pieces, as a slow server would send it.
        conn.sendall(b"220 loop")
        time.sleep(0.05)
        conn.sendall(b"back ready\r\n")
        while True:
            line = read_line()
            if line is None:
                break
            if line.startswith(b"\x08"):
                line = line[1:]
            verb = line.strip().split(b" ")[0].split(b":")[0].lower()
            if verb in (b"helo", b"ehlo"):
                conn.sendall(b"250-hello\r\n250 ok\r\n")
            elif verb in (b"mail", b"rcpt"):
                conn.sendall(b"250 ok\r\n")
            elif verb == b"data":
                conn.sendall(b"354 go ahead\r\n")
                while True:
                    body = read_line()
                    if body is None or body == b".\r\n":
                        break
                if body is None:
                    break
                if args.close_after_data:
                    break
                conn.sendall(args.data_reply.encode() + b"\r\n")
            elif verb == b"quit":
                conn.sendall(b"221 bye\r\n")
                break
            else:
                conn.sendall(b"500 what\r\n")
    except OSError:
        pass
    finally:
        conn.close()
        write_atomic(args.transcript, bytes(received))
    return 0


if __name__ == "__main__":
    sys.exit(main())
