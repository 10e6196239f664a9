"""The PvP item window's page layout, written from its placement rules.

Coordinates grow upward; a rectangle is left,bottom,right,top. For page
sizes 600 x 500, 300 x 200 and 20 x 10, without and with the colour
picker, and every set of enabled upgrade lists (bit 0 list 5, bit 1 list 6,
bit 2 list 3), half a line m = 8 and a header 16 high: the header, the item
list, lists 5, 6 and 3 and the picker, 0,0,0,0 where nothing is placed.
"""
import sys


def fmt(v):
    v = float(v)
    return str(int(v)) if v == int(v) else ("%g" % v)


def rect(r):
    return ",".join(fmt(v) for v in r)


def layout(width, height, picker, lists, m=8.0, header=16.0):
    out = {"header": (0, height - header, width, height)}
    H = max(0.0, height - 2 * m)
    W = width
    hw = max(W / 2 - m, 0.0)
    hh = max(H / 2 - m, 0.0)
    every = all(lists)
    ph = 0.1 * hh if picker else 0.0
    out["picker"] = (0, 0, hw, ph) if picker else (0, 0, 0, 0)
    if every or picker:
        h = max(H - ph - m, 0.0) if picker and not every else hh
        out["items"] = (0, H - h, hw, H)
    else:
        out["items"] = (0, 0, hw, H)
    enabled = [i for i in range(3) if lists[i]]
    ups = [(0, 0, 0, 0)] * 3
    for n, i in enumerate(enabled):
        if n == 0:
            ups[i] = (W - hw, 0, W, H) if len(enabled) == 1 else (W - hw, H - hh, W, H)
        elif n == 1:
            ups[i] = (W - hw, 0, W, hh)
        else:
            # Raised above the picker: its height and m come off the list.
            ups[i] = (0, ph + m, hw, max(hh, ph + m)) if picker else (0, 0, hw, hh)
    out["ups"] = ups
    return out


def main():
    lines = []
    for w, h in ((600, 500), (300, 200), (20, 10)):
        for picker in (0, 1):
            for bits in range(8):
                lists = [bool(bits & 1), bool(bits & 2), bool(bits & 4)]
                l = layout(float(w), float(h), bool(picker), lists)
                rects = [l["header"], l["items"]] + l["ups"] + [l["picker"]]
                lines.append("%d %d %d %d " % (w, h, picker, bits) + " ".join(rect(r) for r in rects))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
