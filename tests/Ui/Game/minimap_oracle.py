#!/usr/bin/env python3
"""The compass map's sliding window, written from the description of the
window alone, for the map image test.

Reads lines from standard input:
  world X0 Y0 X1 Y1 WX0 WY0 WX1 WY1 PICTURE ROW COLUMNS ROWS
  file ID PATH           the DXT1 blocks of an archive file (DDS); a file
                         that is not DXT1 comes already converted
  fallback PATH|-        the fallback pattern's DDS, or - for none
  tile X Y ID            a tile of the row (absent: none)
  bad ID                 a file that does not load or has unusable sides
  centre X Y             one update: prints "MOVED HEX" (1 when the window
                         moved; the 8192-byte buffer in hexadecimal)
A new world line starts a new compass.
"""
import math
import struct
import sys

T = 128
CELL = 96.0
MARGIN = 4500.0


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def read_dds(path):
    with open(path, "rb") as f:
        data = f.read()
    height, width = struct.unpack_from("<II", data, 12)
    bw, bh = max(1, width // 4), max(1, height // 4)
    return width, height, data[128:128 + bw * bh * 8]


def round_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


class Window:
    def __init__(self, world, files, fallback, tiles, bad):
        (self.x0, self.y0, self.x1, self.y1, self.wx0, self.wy0, self.wx1, self.wy1, self.picture, self.row,
         self.columns, self.rows) = world
        self.files, self.tiles, self.bad = files, tiles, bad
        self.fallback = fallback if fallback else (1, 1, b"\xff" * 8)
        self.buf = None
        self.loaded = (0, 0, 0, 0)

    def image(self, fid):
        if fid in self.bad or fid not in self.files:
            return None
        return self.files[fid]

    def put(self, c, r, block):
        at = ((r % T) // 4 * (T // 4) + (c % T) // 4) * 8
        self.buf[at:at + 8] = block

    @staticmethod
    def src(img, c, r):
        w, h, blocks = img
        at = ((r % h) // 4 * max(1, w // 4) + (c % w) // 4) * 8
        return blocks[at:at + 8]

    def steps(self, a, b):
        return range(a, b, 4)

    def fill_from(self, rect, img):
        x0, y0, x1, y1 = rect
        for r in self.steps(y0, y1):
            for c in self.steps(x0, x1):
                self.put(c, r, self.src(img, c, r))

    def world_tile(self, tx, ty):
        if self.row >= 7 or not (0 <= tx < self.columns and 0 <= ty < self.rows):
            return None
        fid = self.tiles.get((tx, ty))
        img = self.image(fid) if fid else None
        if img and (img[0], img[1]) != (512, 512):
            return None
        return img

    def fill(self, rect):
        x0, y0, x1, y1 = rect
        c = (max(x0, 0), max(y0, 0), min(x1, self.mw), min(y1, self.mh))
        if c[0] >= c[2] or c[1] >= c[3]:
            self.fill_from(rect, self.fallback)
            return
        if self.picture:
            img = self.image(self.picture)
            self.fill_from(rect, img if img else self.fallback)
        elif self.wx0 == self.wx1:
            self.fill_from(c, self.fallback)
        else:
            for r in self.steps(c[1], c[3]):
                for col in self.steps(c[0], c[2]):
                    wc, wr = col + self.wx0, r + self.wy0
                    img = self.world_tile(wc >> 9, wr >> 9)
                    if img:
                        self.put(col, r, self.src(img, wc % 512, wr % 512))
                    else:
                        self.put(col, r, self.src(self.fallback, col, r))
        self.fill_from((x0, y0, x1, c[1]), self.fallback)
        self.fill_from((x0, c[3], x1, y1), self.fallback)
        self.fill_from((x0, c[1], c[0], c[3]), self.fallback)
        self.fill_from((c[2], c[1], x1, c[3]), self.fallback)

    def slide(self, x, y):
        if self.buf is None:
            self.buf = bytearray(T * T // 2)
            self.mw = max(0, int(round_away(f32(f32(self.x1 - self.x0) / CELL))))
            self.mh = max(0, int(round_away(f32(f32(self.y1 - self.y0) / CELL))))
        ox, oy = f32(x - self.x0), f32(self.y1 - y)
        left = math.floor(f32(f32(ox - MARGIN) / CELL)) // 32 * 32
        top = math.floor(f32(f32(oy - MARGIN) / CELL)) // 32 * 32
        right = -((-math.ceil(f32(f32(ox + MARGIN) / CELL))) // 32 * 32)
        bottom = -((-math.ceil(f32(f32(oy + MARGIN) / CELL))) // 32 * 32)
        cx0, cy0, cx1, cy1 = self.loaded
        if left >= cx0 and top >= cy0 and right <= cx1 and bottom <= cy1:
            return 0
        ox0, ox1 = max(left, min(right, cx0)), max(left, min(right, cx1))
        oy0, oy1 = max(top, min(bottom, cy0)), max(top, min(bottom, cy1))
        if top < oy0:
            self.fill((left, top, right, oy0))
        if bottom > oy1:
            self.fill((left, oy1, right, bottom))
        if left < ox0 and oy0 != oy1:
            self.fill((left, oy0, ox0, oy1))
        if right > ox1 and oy0 != oy1:
            self.fill((ox1, oy0, right, oy1))
        self.loaded = (left, top, right, bottom)
        return 1


def main():
    world = None
    files, tiles, bad = {}, {}, set()
    fallback = None
    window = None
    out = sys.stdout
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        if p[0] == "world":
            world = [f32(float(v)) for v in p[1:5]] + [int(v) for v in p[5:]]
            files, tiles, bad, fallback, window = {}, {}, set(), None, None
        elif p[0] == "file":
            files[int(p[1])] = read_dds(p[2])
        elif p[0] == "fallback":
            fallback = read_dds(p[1]) if p[1] != "-" else None
        elif p[0] == "tile":
            tiles[(int(p[1]), int(p[2]))] = int(p[3])
        elif p[0] == "bad":
            bad.add(int(p[1]))
        elif p[0] == "centre":
            if window is None:
                window = Window(world, files, fallback, tiles, bad)
            moved = window.slide(f32(float(p[1])), f32(float(p[2])))
            out.write("%d %s\n" % (moved, window.buf.hex()))


if __name__ == "__main__":
    main()
