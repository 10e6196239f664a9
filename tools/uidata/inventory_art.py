"""The inventory slots' shared art in the demo data, as generated pictures.

  - the slot pictures (157726 for one appearance field, 157728 for the
    other): a sheet read as 260 x 256 with cells of 52 x 64 row by row (five
    a row, twenty in all), stored 256 x 256 since textures have sides of a
    power of two; each cell a dark plate with a light outline of its own
    shape; the two sheets differ in their plate's tint;
  - the element background (199313): 16 x 16, a dark rounded plate;
  - the element sheet (143027): 128 x 128, cells of 16 x 16 (eight a row),
    a disc of its own hue in each of the first 38 cells, clear elsewhere;
  - the skill-point picture (329774): 16 x 16, a light blue diamond;
  - the equipment pane's backgrounds (134757 for the own character, 229440
    for a hero): 256 x 512, a dark plate growing lighter toward its middle
    with a thin light border, the hero's tinted green.
"""
import colorsys

SLOTS_A, SLOTS_B, ELEMENT_BACK, ELEMENT_SHEET = 157726, 157728, 199313, 143027
PANE_OWN, PANE_HERO = 134757, 229440
SKILL_POINT = 329774

_CLEAR = (0, 0, 0, 0)


def _shape(cell, u, v):
    """Whether (u, v) of a 52 x 64 cell lies on the outline of its shape."""
    cx, cy = 26, 32
    dx, dy = u - cx, v - cy
    kind = cell % 4
    size = 10 + (cell // 4) * 2
    if kind == 0:  # a ring
        r = (dx * dx + dy * dy) ** 0.5
        return abs(r - size) < 1.5
    if kind == 1:  # a square
        return max(abs(dx), abs(dy)) in (size, size - 1)
    if kind == 2:  # a diamond
        return abs(abs(dx) + abs(dy) - size) < 1.5
    return abs(dx) < 2 and abs(dy) <= size or abs(dy) < 2 and abs(dx) <= size  # a cross


def _slots(tint):
    def pixel(x, y):
        x = x * 260 // 256
        col, row, u, v = x // 52, y // 64, x % 52, y % 64
        if col > 4 or row > 3:
            return _CLEAR
        cell = row * 5 + col
        if min(u, v, 51 - u, 63 - v) < 2:
            return _CLEAR
        if _shape(cell, u, v):
            return (200, 190, 160, 200)
        r, g, b = tint
        return (r, g, b, 150)
    return pixel


def _element_back(x, y):
    edge = min(x, y, 15 - x, 15 - y)
    if edge == 0 and (x in (0, 15) and y in (0, 15)):
        return _CLEAR
    return (70, 64, 56, 255) if edge < 1 else (34, 30, 28, 255)


def _element_sheet(x, y):
    col, row, u, v = x // 16, y // 16, x % 16, y % 16
    cell = row * 8 + col
    if cell >= 38:
        return _CLEAR
    dx, dy = u - 7.5, v - 7.5
    if dx * dx + dy * dy > 5.5 * 5.5:
        return _CLEAR
    r, g, b = colorsys.hsv_to_rgb((cell * 0.137) % 1.0, 0.7, 0.9)
    return (int(r * 255), int(g * 255), int(b * 255), 255)


def _skill_point(x, y):
    d = abs(x - 7.5) + abs(y - 7.5)
    if d > 7:
        return _CLEAR
    return (230, 240, 255, 255) if d > 5.5 else (90, 150, 230, 255)


def _pane(tint):
    def pixel(x, y):
        edge = min(x, y, 255 - x, 511 - y)
        if edge < 3:
            return (150, 135, 100, 255) if edge == 1 else (20, 18, 16, 255)
        dx, dy = (x - 128) / 128.0, (y - 256) / 256.0
        glow = max(0.0, 1.0 - (dx * dx + dy * dy) ** 0.5)
        r, g, b = tint
        return (int(r + 40 * glow), int(g + 40 * glow), int(b + 40 * glow), 255)
    return pixel


def files(bmp):
    return {
        SLOTS_A: bmp(256, 256, _slots((40, 30, 50))),
        SLOTS_B: bmp(256, 256, _slots((30, 40, 50))),
        ELEMENT_BACK: bmp(16, 16, _element_back),
        ELEMENT_SHEET: bmp(128, 128, _element_sheet),
        PANE_OWN: bmp(256, 512, _pane((36, 30, 26))),
        PANE_HERO: bmp(256, 512, _pane((24, 38, 28))),
        SKILL_POINT: bmp(16, 16, _skill_point),
    }
