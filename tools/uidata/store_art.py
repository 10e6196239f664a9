"""The store's shared art in the demo data, as generated pictures.

  - the tab skins (200541-200544 and 200547): 128 x 128 sheets of four
    64 x 64 cells, row by row from the top: normal, hovered, selected and
    the highlight (a glow ring, clear inside); each skin a hue of its own;
  - the categories band (200548): 256 x 64, dark with a gold rule below;
  - the section panels (200552, and the second look 200554): 64 x 64
    frames cut in thirds, a rim round a nearly opaque body;
  - the tile highlight (296963): a 32 x 32 glow ring cut in thirds;
  - the badge (366331): 128 x 128, a gold disc with a darker ring;
  - the status icon (200559): 16 x 16, a gold diamond;
  - the page strip (296979): 32 x 32, a dark band with a gold rule (the
    pages draw its upper 24 rows);
  - the banner fillers (296965): 64 x 64, dark blue falling to black;
  - the more button (341296, hovered 341298): 128 x 64 rounded plates;
  - the promotion's band (341300): 1024 x 256, a dusk sky over hills, also
    the picture of banner 2; its back (327189): 256 x 256 dark stone; its
    picture (327193): 256 x 256 a framed emblem; its bullet (327191): 32 x 32;
  - banners 12 (369093) and 16 (369565): 1024 x 256 pictures, one warm and
    one cool;
  - the previews of demo products 17 (262161, a 1024 x 128 banner) and 27
    (262171, 128 x 128);
  - the account choice's picture (200561): 256 x 128, a banner with an
    emblem at its left.
"""

TAB_SKINS = (200541, 200542, 200543, 200544, 200547)
CATEGORIES_BAND = 200548
PANEL, PANEL_ALT = 200552, 200554
HOVER = 296963
BADGE = 366331
STATUS_ICON = 200559
STRIP = 296979
FILLER = 296965
MORE, MORE_HOVER = 341296, 341298
PROMO_BAND, PROMO_BACK, PROMO_PICTURE, PROMO_BULLET = 341300, 327189, 327193, 327191
BANNER_12, BANNER_16 = 369093, 369565
PREVIEW_17, PREVIEW_27 = 262161, 262171
ACCOUNT = 200561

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


def _diamond(x, y):
    d = abs(x - 7.5) + abs(y - 7.5)
    if d > 7:
        return (0, 0, 0, 0)
    return (250, 210, 90, 255) if d < 5 else (150, 100, 30, 255)


def _strip(x, y):
    if y < 2 or 21 <= y < 24:
        return (200, 170, 110, 255)
    return (24 + y, 20 + y, 30 + y, 240)


def _filler(x, y):
    return (10, 14 + y // 4, 30 + y // 2, 255)


def _more(lift):
    def pixel(x, y):
        edge = min(x, y, 127 - x, 63 - y)
        if edge < 2:
            return (0, 0, 0, 0)
        if edge < 5:
            return (220, 190, 120, 255)
        return (60 + lift, 45 + lift, 30 + lift // 2, 250)
    return pixel


def _promo_band(x, y):
    hill = 170 + int(30 * ((x % 256) / 256.0 - 0.5) ** 2 * 4) + (x // 128) % 3 * 8
    if y > hill:
        return (30, 50 + (y - hill) // 4, 30, 255)
    return (60 + y // 3, 40 + y // 4, 90 + y // 3, 255)


def _stone(x, y):
    v = 40 + ((x // 16 + y // 16) % 2) * 10 + (x * 7 + y * 13) % 9
    return (v, v - 4, v - 8, 255)


def _emblem(x, y):
    dx, dy = x - 127.5, y - 127.5
    r2 = dx * dx + dy * dy
    if r2 > 120 * 120:
        return (0, 0, 0, 0)
    if r2 > 108 * 108:
        return (210, 170, 80, 255)
    if abs(dx) < 14 or abs(dy) < 14:
        return (230, 200, 120, 255)
    return (70, 30, 40, 255)


def _emblem_small(x, y):
    return _emblem(x * 2, y * 2)


def _bullet(x, y):
    dx, dy = x - 15.5, y - 15.5
    return (240, 200, 90, 255) if dx * dx + dy * dy < 100 else (0, 0, 0, 0)


def _banner(top, bottom):
    def pixel(x, y):
        t = y / 255.0
        c = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        if (x // 64 + y // 64) % 2 and 32 < y < 224:
            c = tuple(min(255, v + 12) for v in c)
        return c + (255,)
    return pixel


def files(bmp):
    out = {skin: bmp(128, 128, _tab_skin(hue)) for skin, hue in zip(TAB_SKINS, _HUES)}
    out[CATEGORIES_BAND] = bmp(256, 64, _band)
    out[PANEL] = bmp(64, 64, _panel((200, 170, 110, 255), (34, 28, 24, 240)))
    out[PANEL_ALT] = bmp(64, 64, _panel((150, 200, 240, 255), (18, 30, 50, 240)))
    out[HOVER] = bmp(32, 32, _hover)
    out[BADGE] = bmp(128, 128, _badge)
    out[STATUS_ICON] = bmp(16, 16, _diamond)
    out[STRIP] = bmp(32, 32, _strip)
    out[FILLER] = bmp(64, 64, _filler)
    out[MORE] = bmp(128, 64, _more(0))
    out[MORE_HOVER] = bmp(128, 64, _more(40))
    out[PROMO_BAND] = bmp(1024, 256, _promo_band)
    out[PROMO_BACK] = bmp(256, 256, _stone)
    out[PROMO_PICTURE] = bmp(256, 256, _emblem)
    out[PROMO_BULLET] = bmp(32, 32, _bullet)
    out[BANNER_12] = bmp(1024, 256, _banner((150, 80, 30), (40, 20, 10)))
    out[BANNER_16] = bmp(1024, 256, _banner((30, 70, 140), (10, 20, 50)))
    out[PREVIEW_17] = bmp(1024, 128, _banner((40, 120, 60), (10, 40, 20)))
    out[PREVIEW_27] = bmp(128, 128, _emblem_small)
    banner = _banner((120, 90, 40), (30, 20, 10))

    def account(x, y):
        mark = _emblem_small(x - 8, y) if 8 <= x < 136 else (0, 0, 0, 0)
        return mark if mark[3] else banner(x, y)
    out[ACCOUNT] = bmp(256, 128, account)
    return out
