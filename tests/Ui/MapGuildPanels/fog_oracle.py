"""Reference of the map view's explored-cell weights, tile geometry and fog
textures, written from their description.

Input: a first line "C columns rows T" (grid C and the fog texture side),
then operations, one a line:
  G cols rows hexwords...   the explored grid (bit i = cell i % cols, i / cols;
                            cols 0: no grid)
  M x y                     the 9-bit mask and the corner weights of cell (x, y):
                            "mask w0 w1 w2 w3"
  V column row              the geometry of tile (column, row): 1024 lines
                            "x y u v w" then one line of 1536 indices
  F                         the full build
  R x0 y0 x1 y1             a refresh of that map-pixel rectangle
  P texture                 the alpha bytes of a fog texture, one hex line:
                            8 bytes a block, blocks row after row
After F and R: one line a patch written, "P texture x y width height".
"""
import math
import sys

GRID = {"cols": 0, "rows": 0, "bits": []}
FOG = {}


def explored(x, y):
    cols, rows, bits = GRID["cols"], GRID["rows"], GRID["bits"]
    if cols == 0 or rows == 0 or not bits:
        return False
    if x < 0 or y < 0 or x >= cols or y >= rows:
        return False
    i = x + y * cols
    if i >= len(bits) * 32:
        return False
    return (bits[i // 32] >> (i % 32)) & 1 == 1


def mask(x, y):
    m = 0
    for k in range(9):
        if explored(x + k % 3 - 1, y + k // 3 - 1):
            m |= 1 << k
    return m


CORNERS = [(0, 1, 3, 4), (1, 2, 4, 5), (3, 4, 6, 7), (4, 5, 7, 8)]


def weights(m):
    return [sum((m >> k) & 1 for k in c) / 4 for c in CORNERS]


def geometry(column, row):
    verts = []
    idx = []
    for j in range(16):
        for i in range(16):
            w = weights(mask(column * 16 + i, row * 16 + j))
            b = (j * 16 + i) * 4
            for corner in range(4):
                dx, dy = corner & 1, corner >> 1
                x = column * 512 + (i + dx) * 32
                y = -row * 512 - (j + dy) * 32
                verts.append((x, y, (i + dx) / 16, (j + dy) / 16, w[corner]))
            idx += [b, b + 3, b + 2, b, b + 1, b + 3]
    return verts, idx


def block_alpha(cx, cy):
    m = mask(cx, cy)
    out = [0] * 8
    if m == 0:
        return out
    w = weights(m)
    for ty in range(4):
        for tx in range(4):
            fx, fy = tx * 0.25, ty * 0.25
            top = w[0] + (w[1] - w[0]) * fx
            bottom = w[2] + (w[3] - w[2]) * fx
            v = top + (bottom - top) * fy
            a = min(15, max(0, math.floor(v * 15)))
            t = ty * 4 + tx
            out[t // 2] |= a << ((t & 1) * 4)
    return out


def pow2_at_least(n):
    p = 1
    while p < n:
        p *= 2
    return p


def side(lo, hi, t):
    s = lo - lo % 4
    n = min(pow2_at_least(max(hi - s, 4)), t)
    if s + n > t:
        s = t - n
    return s, n


def write(cgrid, t, tex, x, y, w, h):
    col, row = tex % cgrid[0], tex // cgrid[0]
    blocks = FOG[tex]
    for by in range(h // 4):
        for bx in range(w // 4):
            cx = (col * t + x) // 4 + bx
            cy = (row * t + y) // 4 + by
            blocks[((y // 4) + by) * (t // 4) + (x // 4) + bx] = block_alpha(cx, cy)
    print("P %d %d %d %d %d" % (tex, x, y, w, h))


def refresh(cgrid, t, x0, y0, x1, y1):
    width, height = cgrid[0] * t, cgrid[1] * t
    tx0 = math.floor(x0 / 8) - 16
    ty0 = math.floor(y0 / 8) - 16
    tx1 = math.ceil(x1 / 8) + 16
    ty1 = math.ceil(y1 / 8) + 16
    tx0, tx1 = min(max(tx0, 0), width), min(max(tx1, 0), width)
    ty0, ty1 = min(max(ty0, 0), height), min(max(ty1, 0), height)
    if tx0 >= tx1 or ty0 >= ty1:
        return
    for row in range(ty0 // t, (ty1 - 1) // t + 1):
        for col in range(tx0 // t, (tx1 - 1) // t + 1):
            ox, oy = col * t, row * t
            x, w = side(max(tx0, ox) - ox, min(tx1, ox + t) - ox, t)
            y, h = side(max(ty0, oy) - oy, min(ty1, oy + t) - oy, t)
            write(cgrid, t, row * cgrid[0] + col, x, y, w, h)


def main():
    lines = sys.stdin.read().split("\n")
    head = lines[0].split()
    cgrid = (int(head[1]), int(head[2]))
    t = int(head[3])
    for i in range(cgrid[0] * cgrid[1]):
        FOG[i] = [[0] * 8 for _ in range((t // 4) * (t // 4))]
    for line in lines[1:]:
        a = line.split()
        if not a:
            continue
        op = a[0]
        if op == "G":
            GRID["cols"], GRID["rows"] = int(a[1]), int(a[2])
            GRID["bits"] = [int(v, 16) for v in a[3:]]
        elif op == "M":
            m = mask(int(a[1]), int(a[2]))
            print(" ".join([str(m)] + ["%.4f" % w for w in weights(m)]))
        elif op == "V":
            verts, idx = geometry(int(a[1]), int(a[2]))
            for v in verts:
                print("%.4f %.4f %.4f %.4f %.4f" % v)
            print(" ".join(str(i) for i in idx))
        elif op == "F":
            for tex in range(cgrid[0] * cgrid[1]):
                write(cgrid, t, tex, 0, 0, t, t)
        elif op == "R":
            refresh(cgrid, t, *(float(v) for v in a[1:5]))
        elif op == "P":
            print("".join("%02x" % b for blk in FOG[int(a[1])] for b in blk))


main()
