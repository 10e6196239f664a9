#!/usr/bin/env python3
"""Model of the character client's attribute record of one agent: the
client's predicted raises and lowers, the server's values and
confirmations, and the shown list.

Reads operations, one a line, from the file given (or standard input):
    attr ID PROFESSION PRIMARY  a row of the compiled attribute table, in order
    agent AGENT                 the agent the record belongs to
    create POINTS SECOND        message 56
    prof PRIMARY SECONDARY      message 184
    raise ATTRIBUTE             the player raises a rank
    lower ATTRIBUTE             the player lowers a rank
    confirm ID                  message 55
    points VALUE                message 57
    second VALUE                message 58
    one ATTRIBUTE RANK VALUE    message 60
    all N IDS... RANKS... VALUES...   message 59
After each operation other than attr and agent writes the game events and
requests in order ("ev CODE words...", "sent ID words..."), the request's
result ("ret VALUE", requests only), then the state:
    points POINTS SECOND
    shown IDS...
    e INDEX ATTRIBUTE RANK VALUE REFUND COST   every entry not all zero
    pending ID:ATTRIBUTE:RANK_DELTA:POINTS_DELTA...
    free IDS...  next ID
    --
Costs of "cannot raise" print as -1.
"""
import sys

COSTS = [1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1]
MAX_RANK = 12
EV_DROPPED, EV_POINTS, EV_SECOND, EV_ENTRY = 0x1000002D, 0x1000002E, 0x1000002F, 0x10000030


def profession(p):
    return p if 1 <= p <= 10 else 0


