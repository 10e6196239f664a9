"""The hero and pet commanders' button art in the demo data, as generated
pictures.

Cells of 32 x 32, row by row from the top: the AI-mode sheet (265563, six
cells on 128 x 64: a pair per mode, the second the selected look), the
target-lock sheet (265564, four cells on 128 x 32: free, locked, hidden,
holding a bundle), the pet's mode sheet (283999, as the AI-mode sheet) and
the hover glow both button classes share (152636).
"""

MODE_SHEET = 265563
LOCK_SHEET = 265564
PET_MODE_SHEET = 283999
HOVER = 152636

# Fight, guard, avoid.
MODE_COLOURS = ((220, 90, 70), (230, 190, 90), (110, 190, 120))


def _cell(x, y, columns):
    return (y // 32) * columns + x // 32, x % 32 - 15.5, y % 32 - 15.5


def _mode_sheet(ring):
    def pixel(x, y):
        index, u, v = _cell(x, y, 4)
        if index >= 6:
            return (0, 0, 0, 0)
        mode, selected = index // 2, index % 2
        colour = MODE_COLOURS[mode]
        edge = max(abs(u), abs(v))
        if edge > 15:
            return (0, 0, 0, 0)
        if edge > 13:
            return ring + (255,) if selected else (70, 70, 70, 255)
        r = (u * u + v * v) ** 0.5
        if r < 4 + 3 * mode:
            lift = 40 if selected else -40
            return tuple(max(0, min(255, c + lift)) for c in colour) + (255,)
        return (24, 22, 20, 230 if selected else 200)
    return pixel


def _lock(x, y):
    index, u, v = _cell(x, y, 4)
    r = (u * u + v * v) ** 0.5
    if index == 2 or r > 15:
        return (0, 0, 0, 0)
    if 11 <= r <= 13:
        return ((200, 200, 200, 255), (240, 80, 60, 255), (0, 0, 0, 0), (230, 190, 90, 255))[index]
    if index == 1 and (abs(u) < 1.5 or abs(v) < 1.5) and r < 10:
        return (240, 80, 60, 255)
    if index == 3 and max(abs(u), abs(v)) < 6:
        return (150, 110, 60, 255)
    return (20, 20, 24, 210)


def _hover(x, y):
    edge = min(x, y, 31 - x, 31 - y)
    return (255, 250, 220, 160 - 50 * edge) if edge < 3 else (0, 0, 0, 0)


def files(bmp):
    return {
        MODE_SHEET: bmp(128, 64, _mode_sheet((250, 240, 200))),
        LOCK_SHEET: bmp(128, 32, _lock),
        PET_MODE_SHEET: bmp(128, 64, _mode_sheet((150, 200, 240))),
        HOVER: bmp(32, 32, _hover),
    }
