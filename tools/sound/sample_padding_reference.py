#!/usr/bin/env python3
"""Loop padding of a software sample, from the written rules.

Each argument is one case "width,channels,frames,loopStart,loopLength,mode".
The data (and the four frames after it) start as byte i = (i * 37 + 11) & 255.
For each case one line: the bytes of the data and the four frames after it,
in hex, after the padding for the mode (2 loop normal, 4 bidirectional).
"""
import sys


def padded(width, channels, frames, start, length, mode):
    frame = width * channels
    total = frames * frame + 4 * frame
    buf = bytearray((i * 37 + 11) & 255 for i in range(total))
    end = start + length
    if length == 0 or end > frames:
        return buf
    e = end * frame
    if mode & 4:
        # Mirror about the last frame before the loop end, sample by sample.
        for i in range(4 * channels):
            src = max(end * channels - channels - i, 0)
            buf[e + i * width:e + (i + 1) * width] = buf[src * width:(src + 1) * width]
    elif mode & 2:
        s = start * frame
        buf[e:e + 4 * frame] = bytes(buf[s:s + 4 * frame])
    return buf


def main():
    for arg in sys.argv[1:]:
        width, channels, frames, start, length, mode = (int(v) for v in arg.split(','))
        print(padded(width, channels, frames, start, length, mode).hex())


if __name__ == '__main__':
    main()
