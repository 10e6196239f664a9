#!/usr/bin/env python3
"""Tiled grid layout, written from the layout alone.

A grid of W x H elements (W, H multiples of 32) of E bytes (4 or 1) also
addresses column W and row H. Element (x, y) lies in tile (x >> 5, y >> 5)
at element (y & 31) * 32 + (x & 31). The block holds, in order:
  - the (W/32) x (H/32) full tiles of 1024 elements, row-major;
  - the extra column's tiles (x = W), packed E bytes apart, 32 to a page of
    1024 elements: tile ty at page ty // 32, byte (ty % 32) * E;
  - the extra row's tiles (y = H, corner included), packed 32 * E bytes
    apart, 32 to a page: tile tx at page tx // 32, byte (tx % 32) * 32 * E.

Usage:
  tile_grid.py read W H E BLOCK X0 Y0 X1 Y1 [X0 Y0 X1 Y1 ...]
      prints, per rectangle (x1, y1 exclusive), one line with its elements
      row by row, left to right, as unsigned little-endian numbers.
  tile_grid.py batch FILE
      the same for every line "W H E BLOCK X0 Y0 X1 Y1 ..." of FILE.
  tile_grid.py size W H E
      prints the block size in bytes.
"""
import sys


def pages(n):
    return (n + 31) // 32


def block_size(w, h, e):
    return ((w // 32) * (h // 32) + pages(h // 32) + pages(w // 32 + 1)) * 1024 * e


def offset(w, h, e, x, y):
    if x > w or y > h:
        raise ValueError("element (%d, %d) outside the grid" % (x, y))
    across, down = w // 32, h // 32
    tx, ty = x >> 5, y >> 5
    tile_bytes = 1024 * e
    column_pages = across * down * tile_bytes
    row_pages = column_pages + pages(down) * tile_bytes
    if ty == down:
        tile = row_pages + (tx // 32) * tile_bytes + (tx % 32) * 32 * e
    elif tx == across:
        tile = column_pages + (ty // 32) * tile_bytes + (ty % 32) * e
    else:
        tile = (ty * across + tx) * tile_bytes
    return tile + ((y & 31) * 32 + (x & 31)) * e


def read(args):
    if len(args) < 4 or len(args) % 4:
        raise ValueError("want W H E BLOCK and rectangles")
    w, h, e = map(int, args[:3])
    with open(args[3], "rb") as f:
        block = f.read()
    if len(block) != block_size(w, h, e):
        raise ValueError("block of %d bytes, want %d" % (len(block), block_size(w, h, e)))
    rects = list(map(int, args[4:]))
    for i in range(0, len(rects), 4):
        x0, y0, x1, y1 = rects[i:i + 4]
        values = []
        for y in range(y0, y1):
            for x in range(x0, x1):
                at = offset(w, h, e, x, y)
                values.append(int.from_bytes(block[at:at + e], "little"))
        print(" ".join(map(str, values)))


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "size":
            print(block_size(*map(int, argv[2:5])))
        elif len(argv) >= 2 and argv[1] == "read":
            read(argv[2:])
        elif len(argv) == 3 and argv[1] == "batch":
            with open(argv[2]) as f:
                for line in f:
                    if line.strip():
                        read(line.split())
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except ValueError as e:
        print("tile_grid: %s" % e, file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
