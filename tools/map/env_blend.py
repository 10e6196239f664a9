#!/usr/bin/env python3
"""A model of the environment's blend by position, for the tests.

  env_blend.py SEED LAYOUTS POINTS OUT

writes LAYOUTS seeded random Environment components (circles and outlines,
some hidden, over the map rectangle -6144..6144), each with POINTS random
focus points, and what the blend at each point gives:

  layout HEX                 the component (map_build's encoder), no names
  point X Y                  the focus point (floats as %.9g)
  values V...                the blended setting (see VALUES)
  cloud K W ... / sky K W ...  the weights in the order their keys arose

Every step is computed in 32-bit floats (each operation rounded to the
nearest float), as the environment does: the decoding of the records, the
weights of circles and outlines, the gather order of the spatial partition
(cells of 1536 units, row by row from the top, in each cell the
environments in file order), the dominants (strictly greater wins), the
group sums with the default's fill-in, the division and the rounding of
colour bytes to the nearest (ties to even).
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from map_build import encode_environment, f32 as f  # noqa: E402

BOUNDS = (-6144.0, -6144.0, 6144.0, 6144.0)
CELL = 1536.0
ANGLE = f(0.024543693)
HALF_PI = f(1.5707964)
TWO_PI = f(6.2831855)

# The blended fields in the order of the "values" line: name, is a byte.
VALUES = (["cloud.opacity", "cloud.fade", "cloud.altitude", "cloud.tiling", "cloud.scroll",
           "post.bloom", "post.saturation", "post.tint"] + ["post.color"] * 3 + ["fog.color"] * 3 +
          ["fog.start", "fog.end", "fog.haze_start", "fog.haze_end"] + ["light.ambient"] * 3 +
          ["light.ambient_intensity"] + ["light.sun"] * 3 + ["light.sun_intensity", "sun_elevation",
           "sky.dome", "sky.haze_offset", "sky.haze_distance", "sky.scroll1", "sky.scroll2",
           "sky.sun_size", "water.kind", "water.flags", "water.level"] + ["water.param"] * 9 +
          ["water.color"] * 8 + ["wind.azimuth", "wind.elevation", "wind.gust", "wind.speed"])


def frac(b):
    return f(b / 256.0)


def decode(fields, indexes):
    """The groups an index record selects: dict of group -> list of floats."""
    c = fields["clouds"][indexes[0]]
    p = fields["posts"][indexes[1]]
    g = fields["fogs"][indexes[2]]
    li = fields["lights"][indexes[3]]
    s = fields["skies"][indexes[5]]
    w = fields["waters"][indexes[6]]
    wi = fields["winds"][indexes[7]]
    elevation = f(wi["elevation"] * ANGLE)
    if elevation > HALF_PI:
        elevation = f(elevation - TWO_PI)
    return {
        "cloud": [frac(c["opacity"]), frac(c["fade"]), f(c["altitude"]),
                  f(f(f(c["tiling"] * 15.0) / 256.0) + 1.0), frac(c["scroll"])],
        "post": [frac(p["bloom"]), frac(p["saturation"]), frac(p["tint"])] + list(p["color"]),
        "fog": list(g["color"]) + [f(g["start"]), f(g["end"]), f(g["haze_start"]), f(g["haze_end"])],
        "light": list(li["ambient"]) + [frac(li["ambient_intensity"])] + list(li["sun"]) +
                 [frac(li["sun_intensity"])],
        "sky": [frac(s["dome"]), frac(s["haze_offset"]), frac(s["haze_distance"]),
                f(f(s["scroll1"] / 32768.0) - 1.0), f(f(s["scroll2"] / 32768.0) - 1.0), frac(s["sun_size"])],
        "water_dominant": [w["kind"], w["flags"], f(w["level"])],
        "water": [f(x) for x in w["params"]] + list(w["colors"][0]) + list(w["colors"][1]),
        "wind": [f(wi["azimuth"] * ANGLE), elevation, frac(wi["gust"]), f(wi["speed"] * 3.90625)],
    }


# Blended groups: name, group bit, which values are colour bytes.
GROUPS = [("post", 1 << 1, {3, 4, 5}), ("fog", 1 << 2, {0, 1, 2}), ("light", 1 << 3, {0, 1, 2, 4, 5, 6}),
          ("sky", 1 << 6, set()), ("water", 1 << 7, set(range(9, 17))), ("wind", 1 << 8, set())]
GROUP_BITS = [1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 5, 1 << 6, 1 << 7, 1 << 8]


def poly_contains(x, y, pts):
    def winding(edges):
        count = 0
        for (ax, ay), (bx, by) in edges:
            cross = f(f(f(y - ay) * f(bx - ax)) - f(f(by - ay) * f(x - ax)))
            if ay <= y < by:
                if cross >= 1.0:
                    count += 1
            elif by <= y < ay:
                if cross <= -1.0:
                    count -= 1
        return count
    edges = list(zip(pts[:-1], pts[1:]))
    return winding(edges) + winding([(pts[-1], pts[0])]) != 0


def dist_sq_segment(qx, qy, p0, p1):
    dx, dy = f(p1[0] - p0[0]), f(p1[1] - p0[1])
    sx, sy = f(qx - p0[0]), f(qy - p0[1])
    num = f(f(sx * dx) + f(sy * dy))
    den = f(f(dx * dx) + f(dy * dy))
    if den == 0:
        return math.nan
    u = f(num / den)
    u = 0.0 if u < 0 else (1.0 if u > 1 else u)
    ex = f(f(p0[0] + f(dx * u)) - qx)
    ey = f(f(p0[1] + f(dy * u)) - qy)
    return f(f(ex * ex) + f(ey * ey))


def weight(env, x, y):
    if not env["outline"]:
        dx, dy = f(x - env["cx"]), f(y - env["cy"])
        d2 = f(f(dx * dx) + f(dy * dy))
        if d2 > env["outer"]:
            return None
        w = 1.0
        if d2 >= env["inner"]:
            den = f(env["outer"] - env["inner"])
            w = f(f(env["outer"] - d2) / den) if den != 0 else math.nan
    else:
        pts = env["outline"]
        if not poly_contains(x, y, pts):
            return None
        w = 1.0
        if env["inner"] != 0:
            e2 = math.inf
            for i in range(len(pts)):
                d = dist_sq_segment(x, y, pts[i], pts[(i + 1) % len(pts)])
                if d < e2:
                    e2 = d
            w = min(f(e2 / env["inner"]), 1.0)
    return w if 0 <= w <= 1 else None


def cell_index(v, limit):
    if not v > 0:
        return 0
    return int(v) if v < limit else limit


def cell_range(rect):
    """The partition's cells of a rectangle: (c0, r0, c1, r1), or None."""
    x0, y0, x1, y1 = BOUNDS
    cx0 = rect[0] if rect[0] > x0 else x0
    cy0 = rect[1] if rect[1] > y0 else y0
    cx1 = rect[2] if rect[2] < x1 else x1
    cy1 = rect[3] if rect[3] < y1 else y1
    if not (cx0 <= cx1 and cy0 <= cy1):
        return None
    scale = f(1.0 / CELL)
    n = int(round((x1 - x0) / CELL))
    r = (cell_index(math.floor(f(f(cx0 - x0) * scale)), n), cell_index(math.floor(f(f(y1 - cy1) * scale)), n),
         cell_index(math.ceil(f(f(cx1 - x0) * scale)), n), cell_index(math.ceil(f(f(y1 - cy0) * scale)), n))
    return None if r[0] >= r[2] or r[1] >= r[3] else r


