"""Reference of the store cart's unit limits, written from the rules alone.

Input lines:
  max m0 .. m99                      the maximum count of every product
  state CONTENT FEATURES SVC CART    one account state and cart, where
      SVC  = id:count,id:count,...   (or -)
      CART = product:units,...       (or -), in cart order
Output: four lines a state, products 0-24, 25-49, 50-74 and 75-99:
"remaining-counting/remaining-not-counting/can-add" separated by spaces.
"""
import sys

RULES = {}


def rule(products, campaigns=0, low=0, high=0, services=None):
    for k, p in enumerate(products):
        RULES[p] = (campaigns, low, high, services[k] if services else 0)


rule(range(0, 7), 1)
rule(range(7, 14), 2)
rule([14, 15], 4)
rule(list(range(31, 37)) + list(range(43, 49)), 1, 0x3F80)
rule(range(37, 43), 0, 0x3F80)
rule([17], 0, 0x20000)
rule([18], 1, 0x20000)
rule([16], 0, 0x10000)
rule([63], 7)
rule([64], 1, 0x20000)
rule([65], 2, 0x20000)
rule([66], 4, 0x20000)
rule([67], 7, 0x20000)
rule([56], 0, 0, 2)
rule([19, 27, 28, 29], services=[1, 15, 17, 18])
rule(range(49, 56), services=[28, 29, 30, 31, 32, 88, 33])
rule(range(57, 63), services=[87, 91, 92, 89, 90, 93])
rule(range(68, 84), services=[98, 99, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 112, 114, 115, 117])
rule(range(87, 100), services=list(range(118, 127)) + [129, 130, 131, 132])
assert len(RULES) == 89

GROUPS = {
    2: set(range(31, 37)) | {63, 18, 64, 67},
    4: set(range(7, 13)) | {63, 65, 67},
    8: {14, 63, 66, 67},
    16: {17, 18, 64, 65, 66, 67},
}
PRODUCT_OF = {s: p for p, (c, lo, hi, s) in RULES.items() if s}
BUNDLES = {101: [98, 99], 104: [102, 103], 107: [105, 106], 110: [108, 109],
           117: [112, 114, 115], 123: [121, 122], 126: [124, 125], 131: [129, 130]}
IN_SET = {101, 110, 131}


def remaining(p, count_cart, content, features, svc, cart, maxes):
    if p not in RULES:
        return 0
    camp, low, high, s = RULES[p]
    mx = maxes[p]
    r = cart.get(p, 0) if count_cart else 0
    owned = content & 0x3F
    holds = lambda g: any(q in GROUPS[g] for q in cart)
    has = lambda q: q in cart
    n = lambda sid: svc.get(sid, 0)

    def units(q):  # another product's cart units; the product's own are r
        return r if q == p else cart.get(q, 0)

    def present(sid):
        return n(sid) > 0 or units(PRODUCT_OF[sid]) > 0

    def one_time():
        return 1 if n(s) == 0 and r == 0 else 0

    def less(a, b):
        return max(a - b, 0)

    if p in (63, 67):
        if bin(owned & 7).count("1") >= 2 or holds(2) or holds(4) or holds(8):
            return 0
        return less(mx, r)
    if (camp & 1 and holds(2)) or (camp & 2 and holds(4)) or (camp & 4 and holds(8)):
        return 0
    if camp & owned:
        return 0
    if 31 <= p <= 36:
        return less(mx, r)
    if p == 57:
        return 0 if holds(2) or holds(4) or holds(8) or holds(16) or n(s) > 0 else less(mx, r)
    if p in (64, 66):
        return 0 if has(17) or holds(2 if p == 64 else 8) or n(s) > 0 else less(mx, r)
    if p == 65:
        return 0 if has(17) or holds(4) or n(s) > 0 else less(mx, r)
    if (features & 0xFFFFFFFF & 0x33F80 & low) or ((features >> 32) & 3 & high):
        return 0
    if p == 17 and any(has(q) for q in (18, 64, 65, 66, 67)):
        return 0
    if p == 18 and (has(17) or holds(2)):
        return 0
    if low & 0x3F80:
        if 43 <= p <= 48 and has(18):
            return 0
        return less(mx, r)
    if s == 1:
        free = bin(owned & 7).count("1")
        if not features & 0x20000:
            free = max(free - 1, 0)
        bought = max(n(1) - 2 * free, 0)
        return mx - bought if r + bought < mx else 0
    if 89 <= s <= 93:
        return mx - n(s) if r + n(s) < mx else 0
    if s in (15, 17, 18, 32, 33):
        return one_time()
    if s in (27, 88):
        if all(n(a) > 0 or n(b) > 0 for a, b in ((15, 29), (17, 30), (18, 31))) and n(32) > 0:
            return 0
        return one_time()
    if s == 28:
        return 0 if n(15) or n(17) or n(18) else one_time()
    if s in (29, 30, 31):
        return 0 if n({29: 15, 30: 17, 31: 18}[s]) else one_time()
    if s in (118, 119, 120):
        total = n(118) + units(87) + 3 * (n(119) + units(88))
        if s == 118:
            return 0 if present(120) else (mx - total if total < 9 else 0)
        if s == 119:
            return 0 if present(120) else (2 if total < 3 else 1 if total < 6 else 0)
        return 0 if present(118) or present(119) or present(120) else 1
    own = n(s) > 0 or r > 0
    if s == 132:
        if own or any(has(q) for q in (68, 69, 77, 78, 96, 97, 70, 79, 98)):
            return 0
        held = sum(1 for b in IN_SET for part in BUNDLES[b] if n(part) > 0)
        held += sum(2 for b in IN_SET if n(b) > 0)
        return 1 if held < 6 else 0
    if s in BUNDLES:
        parts = [present(q) for q in BUNDLES[s]]
        if own:
            return 0
        if s == 117:
            return 1 if sum(parts) < 2 else 0
        if s in IN_SET:
            return 0 if present(132) or all(parts) else 1
        return 0 if any(parts) else 1
    for b, parts in BUNDLES.items():
        if s in parts:
            if own or present(b) or (b in IN_SET and present(132)):
                return 0
            return 1
    return less(mx, r)


def can_add(p, content, features, svc, cart, maxes):
    if cart and sum(cart.values()) > 127:
        return 5
    return 0 if remaining(p, True, content, features, svc, cart, maxes) else 1


def pairs(text):
    if text == "-":
        return {}
    out = {}
    for item in text.split(","):
        k, v = item.split(":")
        out[int(k)] = int(v)
    return out


def main():
    maxes = None
    for line in sys.stdin:
        t = line.split()
        if not t:
            continue
        if t[0] == "max":
            maxes = [int(x) for x in t[1:]]
            continue
        content, features = int(t[1], 0), int(t[2], 0)
        svc, cart = pairs(t[3]), pairs(t[4])
        row = []
        for p in range(100):
            row.append("%d/%d/%d" % (remaining(p, True, content, features, svc, cart, maxes),
                                     remaining(p, False, content, features, svc, cart, maxes),
                                     can_add(p, content, features, svc, cart, maxes)))
        for k in range(0, 100, 25):
            print(" ".join(row[k:k + 25]))


main()
