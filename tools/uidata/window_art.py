"""The titled windows' skins and title band in the demo data, as generated
pictures.

Each skin is a 128 x 128 nine-grid cut in thirds: a gold rim round a dark
body. The band (128 x 32) is laid along the skin's top edge and drawn under
it, so the skins leave their top 32 rows clear inside the rim for the band to
show through; the band repeats the rim. The skins differ by grip: both ways (134711) a diagonal grip in
the bottom right corner, sideways (293020) ridges on the right edge near the
bottom, up and down (293021) ridges on the bottom edge near the right; the
fixed skin (134712) has none, nor has the look skin (158484), whose lighter
body lets the look's colour band through.
"""

BOTH_WAYS = 134711
FIXED = 134712
BAND = 134731
LOOK = 158484
SIDEWAYS = 293020
UP_DOWN = 293021

RIM = (200, 170, 110, 255)
SHADE = (90, 72, 48, 255)
BODY = (30, 25, 21, 245)
GRIP = (170, 145, 95, 255)
BAND_LINE_ROWS = 2


def _skin(body, grip):
    def pixel(x, y):
        edge = min(x, y, 127 - x, 127 - y)
        if edge < 3:
            return RIM
        if edge == 3:
            return SHADE
        if grip(x, y):
            return GRIP
        if y < 32:
            return (0, 0, 0, 0)
        return body
    return pixel


def _diagonal(x, y):
    # Three short slants in the corner, the resize zone's 24 units.
    u, v = 124 - x, 124 - y
    return 0 <= u and 0 <= v and u + v < 18 and (u + v) % 6 < 2


def _ridges_right(x, y):
    return 118 <= x < 123 and 106 <= y < 122 and (y - 106) % 5 < 2


def _ridges_bottom(x, y):
    return 106 <= x < 122 and 118 <= y < 123 and (x - 106) % 5 < 2


def _none(x, y):
    return False


def _band(x, y):
    # A warm band darkening downwards over a gold line, inside the skins'
    # own rim: the band looks the same whichever of the two lands on top.
    edge = min(x, y, 127 - x)
    if edge < 3 or y >= 32 - BAND_LINE_ROWS:
        return RIM
    if edge == 3:
        return SHADE
    t = y / (32 - BAND_LINE_ROWS)
    return (int(78 - 30 * t), int(60 - 24 * t), int(40 - 14 * t), 250)


def files(bmp):
    return {
        BOTH_WAYS: bmp(128, 128, _skin(BODY, _diagonal)),
        FIXED: bmp(128, 128, _skin(BODY, _none)),
        LOOK: bmp(128, 128, _skin((30, 25, 21, 150), _none)),
        SIDEWAYS: bmp(128, 128, _skin(BODY, _ridges_right)),
        UP_DOWN: bmp(128, 128, _skin(BODY, _ridges_bottom)),
        BAND: bmp(128, 32, _band),
    }
