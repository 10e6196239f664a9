#!/usr/bin/env python3
"""Reference of the game camera's mode choice from its ten request slots.

Reads lines "choose S0 S1 ... S9" and prints the mode each selects. The
priority: slot 2 -> 3, 7 -> 7, 6 -> 6, 0 -> 1, 1 -> 2, 9 -> 8, 5 -> 5,
3 -> 4, else 0; slots 4 and 8 select nothing.
"""
import sys

PRIORITY = [(2, 3), (7, 7), (6, 6), (0, 1), (1, 2), (9, 8), (5, 5), (3, 4)]


def choose(slots):
    for slot, mode in PRIORITY:
        if slots[slot] != 0:
            return mode
    return 0


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "choose":
            print(choose([int(w) for w in words[1:11]]))
        else:
            raise SystemExit("unknown command " + words[0])


if __name__ == "__main__":
    main()
