#!/usr/bin/env python3
"""The two-page book's page-turn state, written from its description, as
the reference of BkBookTest: reads commands on stdin, one a line, and
writes the state after each.

  book N P        a book of N page numbers, opened at once on page P
  press X Y MS    the first button goes down at (X, Y) at time MS
  drag X          the pointer moves with the button held
  release X Y MS  the button comes up
  goto P          the contents chose page P
  jump P I        jump to P, at once when I is 1
  tick DT         one step of DT seconds

Each output line: position velocity current target turning direction
record0 (on top, page) record1 (on top, page) changed-mask sounds...
Arithmetic is in 32-bit floats, as the client's.
"""
import sys

import numpy as np

F = np.float32
WIDTH = F(512)
SOUNDS = (332785, 332789, 332791)
ZONES = ((0, 0, 64, 64), (448, 0, 512, 64), (0, 386, 64, 450), (448, 386, 512, 450),
         (0, 0, 256, 450), (256, 0, 512, 450))


class Book:
    def __init__(self, count):
        self.smoothing = F(0.15)
        self.position = F(0)
        self.target = F(0)
        self.velocity = F(0)
        self.sound_flags = 0
        self.direction = 2
        self.press_zone = 6
        self.press_time = 0
        self.turning = -1
        self.count = count
        self.current = -1
        self.target_spread = -1
        self.leaves = [[1, -1], [0, -1]]
        self.sounds = []
        self.now = 0

    def zone(self, x, y):
        for z, (l, t, r, b) in enumerate(ZONES):
            if l <= x < r and t <= y < b:
                return z
        return 6

    def press(self, x, y):
        if self.target_spread != self.current:
            return
        z = self.zone(x, y)
        if z == 6:
            return
        forward = z in (1, 3, 5)
        if forward:
            if self.current + 1 == self.count:
                return
            self.position = WIDTH
            self.turning = self.current + 1
        else:
            if self.current == 0:
                return
            self.position = F(0)
            self.turning = self.current - 1
        self.smoothing = F(0.15)
        self.target = F(min(max(x, 0.0), 512.0))
        self.direction = 1 if forward else 0
        self.press_zone = z
        self.press_time = self.now

    def drag(self, x):
        if self.press_zone != 6:
            self.target = F(min(max(x, 0.0), 512.0))

    def release(self, x, y):
        if self.press_zone == 6:
            return
        z = self.zone(x, y)
        if z == 6:
            z = 4 if x < 256 else 5
        forward = self.direction == 1
        if z == self.press_zone and z < 4:
            complete = True
        else:
            complete = F(x) < F(332.8) if forward else F(x) > F(179.2)
        if complete:
            self.target = F(0) if forward else WIDTH
            self.target_spread = self.current + (1 if forward else -1)
        else:
            self.target_spread = self.current
            self.target = WIDTH if forward else F(0)
        assert 0 <= self.target_spread < self.count
        quick = self.now - self.press_time < 1000
        self.sounds.append(SOUNDS[1 if complete and quick else 0])
        self.press_zone = 6

    def jump(self, p, instant):
        assert 0 <= p < self.count
        moving = self.position != self.target
        self.target_spread = p
        self.press_zone = 6
        if instant:
            self.position = self.target = F(0)
            self.current = p
            self.turning = -1
            self.direction = 2
        elif p > self.current:
            self.target = F(0)
            if not moving:
                self.position = WIDTH
            self.direction = 1
            self.turning = self.current + 1
        elif p < self.current:
            self.target = WIDTH
            if not moving:
                self.position = F(0)
            self.direction = 0
            self.turning = self.current - 1
        self.sound_flags &= ~1
        if not instant:
            if abs(p - self.current) < 3:
                self.sound_flags |= 1
                self.sounds.append(SOUNDS[1])
            else:
                self.sounds.append(SOUNDS[2])
        self.smoothing = F(0.1)

    def goto(self, p):
        if p > self.current + 3:
            self.jump(p - 3, True)
        elif p < self.current - 3:
            self.jump(p + 3, True)
        self.jump(p, False)

    def tick(self, dt):
        dt = F(dt)
        if self.position != self.target:
            w = F(2) / self.smoothing
            k = w * dt
            e = F(1) / (F(1) + k + k * k / F(2) + k * k * k / F(6))
            d = self.position - self.target
            t = dt * (self.velocity + w * d)
            nxt = self.target + e * (d + t)
            self.velocity = e * (self.velocity - w * t)
            self.position = self.target if abs(nxt - self.target) < F(1) else nxt
        if self.target_spread != self.current and self.press_zone == 6 and self.position == self.target:
            forward = self.target_spread > self.current
            self.current += 1 if forward else -1
            if self.current == self.target_spread:
                self.turning = -1
            else:
                if forward:
                    self.position, self.target, self.turning = WIDTH, F(0), self.current + 1
                else:
                    self.position, self.target, self.turning = F(0), WIDTH, self.current - 1
                if self.sound_flags & 1:
                    self.sounds.append(SOUNDS[1])
        assert 0 <= self.current < self.count
        # The records that hold the turning and the open page keep them.
        pages = [leaf[1] for leaf in self.leaves]
        if self.turning in pages:
            turn = pages.index(self.turning)
        elif self.current in pages:
            turn = 1 - pages.index(self.current)
        else:
            turn = 0
        cur = 1 - turn
        changed = 0
        if pages[turn] != self.turning:
            changed |= 1 << turn
        if pages[cur] != self.current:
            changed |= 1 << cur
        self.leaves[turn] = [0, self.turning]
        self.leaves[cur] = [1, self.current]
        return changed


def main():
    book = None
    changed = 0
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        changed = 0
        if w[0] == 'book':
            book = Book(int(w[1]))
            book.jump(int(w[2]), True)
            changed = book.tick(0.0)
        elif w[0] == 'press':
            book.now = int(w[3])
            book.press(float(w[1]), float(w[2]))
        elif w[0] == 'drag':
            book.drag(float(w[1]))
        elif w[0] == 'release':
            book.now = int(w[3])
            book.release(float(w[1]), float(w[2]))
        elif w[0] == 'goto':
            book.goto(int(w[1]))
        elif w[0] == 'jump':
            book.jump(int(w[1]), w[2] == '1')
        elif w[0] == 'tick':
            changed = book.tick(float(w[1]))
        print('%.9g %.9g %d %d %d %d %d %d %d %d %d%s' % (
            book.position, book.velocity, book.current, book.target_spread, book.turning, book.direction,
            book.leaves[0][0], book.leaves[0][1], book.leaves[1][0], book.leaves[1][1], changed,
            ''.join(' %d' % s for s in book.sounds)))
        book.sounds = []


if __name__ == '__main__':
    main()
