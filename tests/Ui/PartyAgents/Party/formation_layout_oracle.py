#!/usr/bin/env python3
# The formation's placements, written from the layout's description and the
# placement words: reads one case a line, "W H G" then "name:w,h" for each
# enabled child with its preferred size (name one of mode, join, divider,
# search, enter, leave, remove, bar); writes "name left bottom right top"
# for each placed child, in the order given, on one line.
import sys

BOTTOM, CENTER, LEFT, RIGHT, TOP = 0x1, 0x2, 0x4, 0x8, 0x10
FILL_W, FILL_H, EAT_W, EAT_H = 0x20, 0x40, 0x80, 0x100
MIN_WIDTH = 120


def place(word, rect, pref, min_width=0):
    left, bottom, right, top = rect
    w = right - left if word & FILL_W else max(pref[0], min_width)
    h = top - bottom if word & FILL_H else pref[1]
    if word & (LEFT | FILL_W):
        x = left
    elif word & RIGHT:
        x = right - w
    else:
        assert word & CENTER
        x = left + ((right - left) - w) * 0.5
    if word & (BOTTOM | FILL_H):
        y = bottom
    elif word & TOP:
        y = top - h
    else:
        assert word & CENTER
        y = bottom + ((top - bottom) - h) * 0.5
    if word & EAT_H:
        if word & BOTTOM:
            bottom = min(bottom + h, top)
        if word & TOP:
            top = max(top - h, bottom)
    return (x, y, x + w, y + h), [left, bottom, right, top]


def inset(side, rect, amount):
    left, bottom, right, top = rect
    if side == BOTTOM:
        bottom = min(bottom + amount, top)
    else:
        top = max(top - amount, bottom)
    return [left, bottom, right, top]


def layout(width, height, g, children):
    rect = [0.0, 0.0, width, height]
    out = {}
    if 'mode' in children:
        rect = inset(TOP, rect, g)
        out['mode'], rect = place(276, rect, children['mode'], MIN_WIDTH)
    if 'join' in children:
        rect = inset(BOTTOM, rect, g)
        out['join'], rect = place(261, rect, children['join'])
        if 'divider' in children:
            rect = inset(BOTTOM, rect, g)
            out['divider'], rect = place(289, rect, children['divider'])
    for name in ('search', 'enter', 'leave', 'remove'):
        if name in children:
            out[name], rect = place(259, rect, children[name], MIN_WIDTH)
    if 'bar' in children:
        out['bar'], rect = place(96, rect, children['bar'])
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        width, height, g = (float(v) for v in words[:3])
        children = {}
        order = []
        for item in words[3:]:
            name, size = item.split(':')
            w, h = (float(v) for v in size.split(','))
            children[name] = (w, h)
            order.append(name)
        out = layout(width, height, g, children)
        print(' '.join('%s %g %g %g %g' % ((name,) + tuple(out[name])) for name in order if name in out))


if __name__ == '__main__':
    main()
