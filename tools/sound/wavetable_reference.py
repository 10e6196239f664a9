#!/usr/bin/env python3
"""The wavetable unit's read, from the written rules, for mono float data.

argv: speed (32.32, unsigned), direction (0/1), start position (samples),
mode (1 off, 2 normal, 4 bidirectional), loop start, loop length, loop
count, block, blocks, then the entry lengths (one length: no sentence; the
entries play in the order given). Entry k's sample i holds
float32((i * 7919 + k * 104729) % 2001 - 1000) / float32(1000). Each output
sample is printed as the hex of its float32 bits, one per line.
"""
import struct
import sys

import numpy as np

F = np.float32
ONE = 1 << 32


def value(k, i):
    return F(F((i * 7919 + k * 104729) % 2001 - 1000) / F(1000))


def sample(k, length, mode, loop_start, loop_length):
    """Four frames of margin on each side; the loop padding after the end."""
    buf = [F(0)] * 4 + [value(k, i) for i in range(length)] + [F(0)] * 4
    end = loop_start + loop_length
    if loop_length and end <= length and mode & 6:
        e = 4 + end
        if mode & 4:
            for i in range(4):
                buf[e + i] = buf[4 + max(end - 1 - i, 0)]
        else:
            s = 4 + loop_start
            buf[e:e + 4] = list(buf[s:s + 4])
    return buf


def main():
    a = [int(v) for v in sys.argv[1:]]
    speed, direction, start, mode, loop_start, loop_length, count, block, blocks = a[:9]
    lengths = a[9:]
    sentence = len(lengths) > 1
    total = sum(lengths)
    # The single sound's own padding follows the loop; subsounds have none.
    samples = [sample(k, n, 0 if sentence else mode, loop_start, loop_length) for k, n in enumerate(lengths)]
    pos = start << 32
    entry = 0
    offset = 0
    if sentence:
        while entry + 1 < len(lengths) and start >= offset + lengths[entry]:
            offset += lengths[entry]
            entry += 1
    out = []
    for _ in range(blocks):
        remaining = block
        done = []
        while remaining > 0:
            backward = direction == 1
            loops = (mode & 6) and count != 0 and loop_length > 0
            entry_end = offset + lengths[entry]
            event = False
            change = False
            frames = remaining
            if speed >= 257:
                if not backward:
                    boundary = loop_start + loop_length if loops else total
                    if sentence and entry_end < boundary:
                        boundary, change = entry_end, True
                    distance = max((boundary << 32) - pos, 0)
                else:
                    boundary = loop_start if loops and (pos >> 32) >= loop_start else 0
                    if sentence and offset > boundary:
                        boundary, change = offset, True
                    distance = max(pos - (boundary << 32), 0)
                n = -(-distance // speed)
                if n <= remaining:
                    frames, event = n, True
            buf = samples[entry]
            step = 0 if speed < 257 else (-speed if backward else speed)
            linear = speed != ONE
            for _ in range(frames):
                local = pos - (offset << 32)
                i = local >> 32
                t = F(F(local & 0xFFFFFFFF) * F(2.0 ** -32))
                x0 = buf[4 + i]
                if linear:
                    x1 = buf[4 + i + 1]
                    done.append(F(F(x0 * F(F(1) - t)) + F(x1 * t)))
                else:
                    done.append(x0)
                pos += step
            remaining -= frames
            if not event:
                break
            if change:
                if not backward:
                    entry += 1
                    offset = entry_end
                else:
                    entry -= 1
                    offset -= lengths[entry]
                    pos -= ONE
                continue
            span = loop_length << 32
            if loops and mode & 4:
                pos = max(pos, 0)
                direction ^= 1
            elif not loops:
                pos = 0 if backward else total << 32
                done.extend([F(0)] * remaining)
                remaining = 0
                out.extend(done)
                done = []
                for _ in range(blocks):
                    pass
                print('\n'.join(struct.pack('<f', v).hex() for v in out))
                return
            elif not backward:
                end = (loop_start + loop_length) << 32
                if pos >= end:
                    pos -= ((pos - end) // span + 1) * span
            else:
                s = loop_start << 32
                if pos <= s:
                    pos += ((s - pos) // span + 1) * span
            if count > 0:
                count -= 1
            if sentence:
                entry, offset = 0, 0
                while entry + 1 < len(lengths) and (pos >> 32) >= offset + lengths[entry]:
                    offset += lengths[entry]
                    entry += 1
        out.extend(done)
    print('\n'.join(struct.pack('<f', v).hex() for v in out))


if __name__ == '__main__':
    main()
