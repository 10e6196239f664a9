"""Reference of the world map's location rules, written from their description.

Input lines:
  M id world type flags holder side alias tagx tagy a0 a1 a2 a3 b0 b1 b2 b3
  S flag11 observing instancetype contest questmap e0 e1 e2 e3 e4 e5 unlockedhex
    (e0..e5 the campaigns' entry maps; unlockedhex the fifth per-map bit set,
    bit m = nibble m // 4 counted from the left, bit m % 4 of it)
Output for each S line, twelve lines (the reader takes lines below 512 bytes):
  the flags of every map, one digit a map, 200 maps a line (5 lines)
  the side of every map, one digit a map, 200 maps a line (5 lines)
  the port lists of worlds 0 to 7, comma-separated, joined by "|"
  "id:x0,y0,x1,y1" for every map whose rectangle is not all zero, space-separated
"""
import sys

NONE = 877
maps = {}


def unlocked_of(hexbits):
    def test(m):
        n = m // 4
        return n < len(hexbits) and (int(hexbits[n], 16) >> (m % 4)) & 1 == 1
    return test


def flags_of(m, st):
    r = maps[m]
    if r["flags"] & 0x8000000:
        m = r["alias"]
        assert m != NONE
        r = maps[m]
    t = r["type"]
    if t == 2:
        cls = {"label"}
    elif t == 14:
        return 0
    elif t in (17, 18):
        cls = {"icon"}
    else:
        cls = {"travel", "icon", "label"}
    unlocked = (r["flags"] & 0x10000) != 0 or st["unlocked"](m)
    hidden = (r["flags"] & 0x20) != 0 or not unlocked or ("icon" in cls and r["tag"] == (0, 0))
    out = 0
    if "travel" in cls and not hidden:
        out |= 1
    if "icon" in cls and not hidden:
        out |= 2
    if "label" in cls and (not hidden or m == st["quest"]):
        out |= 4
    return out


def ports_of(world, st):
    out = []
    if st["observing"]:
        return out
    entries = st["entries"]
    if not st["flag11"]:
        for c in (5, 4, 3, 2, 1):
            if entries[c] != NONE and st["unlocked"](entries[c]):
                out.append(entries[c])
        if out and entries[0] != NONE:
            out.append(entries[0])
    elif world != 3 and entries[0] != NONE:
        out.append(entries[0])
    if st["unlocked"](857) and any(maps[m]["world"] == maps[857]["world"] for m in out):
        out.append(857)
    return out


def rect_of(m, st):
    a, b = maps[m]["a"], maps[m]["b"]
    zero = (0, 0, 0, 0)
    if st["itype"] == 1:
        return a if b == zero else b
    return b if a == zero else a


def side_of(m, st):
    r = maps[m]
    if r["world"] != 2:
        return 4
    if r["side"] != 4 or r["holder"] == 0:
        return r["side"]
    return 1 if st["contest"] < r["holder"] else 0


def signed(v):
    return v - (1 << 32) if v >= 1 << 31 else v


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == "M":
        v = [int(x) for x in f[1:]]
        maps[v[0]] = {"world": v[1], "type": v[2], "flags": v[3], "holder": v[4], "side": v[5],
                      "alias": v[6], "tag": (v[7], v[8]),
                      "a": tuple(signed(x) for x in v[9:13]), "b": tuple(signed(x) for x in v[13:17])}
        continue
    st = {"flag11": int(f[1]), "observing": int(f[2]), "itype": int(f[3]), "contest": int(f[4]),
          "quest": int(f[5]), "entries": [int(x) for x in f[6:12]], "unlocked": unlocked_of(f[12])}
    ids = sorted(maps)
    for column in (lambda m: flags_of(m, st), lambda m: side_of(m, st)):
        digits = "".join(str(column(m)) for m in ids)
        for at in range(0, 1000, 200):
            print(digits[at:at + 200])
    print("|".join(",".join(str(m) for m in ports_of(w, st)) for w in range(8)))
    rects = []
    for m in ids:
        r = rect_of(m, st)
        if r != (0, 0, 0, 0):
            rects.append("%d:%d,%d,%d,%d" % ((m,) + r))
    print(" ".join(rects))