def candidates(envs, x, y):
    q = cell_range((x, y, f(x + 16.0), f(y + 16.0)))
    if not q:
        return []
    out = []
    for row in range(q[1], q[3]):
        for col in range(q[0], q[2]):
            for e in envs:
                r = e["range"]
                if r and r[0] <= col < r[2] and r[1] <= row < r[3] and e not in out:
                    out.append(e)
    return out


def add_weight(weights, key, w):
    for item in weights:
        if item[0] == key:
            item[1] = f(item[1] + w)
            return
    weights.append([key, w])


def blend(default, envs, x, y):
    cloud_dom, sky_dom, water_dom = default, default, default
    cloud_w = sky_w = water_w = -1.0
    total = 0.0
    acc = {name: [0.0, [0.0] * len(default[name])] for name, _, _ in GROUPS}
    clouds, skies = [], []
    for e in candidates(envs, x, y):
        w = weight(e, x, y)
        if w is None or e["hidden"]:
            continue
        g = e["groups"]
        if g & 1 and w > cloud_w:
            cloud_dom, cloud_w = e, w
        if g & (1 << 6) and w > sky_w:
            sky_dom, sky_w = e, w
        if g & (1 << 7) and w > water_w:
            water_dom, water_w = e, w
        add_weight(clouds, e["index"] if g & 1 else -1, w)
        add_weight(skies, e["index"] if g & (1 << 6) else -1, w)
        total = f(total + w)
        for name, bit, _ in GROUPS:
            src = e if g & bit else default
            a = acc[name]
            a[1] = [f(v + f(w * s)) for v, s in zip(a[1], src[name])]
            a[0] = f(a[0] + w)
    for weights in (clouds, skies):
        if total >= 1:
            inv = f(1.0 / total)
            for item in weights:
                item[1] = f(item[1] * inv)
        else:
            add_weight(weights, -1, f(1.0 - total))
    out = {}
    for name, _, colours in GROUPS:
        a = acc[name]
        if a[0] < 1:
            m = f(1.0 - a[0])
            a[1] = [f(v + f(m * s)) for v, s in zip(a[1], default[name])]
            a[0] = f(a[0] + m)
        vals = [f(v / a[0]) for v in a[1]]
        for i in colours:
            assert vals[i] < 255.5
            vals[i] = round(vals[i])
        out[name] = vals
    values = (cloud_dom["cloud"] + out["post"] + out["fog"] + out["light"] + [default["sun"]] + out["sky"] +
              water_dom["water_dominant"] + out["water"] + out["wind"])
    assert len(values) == len(VALUES)
    return values, clouds, skies


