#!/usr/bin/env python3
"""Driver-compatibility answers of both graphics back ends, computed from the
written tables alone: for every vendor and chip boundary, every system
version and every driver-version edge, the workaround flags, detail levels
and vendor name. One line per case:

  vendor device version-word driver-version | flags9 a9 b9 | flags8 a8 b8 | name

numbers in hexadecimal (driver version as 16 digits), name '-' when none.
Usage: compat_table.py OUTPUT
"""
import sys

VENDORS = {  # id: (class, name)
    0x121A: (1, ""), 0x3D3D: (2, "3dlabs"), 0x1002: (3, "ati"), 0x8086: (4, "intel"),
    0x102B: (5, "matrox"), 0x10DE: (6, "nvidia"), 0x12D2: (6, "nvidia"), 0x5333: (7, ""),
    0x1039: (8, "sis"), 0x1023: (9, ""),
}

# vendor: list of (class, [ranges]) in table order; a range is "lo" or "lo-hi".
CHIPS = [
    (0x121A, [(1, "0003-0004"), (2, "0005"), (3, "0007"), (4, "0009")]),
    (0x3D3D, [(5, "0004-0005 1004"), (6, "0007 0009 0100 0301 3D04-3D07"), (7, "000A")]),
    (0x1002, [(8, "4742-4750 4C47-4C54"), (9, "5041-5058 5245-534E 4C46"), (10, "4335-4337"),
              (11, "4337 4C59-4C5A"), (12, "4C57"), (13, "4237 4437 5159-515A CAB3"), (14, "5144"),
              (15, "5157"), (16, "4242 5148-5155"), (17, "4966-496F 4C64 4C66 4C67-4C6F"),
              (18, "514D-516D 5833-5838 7834"),
              (19, "5960-5964 5940-5942 5D44 5C41 5C43 5C61-5C63"), (20, "4150-4152"),
              (21, "4E44-4E45 4E64-4E65 4E50"), (22, "4148 4168 4E48-4E49 4E4A-4E4B 4E68-4E6B"),
              (23, "5B60 5B70 5B64 5B74"), (24, "3E50 3E70 3E54 3E74"),
              (25, "4A48-4A4E 4A68-4A6E 5548-5554 5568")]),
    (0x8086, [(26, "7800"), (27, "7120-712A"), (28, "1132"), (29, "2562"),
              (30, "2582 2782 2592 2792"), (31, "2772 2776 27A2 27A6 2972-2973"),
              (32, "29A2-29A3 2A02-2A03 2992-2993")]),
    (0x102B, [(33, "1000-1001"), (34, "0520-0521"), (35, "0525"), (36, "1525"), (37, "1527 2527")]),
    (0x12D2, [(38, "0018-0019")]),
    (0x10DE, [(39, "0020"), (40, "0028-002D 00A0 002E-002F"), (41, "0100-010F"),
              (42, "0110-011F 0150-015F 0170-0173"), (45, "0174-017C"), (42, "0180-018F"),
              (43, "0200-020F"), (44, "0250-025F 0280-028F"), (46, "0300-030F 0310-031F"),
              (47, "0321-0324"), (46, "0330-0338 0341-0343"), (48, "031A-031B 0324-032C"),
              (49, "014F 0221 00F3 0161-0162 0167 0164"), (50, "00F1-00F2 0140-0148"),
              (51, "0040-004E 00F0 00F9 00C0-00C1 00C2 00C8 00C9"), (52, "0091-0092 0099")]),
    (0x5333, [(53, "8A20-8A21"), (54, "8A22-8A23 8C10-8C12"), (55, "9102")]),
    (0x1039, [(56, "6300")]),
]


def chip_rows():
    rows = []
    for vendor, groups in CHIPS:
        for cls, text in groups:
            for r in text.split():
                lo, _, hi = r.partition("-")
                rows.append((vendor, int(lo, 16), int(hi or lo, 16), cls))
    return rows


ROWS = chip_rows()


