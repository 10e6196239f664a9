"""The compass's art in the demo data, as generated pictures.

Every picture of the rose covers the compass's disc square; the disc's edge
lies at 0.40625 of the side from the middle. The rose is three layers: the
glass disc with its rim and the view wedge stay put, blended by alpha; the
turning layer is laid on by doubling what lies under it, so its mid grey
(128) leaves the glass as it is, white lightens and black darkens it. North
is at the picture's top.
"""
import math

ROSE_GLASS = 143016
ROSE_WEDGE = 143015
ROSE_TURN = 143017
SIDE = 256
EDGE = 0.40625
RIM = (200, 170, 110)


def _polar(x, y):
    """Distance from the middle in sides and the bearing (0 north, clockwise)."""
    u, v = (x + 0.5) / SIDE - 0.5, 0.5 - (y + 0.5) / SIDE
    return math.hypot(u, v), math.atan2(u, v)


def rose_glass(x, y):
    """A dark glass disc round a gold rim that is lit from the upper left."""
    r, bearing = _polar(x, y)
    if r < EDGE - 0.004:
        shade = int(40 * r / EDGE)
        return (70 - shade, 66 - shade, 58 - shade, 110)
    if r < EDGE + 0.05:
        light = 0.75 + 0.25 * math.cos(bearing + math.pi / 4)
        return tuple(int(c * light) for c in RIM) + (255,)
    return (0, 0, 0, 0)


def rose_wedge(x, y):
    """The camera's view: a faint wedge from the middle up, and the player's
    arrow in the middle."""
    r, bearing = _polar(x, y)
    if r < 0.03 and abs(bearing) < math.pi * (0.8 - 10 * r):
        return (250, 240, 200, 255)
    if 0.03 <= r < EDGE - 0.01 and abs(bearing) < math.pi / 6:
        return (255, 250, 220, 36)
    return (0, 0, 0, 0)


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


# The letter N in the box (-1, -1)-(1, 1), y up.
N_STROKES = [(-0.6, -1, -0.6, 1), (-0.6, 1, 0.6, -1), (0.6, -1, 0.6, 1)]


def rose_turn(x, y):
    """Grey where nothing is drawn; the eight ticks dark near the rim, the
    cardinal ones longer, and a light N above the middle."""
    r, bearing = _polar(x, y)
    u, v = (x + 0.5) / SIDE - 0.5, 0.5 - (y + 0.5) / SIDE
    # N centred at radius 0.26, 0.05 high.
    lx, ly = u / 0.035, (v - 0.26) / 0.05
    if abs(lx) <= 1.3 and abs(ly) <= 1.3:
        if any(_segment_distance(lx, ly, *s) < 0.28 for s in N_STROKES):
            return (255, 255, 255, 255)
    eighth = bearing / (math.pi / 4)
    nearest = round(eighth)
    cardinal = nearest % 2 == 0
    inner = EDGE - (0.07 if cardinal else 0.04)
    if inner < r < EDGE - 0.006 and abs(eighth - nearest) * (math.pi / 4) * r < (0.009 if cardinal else 0.006):
        return (24, 24, 24, 255) if nearest % 8 else (255, 255, 255, 255)
    return (128, 128, 128, 255)


# The flag buttons: 27 cells of 64 x 64 on a 256 x 512 sheet, four to a
# row. Cells 0-23 are button i % 4 in state i // 4 (normal, hovered, set,
# hovered while set or placed, being placed, unavailable), 24-26 the clear
# button (set, hovered, nothing set). A cell is drawn where the compass puts
# it: button i over (53 + 32 i, -1)-(117 + 32 i, 63) of a 256-wide square, the
# clear button over (165, 14)-(229, 78); each button sits on the rim band
# (radii 92 to 124 round (128, 128)) in the middle of its part of the band.
BUTTONS = 256681
PINS = 256682
FLAG_RING = 256680
BAND = (92.0, 124.0)
BUTTON_BOUNDS = [-0.520667, -0.251113, 0.0528229, 0.337979, 0.619561, 0.887481]
BUTTON_STATES = [
    ((70, 58, 40), (200, 170, 110)),    # normal
    ((110, 92, 60), (250, 230, 170)),   # hovered
    ((150, 110, 30), (255, 220, 90)),   # set
    ((190, 150, 50), (255, 245, 160)),  # hovered while set or placed
    ((40, 120, 60), (170, 250, 170)),   # being placed
    ((60, 60, 60), (120, 120, 120)),    # unavailable
]
FLAG_COLOURS = [(230, 60, 50), (80, 150, 250), (90, 210, 90), (240, 200, 60)]


