#!/usr/bin/env python3
"""Keyboard helpers for the display tests, over the X test extension.

  xkeys.py bind KEYSYM...   give each keysym (name or 0x number) a spare
                            keycode, so typing it needs no remapping
  xkeys.py press KEYSYM...  press and release the key of each keysym
"""
import sys

from Xlib import X, XK, display
from Xlib.ext import xtest


def keysym_of(name):
    if name.startswith("0x"):
        return int(name, 16)
    return XK.string_to_keysym(name)


def main():
    d = display.Display()
    command, names = sys.argv[1], sys.argv[2:]
    if command == "bind":
        low = d.display.info.min_keycode
        count = d.display.info.max_keycode - low + 1
        mapping = d.get_keyboard_mapping(low, count)
        spare = [low + i for i, syms in enumerate(mapping) if not any(syms)]
        for name, code in zip(names, reversed(spare)):
            d.change_keyboard_mapping(code, [[keysym_of(name)] * 4])
    elif command == "press":
        for name in names:
            code = d.keysym_to_keycode(keysym_of(name))
            if not code:
                sys.exit("no key for " + name)
            xtest.fake_input(d, X.KeyPress, code)
            xtest.fake_input(d, X.KeyRelease, code)
            d.sync()
    else:
        sys.exit(__doc__)
    d.sync()


if __name__ == "__main__":
    main()
