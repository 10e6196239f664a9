#!/usr/bin/env python3
"""Reference model of the matrix card's keypad shuffle, from its written
rules: the thread's generator (two 16-bit multiply-with-carry halves) and,
for each layout, positions 0..9 in order with position i swapped with
position j = next mod 9 for i = 0..9.

  pinpad_shuffle.py SEED_W SEED_Z COUNT

prints COUNT layouts, one a line: the position of digit key 0..9 as ten
digits. A seed of 0 stands for the generator's default.
"""
import sys

DEFAULT_W, DEFAULT_Z = 0x1F123BB5, 0x159A55E5
M = 0xFFFFFFFF


class Generator:
    def __init__(self, w, z):
        self.w = w or DEFAULT_W
        self.z = z or DEFAULT_Z

    def next(self):
        self.z = (36969 * (self.z & 0xFFFF) + (self.z >> 16)) & M
        if self.z == 0:
            self.z = DEFAULT_Z
        self.w = (18000 * (self.w & 0xFFFF) + (self.w >> 16)) & M
        if self.w == 0:
            self.w = DEFAULT_W
        return ((self.z << 16) + self.w) & M


def shuffle(gen):
    positions = list(range(10))
    for i in range(10):
        j = gen.next() % 9
        positions[i], positions[j] = positions[j], positions[i]
    return positions


def main():
    w, z, count = (int(a, 0) for a in sys.argv[1:4])
    gen = Generator(w, z)
    out = [''.join(str(p) for p in shuffle(gen)) for _ in range(count)]
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
