"""The party window's button sheets in the demo data, as generated pictures.

Square cells row by row from the top of each sheet: the mode buttons (293027,
22 x 22 cells on 128 x 64: normal, current and unavailable of mode 0, then of
mode 1), the invite and ready sheet (301079, 22 x 22 on 256 x 64), the ready
menu's items (293022, 24 x 24 on 64 x 64), the hover glow (152636), the
assist button (93156, 32 x 16 on 64 x 32: idle and mirrored, then active)
and the commander button (229442, 20 x 20 on 64 x 32: unchecked, checked);
the battle guide's pictures (283989, 64 x 64 on 128 x 128: a battle, a
random battle, an event, an event to confirm) and the party search's relation
icons (265576, 32 x 16 on 128 x 16: asked by it, asked by us, both ways).
The tournament view's mode icons (293024, 24 x 24 on 128 x 32: the listed
mode unlit and lit, then the paired mode unlit and lit) and the strip at
the left of its party rows (294240, 64 x 64). The observer's team buttons
(158269, 32 x 32 on 128 x 64: the ring around a team's colour as shown,
checked, pressed and hovered, then the menu button and it pressed).
"""

MODE_BUTTONS = 293027
INVITE_SHEET = 301079
READY_ITEMS = 293022
HOVER_GLOW = 152636
ASSIST_BUTTON = 93156
COMMANDER_BUTTON = 229442
BATTLE_PICTURES = 283989
RELATION_ICONS = 265576
TOURNAMENT_MODES = 293024
TOURNAMENT_ROW = 294240
OBSERVE_BUTTONS = 158269


def _cells(cell_w, cell_h, columns, count, colour_of):
    def pixel(x, y):
        index = (y // cell_h) * columns + x // cell_w
        if index >= count or x >= columns * cell_w:
            return (0, 0, 0, 0)
        u, v = x % cell_w, y % cell_h
        edge = min(u, v, cell_w - 1 - u, cell_h - 1 - v)
        if edge < 0:
            return (0, 0, 0, 0)
        r, g, b = colour_of(index)
        if edge < 2:
            return (min(255, r + 70), min(255, g + 70), min(255, b + 70), 255)
        return (r, g, b, 235)
    return pixel


def _mode(index):
    state, mode = index % 3, index // 3
    base = (70, 120, 200) if mode else (200, 140, 60)
    return tuple(c // (1 + state) if state != 1 else min(255, c + 40) for c in base)


def _invite(index):
    if index == 19:
        return (60, 190, 80)    # ready
    if index == 20:
        return (190, 70, 60)    # not ready
    return (110 + (index * 23) % 120, 110 + (index * 41) % 120, 150)


def _glow(x, y):
    u, v = x - 15.5, y - 15.5
    d = (u * u + v * v) ** 0.5
    return (255, 240, 190, max(0, int(150 - 10 * d))) if d < 15 else (0, 0, 0, 0)


def _battle(index):
    return ((170, 60, 50), (70, 140, 200), (210, 170, 60), (120, 80, 180))[index]


def _arrow(x, y):
    cell, u, v = x // 32, x % 32, y
    if cell > 2:
        return (0, 0, 0, 0)
    colour = ((90, 200, 110), (230, 180, 60), (120, 170, 240))[cell]
    # A chevron pointing left (asked by it), right (asked by us) or both.
    d = abs(v - 7.5)
    left = 4 + d <= u <= 8 + d
    right = 23 - d <= u <= 27 - d
    on = left if cell == 0 else right if cell == 1 else left or right
    return colour + (255,) if on else (0, 0, 0, 0)


def _tournament_mode(x, y):
    index = x // 24
    if index >= 4 or y >= 24:
        return (0, 0, 0, 0)
    u, v = x % 24, y
    lit = index % 2
    paired = index // 2
    colour = (255, 220, 150, 255) if lit else (200, 200, 200, 255)
    if paired:
        # Two blocks facing each other.
        if 6 <= v <= 17 and (3 <= u <= 9 or 14 <= u <= 20):
            return colour
    elif 4 <= u <= 19 and v in (5, 6, 11, 12, 17, 18):
        # Three lines.
        return colour
    return (0, 0, 0, 0)


def _tournament_row(x, y):
    a = max(0, 90 - x * 3)
    return (255, 230, 170, a)


def _observe_buttons(x, y):
    index = (y // 32) * 4 + x // 32
    if index >= 6:
        return (0, 0, 0, 0)
    u, v = x % 32, y % 32
    edge = min(u, v, 31 - u, 31 - v)
    if index < 4:
        # A ring around the colour, its inside left clear.
        colour = ((150, 150, 150), (255, 220, 120), (200, 200, 255), (235, 235, 235))[index]
        return colour + (255,) if edge < 3 else (0, 0, 0, 0)
    # The menu button: a dark square with three bars.
    shade = 70 if index == 4 else 110
    if edge < 2:
        return (180, 180, 180, 255)
    if 9 <= u <= 22 and v in (10, 11, 15, 16, 20, 21):
        return (230, 230, 230, 255)
    return (shade, shade, shade + 10, 230)


def files(bmp):
    return {
        MODE_BUTTONS: bmp(128, 64, _cells(22, 22, 5, 6, _mode)),
        INVITE_SHEET: bmp(256, 64, _cells(22, 22, 11, 21, _invite)),
        READY_ITEMS: bmp(64, 64, _cells(24, 24, 2, 3, lambda i: ((90, 90, 90), (190, 70, 60), (60, 190, 80))[i])),
        HOVER_GLOW: bmp(32, 32, _glow),
        ASSIST_BUTTON: bmp(64, 32, _cells(32, 16, 2, 4, lambda i: ((80, 80, 90), (80, 80, 90), (220, 180, 60),
                                                                   (220, 180, 60))[i])),
        COMMANDER_BUTTON: bmp(64, 32, _cells(20, 20, 3, 2, lambda i: ((70, 70, 80), (90, 170, 230))[i])),
        BATTLE_PICTURES: bmp(128, 128, _cells(64, 64, 2, 4, _battle)),
        RELATION_ICONS: bmp(128, 16, _arrow),
        TOURNAMENT_MODES: bmp(128, 32, _tournament_mode),
        TOURNAMENT_ROW: bmp(64, 64, _tournament_row),
        OBSERVE_BUTTONS: bmp(128, 64, _observe_buttons),
    }
