"""The score windows' art in the demo data, as generated pictures.

The score boxes' icon sheet (332780): 52 x 52 cells on 512 x 128, nine a row
from the top, each a red emblem (a ring, a disc or a diamond by the cell's
number): the team colour adjustments turn hue 0 into their colours (red
stays red, blue is a turn of 3.89), which grey art would not show; and the vote dialog's image
sheet (144535): three 64 x 64 cells on 256 x 64, a ballot box in cell 1.
"""

BOX_ICONS = 332780
VOTE_IMAGES = 144535


def _box_icon(x, y):
    cell_w = 52
    column, row = x // cell_w, y // cell_w
    if column >= 9 or row >= 2:
        return (0, 0, 0, 0)
    index = row * 9 + column
    u, v = x % cell_w - 25.5, y % cell_w - 25.5
    r = (u * u + v * v) ** 0.5
    kind = index % 3
    if kind == 0:
        inside = 14 <= r <= 22
    elif kind == 1:
        inside = r <= 18
    else:
        inside = abs(u) + abs(v) <= 22
    if not inside:
        return (0, 0, 0, 0)
    shade = 150 + (index * 5) % 80
    edge = r > 20 if kind != 2 else abs(u) + abs(v) > 19
    if edge:
        return (250, 200, 200, 255)
    return (shade, shade * 3 // 10, shade * 3 // 10, 255)


def _vote_image(x, y):
    cell, u, v = x // 64, x % 64, y % 64
    if cell > 2:
        return (0, 0, 0, 0)
    if cell != 1:
        return (60, 60, 60, 255) if 8 <= u < 56 and 8 <= v < 56 else (0, 0, 0, 0)
    if 24 <= u < 40 and 6 <= v < 22:  # the ballot
        return (245, 240, 225, 255)
    if 10 <= u < 54 and 24 <= v < 58:  # the box
        return (150, 110, 60, 255) if not (26 <= u < 38 and 24 <= v < 27) else (30, 20, 10, 255)
    return (0, 0, 0, 0)


def files(bmp):
    return {
        BOX_ICONS: bmp(512, 128, _box_icon),
        VOTE_IMAGES: bmp(256, 64, _vote_image),
    }
