"""The skill lists' option icons in the demo data, as a generated picture.

One sheet (277156, 24 x 24 cells on 256 x 128, ten to a row from the top, 36
cells): each option's icon is a pair of cells, plain then lit, and cells 6
and 11 are the greyed pictures of the filter options. The menus' button
sheet (293022) and the hover glow (152636) are the party window's.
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


def files(bmp):
    return {OPTION_ICONS: bmp(256, 128, _icon)}
