"""The NPC dialog's option icons in the demo data, as generated pictures.

Two sheets of square cells, row by row from the top: the large icons
(144536, 32 x 32 cells on 256 x 128) and the small ones (144537, 16 x 16 on
128 x 64). Each icon is a pair of neighbouring cells, the second its
hovered look: a disc in the pair's own colour, lighter when hovered.
"""

LARGE_ICONS = 144536
SMALL_ICONS = 144537


def _sheet(cell, columns, count):
    def pixel(x, y):
        index = (y // cell) * columns + x // cell
        if index >= count:
            return (0, 0, 0, 0)
        u, v = x % cell - (cell - 1) / 2.0, y % cell - (cell - 1) / 2.0
        radius = cell * 0.4
        if u * u + v * v > radius * radius:
            return (0, 0, 0, 0)
        pair, hovered = index // 2, index % 2
        colour = (90 + (pair * 53) % 150, 80 + (pair * 97) % 160, 70 + (pair * 31) % 170)
        lift = 60 if hovered else 0
        return tuple(min(255, c + lift) for c in colour) + (255,)
    return pixel


def files(bmp):
    return {
        LARGE_ICONS: bmp(256, 128, _sheet(32, 8, 26)),
        SMALL_ICONS: bmp(128, 64, _sheet(16, 8, 22)),
    }
