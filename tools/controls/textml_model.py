#!/usr/bin/env python3
"""Model of the interface text tag language: reads a seeded corpus of
generated markup and writes, per item, the runs with their style fields,
the breaks, the placed images and the logged message numbers.

Usage: textml_model.py <out.tsv> [seed] [count]
Each line: hex(text) TAB events (';'-joined) TAB messages (','-joined).
Walk settings: image list of 2, file ids exist when odd, image callback on.
"""
import random
import sys

TAGS = [("<brx", "brx"), ("<br", "br"), ("<img", "img"), ("<p", "p"), ("<quote", "quote"),
        ("<a", "a"), ("</a", "/a"), ("<b", "b"), ("</b", "/b"), ("<c", "c"), ("</c", "/c"),
        ("<font", "font"), ("</font", "/font"), ("<indent", "indent"), ("</indent", "/indent"),
        ("<li", "li"), ("</li", "/li"), ("<u", "u"), ("</u", "/u"), ("<s", "s"), ("</s", "/s")]
PARAMS = [("halign=", "halign", "align"), ("artSize=", "artSize", "coord"),
          ("consumeV=", "consumeV", "uint"), ("fileId=", "fileId", "uint"),
          ("color=", "color", "colour"), ("size=", "size", "coord"),
          ("hoverColor=", "hoverColor", "colour"), ("textFlow=", "textFlow", "uint"),
          ("viewPos=", "viewPos", "coord"), ("viewSize=", "viewSize", "coord"), ("=", "value", "uint")]
ALIGNS = {"center": 1, "left": 2, "right": 3}
COLOURS = {"cinname": 0xFFFFD373, "itemcommon": 0xFFFFFFFF, "itemenhance": 0xFFA0F5F8,
           "itemuncommon": 0xFFB38AEC, "itemrare": 0xFFFFD24F, "itemunique": 0xFF00FF00,
           "itemuniquepvp": 0xFFED1C24, "itemdull": 0xFFA0A0A0, "itembasic": 0xFFFFFFFF,
           "itembonus": 0xFFA0F5F8, "itemassign": 0xFF6CC16D, "itemcustom": 0xFFA0A0A0,
           "itemrestrict": 0xFFF67D4D, "itemsell": 0xFFFFFF00, "label": 0xFFFFEAB8,
           "quest": 0xFF00FF00, "skilldull": 0xFFA0A0A0, "warning": 0xFFED0002}
HEX = "0123456789abcdefABCDEF"
SPACE = "\t\n\v\f\r "


