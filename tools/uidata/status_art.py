"""The agent status bars' art in the demo data, as generated pictures.

The status skin's fill cells (16 x 16 each, one file per look): texel
columns 0-5 are the filled track with a bright end in column 5, columns 6-15
the empty track, so that the bar's split lands between columns 5 and 6. The
second value's cell (205433) is clear over the filled side and shades the
part beyond the limit. 205435 is the grey fill a team colour tints.

Sheets, cells row by row from the top: the regeneration arrows (31522, 10 x
16 cells on 32 x 16: left, right), the condition icons (143004, 16 x 16 on
32 x 32), the value marker icons (164481, 16 x 16 on 32 x 32: values 1-3),
the target frame's close button (293019, 16 x 16 on 64 x 16: normal,
hovered, pressed) and the ready marker (301080, 32 x 32 on 128 x 32; cell
1 is the one shown).
"""

ARROWS = 31522
CONDITIONS = 143004
VALUES = 164481
CLOSE = 293019
READY = 301080
LIMIT = 205433
TINTED = 205435
MISSION = 205430

# The fill colour of each look: 0 and 1 the health bar's conditions, 2 the
# disabled bar, 3 energy, 4 the mission panel's bar, 5 health, 6 the spare
# look, 7 (file 205434) the third health condition, 8 (205436) the bar of a
# thing that is not a character.
FILLS = {
    205426: (110, 170, 60),
    205427: (170, 110, 170),
    205428: (120, 120, 120),
    205429: (60, 110, 225),
    205431: (205, 45, 40),
    205432: (215, 180, 60),
    205434: (190, 110, 40),
    205436: (90, 90, 90),
    TINTED: (200, 200, 200),
}

SPLIT = 6
EMPTY = (28, 24, 22, 235)


def _fill_cell(colour):
    def pixel(x, y):
        shade = 1.0 - abs(y - 7.5) / 14
        if x < SPLIT - 1:
            return tuple(int(c * shade) for c in colour) + (255,)
        if x < SPLIT:
            return tuple(min(255, int(c * shade) + 60) for c in colour) + (255,)
        return EMPTY
    return pixel


def _limit(x, y):
    if x < SPLIT:
        return (0, 0, 0, 0)
    return (70, 64, 60, 200) if (x + y) % 4 < 2 else (40, 36, 34, 200)


def _arrows(x, y):
    cell, u = x // 10, x % 10
    if cell > 1 or not 1 <= u <= 8:
        return (0, 0, 0, 0)
    # A triangle pointing left in cell 0 and right in cell 1.
    reach = u - 1 if cell == 0 else 8 - u
    return (240, 240, 230, 255) if abs(y - 7.5) <= reach * 0.9 + 0.5 else (0, 0, 0, 0)


CONDITION_COLOURS = ((120, 200, 80), (200, 60, 60), (150, 90, 200), (230, 170, 50))
VALUE_COLOURS = ((230, 220, 120), (240, 150, 60), (240, 70, 60))


def _icons(colours):
    def pixel(x, y):
        index = (y // 16) * 2 + x // 16
        u, v = x % 16 - 7.5, y % 16 - 7.5
        if index >= len(colours):
            return (0, 0, 0, 0)
        r = (u * u + v * v) ** 0.5
        if r > 7.5:
            return (0, 0, 0, 0)
        if r > 6:
            return (20, 18, 16, 255)
        if abs(u + v) < 1.5 or abs(u - v) < 1.5:
            return (255, 250, 235, 255) if index % 2 == 0 else colours[index] + (255,)
        return colours[index] + (255,) if index % 2 == 0 else (255, 250, 235, 255)
    return pixel


def _close(x, y):
    cell, u, v = x // 16, x % 16 - 7.5, y - 7.5
    if cell > 2:
        return (0, 0, 0, 0)
    if max(abs(u), abs(v)) > 7:
        return (0, 0, 0, 0)
    if abs(abs(u) - abs(v)) < 1.2 and abs(u) < 5:
        return ((220, 210, 190, 255), (255, 250, 230, 255), (200, 80, 60, 255))[cell]
    return ((50, 44, 40, 220), (80, 70, 60, 230), (40, 30, 28, 240))[cell]


def _segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def _ready(x, y):
    cell, u, v = x // 32, x % 32 - 15.5, y - 15.5
    r = (u * u + v * v) ** 0.5
    if r > 14:
        return (0, 0, 0, 0)
    if cell != 1:
        return (60, 60, 60, 200)
    # A check mark on a green disc.
    mark = min(_segment(u, v, -7, 0, -2, 6), _segment(u, v, -2, 6, 8, -6))
    return (250, 250, 240, 255) if mark < 2.2 else (60, 160, 70, 255)


def _mission(x, y):
    # The mission panel's bar keeps its own look: a gradient fill, no track.
    return (150, 90 + 6 * y, 220, 255) if x < SPLIT else (0, 0, 0, 0)


def files(bmp):
    out = {fid: bmp(16, 16, _fill_cell(colour)) for fid, colour in FILLS.items()}
    out[MISSION] = bmp(16, 16, _mission)
    out[LIMIT] = bmp(16, 16, _limit)
    out[ARROWS] = bmp(32, 16, _arrows)
    out[CONDITIONS] = bmp(32, 32, _icons(CONDITION_COLOURS))
    out[VALUES] = bmp(32, 32, _icons(VALUE_COLOURS))
    out[CLOSE] = bmp(64, 16, _close)
    out[READY] = bmp(128, 32, _ready)
    return out
