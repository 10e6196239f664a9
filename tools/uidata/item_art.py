"""The item icon's shared art in the demo data, as generated pictures.

  - the slot backgrounds (108152): 128 x 128, cells of 52 x 64 row by row
    (two a row): plain, a second and a third look, and the alternative;
  - the frames (108154): the same cells, a rim in each cell's colour, clear
    inside;
  - the digits and mark A (107278): 128 x 64, cells of 20 x 20 (six a row):
    digits 0-9 in cells 0-9, a green tick in cell 11;
  - the key labels (143031): 128 x 128, cells of 24 x 24 (five a row): keys
    1-9, 0 and then twelve more, each a dark plate with light marks;
  - the placeholder icon (197730): 64 x 64, grey with a light cross;
  - mark B (337391): 32 x 32, a red disc.
"""

BACKGROUND, FRAMES, DIGITS, KEYS, PLACEHOLDER, MARK_B = 108152, 108154, 107278, 143031, 197730, 337391

# Digits of a 3 x 5 font, rows from the top.
_GLYPHS = {
    0: ("111", "101", "101", "101", "111"),
    1: ("010", "110", "010", "010", "111"),
    2: ("111", "001", "111", "100", "111"),
    3: ("111", "001", "111", "001", "111"),
    4: ("101", "101", "111", "001", "001"),
    5: ("111", "100", "111", "001", "111"),
    6: ("111", "100", "111", "101", "111"),
    7: ("111", "001", "010", "010", "010"),
    8: ("111", "101", "111", "101", "111"),
    9: ("111", "101", "111", "001", "111"),
}
_CLEAR = (0, 0, 0, 0)


def _glyph(digit, u, v, left, top, scale):
    gx, gy = (u - left) // scale, (v - top) // scale
    if 0 <= gx < 3 and 0 <= gy < 5:
        return _GLYPHS[digit][gy][gx] == "1"
    return False


_BACKS = ((40, 36, 32, 235), (60, 50, 40, 235), (30, 45, 70, 235), (35, 60, 40, 235))
_RIMS = ((170, 150, 110, 255), (230, 200, 90, 255), (110, 110, 110, 255), (120, 190, 230, 255))


def _background(x, y):
    col, row, u, v = x // 52, y // 64, x % 52, y % 64
    cell = row * 2 + col
    if col > 1 or cell > 3:
        return _CLEAR
    r, g, b, a = _BACKS[cell]
    return (r + v // 4, g + v // 4, b + v // 4, a)


def _frame(x, y):
    col, row, u, v = x // 52, y // 64, x % 52, y % 64
    cell = row * 2 + col
    if col > 1 or cell > 3:
        return _CLEAR
    edge = min(u, v, 51 - u, 63 - v)
    return _RIMS[cell] if 1 <= edge < 4 else _CLEAR


def _digits(x, y):
    col, row, u, v = x // 20, y // 20, x % 20, y % 20
    cell = row * 6 + col
    if col > 5:
        return _CLEAR
    if cell < 10:
        if _glyph(cell, u, v, 4, 2, 3):
            return (255, 255, 255, 255)
        # A dark outline keeps the digits readable on any picture.
        near = any(_glyph(cell, u + du, v + dv, 4, 2, 3) for du in (-1, 0, 1) for dv in (-1, 0, 1))
        return (0, 0, 0, 220) if near else _CLEAR
    if cell == 11:
        tick = (v == 12 + (u - 4) // 2 and 4 <= u < 9) or (v == 16 - (u - 8) and 8 <= u < 17)
        thick = tick or (v - 1 == 12 + (u - 4) // 2 and 4 <= u < 9) or (v - 1 == 16 - (u - 8) and 8 <= u < 17)
        return (80, 220, 80, 255) if thick else _CLEAR
    return _CLEAR


def _keys(x, y):
    col, row, u, v = x // 24, y // 24, x % 24, y % 24
    cell = row * 5 + col
    if col > 4 or cell > 21:
        return _CLEAR
    edge = min(u, v, 23 - u, 23 - v)
    if edge < 2:
        return _CLEAR
    if edge < 3:
        return (200, 200, 200, 255)
    digit = (cell + 1) % 10 if cell < 10 else None
    if digit is not None and _glyph(digit, u, v, 8, 5, 3) and v < 20:
        return (255, 240, 180, 255)
    if digit is None and 6 <= u < 18 and v in (8, 12, 16) and (u - 6) < 2 + cell - 10:
        return (255, 240, 180, 255)
    return (20, 20, 28, 230)


def _placeholder(x, y):
    if abs(x - y) < 3 or abs(x + y - 63) < 3:
        return (220, 220, 220, 255)
    return (90, 90, 96, 255)


def _mark_b(x, y):
    dx, dy = x - 15.5, y - 15.5
    r2 = dx * dx + dy * dy
    if r2 > 14 * 14:
        return _CLEAR
    return (120, 20, 20, 255) if r2 > 11 * 11 else (230, 60, 50, 255)


def files(bmp):
    return {
        BACKGROUND: bmp(128, 128, _background),
        FRAMES: bmp(128, 128, _frame),
        DIGITS: bmp(128, 64, _digits),
        KEYS: bmp(128, 128, _keys),
        PLACEHOLDER: bmp(64, 64, _placeholder),
        MARK_B: bmp(32, 32, _mark_b),
    }