class Walk:
    def __init__(self, text):
        self.t = text
        self.log = []
        self.events = []

    def at(self, i):
        return self.t[i] if i < len(self.t) else ""

    def name_to(self, i):  # up to a space or '>' or the end
        j = i
        while j < len(self.t) and self.t[j] not in " >":
            j += 1
        return self.t[i:j], j

    def unsigned(self, i):
        """(ok, value, new index)"""
        c = self.at(i)
        if c == "#":
            for k in range(1, 7):
                if self.at(i + k) == "" or self.at(i + k) not in HEX:
                    self.log.append(12)
                    return False, None, i + k
            return True, 0xFF000000 | int(self.t[i + 1:i + 7], 16), i + 7
        if c == "@":
            name, j = self.name_to(i + 1)
            v = COLOURS.get(name.lower())
            return (v is not None), v, j
        if c == "$":
            name, j = self.name_to(i + 1)
            return False, None, j  # no text styles are defined
        if c == "0" and self.at(i + 1) in ("x", "X") and self.at(i + 1):
            j = i + 2
            while j - (i + 2) < 8 and self.at(j) and self.at(j) in HEX:
                j += 1
            return True, int(self.t[i + 2:j] or "0", 16), j
        if c and c.isdigit() and c in "0123456789":
            j = i
            while self.at(j) and self.at(j) in "0123456789":
                j += 1
            if self.at(j) in (",", ".") and self.at(j) and self.at(j + 1) and self.at(j + 1) in "0123456789":
                self.log.append(13)
            return True, int(self.t[i:j]) & 0xFFFFFFFF, j
        return False, None, i

    def coords(self, i):
        if self.at(i) != "(":
            self.log.append(8)
            return False, i
        i += 1
        got = 0
        while got < 2:
            while self.at(i) and self.at(i) in SPACE:
                i += 1
            if not (self.at(i) and self.at(i) in "0123456789"):
                break
            while self.at(i) and self.at(i) in "0123456789":
                i += 1
            got += 1
            while self.at(i) and self.at(i) in SPACE:
                i += 1
            if got == 2:
                break
            if self.at(i) == ",":
                i += 1
            elif self.at(i) in (")", ">", ""):
                break
            else:
                self.log.append(11)
                return False, i
        if got < 2:
            self.log.append(9)
            return False, i
        if self.at(i) == ")":
            i += 1
        elif self.at(i) not in (">", ""):
            self.log.append(10)
            return False, i
        return True, i

    def coord_values(self, start):
        s = self.t[start + 1:]
        nums, cur = [], ""
        for ch in s:
            if ch in "0123456789":
                cur += ch
            else:
                if cur:
                    nums.append(int(cur))
                    cur = ""
                if len(nums) == 2 or ch not in SPACE + ",":
                    break
        if cur and len(nums) < 2:
            nums.append(int(cur))
        return nums[:2]

    def skip_word(self, i):
        while self.at(i) and self.at(i) != ">" and self.at(i) not in SPACE:
            i += 1
        return i

    def params(self, i):
        p = {}
        while True:
            while self.at(i) and self.at(i) in SPACE:
                i += 1
            if self.at(i) in ("", ">"):
                break
            for text, name, kind in PARAMS:
                if self.t[i:i + len(text)].lower() == text.lower():
                    break
            else:
                self.log.append(7)
                i = self.skip_word(i)
                continue
            i += len(text)
            if name in p:
                self.log.append(2)
                continue
            if kind == "align":
                word, j = self.name_to(i)
                ok, v = word.lower() in ALIGNS, ALIGNS.get(word.lower())
                i = j
                fail = 3
            elif kind == "coord":
                start = i
                ok, i = self.coords(i)
                v = self.coord_values(start) if ok else None
                fail = 5
            else:
                ok, v, i = self.unsigned(i)
                fail = 4 if kind == "colour" else 6
            if ok:
                p[name] = v
            else:
                self.log.append(fail)
                i = self.skip_word(i)
        if self.at(i) == ">":
            i += 1
        return p, i

    def style(self, stack):
        s = [0, 0xFF64BEEB, 0xFF78D2FF, 0, 0, -1, 0, 0]  # id, link, hover, text, flags, style, indent, link flag
        for tag, p in stack:
            if tag == "a":
                s[7] = 1
                s[0] = p.get("value", -1)
                if -1 != s[0] and s[0] >= 0x80000000:
                    s[0] -= 1 << 32
                if "color" in p:
                    c = p["color"]
                    s[1] = c
                    s[2] = (c & 0xFF000000) | sum(min(((c >> sh) & 0xFF) + 30, 255) << sh for sh in (0, 8, 16))
                if "hoverColor" in p:
                    s[2] = p["hoverColor"]
            elif tag == "b":
                s[4] |= 1
            elif tag == "c":
                s[3] = p.get("value", 0xFFFFFFFF)
            elif tag == "font":
                v = p.get("value", -1)
                s[5] = v - (1 << 32) if v >= 0x80000000 else v
            elif tag == "u":
                s[4] |= 0x100
            elif tag == "s":
                s[4] |= 0x80
            elif tag in ("indent", "li"):
                s[6] += 1
        return s

    def run(self, text, stack):
        if text:
            s = self.style(stack)
            self.events.append("R:%s|%d %08X %08X %08X %X %d %d %d" % (text.encode().hex(), *s))

    def image(self, p):
        if "viewSize" in p and "artSize" not in p:
            self.log.append(14)
        if "value" in p and "fileId" in p:
            self.log.append(15)
        if "value" in p:
            if p["value"] >= 2:
                self.log.append(16)
                return
        elif "fileId" in p:
            if p["fileId"] == 0 or p["fileId"] % 2 == 0:
                self.log.append(17)
                return
        else:
            self.log.append(18)
            return
        if "size" not in p:
            self.log.append(19)
            return
        size = p["size"]
        art = p.get("artSize", size)
        view = p.get("viewSize", size)
        if min(size + art + view) <= 0:
            self.log.append(20)
            return
        self.events.append("I:%d %dx%d %d" % (p.get("halign", 2), size[0], size[1], p.get("textFlow", 1)))

    def walk(self):
        stack = []
        i, n = 0, len(self.t)
        while i < n:
            if self.t[i] != "<":
                j = self.t.find("<", i)
                j = n if j < 0 else j
                self.run(self.t[i:j], stack)
                i = j
                continue
            for text, tag in TAGS:
                if self.t[i:i + len(text)].lower() == text:
                    break
            else:
                self.log.append(1)
                j = self.t.find(">", i)
                i = n if j < 0 else j + 1
                continue
            i += len(text)
            p, i = self.params(i)
            if tag.startswith("/"):
                for k in range(len(stack) - 1, -1, -1):
                    if stack[k][0] == tag[1:]:
                        del stack[k]
                        break
            elif tag in ("a", "b", "c", "font", "indent", "li", "u", "s"):
                stack.append((tag, p))
                if tag == "li":
                    self.events.append("B:10")
            elif tag in ("br", "brx", "p"):
                self.events.append("B:%d" % {"br": 0, "brx": 1, "p": 3}[tag])
            elif tag == "quote":
                k = n - i if "value" not in p else min(p["value"], n - i)
                self.run(self.t[i:i + k], stack)
                i += k
            elif tag == "img":
                self.image(p)
        return self


