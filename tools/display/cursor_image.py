#!/usr/bin/env python3
"""Prints the X server's current cursor image: width, height, hot spot x and
y, then one ARGB word per pixel, all as hexadecimal numbers."""
import sys

from Xlib import display


def main():
    d = display.Display()
    if not d.has_extension("XFIXES"):
        sys.exit("no XFIXES")
    d.xfixes_query_version()
    image = d.xfixes_get_cursor_image(d.screen().root)
    words = [image.width, image.height, image.xhot, image.yhot]
    words += [p & 0xFFFFFFFF for p in image.cursor_image]
    print(" ".join("0x%x" % w for w in words))


if __name__ == "__main__":
    main()
