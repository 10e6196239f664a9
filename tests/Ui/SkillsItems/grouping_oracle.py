#!/usr/bin/env python3
"""How skill lists group and order skills, written from the rules alone.

Input lines on standard input:
  agent <agent> <primary> <secondary>      the list's agent (0: none) and its professions
  skill <id> <chapter> <type> <flags> <profession> <attribute> <track>
        <combo> <weapon> <energy code> <adrenaline> <activation f32 bits, hex>
        <recharge> <name, UTF-16BE hex>
Output:
  g <id> <scheme> <key> <category> <title>   for every skill and scheme 0..7
  order <scheme> <key> ...                   the groups of all skills, in list order
  entries <scheme> <key> <id> ...            each group's skills, in list order
Long orders go out over several lines with the same head, to be joined.
Titles are symbolic: "id N", "num N V", "attr A", "track T", "chapter C",
"prof N P", "type", "quarters N BITS".
"""
import math
import struct
import sys

ENERGY = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF]
M32 = 0xFFFFFFFF


def attrib_key(a, t):
    if t == 48:
        return a, (2 if a == 51 else 0)
    assert a == 51, "attribute and title track"
    return t + 52, 1


def cost_key(s):
    e = ENERGY[s["ecode"]]
    if e:
        return (0x20000 + e) & M32
    if s["adren"]:
        return 0x10000 + -(-s["adren"] // 25)
    return 0


def type_key(s):
    t, b, c, d = s["type"], 11, 4, 0
    if t == 16:
        t = 10
    if t == 6:
        d = (s["flags"] >> 23) & 1
    if t == 14:
        c, d = s["combo"], s["weapon"]
    if t == 22:
        b = s["prof"]
    return ((c << 28) + (d << 16) + (t << 8) + b) & M32


def act_key(t):
    v = t * 1000.0
    if not v > 0:
        return 0
    f = math.floor(v)
    r = f + (1 if v - f >= 0.5 else 0)
    return min(r, M32)


def prof_cat(p, agent):
    if p == 0:
        return 0
    if agent["id"] == 0:
        return 4
    if p == agent["primary"]:
        return 1
    if p == agent["secondary"]:
        return 2
    return 3


def spec(s, scheme, agent):
    if scheme == 0:
        k, c = attrib_key(s["attr"], s["track"])
        title = ["attr %d" % s["attr"], "track %d" % s["track"], "id 886"][c]
        return k, c, title
    if scheme == 1:
        ch = s["chapter"]
        return ch, ch, ("id 888" if ch == 0 else "chapter %d" % ch)
    if scheme == 2:
        k = cost_key(s)
        if k >= 0x20000:
            return k, k, "num 58916 %d" % (k - 0x20000)
        if k >= 0x10000:
            return k, k, "num 58915 %d" % (k - 0x10000)
        return k, k, "id 892"
    if scheme == 3:
        k = 0 if s["flags"] & 4 else 1
        return k, k, "id %d" % (59869 if k == 0 else 59870)
    if scheme == 4:
        p = s["prof"]
        c = prof_cat(p, agent)
        text = [57818, 57820, 57822, 57819, 57821][c]
        return p, c, ("id 57818" if c == 0 else "prof %d %d" % (text, p))
    if scheme == 5:
        r = s["recharge"]
        if r == 0:
            return r, r, "id 58917"
        if r == 0x7FFFFFFF:
            return r, r, "id 58918"
        return r, r, "num 58919 %d" % r
    if scheme == 6:
        return type_key(s), 0, "type"
    k = act_key(s["act"])
    if s["act"] > 0:
        return k, k, "quarters 58921 %s" % s["actbits"]
    return k, k, "id 58920"


def units(text):
    b = text.encode("utf-16-be", "surrogatepass")
    return [int.from_bytes(b[i:i + 2], "big") for i in range(0, len(b), 2)]


def main():
    agent = {"id": 0, "primary": 11, "secondary": 11}
    skills = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "agent":
            agent = {"id": int(w[1]), "primary": int(w[2]), "secondary": int(w[3])}
            continue
        n = [int(x) for x in w[1:12]]
        bits = int(w[12], 16)
        skills.append({
            "id": n[0], "chapter": n[1], "type": n[2], "flags": n[3], "prof": n[4], "attr": n[5],
            "track": n[6], "combo": n[7], "weapon": n[8], "ecode": n[9], "adren": n[10],
            "act": struct.unpack("<f", struct.pack("<I", bits))[0], "actbits": w[12],
            "recharge": int(w[13]), "name": units(bytes.fromhex(w[14]).decode("utf-16-be", "surrogatepass")),
        })
    out = []
    for scheme in range(8):
        groups = {}
        for s in skills:
            k, c, title = spec(s, scheme, agent)
            out.append("g %d %d %d %d %s" % (s["id"], scheme, k, c, title))
            g = groups.setdefault(k, {"cat": c, "title": title, "skills": []})
            g["skills"].append(s)
        # Groups by category, then by their shown text; the test shows the
        # symbolic title and the key as the text.
        order = sorted(groups, key=lambda k: (groups[k]["cat"], units(shown(groups[k]["title"], k))))
        out.extend(chunked("order %d" % scheme, order))
        for k in order:
            ids = [s["id"] for s in sorted(groups[k]["skills"], key=lambda s: s["name"])]
            out.extend(chunked("entries %d %d" % (scheme, k), ids))
    sys.stdout.write("\n".join(out) + "\n")


def chunked(head, values, per=30):
    return ["%s %s" % (head, " ".join(str(v) for v in values[i:i + per])) for i in range(0, len(values), per)]


def shown(title, key):
    return "%s #%d" % (title, key)


if __name__ == "__main__":
    main()
