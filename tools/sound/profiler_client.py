#!/usr/bin/env python3
"""A tool for the sound engine's profiler server, written from its packet
layout: it subscribes, decodes what comes, or misbehaves on purpose.

    profiler_client.py PORT MODE SECONDS

Packets, little-endian: a 12-byte header {size u32, milliseconds since the
server started u32, type u8, subtype u8, 2 bytes}, then the payload. Type 3
(CPU) carries three floats: mixing, streaming, update. Type 1 (DSP network)
carries 45-byte unit records. A request is a header of size 18 and type 0
followed by {packet type u8, subtype u8, interval u32}.

Modes:
  subscribe  CPU every 1000 ms and the network every 500 ms; prints one line
             per packet: "packet <type> <size> <stamp> <detail>"
  oversize   a header claiming 0xFFFFFFFF bytes
  half       half a header, then silence
  noread     every packet at interval 0, never reading
At the end it prints "closed" when the server had closed the connection,
else "open".
"""
import socket
import struct
import sys
import time


def request(kind, subtype, interval):
    return struct.pack("<IIBBxx", 18, 0, 0, 0) + struct.pack("<BBI", kind, subtype, interval)


def main():
    port, mode, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if mode == "subscribe":
        sock.sendall(request(3, 0, 1000) + request(1, 0, 500))
    elif mode == "oversize":
        sock.sendall(struct.pack("<IIBBxx", 0xFFFFFFFF, 0, 0, 0))
    elif mode == "half":
        sock.sendall(struct.pack("<IIBBxx", 18, 0, 0, 0)[:6])
    elif mode == "noread":
        sock.sendall(request(3, 0, 0) + request(1, 0, 0))
    end = time.time() + seconds
    pending = b""
    closed = False
    while time.time() < end:
        if mode == "noread":
            time.sleep(0.05)
            continue
        sock.settimeout(max(0.01, end - time.time()))
        try:
            got = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            closed = True
            break
        if not got:
            closed = True
            break
        pending += got
        while len(pending) >= 12:
            size, stamp, kind, _ = struct.unpack("<IIBB", pending[:10])
            if size < 12 or len(pending) < size:
                break
            payload, pending = pending[12:size], pending[size:]
            if kind == 3 and len(payload) >= 12:
                detail = "cpu %.3f %.3f %.3f" % struct.unpack("<fff", payload[:12])
            elif kind == 1:
                detail = "units %d" % (len(payload) // 45)
            else:
                detail = "bytes %d" % len(payload)
            print("packet %d %d %d %s" % (kind, size, stamp, detail), flush=True)
    if not closed and mode != "subscribe":
        # A dropped connection shows when a read ends.
        sock.settimeout(0.5)
        try:
            closed = sock.recv(1 << 20) == b""
        except socket.timeout:
            pass
        except OSError:
            closed = True
    print("closed" if closed else "open", flush=True)


if __name__ == "__main__":
    main()