def _button_centre(i):
    """The middle of button i's part of the band, in the 256 square (y up)."""
    c = (BUTTON_BOUNDS[i] + BUTTON_BOUNDS[i + 1]) / 2
    r = sum(BAND) / 2
    return 128 + r * c, 128 - r * math.sqrt(1 - c * c)


def _button_pixel(cell, u, v):
    """Cell texel (u, v), v from the cell's top."""
    if cell < 24:
        button, state = cell % 4, cell // 4
        left, bottom = 53 + 32 * button, -1
    else:
        button, state = 4, (2, 1, 5)[cell - 24]
        left, bottom = 165, 14
    cx, cy = _button_centre(button)
    x, y = left + u + 0.5, bottom + 63.5 - v
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    body, rim = BUTTON_STATES[state]
    alpha = 150 if state == 5 else 255
    if r > 13:
        return (0, 0, 0, 0)
    if r > 11:
        return rim + (alpha,)
    if button == 4:
        if min(abs(dx - dy), abs(dx + dy)) < 1.6 and r < 7:
            return (240, 90, 70, alpha)
    elif button == 0:
        if -1 <= dx <= 1 and -7 <= dy <= 7 or 1 < dx <= 7 and 1 <= dy <= 7:
            return FLAG_COLOURS[0] + (alpha,)
    else:
        for k in range(button):
            ox = (k - (button - 1) / 2) * 5.5
            if math.hypot(dx - ox, dy) < 2.2:
                return FLAG_COLOURS[button] + (alpha,)
    return body + (alpha,)


