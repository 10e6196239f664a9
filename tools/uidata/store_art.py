"""The store's shared art in the demo data, as generated pictures.

  - the tab skins (200541-200544 and 200547): 128 x 128 sheets of four
    64 x 64 cells, row by row from the top: normal, hovered, selected and
    the highlight (a glow ring, clear inside); each skin a hue of its own;
  - the categories band (200548): 256 x 64, dark with a gold rule below;
  - the section panels (200552, and the second look 200554): 64 x 64
    frames cut in thirds, a rim round a nearly opaque body;
  - the tile highlight (296963): a 32 x 32 glow ring cut in thirds;
  - the badge (366331): 128 x 128, a gold disc with a darker ring.
"""

TAB_SKINS = (200541, 200542, 200543, 200544, 200547)
CATEGORIES_BAND = 200548
PANEL, PANEL_ALT = 200552, 200554
HOVER = 296963
BADGE = 366331

_HUES = ((150, 110, 60), (70, 110, 160), (90, 140, 80), (140, 80, 120), (120, 120, 120))


def _tab_skin(hue):
    def pixel(x, y):
        cell, u, v = (y // 64) * 2 + x // 64, x % 64, y % 64
        edge = min(u, v, 63 - u, 63 - v)
        if cell == 3:
            return (255, 230, 150, 200 - 40 * edge) if edge < 5 else (0, 0, 0, 0)
        if edge < 3:
            return (200, 170, 110, 255)
        lift = (0, 50, 25)[cell]
        shade = v // 4
        return tuple(min(255, c + lift + shade) for c in hue) + (255,)
    return pixel


def _band(x, y):
    if y >= 60:
        return (200, 170, 110, 255)
    return (30 + y // 2, 24 + y // 3, 20 + y // 4, 235)


def _panel(rim, body):
    def pixel(x, y):
        edge = min(x, y, 63 - x, 63 - y)
        if edge < 2:
            return (0, 0, 0, 0)
        return rim if edge < 5 else body
    return pixel


def _hover(x, y):
    edge = min(x, y, 31 - x, 31 - y)
    return (255, 240, 180, 240 - 50 * edge) if edge < 4 else (0, 0, 0, 0)


def _badge(x, y):
    dx, dy = x - 63.5, y - 63.5
    r2 = dx * dx + dy * dy
    if r2 > 60 * 60:
        return (0, 0, 0, 0)
    if r2 > 52 * 52:
        return (150, 90, 20, 255)
    return (240, 190 - y // 4, 60, 255)


def files(bmp):
    out = {skin: bmp(128, 128, _tab_skin(hue)) for skin, hue in zip(TAB_SKINS, _HUES)}
    out[CATEGORIES_BAND] = bmp(256, 64, _band)
    out[PANEL] = bmp(64, 64, _panel((200, 170, 110, 255), (34, 28, 24, 240)))
    out[PANEL_ALT] = bmp(64, 64, _panel((150, 200, 240, 255), (18, 30, 50, 240)))
    out[HOVER] = bmp(32, 32, _hover)
    out[BADGE] = bmp(128, 128, _badge)
    return out