def generate(rng):
    words = ["ab", "Hello", " ", "x y", "1,5", "\n", "=", ">", "(", "#", "@"]
    values = ["=5", "=0", "=1", "=2", "=1,5", "=2.5", "=#FF0000", "=#ff00zz", "=#12", "=@Quest", "=@qUEST",
              "=@nope", "=$Big", "=0x1F", "=0X", "=abc", "="]
    pvals = {"halign=": ["center", "LEFT", "right", "middle", ""],
             "color=": ["#FF0000", "#00ff7F", "@warning", "0xFF112233", "#GG0000", "12"],
             "hoverColor=": ["#010203", "@Label", "zz"],
             "size=": ["(4,5)", "( 4 , 5 )", "(4)", "(4,5,6)", "(4;5)", "4,5", "(0,5)", "(4,5", "(,)"],
             "artSize=": ["(8,8)", "(8)", "(0,1)"], "viewPos=": ["(1,1)", "1"], "viewSize=": ["(2,2)", "(2,"],
             "consumeV=": ["1", "0", "x"], "fileId=": ["3", "2", "0", "0x7"], "textFlow=": ["0", "1", "q"]}
    names = ["br", "brx", "BR", "p", "quote", "a", "/a", "b", "/b", "c", "/c", "font", "/font", "indent",
             "/indent", "li", "/li", "u", "/u", "s", "/s", "img", "zz", "bogus", "/q", "Img"]
    out = []
    for _ in range(rng.randint(1, 12)):
        r = rng.random()
        if r < 0.35:
            out.append(rng.choice(words))
            continue
        tag = "<" + rng.choice(names)
        if rng.random() < 0.5:
            tag += rng.choice(values)
        for _ in range(rng.randint(0, 3)):
            key = rng.choice(list(pvals))
            if rng.random() < 0.1:
                key = "nosuch="
            tag += " " + key + rng.choice(pvals.get(key, ["1"]))
            if rng.random() < 0.1:
                tag += " " + key + "1"  # repeated
        if rng.random() < 0.9:
            tag += ">"
        out.append(tag)
    text = "".join(out)
    if rng.random() < 0.15:
        text = text[:rng.randint(0, len(text))]  # truncated
    return text


def main():
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 95
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    rng = random.Random(seed)
    with open(out, "w") as f:
        for _ in range(count):
            text = generate(rng)
            w = Walk(text).walk()
            f.write("%s\t%s\t%s\n" % (text.encode().hex(), ";".join(w.events), ",".join(map(str, w.log))))


if __name__ == "__main__":
    main()
