"""The skill lists' option icons and the stat lines' icons in the demo data,
as generated pictures.

One sheet (277156, 24 x 24 cells on 256 x 128, ten to a row from the top, 36
cells): each option's icon is a pair of cells, plain then lit, and cells 6
and 11 are the greyed pictures of the filter options. The menus' button
sheet (293022) and the hover glow (152636) are the party window's.

The stat icons (9131, 16 x 16 cells on 128 x 32, eight to a row from the top,
11 cells): a round badge per cell, each its own colour and number of dots.
"""

OPTION_ICONS = 277156
CELL = 24
COLUMNS = 10
COUNT = 36
GREYED = (6, 11)


def _icon(x, y):
    index = (y // CELL) * COLUMNS + x // CELL
    if index >= COUNT or x >= COLUMNS * CELL:
        return (0, 0, 0, 0)
    u, v = x % CELL, y % CELL
    edge = min(u, v, CELL - 1 - u, CELL - 1 - v)
    if edge < 2:
        return (0, 0, 0, 0)
    if index in GREYED:
        base = (110, 110, 110)
    else:
        pair = index // 2
        base = (60 + (pair * 53) % 160, 60 + (pair * 97) % 160, 60 + (pair * 31) % 160)
    lit = index % 2 == 1 and index not in GREYED
    if edge < 4:
        return tuple(min(255, c + 90) for c in base) + (255,) if lit else (200, 190, 160, 255)
    # A bar per pair so neighbouring options differ in shape as well as colour.
    bars = (index // 2) % 4 + 1
    if (v - 4) % 4 < 2 and (v - 4) // 4 < bars and 6 <= u < CELL - 6:
        return (240, 240, 230, 255)
    return tuple(min(255, c + 50) if lit else c for c in base) + (235,)


STAT_ICONS = 9131
STAT_CELL = 16
STAT_COLUMNS = 8
STAT_COUNT = 11


def _stat_icon(x, y):
    index = (y // STAT_CELL) * STAT_COLUMNS + x // STAT_CELL
    if index >= STAT_COUNT:
        return (0, 0, 0, 0)
    u, v = x % STAT_CELL - 7.5, y % STAT_CELL - 7.5
    r2 = u * u + v * v
    if r2 > 7.2 * 7.2:
        return (0, 0, 0, 0)
    base = (80 + (index * 67) % 170, 80 + (index * 113) % 170, 80 + (index * 41) % 170)
    if r2 > 5.8 * 5.8:
        return (230, 220, 190, 255)
    # Dots along the middle row tell the cells apart beyond their colour.
    dots = index % 4 + 1
    col = int(u + 7.5)
    if abs(v) < 1.5 and col % 3 == 1 and (col - 1) // 3 < dots and col < 13:
        return (250, 250, 240, 255)
    return base + (255,)


def files(bmp):
    return {OPTION_ICONS: bmp(256, 128, _icon), STAT_ICONS: bmp(128, 32, _stat_icon)}