def random_fields(r):
    def many(make):
        return [make() for _ in range(r.randint(2, 5))]
    byte = lambda: r.randrange(256)  # noqa: E731
    colour = lambda: [byte(), byte(), byte()]  # noqa: E731
    return {
        "clouds": many(lambda: {"opacity": byte(), "fade": byte(), "altitude": r.randrange(5000),
                                "tiling": byte(), "scroll": byte()}),
        "posts": many(lambda: {"bloom": byte(), "saturation": byte(), "tint": byte(), "color": colour()}),
        "fogs": many(lambda: {"color": colour(), "start": r.randrange(20000), "end": r.randrange(40000),
                              "haze_start": r.randrange(-5000, 5000), "haze_end": r.randrange(-5000, 5000)}),
        "lights": many(lambda: {"ambient": colour(), "ambient_intensity": byte(), "sun": colour(),
                                "sun_intensity": byte()}),
        "names": many(lambda: {}),
        "skies": many(lambda: {"dome": byte(), "haze_offset": byte(), "haze_distance": byte(),
                               "scroll1": r.randrange(65536), "scroll2": r.randrange(65536), "sun_size": byte()}),
        "waters": many(lambda: {"kind": r.randrange(4), "flags": r.randrange(8), "level": f(r.uniform(-500, 500)),
                                "params": [f(r.uniform(-2, 2)) for _ in range(9)],
                                "colors": [colour() + [byte()], colour() + [byte()]]}),
        "winds": many(lambda: {"azimuth": byte(), "elevation": byte(), "gust": byte(), "speed": byte()}),
    }


