"""The account storage window's tab pictures in the demo data.

  - the tab sheet (277149): 128 x 128, ten 32 x 32 cells row by row from the
    top (four a row); cells 0-8 a chest in a hue of its own with as many
    studs on its front as the pane's number (1-9, in rows of three), cell 9
    (the materials tab) three stacked ingots; clear elsewhere.
"""
import colorsys

TABS = 277149

_CLEAR = (0, 0, 0, 0)


def _chest(cell, u, v):
    if not (3 <= u <= 28 and 6 <= v <= 27):
        return _CLEAR
    if min(u - 3, 28 - u, v - 6, 27 - v) == 0:
        return (40, 28, 16, 255)
    if v == 12:  # the lid's seam
        return (60, 44, 24, 255)
    # Studs in rows of three on the front, below the lid.
    for k in range(cell + 1):
        cx, cy = 9 + (k % 3) * 7, 16 + (k // 3) * 4
        if abs(u - cx) <= 1 and abs(v - cy) <= 1:
            return (240, 220, 150, 255)
    r, g, b = colorsys.hsv_to_rgb((cell * 0.11) % 1.0, 0.55, 0.75 - (v - 6) * 0.012)
    return (int(r * 255), int(g * 255), int(b * 255), 255)


def _ingots(u, v):
    for top, left in ((20, 4), (20, 16), (12, 10)):
        if left <= u <= left + 11 and top <= v <= top + 7:
            edge = min(u - left, left + 11 - u, v - top, top + 7 - v)
            if edge == 0:
                return (70, 70, 80, 255)
            return (200, 205, 215, 255) if v - top < 3 else (150, 155, 170, 255)
    return _CLEAR


def _tabs(x, y):
    col, row, u, v = x // 32, y // 32, x % 32, y % 32
    cell = row * 4 + col
    if cell < 9:
        return _chest(cell, u, v)
    return _ingots(u, v) if cell == 9 else _CLEAR


def files(bmp):
    return {TABS: bmp(128, 128, _tabs)}