def chip_class(vendor, device):
    for v, lo, hi, cls in ROWS:
        if v == vendor and lo <= device <= hi:
            return cls
    return 0


OS_CLASSES = {0x0004: 1, 0x0A04: 2, 0x5A04: 3, 0x0005: 4, 0x0105: 5, 0x0006: 6}


def ver(a, b, c, d):
    return a << 48 | b << 32 | c << 16 | d


TOP = (1 << 64) - 1
ANY = (0, TOP + 1)  # limit past the top: Python integers do not wrap


def only(v):
    return (v, v + 1)


def span(lo, hi):
    return (lo, hi + 1)


def below(v):
    return (0, v)


def one_each(vendor, chips, oses, versions, flags, newer_only=False):
    out = []
    for c in chips:
        for o in oses:
            for v in versions:
                out.append((vendor, c, o, v, flags, newer_only))
    return out


N5664 = [span(ver(4, 14, 10, 5664), ver(4, 14, 10, 5672)), span(ver(6, 14, 10, 5664), ver(6, 14, 10, 5672))]
A6094 = [span(ver(4, 14, 10, 6094), ver(4, 14, 10, 6496)), span(ver(6, 14, 10, 6094), ver(6, 14, 10, 6496))]

RULES = (
    one_each(3, [8], [0], [ANY], 0x8000)
    + one_each(3, [9], [0], [ANY], 0x8000)
    + one_each(6, [38], [0], [ANY], 0x20)
    + one_each(6, [0], [0], [below(ver(6, 0, 0, 0))], 0x4000)
    + one_each(6, [0], [0], [only(ver(4, 13, 1, 1240))], 0x100)
    + one_each(6, [0], [0], [only(ver(5, 13, 1, 1240))], 0x100)
    + one_each(6, [0], [0], [below(ver(6, 13, 10, 4072))], 0x800000)
    + one_each(6, [41, 42, 43], [0], [ANY], 0x200000)
    + one_each(6, [43], [0], [ANY], 0x400)
    + one_each(6, [41, 42, 43, 44], [0], [ANY], 0x1)
    + one_each(6, [0], [0], [ANY], 0x1000000)
    + one_each(3, [13, 14, 15], [0], [ANY], 0x10)
    + one_each(6, [46, 47, 48], [0], N5664, 0x8)
    + one_each(4, [0], [0], [ANY], 0x80)
    + one_each(6, [0], [2, 3], [ANY], 0x2)
    + one_each(3, [13, 10], [0], A6094, 0x40)
    + one_each(4, [27], [0], [ANY], 0x1000)
    + one_each(6, [39, 40], [0], [ANY], 0x1000)
    + one_each(6, [0], [0], N5664, 0x200)
    + one_each(3, [16, 17, 18, 19], [0], [ANY], 0x20000)
    + one_each(4, [30, 31, 32], [0], [ANY], 0x4000040)
    + one_each(4, [26, 27, 28, 29], [0], [ANY], 0x8000000)
    + one_each(4, [30, 31, 32], [0], [ANY], 0x10000000)
    + one_each(3, [0], [1, 2, 3], [(ver(4, 14, 1, 512), TOP + 1)], 0x10800)
    + one_each(0, [0], [1, 2, 3], [ANY], 0x10800, True)
    + one_each(6, [0], [6], [ANY], 0x2000, True)
    + one_each(3, [0], [0], [span(ver(4, 14, 10, 0), ver(4, 14, 10, 9137))], 0x400000)
    + one_each(3, [0], [0], [span(ver(6, 14, 10, 0), ver(6, 14, 10, 6475))], 0x400000)
    + one_each(6, [0], [0], [span(ver(4, 14, 10, 0), ver(4, 14, 10, 6175))], 0x400000)
    + one_each(6, [0], [0], [span(ver(6, 14, 10, 0), ver(6, 14, 10, 6176))], 0x400000)
)
assert len(RULES) == 62

