"""The character panels' sheets in the demo data, as generated pictures.

Cells row by row from the top of each sheet: the attribute buttons (195430,
32 x 32 cells on 128 x 64: normal, hovered, pressed and unavailable of the
lower button, then of the raise button), the feat board's medals (193161,
32 x 32 on 128 x 32: gold, silver, bronze) and the feat tooltip's rank
pictures (193163, 64 x 96 on 256 x 128: first, second, third, the rest).
"""

ATTRIB_BUTTONS = 195430
FEAT_MEDALS = 193161
FEAT_RANKS = 193163


def _button(x, y):
    index = (y // 32) * 4 + x // 32
    u, v = x % 32, y % 32
    state, kind = index % 4, index // 4
    d = ((u - 15.5) ** 2 + (v - 15.5) ** 2) ** 0.5
    if d > 14:
        return (0, 0, 0, 0)
    base = (60, 150, 90) if kind else (170, 80, 60)
    if state == 3:
        base = (90, 90, 90)
    lift = (0, 40, -30, 0)[state]
    r, g, b = (max(0, min(255, c + lift)) for c in base)
    if d > 12:
        return (min(255, r + 60), min(255, g + 60), min(255, b + 60), 255)
    return (r, g, b, 240)


def _medal(x, y):
    index = x // 32
    u, v = x % 32 - 15.5, y - 15.5
    d = (u * u + v * v) ** 0.5
    if index > 2 or d > 13:
        return (0, 0, 0, 0)
    r, g, b = ((230, 190, 60), (200, 200, 210), (190, 120, 70))[index]
    if d > 11:
        return (r // 2, g // 2, b // 2, 255)
    return (r, g, b, 255)


def _rank(x, y):
    index = x // 64
    u, v = x % 64, y
    if v >= 96:
        return (0, 0, 0, 0)
    edge = min(u, v, 63 - u, 95 - v)
    r, g, b = ((230, 190, 60), (200, 200, 210), (190, 120, 70), (110, 130, 160))[index]
    if edge < 3:
        return (r // 2, g // 2, b // 2, 255)
    return (r, g, b, 220 if (u // 8 + v // 8) % 2 else 255)


def files(bmp):
    return {
        ATTRIB_BUTTONS: bmp(128, 64, _button),
        FEAT_MEDALS: bmp(128, 32, _medal),
        FEAT_RANKS: bmp(256, 128, _rank),
    }