class Model:
    def __init__(self):
        self.table = []  # (id, profession, primary-only) in table order
        self.agent = 0
        self.record = None
        self.primary = 0
        self.secondary = 0
        self.out = []

    # --- helpers -------------------------------------------------------------

    def row(self, a):
        return self.table[a]

    def fits(self, a):
        _, prof, primary_only = self.row(a)
        prof = profession(prof)
        p, s = profession(self.primary), profession(self.secondary)
        if not prof or prof not in (p, s):
            return False
        return not primary_only or prof == p

    def recompute(self, e):
        rank = min(e[1], MAX_RANK)
        e[3] = COSTS[rank - 1] if rank else 0
        e[4] = COSTS[rank] if self.fits(e[0]) else -1

    def ev(self, code, *words):
        self.out.append("ev %08x %d %s" % (code, self.agent, " ".join(str(w) for w in words)))

    def ev_entry(self, a):
        e = self.record["entries"][a]
        self.ev(EV_ENTRY, "{%d %d %d %d %d}" % tuple(e))

    def apply_to_entry(self, c, e):
        if c[2] < 0 and -c[2] > e[1]:
            c[2] = -e[1]
        e[1] = max(0, min(MAX_RANK, e[1] + c[2]))
        e[2] = max(0, e[2] + c[2])

    def apply_points(self, c):
        r = self.record
        if c[3] < 0 and -c[3] > r["points"]:
            c[3] = -r["points"]
        r["points"] = max(0, r["points"] + c[3])

    def revert(self, c):
        r = self.record
        e = r["entries"][c[1]]
        e[1] = max(0, min(MAX_RANK, e[1] - c[2]))
        e[2] = max(0, e[2] - c[2])
        self.recompute(e)
        r["points"] = max(0, r["points"] - c[3])
        self.ev(EV_POINTS, r["points"])

    def set_from_server(self, a, rank, value):
        e = self.record["entries"][a]
        e[0], e[1], e[2] = a, rank, value
        for c in self.record["pending"]:
            if c[1] == a:
                self.apply_to_entry(c, e)
        self.recompute(e)

    def show(self, a):
        shown = self.record["shown"]
        if a in shown:
            return False
        shown.append(a)
        shown.sort()
        return True

    def show_from_table(self, prof, skip_primary_only):
        for a, p, primary_only in self.table:
            if p != prof or (skip_primary_only and primary_only):
                continue
            if self.show(a):
                self.set_from_server(a, 0, 0)
                self.ev_entry(a)

    def reevaluate(self):
        r = self.record
        for a in list(reversed(r["shown"])):
            e = r["entries"][a]
            if e[1] or e[2] or self.fits(a):
                continue
            r["shown"].remove(a)
            self.ev(EV_DROPPED, a)
        p, s = profession(self.primary), profession(self.secondary)
        if p:
            self.show_from_table(p, False)
        if s:
            self.show_from_table(s, True)

    def take_id(self):
        r = self.record
        if r["free"]:
            return r["free"].pop()
        r["next"] += 1
        return r["next"] - 1

    def request(self, a, rank_delta, points_delta, msg):
        r = self.record
        c = [self.take_id(), a, rank_delta, points_delta]
        r["pending"].append(c)
        self.apply_to_entry(c, r["entries"][a])
        self.apply_points(c)
        self.ev(EV_POINTS, r["points"])
        self.recompute(r["entries"][a])
        self.ev_entry(a)
        self.out.append("sent %d %d %d %d" % (msg, self.agent, c[0], a))

    @staticmethod
    def valid(a, rank):
        return 0 <= a <= 50 and 0 <= rank <= MAX_RANK

    # --- operations ----------------------------------------------------------

    def op(self, words):
        name, args = words[0], [int(w) for w in words[1:]]
        r = self.record
        if name == "create":
            if r is None:
                self.record = {"entries": [[0] * 5 for _ in range(51)], "pending": [], "free": [], "next": 0,
                               "shown": [], "points": args[0], "second": args[1]}
        elif name == "prof":
            self.primary, self.secondary = args
            if r is not None:
                self.reevaluate()
        elif r is None:
            if name in ("raise", "lower"):
                self.out.append("ret %d" % (-1 if name == "raise" else 1))
        elif name == "raise":
            a = args[0]
            cost = r["entries"][a][4]
            if cost in (0, -1) or r["points"] < cost:
                self.out.append("ret %d" % cost)
            else:
                self.request(a, 1, -cost, 15)
                self.out.append("ret 0")
        elif name == "lower":
            a = args[0]
            e = r["entries"][a]
            if e[1] == 0:
                self.out.append("ret 1")
            else:
                self.request(a, -1, e[3], 13)
                self.out.append("ret 0")
        elif name == "confirm":
            if r["pending"] and r["pending"][0][0] == args[0]:
                c = r["pending"].pop(0)
                r["free"].append(c[0])
                self.revert(c)
        elif name == "points":
            r["points"] = args[0]
            for c in r["pending"]:
                self.apply_points(c)
            self.ev(EV_POINTS, r["points"])
        elif name == "second":
            r["second"] = args[0]
            self.ev(EV_SECOND, args[0])
        elif name == "one":
            a, rank, value = args
            if self.valid(a, rank):
                self.show(a)
                self.set_from_server(a, rank, value)
                self.ev_entry(a)
                self.reevaluate()
        elif name == "all":
            n = args[0]
            ids, ranks, values = args[1:1 + n], args[1 + n:1 + 2 * n], args[1 + 2 * n:1 + 3 * n]
            if all(self.valid(a, rank) for a, rank in zip(ids, ranks)):
                while r["pending"]:
                    c = r["pending"].pop(0)
                    r["free"].append(c[0])
                    self.revert(c)
                r["entries"] = [[0] * 5 for _ in range(51)]
                r["shown"] = []
                for a, rank, value in zip(ids, ranks, values):
                    self.show(a)
                    self.set_from_server(a, rank, value)
                    self.ev_entry(a)
                self.reevaluate()
        else:
            raise ValueError("unknown operation " + name)

    def state(self):
        r = self.record
        lines = []
        if r is None:
            lines.append("none")
        else:
            lines.append("points %d %d" % (r["points"], r["second"]))
            lines.append("shown" + "".join(" %d" % a for a in r["shown"]))
            for i, e in enumerate(r["entries"]):
                if any(e):
                    lines.append("e %d %d %d %d %d %d" % (i, *e))
            lines.append("pending" + "".join(" %d:%d:%d:%d" % tuple(c) for c in r["pending"]))
            lines.append("free" + "".join(" %d" % i for i in r["free"]) + " next %d" % r["next"])
        return lines


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    m = Model()
    out = []
    for line in source:
        words = line.split()
        if not words:
            continue
        if words[0] == "attr":
            a, prof, primary = (int(w) for w in words[1:])
            assert a == len(m.table)
            m.table.append((a, prof, bool(primary)))
            continue
        if words[0] == "agent":
            m.agent = int(words[1])
            continue
        m.out = []
        m.op(words)
        out.extend(m.out)
        out.extend(m.state())
        out.append("--")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
