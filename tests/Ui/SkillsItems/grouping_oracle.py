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

A script whose first line is "context" drives the remembered open state
instead, one step a line:
  player <agent> / number <n> / hero <agent> <hero id>    the world
  attr <agent> <attribute> <rank>                          an attribute entry
  toggle|set <agent> <kind> <grouping> <key> [<open>]      the list's calls
  changed <agent> <attribute> / refresh <agent> / all / reset
  member <agent> <owning player number>                    a hero joins
  open <agent> <kind> <grouping> <key>   answers "open V"
  bits <agent>                           answers "bits W ..." (the slot's words)
Every change of a stored flag answers "b <agent> <kind> <grouping> <key> <open>".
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


SLOTS = 39  # the player, then heroes 0..37


class Context:
    def __init__(self):
        self.player, self.number, self.heroes, self.attrs = 0, 0, {}, {}
        self.reset()

    def reset(self):
        self.flags = [{} for _ in range(SLOTS)]
        self.bits = [set() for _ in range(SLOTS)]

    def slot(self, agent):
        if agent == 0:
            return None
        if agent == self.player:
            return 0
        hero = self.heroes.get(agent)
        # A hero id beyond the table has no slot: its groups stay open.
        if hero is None or hero + 1 >= SLOTS:
            return None
        return hero + 1

    @staticmethod
    def default(kind, grouping, key):
        return 0 if kind == 1 and grouping == 0 and key <= 50 else 1

    def is_open(self, agent, kind, grouping, key):
        if agent == 0 or kind == 5:
            return 1
        s = self.slot(agent)
        if s is None:
            return 1
        return self.flags[s].get((kind, grouping, key), self.default(kind, grouping, key))

    def store(self, agent, s, k, value, out):
        if self.flags[s][k] != value:
            self.flags[s][k] = value
            out.append("b %d %d %d %d %d" % ((agent,) + k + (value,)))

    def set(self, agent, k, value, out):
        s = self.slot(agent)
        if s is None:
            return
        if k not in self.flags[s]:
            if value == self.default(*k):
                return
            self.flags[s][k] = self.default(*k)
        self.store(agent, s, k, value, out)

    def toggle(self, agent, k, out):
        s = self.slot(agent)
        if s is None:
            return
        self.flags[s].setdefault(k, self.default(*k))
        self.store(agent, s, k, 1 - self.flags[s][k], out)

    def rule(self, agent, a, out):
        s = self.slot(agent)
        if s is None:
            return
        nonzero = self.attrs.get((agent, a), 0) != 0
        if nonzero == (a in self.bits[s]):
            return
        (self.bits[s].add if nonzero else self.bits[s].discard)(a)
        self.set(agent, (1, 0, a), 1 if nonzero else 0, out)

    def refresh(self, agent, out):
        for a in range(50, -1, -1):
            self.rule(agent, a, out)

    def words(self, agent):
        s = self.slot(agent)
        if s is None or not self.bits[s]:
            return []
        words = [0] * (max(self.bits[s]) // 32 + 1)
        for a in self.bits[s]:
            words[a // 32] |= 1 << (a % 32)
        return words


def context(lines):
    c, out = Context(), []
    for line in lines:
        w = line.split()
        if not w:
            continue
        op, n = w[0], [int(x) for x in w[1:]]
        if op == "player":
            c.player = n[0]
        elif op == "number":
            c.number = n[0]
        elif op == "hero":
            c.heroes[n[0]] = n[1]
        elif op == "attr":
            c.attrs[(n[0], n[1])] = n[2]
        elif op == "toggle":
            c.toggle(n[0], tuple(n[1:4]), out)
        elif op == "set":
            c.set(n[0], tuple(n[1:4]), 1 if n[4] else 0, out)
        elif op == "changed":
            c.rule(n[0], n[1], out)
        elif op == "refresh":
            c.refresh(n[0], out)
        elif op == "all":
            agents = ([c.player] if c.player else []) + sorted(c.heroes)
            for agent in agents:
                c.refresh(agent, out)
        elif op == "member":
            if n[1] == c.number:
                c.refresh(n[0], out)
        elif op == "reset":
            c.reset()
        elif op == "open":
            out.append("open %d" % c.is_open(*n))
        elif op == "bits":
            out.append(" ".join(["bits"] + [str(x) for x in c.words(n[0])]))
        else:
            sys.exit("unknown step " + line)
    if out:
        sys.stdout.write("\n".join(out) + "\n")


def main():
    lines = sys.stdin.read().splitlines()
    if lines and lines[0].strip() == "context":
        context(lines[1:])
        return
    agent = {"id": 0, "primary": 11, "secondary": 11}
    skills = []
    for line in lines:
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
