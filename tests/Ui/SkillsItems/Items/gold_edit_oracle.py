#!/usr/bin/env python3
"""The gold edit's value rules, written from their description alone.

Input: one operation a line; the first line is "style S" (the edit's
maximum source: 0, or 4096 for the character's gold, which starts at 0).
  max M / min M / set V / tomax    class messages 69, 70, 67, 68
  type P|G DIGITS                  the whole box selected, then each digit typed
  up P|G / down P|G                a spin arrow (step 1000 or 1)
  gold G                           the character's gold becomes G (a broadcast)
Output: one line an operation: "value maximum platinum-box gold-box notes",
the notes "code=first" joined by commas ("-" for none).
"""
import sys

U32 = 0xFFFFFFFF
CAPACITY = {"P": 4, "G": 3}  # digits a box holds


class Edit:
    def __init__(self, style):
        self.style = style
        self.value = self.maximum = self.minimum = 0
        self.gold = 0
        self.text = {"P": "0", "G": "0"}
        self.user = {"P": 0, "G": 0}
        self.notes = []
        if style:
            self.refresh()
        self.write(True)

    def clamp(self, v):
        return max(min(v, self.maximum), self.minimum)

    def write(self, force):
        for box, number in (("P", self.value // 1000), ("G", self.value % 1000)):
            if force or self.user[box] != number:
                self.user[box] = number
                self.text[box] = "%u" % number

    def set(self, v, force, notify):
        old = self.value
        self.value = self.clamp(v)
        self.write(force)
        if notify and self.value != old:
            self.notes.append("6=%d" % self.value)

    def typed(self, box):
        n = int(self.text[box]) if self.text[box] else 0
        if box == "P":
            candidate = self.value % 1000 + n * 1000
        else:
            candidate = self.value // 1000 * 1000 + n
        if candidate <= U32 and self.clamp(candidate) == candidate:
            self.set(candidate, False, True)
        else:
            self.write(True)

    def type(self, box, digits):
        selected = True
        for d in digits:
            if selected:
                self.text[box] = d
                selected = False
            elif len(self.text[box]) < CAPACITY[box]:
                self.text[box] += d
            else:
                continue
            self.typed(box)

    def refresh(self):
        if not self.style & 0x1000:
            return
        if self.gold == self.maximum:
            return
        self.maximum = self.gold
        self.set(self.value, False, True)
        self.notes.append("7=%d" % self.maximum)
        if self.maximum < self.minimum:
            self.notes.append("8")


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    e = Edit(int(lines[0][1]))
    for op in lines[1:]:
        e.notes = []
        k = op[0]
        if k == "max":
            e.maximum = int(op[1])
            e.set(e.value, False, False)
        elif k == "min":
            e.minimum = int(op[1])
            e.set(e.value, False, False)
        elif k == "set":
            e.set(int(op[1]), False, False)
        elif k == "tomax":
            e.set(e.maximum, False, False)
        elif k == "type":
            e.type(op[1], op[2])
        elif k in ("up", "down"):
            step = 1000 if op[1] == "P" else 1
            if k == "up":
                nxt = e.value + step
                e.set(e.maximum if nxt > U32 else nxt, False, True)
            elif e.value >= step:
                e.set(e.value - step, False, True)
        elif k == "gold":
            e.gold = int(op[1])
            e.refresh()
        print(e.value, e.maximum, e.text["P"], e.text["G"], ",".join(e.notes) or "-")


main()
