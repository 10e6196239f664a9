#!/usr/bin/env python3
"""The prop outline build of a Props bloat, computed on its own: an oracle
for tags 1 to 3 and the placement radii of the sized Props data.

Model files' collision data is given as a text table (FILES), one item a
line, each file's lines after its own:
  file NAME                  a model file (names compare ignoring a-z case)
  missing                    the archive does not hold it
  unopenable                 its collision data cannot be opened
  point PLANE FLAGS PORTAL OTHER X Y Z
                             an outline point (model space)
  radius KEY R               a radius pair
A file the table does not name has no collision data.

Usage:
  prop_outline.py random FIRST COUNT DIR
      for each seed FIRST, FIRST + 1, ...: DIR/SEED/packed.bin (a packed Props
      component with random props), DIR/SEED/names.txt (its model file names,
      one a line) and DIR/SEED/files.txt
  prop_outline.py reference CASEDIR...
      per folder, CASEDIR/ours.bin being the sized Props data a bloat wrote
      from the folder's names and files: one line, the same data (hex) with
      the placement radii and tags 1 to 3 as the build must give them
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_build  # noqa: E402

f32 = map_build.f32


def fold(name):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in name)


def read_files(path):
    files, cur = {}, None
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "file":
            cur = files.setdefault(fold(w[1]), {"points": [], "radii": []})
        elif w[0] in ("missing", "unopenable"):
            cur[w[0]] = True
        elif w[0] == "point":
            cur["points"].append([int(v) for v in w[1:5]] + [f32(float(v)) for v in w[5:8]])
        elif w[0] == "radius":
            cur["radii"].append((int(w[1]), f32(float(w[2]))))
    return files


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0]


def _rsqrt_table():
    t = []
    for i in range(256):
        x = (1.0 + ((i & 0x7F) + 1) / 128.0) * math.ldexp(1.0, 126 + (i >> 7) - 127)
        t.append(bits(f32(1.0 / math.sqrt(x))) & 0xFFFFFF)
    t[0], t[128], t[255] = 0xB450FD, 0x7F017F, 0x3504F4
    return t


RSQRT = _rsqrt_table()


def fast_rsqrt(x):
    b = bits(x)
    return from_bits(RSQRT[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000)


def near_line(a, c, b):
    """c lies less than 2.0 from the line through a and b (x, y)."""
    dx, dy = f32(b[4] - a[4]), f32(b[5] - a[5])
    inv = fast_rsqrt(f32(f32(dx * dx) + f32(dy * dy)))
    cross = f32(f32(dx * f32(c[5] - a[5])) - f32(dy * f32(c[4] - a[4])))
    return f32(abs(cross) * inv) < 2.0


def simplify(pts):
    out, i = [], 0
    while i < len(pts):
        kept = pts[i]
        out.append(kept)
        i += 1
        if kept[1] & 3:
            continue
        while i + 1 < len(pts):
            c = pts[i]
            if (c[1] != kept[1] or c[1] & 2 or c[0] != kept[0] or c[2] != kept[2]
                    or not near_line(kept, c, pts[i + 1])):
                break
            i += 1
    return out


def round_even(x):
    return f32(float(round(x))) if math.isfinite(x) else x


def build(records, names, files):
    """records: (model, pos, fwd, scale, flags, footprint) of each prop.
    Returns (radii, pathing, owners, walls)."""
    cache, radii = {}, []
    ground, surfaces, owners = [], [], []
    plane_base, portal_base = 0, 0
    for k, (model, pos, fwd, scale, flags, footprint) in enumerate(records):
        key = fold(names[model])
        if key not in cache:
            f = files.get(key, {})
            pts, rad = [], 0.0
            if not f.get("missing") and not f.get("unopenable"):
                pts = f.get("points", [])
                pairs = f.get("radii", [])
                zero = [r for kk, r in pairs if kk == 0]
                rad = zero[0] if zero else (pairs[-1][1] if pairs else 0.0)
            cache[key] = (pts, rad)
        pts, rad = cache[key]
        for i, (x, y) in enumerate(footprint):
            ground.append((x, y, 0.0, 0, 2 if i + 1 == len(footprint) else 0, 0, 0))
        radii.append(f32(scale * rad))
        if not pts or flags & 1:
            continue
        fx, fy, s = fwd[0], fwd[1], scale
        big_plane = big_portal = 0
        prev = None
        for q in simplify(pts):
            plane, pflags, portal, other, x, y, z = q
            ex = round_even(f32(f32(f32(f32(x * fy) + f32(y * fx)) * s) + pos[0]))
            ey = round_even(f32(f32(f32(f32(y * fy) - f32(x * fx)) * s) + pos[1]))
            ez = f32(f32(s * z) + pos[2])
            if (prev is not None and prev[0] == plane and not prev[1] & 2
                    and (ex, ey, ez) == prev[2]):
                continue
            rec_flags, rec_portal, rec_other = pflags, 0, 0
            if portal:
                rec_portal = (portal_base + portal) & 0xFFFF
                rec_other = (other + plane_base) & 0xFFFF if other else 0
                rec_flags |= 4
            rec = (ex, ey, ez, plane + plane_base if plane else 0, rec_flags, rec_portal, rec_other)
            (surfaces if plane else ground).append(rec)
            big_plane, big_portal = max(big_plane, plane), max(big_portal, portal)
            prev = (plane, rec_flags, (ex, ey, ez))
        portal_base = (portal_base + big_portal) & 0xFFFF
        if big_plane:
            owners += [0] * (plane_base + big_plane + 1 - len(owners))
            for i in range(1, big_plane + 1):
                owners[plane_base + i] = k
            plane_base += big_plane
    walls = []
    for i in range(len(ground) - 1):
        if ground[i][4] & 4:
            walls += [ground[i][:2], ground[i + 1][:2]]
    return radii, ground + surfaces, owners, walls


def reference(sized, files, names):
    head = sized[:5]
    tag, size = struct.unpack_from("<BI", sized, 5)
    assert tag == 0
    body = bytearray(sized[10:10 + size])
    count, = struct.unpack_from("<H", body, 0)
    at, records, radius_at = 2, [], []
    for _ in range(count):
        v = struct.unpack_from("<H3f3f3fffBB", body, at)
        n = v[13]
        pts = [struct.unpack_from("<ff", body, at + 48 + 8 * j) for j in range(n)]
        records.append((v[0], v[1:4], v[7:10], v[10], v[12], pts))
        radius_at.append(at + 42)
        at += 48 + 8 * n
    radii, pathing, owners, walls = build(records, names, files)
    for r, pos in zip(radii, radius_at):
        struct.pack_into("<f", body, pos, r)
    rest = 10 + size
    for _ in range(3):  # the bloat's tags 1 to 3
        t, n = struct.unpack_from("<BI", sized, rest)
        rest += 5 + n

    def chunk(t, b):
        return struct.pack("<BI", t, len(b)) + b
    out = head + chunk(0, bytes(body))
    out += chunk(1, struct.pack("<I", len(pathing)) +
                 b"".join(struct.pack("<3fIIHH", *r) for r in pathing))
    out += chunk(2, struct.pack("<I%dH" % len(owners), len(owners), *owners))
    out += chunk(3, struct.pack("<I", len(walls)) + b"".join(struct.pack("<ff", *w) for w in walls))
    return out + sized[rest:]


def random_case(seed):
    rng = random.Random(seed)
    nfiles = rng.randrange(1, 5)
    bases = ["m%d.mdl" % i for i in range(nfiles)]
    names = bases + [b.upper() for b in bases if rng.randrange(2)]
    lines = []
    for b in bases:
        lines.append("file " + b)
        kind = rng.randrange(8)
        if kind == 0:
            lines.append("missing")
            continue
        if kind == 1:
            lines.append("unopenable")
            continue
        for _ in range(rng.randrange(3)):
            lines.append("radius %d %r" % (rng.choice([0, 1, 5]), f32(rng.uniform(1, 300))))
        for _ in range(rng.randrange(4)):
            plane = rng.choice([0, 0, 1, 2, 3])
            n = rng.randrange(1, 9)
            x0, y0 = rng.uniform(-200, 200), rng.uniform(-200, 200)
            dx, dy = rng.uniform(-40, 40), rng.uniform(-40, 40)
            for j in range(n):
                off = rng.choice([0.0, 0.5, 1.9, 2.1, 5.0, 30.0]) * rng.choice([-1, 1])
                if rng.randrange(6) == 0 and j:
                    x, y = px, py  # noqa: F821 - a repeated point
                else:
                    length = math.hypot(dx, dy) or 1.0
                    x, y = x0 + dx * j - dy * off / length, y0 + dy * j + dx * off / length
                px, py = x, y
                odd = rng.randrange(8) == 0
                flags = rng.choice([1, 4, 8, 16]) if odd else 0
                if j + 1 == n:
                    flags |= 2
                portal = rng.choice([1, 2]) if odd and rng.randrange(2) else 0
                other = rng.randrange(3) if portal else 0
                lines.append("point %d %d %d %d %r %r %r" % (
                    plane, flags, portal, other, f32(x), f32(y), f32(rng.uniform(-50, 0))))
    props = []
    for _ in range(rng.randrange(0, 25)):
        props.append({"model": rng.randrange(len(names)),
                      "pos": [f32(rng.uniform(-3000, 3000)), f32(rng.uniform(-3000, 3000)),
                              f32(rng.uniform(-200, 200))],
                      "angles": [rng.randrange(256) for _ in range(3)],
                      "scale": rng.randrange(256),
                      "flags": rng.choice([0, 0, 0, 1, 2, 8]),
                      "footprint": [[rng.randrange(-300, 300), rng.randrange(-300, 300)]
                                    for _ in range(rng.randrange(4))]})
    packed = map_build.encode_props({"form": "packed", "props": props})
    return packed, names, lines


def main(argv):
    if len(argv) == 4 and argv[0] == "random":
        for seed in range(int(argv[1]), int(argv[1]) + int(argv[2])):
            packed, names, lines = random_case(seed)
            d = os.path.join(argv[3], str(seed))
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "packed.bin"), "wb") as f:
                f.write(packed)
            with open(os.path.join(d, "names.txt"), "w") as f:
                f.write("".join(n + "\n" for n in names))
            with open(os.path.join(d, "files.txt"), "w") as f:
                f.write("".join(l + "\n" for l in lines))
    elif len(argv) >= 2 and argv[0] == "reference":
        for d in argv[1:]:
            with open(os.path.join(d, "ours.bin"), "rb") as f:
                sized = f.read()
            names = [l.strip() for l in open(os.path.join(d, "names.txt")) if l.strip()]
            print(reference(sized, read_files(os.path.join(d, "files.txt")), names).hex())
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
