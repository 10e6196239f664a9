#!/usr/bin/env python3
# The team switch's row rule, written from the layout's description: reads
# "teams width height" lines, writes the buttons' bottom-left corners (the
# menu button last) and the measured size at that width.
import sys

BUTTON, GAP, MENU_GAP, ROW = 24, 1, 8, 25


def place(teams, width, height):
    out, x, y = [], 0.0, height - BUTTON
    buttons = teams + 1
    for i in range(buttons):
        out.append((x, y))
        if i + 1 == buttons:
            break
        nxt_is_menu = i + 1 == teams
        x += BUTTON + (MENU_GAP if nxt_is_menu else GAP)
        if x > width - BUTTON:
            x, y = 0.0, y - ROW
    return out


def measure(teams, width):
    s, widest, rows = 0.0, 0.0, 1
    buttons = teams + 1
    for i in range(buttons):
        s += BUTTON + (MENU_GAP if i == teams else GAP)
        widest = max(widest, s + BUTTON)
        if i + 1 < buttons and s > width - BUTTON:
            rows, s = rows + 1, 0.0
    return widest, ROW * rows - 1


for line in sys.stdin:
    teams, width, height = line.split()
    teams, width, height = int(teams), float(width), float(height)
    points = " ".join("%g,%g" % p for p in place(teams, width, height))
    w, h = measure(teams, width)
    print("%s | %g x %g" % (points, w, h))
