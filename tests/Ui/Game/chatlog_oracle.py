#!/usr/bin/env python3
"""The chat line's paragraph strip and rewrite, written from their
description, over texts in UTF-16 units.

Input, one case a line: "channel mode hex" where hex is the decoded text's
UTF-16 units, four hex digits each. Output, one line a case:
"hex|id:kind:codehex:namehex,..." with the links in order.

The fakes match the test's: a code's template kind is its length mod 3;
the labels of kinds 0 and 1 are "Skills" and "Equip"; the filter (every
mode but 0) turns each "ab" into "--", scanning left to right; the accent
colours are the chat window's table.
"""
import sys

ACCENT = [0xFFE0E0E0, 0xFFE0E0E0, 0xFFC0D0FF, 0xFFFFFFFF, 0xFFB0B0B0, 0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC,
          0xFF50FFDF, 0xFFE0E0E0, 0xFF80FF80, 0xFFE0E0E0, 0xFFFFC4C0, 0xFFFF9020, 0xFFE0E0E0]
LABELS = ["Skills", "Equip"]
QUOTE = [ord(c) for c in "<quote>"]


def units(s):
    return [ord(c) for c in s]


def kind_of(code):
    return len(code) % 3


def filt(text, mode):
    if mode == 0:
        return list(text)
    out = list(text)
    i = 0
    while i + 1 < len(out):
        if out[i] == ord('a') and out[i + 1] == ord('b'):
            out[i] = out[i + 1] = ord('-')
            i += 2
        else:
            i += 1
    return out


def starts(t, at, pat):
    return t[at:at + len(pat)] == pat


def counted_quote(t, at):
    head = units("<quote=")
    if not starts(t, at, head):
        return None
    i = at + len(head)
    n = 0
    digits = False
    while i < len(t) and ord('0') <= t[i] <= ord('9') and n < 0xFFFFFFFF:
        n = n * 10 + t[i] - ord('0')
        digits = True
        i += 1
    if not digits or i >= len(t) or t[i] != ord('>'):
        return None
    return n, i + 1


def client_quote(t):
    """The first "<quote>" outside a counted quote."""
    i = 0
    while i < len(t):
        if t[i] == ord('<'):
            if starts(t, i, QUOTE):
                return i
            c = counted_quote(t, i)
            if c:
                n, after = c
                i = len(t) if n >= len(t) - after else after + n
                continue
        i += 1
    return -1


def find(t, c, start):
    for i in range(start, len(t)):
        if t[i] == c:
            return i
    return -1


def find_seq(t, pat, start):
    for i in range(start, len(t) - len(pat) + 1):
        if t[i:i + len(pat)] == pat:
            return i
    return -1


def strip(t, channel):
    q = client_quote(t)
    if q < 0 or channel != 11:
        return t
    out = t[:q]
    rest = t[q + 7:]
    pos = 0
    para = units("<p>")
    while True:
        p = find_seq(rest, para, pos)
        if p < 0:
            break
        piece = rest[pos:p]
        out += units("<quote=%d>" % len(piece)) + piece
        pos = p + 3
    return out + QUOTE + rest[pos:]


def rewrite(t, channel, mode):
    q = client_quote(t)
    if q < 0:
        return t, []
    out = t[:q]
    mark = [False] * len(out)
    links = []

    def tag(s):
        out.extend(s)
        mark.extend([True] * len(s))

    def plain(s):
        out.extend(s)
        mark.extend([False] * len(s))

    def quoted(s):
        tag(units("<quote=%d>" % len(s)))
        plain(s)

    pos = q + 7
    ident = 2
    if channel not in (3, 12):
        while True:
            o = find(t, ord('['), pos)
            if o < 0:
                break
            s = find(t, ord(';'), o + 1)
            if s < 0 or s == o + 1:
                break
            c = find(t, ord(']'), s + 1)
            if c < 0 or c == s + 1:
                break
            code = t[s + 1:c]
            kind = kind_of(code)
            if kind > 1:
                break
            name = filt(t[o + 1:s], mode)
            quoted(t[pos:o])
            tag(units("<a=%d color=@Quest>[" % ident) + units(LABELS[kind]) + units("</a>"))
            accent = ACCENT[channel] if channel < len(ACCENT) else 0xFFCCCCCC
            tag(units("<a=%d color=%d>" % (ident, accent)))
            quoted(name)
            tag(units("</a>"))
            tag(units("<a=%d color=@Quest>]</a>" % ident))
            links.append((ident, kind, code, name))
            ident += 1
            pos = c + 1
    if pos < len(t):
        quoted(t[pos:])
    if mode != 0:
        f = filt(out, mode)
        out = [f[i] if not mark[i] else out[i] for i in range(len(out))]
    return out, links


def hexs(u):
    return "".join("%04x" % x for x in u)


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        parts = line.split(" ")
        channel, mode = int(parts[0]), int(parts[1])
        h = parts[2] if len(parts) > 2 else ""
        t = [int(h[i:i + 4], 16) for i in range(0, len(h), 4)]
        t = strip(t, channel)
        t, links = rewrite(t, channel, mode)
        ls = ",".join("%d:%d:%s:%s" % (i, k, hexs(c), hexs(n)) for i, k, c, n in links)
        print(hexs(t) + "|" + ls)


main()
