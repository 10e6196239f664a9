#!/usr/bin/env python3
"""The NPC dialog's three layouts from their rules alone.

Coordinates are frame coordinates, y growing upward from the bottom edge.
Each input line names a layout and gives the sizes the children measure;
the output is one line per placed child, "name x y width height", with
values rounded to hundredths.

  window W H FONT NAME_H [BW BH]...      name text (NAME_H 0: none), then the
                                         plain buttons in child order
  content W H FONT TEXT_H [OPTION_H]...  the markup text, then the options
  speech W H FONT PORTRAIT RIGHT TITLE_H BODY_H
"""
import sys

MIN_BUTTON = 100.0
MAX_OPTION = 250.0
GAP = 4.0
PORTRAIT = 70.0


def rect(name, x, y, w, h):
    return "%s %.2f %.2f %.2f %.2f" % (name, x, y, w, h)


def window(w, h, font, name_h, buttons):
    out = []
    a = h
    if name_h > 0:
        out.append(rect("name", 0, h - name_h, w, name_h))
        a = h - name_h - font
    x, row = w, 0.0
    for bw, bh in buttons:
        width = max(MIN_BUTTON, bw)
        x -= width
        out.append(rect("button", x, 0, width, bh))
        row = max(row, bh)
    out.append(rect("view", 0, row, w, max(0.0, a - row)))
    return out


def content(w, h, font, text_h, options):
    out = [rect("text", 0, h - text_h, w, text_h)]
    y = h - text_h - font
    c = min(w, MAX_OPTION)
    x = (w - c) / 2
    for k, oh in enumerate(options):
        if k:
            y -= GAP
        y -= oh
        out.append(rect("option", x, y, c, oh))
    return out


def speech(w, h, font, portrait, right, title_h, body_h):
    out = []
    left, top, right_edge = 0.0, h, w
    if portrait:
        if right:
            out.append(rect("portrait", w - PORTRAIT, h - PORTRAIT, PORTRAIT, PORTRAIT))
            right_edge = w - PORTRAIT - GAP
        else:
            out.append(rect("portrait", 0, h - PORTRAIT, PORTRAIT, PORTRAIT))
            left = PORTRAIT + GAP
    out.append(rect("title", left, top - title_h, right_edge - left, title_h))
    top -= title_h + font
    out.append(rect("body", left, top - body_h, right_edge - left, body_h))
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        v = [float(x) for x in words[1:]]
        if words[0] == "window":
            pairs = list(zip(v[4::2], v[5::2]))
            lines = window(v[0], v[1], v[2], v[3], pairs)
        elif words[0] == "content":
            lines = content(v[0], v[1], v[2], v[3], v[4:])
        elif words[0] == "speech":
            lines = speech(v[0], v[1], v[2], int(v[3]), int(v[4]), v[5], v[6])
        else:
            sys.exit("npc_layout_oracle.py: unknown layout " + words[0])
        for out in lines:
            print(out)


if __name__ == "__main__":
    main()