def buttons(x, y):
    cell = (y // 64) * 4 + x // 64
    if cell > 26:
        return (0, 0, 0, 0)
    return _button_pixel(cell, x % 64, y % 64)


def flag_ring(x, y):
    """The band under the flag buttons: the lower half of a ring of radii 92
    to 124 in a 256 square (the picture's top is up), open where the clear
    button lies under it."""
    u, v = x + 0.5 - 128, 128 - (y + 0.5)
    r = math.hypot(u, v)
    if v < 0 and BAND[0] < r < BAND[1] and u / r < BUTTON_BOUNDS[4]:
        edge = min(r - BAND[0], BAND[1] - r)
        return (200, 170, 110, 255) if edge < 1.5 else (45, 36, 28, 220)
    return (0, 0, 0, 0)


def pins(x, y):
    """The flag pins: cell n (0 party, 1-3 heroes) a flag on a pole, its
    point at the cell's middle; cells 4-7 the same flags in a ring (on a
    map marker)."""
    cell = (y // 32) * 4 + x // 32
    u, v = x % 32 + 0.5, 32 - (y % 32 + 0.5)
    colour = FLAG_COLOURS[cell % 4]
    if cell >= 4:
        r = math.hypot(u - 16, v - 16)
        if 13 < r < 15.5:
            return (250, 240, 200, 255)
    if 15 <= u <= 17 and 16 <= v <= 29:
        return (40, 30, 20, 255)
    if 17 < u <= 27 and 20 <= v <= 29 and v - 20 >= (u - 17) * 0.45:
        return colour + (255,)
    if math.hypot(u - 16, v - 16) < 2.5:
        return (40, 30, 20, 255)
    return (0, 0, 0, 0)


# The drawing lines and the agent dots share one 128 x 128 picture: its
# upper left quarter is a soft round dot (a line runs down through it, so
# its ends taper), the upper right quarter a dot with a dark rim.
LINE = 50465
PING = 50468
PING_RING = 49225
PING_SOUND = 63533
FLAG_SOUND = 50471


def line(x, y):
    if y >= 64:
        return (0, 0, 0, 0)
    r = math.hypot(x % 64 + 0.5 - 32, y + 0.5 - 32) / 32
    if x < 64:
        return (255, 255, 255, int(255 * max(0.0, min(1.0, (1 - r) * 3))))
    if r < 0.7:
        return (255, 255, 255, 255)
    if r < 0.95:
        return (40, 40, 40, 255)
    return (0, 0, 0, 0)


def ping(x, y):
    """A white diamond with a dark outline; the model colours it."""
    d = abs(x + 0.5 - 32) + abs(y + 0.5 - 32)
    if d < 18:
        return (255, 255, 255, 255)
    if d < 22:
        return (30, 30, 30, 200)
    return (0, 0, 0, 0)


def ping_ring(x, y):
    """A thin white circle near the picture's edge, clear elsewhere."""
    r = math.hypot(x + 0.5 - 64, y + 0.5 - 64) / 64
    a = max(0.0, 1 - abs(r - 0.42) / 0.05)
    return (255, 255, 255, int(255 * a))


# The target ring (a ring in each upper quarter: the dots of both texture
# halves take it) and the quest objective (left half a pin, right half an
# arrow pointing right, along the picture's u).
TARGET_RING = 50466
QUEST = 111829
# The burst over a new objective (a soft star the model tints) and its sound.
QUEST_BURST = 111831
QUEST_SOUND = 122702


def target_ring(x, y):
    if y >= 64:
        return (0, 0, 0, 0)
    r = math.hypot(x % 64 + 0.5 - 32, y + 0.5 - 32) / 32
    a = max(0.0, 1 - abs(r - 0.8) / 0.12)
    return (255, 255, 255, int(255 * a))


def quest(x, y):
    u, v = (x % 64 + 0.5) / 64, (y + 0.5) / 64
    if x < 64:
        # A gold star-like pin: a diamond with a dark rim.
        d = abs(u - 0.5) + abs(v - 0.5)
        if d < 0.3:
            return (250, 200, 60, 255)
        if d < 0.36:
            return (60, 40, 10, 255)
        return (0, 0, 0, 0)
    # An arrow head pointing right.
    if 0.25 < u < 0.85 and abs(v - 0.5) < (0.85 - u) * 0.6:
        return (250, 200, 60, 255)
    return (0, 0, 0, 0)


def quest_burst(x, y):
    u, v = (x + 0.5) / 32 - 1, (y + 0.5) / 32 - 1
    r = math.hypot(u, v)
    spikes = 0.5 + 0.5 * math.cos(4 * math.atan2(v, u))
    a = max(0.0, 1 - r / (0.35 + 0.6 * spikes))
    return (255, 255, 255, int(255 * a))


def files(bmp, tone):
    """The compass's pictures and sounds by archive file id; bmp(w, h, pixel)
    writes a picture, tone(seconds, hz=...) a sound."""
    return {
        ROSE_GLASS: bmp(SIDE, SIDE, rose_glass),
        ROSE_WEDGE: bmp(SIDE, SIDE, rose_wedge),
        ROSE_TURN: bmp(SIDE, SIDE, rose_turn),
        BUTTONS: bmp(256, 512, buttons),
        PINS: bmp(128, 64, pins),
        FLAG_RING: bmp(256, 256, flag_ring),
        LINE: bmp(128, 128, line),
        PING: bmp(64, 64, ping),
        PING_RING: bmp(128, 128, ping_ring),
        TARGET_RING: bmp(128, 64, target_ring),
        QUEST: bmp(128, 64, quest),
        QUEST_BURST: bmp(64, 64, quest_burst),
        QUEST_SOUND: tone(0.3, hz=660.0),
        PING_SOUND: tone(0.25, hz=880.0),
        FLAG_SOUND: tone(0.2, hz=440.0),
    }