def random_layout(r):
    fields = random_fields(r)
    counts = [len(fields[k]) for k in ("clouds", "posts", "fogs", "lights", "names", "skies", "waters", "winds")]
    pick = lambda: [r.randrange(c) if r.random() < 0.6 else 0 for c in counts]  # noqa: E731
    fields["default"] = {"indexes": [r.randrange(c) for c in counts], "sun": r.randrange(256)}
    envs, outlines, tags = [], [], []
    for i in range(r.randint(2, 12)):
        cx, cy = r.randint(-3500, 3500), r.randint(-3500, 3500)
        outer = r.randint(100, 3000)
        inner = 0 if r.random() < 0.3 else r.randint(0, outer)
        envs.append({"indexes": pick(), "centre": [cx, cy], "inner": inner if r.random() < 0.9 else outer,
                     "outer": outer})
        if r.random() < 0.35:
            k = r.randint(3, 8)
            angles = sorted(r.uniform(0, 2 * math.pi) for _ in range(k))
            pts = [[f(cx + math.cos(a) * r.uniform(100, 2500)), f(cy + math.sin(a) * r.uniform(100, 2500))]
                   for a in angles]
            envs[-1]["inner"] = 0 if r.random() < 0.3 else r.randint(1, 300)
            outlines.append({"env": i, "points": pts})
        if r.random() < 0.3:
            tags.append({"id": 100 + i, "env": i, "flags": r.randrange(2)})
    fields.update(environments=envs, outlines=outlines, tags=tags)
    return fields


def model(fields):
    """The default and the tagged environments as the import leaves them."""
    default = decode(fields, fields["default"]["indexes"])
    default.update(groups=0xFFFFFFFF, index=-1, sun=f(fields["default"]["sun"] * ANGLE), hidden=False)
    envs = []
    hidden = {t["env"] for t in fields["tags"] if t["flags"] & 1}
    for i, e in enumerate(fields["environments"]):
        m = decode(fields, e["indexes"])
        groups = 0
        for k, ix in enumerate(e["indexes"]):
            if ix:
                groups |= GROUP_BITS[k]
        m.update(groups=groups, index=i, hidden=i in hidden, outline=[],
                 cx=f(e["centre"][0]), cy=f(e["centre"][1]),
                 inner=f(f(e["inner"]) * f(e["inner"])), outer=f(f(e["outer"]) * f(e["outer"])))
        envs.append(m)
    for o in fields["outlines"]:
        m = envs[o["env"]]
        m["outline"] += [(f(x), f(y)) for x, y in o["points"]]
        if m["outline"]:
            sx = sy = 0.0
            for x, y in m["outline"]:
                sx, sy = f(sx + x), f(sy + y)
            n = float(len(m["outline"]))
            m["cx"], m["cy"] = f(sx / n), f(sy / n)
            most = 0.0
            for x, y in m["outline"]:
                dx, dy = f(x - m["cx"]), f(y - m["cy"])
                d = f(f(dx * dx) + f(dy * dy))
                if d > most:
                    most = d
            m["outer"] = most
    for m in envs:
        rad = f(math.sqrt(m["outer"]))
        m["range"] = cell_range((f(m["cx"] - rad), f(m["cy"] - rad), f(m["cx"] + rad), f(m["cy"] + rad)))
    return default, envs


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    r = random.Random(int(argv[0]))
    with open(argv[3], "w") as out:
        for _ in range(int(argv[1])):
            fields = random_layout(r)
            default, envs = model(fields)
            out.write("layout %s\n" % encode_environment(fields).hex())
            for _ in range(int(argv[2])):
                x, y = f(r.uniform(-3500, 3500)), f(r.uniform(-3500, 3500))
                values, clouds, skies = blend(default, envs, x, y)
                out.write("point %.9g %.9g\n" % (x, y))
                out.write("values %s\n" % " ".join("%.9g" % v for v in values))
                out.write("cloud %s\n" % " ".join("%d %.9g" % (k, w) for k, w in clouds))
                out.write("sky %s\n" % " ".join("%d %.9g" % (k, w) for k, w in skies))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
