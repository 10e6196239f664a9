"""Reference for the map picture's DXT1 tiles: a picture of W x H pixels whose
block bytes are (i * 31 + 7) % 256 (i counting bytes from the start) is cut
into 256 x 256 tiles, row-major from the top left; each tile is 64 x 64
blocks of 8 bytes, zero past the picture's right and bottom edges. Writes the
tiles' bytes one after the other."""
import sys

width, height = int(sys.argv[1]), int(sys.argv[2])
across, down = (width + 3) // 4, (height + 3) // 4
source = bytes((i * 31 + 7) % 256 for i in range(across * down * 8))
columns, rows = -(-width // 256), -(-height // 256)
out = bytearray()
for ty in range(rows):
    for tx in range(columns):
        tile = bytearray(64 * 64 * 8)
        for by in range(64):
            sy = ty * 64 + by
            if sy >= down:
                break
            for bx in range(64):
                sx = tx * 64 + bx
                if sx >= across:
                    break
                at = (sy * across + sx) * 8
                tile[(by * 64 + bx) * 8:(by * 64 + bx) * 8 + 8] = source[at:at + 8]
        out += tile
sys.stdout.buffer.write(bytes(out))