# (first class, last class, a, b); the last matching row wins.
LEVELS = [(13, 15, 1, 0), (16, 17, 1, 1), (19, 24, 1, 1), (25, 25, 2, 2), (26, 29, 0, 0),
          (30, 32, 1, 1), (38, 42, 0, 0), (43, 44, 1, 1), (45, 45, 0, 1), (46, 46, 1, 1),
          (47, 48, 0, 1), (49, 49, 1, 1), (50, 52, 2, 2)]

# newer bit -> older bit (None: the older back end has no such flag)
TO_OLDER = {0x1: 0x1, 0x2: 0x2, 0x4: 0x4, 0x8: 0x8, 0x10: 0x10, 0x20: 0x20, 0x40: 0x40, 0x80: 0x80,
            0x100: 0x100, 0x200: 0x200, 0x400: 0x400, 0x800: 0x800, 0x1000: 0x1000, 0x2000: None,
            0x4000: 0x2000, 0x8000: 0x4000, 0x10000: 0x8000, 0x20000: 0x10000, 0x40000: 0x20000,
            0x80000: 0x40000, 0x200000: 0x100000, 0x400000: 0x200000, 0x800000: 0x400000,
            0x1000000: 0x800000, 0x4000000: 0x2000000, 0x8000000: 0x4000000, 0x10000000: 0x8000000}


def older(flags):
    out = 0
    for bit in range(32):
        if flags >> bit & 1:
            o = TO_OLDER[1 << bit]
            if o:
                out |= o
    return out


def answer(newer, vendor, device, word, driver):
    vclass = VENDORS.get(vendor, (0, ""))[0]
    cclass = chip_class(vendor, device)
    oclass = OS_CLASSES.get(word & 0xFFFF, 0)
    if not newer and oclass == 6:
        oclass = 0
    flags = 0
    for rv, rc, ro, (lo, limit), f, newer_only in RULES:
        if newer_only and not newer:
            continue
        if (rv and rv != vclass) or (rc and rc != cclass) or (ro and ro != oclass):
            continue
        if lo <= driver < limit:
            flags |= f
    if newer:
        flags |= 0x1
    else:
        flags = older(flags)
    a = b = 2 if newer else 1
    for lo, hi, la, lb in LEVELS:
        if lo <= cclass <= hi:
            a, b = la, lb
    return flags, a, b


def cases():
    words = sorted(OS_CLASSES) + [0x0106]
    edges = {0, TOP}
    for _, _, _, (lo, limit), _, _ in RULES:
        for v in (lo - 1, lo, limit - 1, limit):
            if 0 <= v <= TOP:
                edges.add(v)
    edges = sorted(edges)
    out = []
    # Every device boundary of every vendor, on one system and three drivers.
    for vendor in sorted(VENDORS) + [0x1234]:
        devices = {0, 0xFFFF}
        for v, lo, hi, _ in ROWS:
            if v == vendor:
                devices.update(d for d in (lo - 1, lo, hi, hi + 1) if 0 <= d <= 0xFFFF)
        for d in sorted(devices):
            for driver in (0, ver(6, 14, 10, 5670), TOP):
                out.append((vendor, d, 0x0105, driver))
    # One device per chip class (and each vendor without a chip): every
    # system and every driver edge.
    seen = set()
    reps = []
    for v, lo, _, cls in ROWS:
        if (v, cls) not in seen:
            seen.add((v, cls))
            reps.append((v, lo))
    reps += [(v, 0) for v in sorted(VENDORS)] + [(0x1234, 0)]
    for vendor, device in reps:
        for w in words:
            for driver in edges:
                out.append((vendor, device, w, driver))
    return out


def main():
    with open(sys.argv[1], "w") as f:
        for vendor, device, word, driver in cases():
            f9, a9, b9 = answer(True, vendor, device, word, driver)
            f8, a8, b8 = answer(False, vendor, device, word, driver)
            name = VENDORS.get(vendor, (0, ""))[1] or "-"
            f.write("%x %x %x %016x | %x %x %x | %x %x %x | %s\n"
                    % (vendor, device, word, driver, f9, a9, b9, f8, a8, b8, name))


if __name__ == "__main__":
    main()
