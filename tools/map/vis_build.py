#!/usr/bin/env python3
"""The map's Light and VisData components, and a reference of the
visibility cells' horizon sweep.

Light: "LITE", version byte 2, u16 count, records of 24 bytes
{i32 x, y, z, u32 near, far, colour b, g, r, intensity byte}.
VisData: "VISD", u32 version 0, u32 bias, u32 body size, body: W x H u32
offsets (0xFFFFFFFF none) then profiles {f32 base, f32 scale, run-length
coded 256 bytes}. In the coding a byte equal to the one before it is
followed by a count of further repeats, after which no byte is "before".

Usage:
  vis_build.py decode BASE SCALE HEX ...    entries (None kept) as JSON, a line each
  vis_build.py sweep FILE                   layer bits of a sweep (JSON in)
  vis_build.py pyramid IN OUT               levels 1-4 of a level-0 mask (u32 words)
"""
import json
import struct
import sys

LIGHT_MAGIC = 0x4554494C
VISD_MAGIC = 0x44534956
NONE = 0xFFFFFFFF
ENTRIES = 256


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def encode_light(f):
    """fields: magic, version, count, lights [{pos, near, far, colour [b, g, r], intensity}], cut."""
    lights = f.get("lights", [])
    out = struct.pack("<IBH", f.get("magic", LIGHT_MAGIC), f.get("version", 2), f.get("count", len(lights)))
    for li in lights:
        out += struct.pack("<3i2I4B", *li.get("pos", [0, 0, 0]), li.get("near", 0), li.get("far", 1000),
                           *li.get("colour", [255, 255, 255]), li.get("intensity", 128))
    return out[:len(out) - f.get("cut", 0)]


def rle(values):
    """The run-length coding of 256 bytes."""
    assert len(values) == ENTRIES and all(0 <= v < 256 for v in values)
    out, i = [], 0
    while i < ENTRIES:
        v = values[i]
        n = 1
        while i + n < ENTRIES and values[i + n] == v:
            n += 1
        if n == 1:
            out.append(v)
            i += 1
        else:
            extra = min(n - 2, 255)
            out += [v, v, extra]
            i += 2 + extra
    return bytes(out)


def decode(data, base, scale, entries):
    """Applies a coded profile to a list of 256 floats (None: never lowered);
    raises ValueError where a profile is broken."""
    base, scale = f32(base), f32(scale)
    out = list(entries)
    p, i, prev = 0, 0, None

    def apply(k, d):
        if d:
            v = f32(f32(d * scale) + base)
            if out[k] is None or v < out[k]:
                out[k] = v

    while i < ENTRIES:
        if p >= len(data):
            raise ValueError("short profile")
        d = data[p]
        p += 1
        apply(i, d)
        i += 1
        if d != prev:
            prev = d
            continue
        if p >= len(data):
            raise ValueError("short profile")
        run = data[p]
        p += 1
        if run > ENTRIES - i:
            raise ValueError("run past the end")
        for _ in range(run):
            apply(i, d)
            i += 1
        prev = None
    return out, p


def encode_visdata(f):
    """fields: magic, version, bias, width, height, blocks {"cx,cy": {base,
    scale, values | raw hex}}, offsets {"index": value} overriding, body_size
    (default the body's), cut. The default 2 x 2 blocks fit the builder's
    default map."""
    w, h = f.get("width", 2), f.get("height", 2)
    offsets = [NONE] * (w * h)
    profiles = b""
    for key, p in f.get("blocks", {}).items():
        cx, cy = (int(k) for k in key.split(","))
        offsets[cx + w * cy] = 4 * w * h + len(profiles)
        coded = bytes.fromhex(p["raw"]) if "raw" in p else rle(p["values"])
        profiles += struct.pack("<2f", p.get("base", 0.0), p.get("scale", 1.0)) + coded
    for k, v in f.get("offsets", {}).items():
        offsets[int(k)] = v
    body = struct.pack("<%dI" % len(offsets), *offsets) + profiles
    out = struct.pack("<4I", f.get("magic", VISD_MAGIC), f.get("version", 0), f.get("bias", 240),
                      f.get("body_size", len(body))) + body
    return out[:len(out) - f.get("cut", 0)]


def sweep(grid, camera, height, water, highest):
    """The horizon sweep over a grid of {top, bottom} (numpy float32 arrays
    of 272 x 272, [row][column]) from camera cell (column, row); returns two
    boolean layers. Written from the ray rule: rays from the camera cell
    itself to every border cell,
    anticlockwise from the right edge at the camera's row; a second ray with
    the other rounding where this or the previous first ray met a hidden cell
    nearer than 10 cells."""
    import numpy as np
    top, bottom = grid
    n = top.shape[0]
    f32 = np.float32
    layers = np.zeros((2, n, n), dtype=bool)
    camera_h = f32(height)
    cutoff = min(camera_h, f32(f32(highest) - f32(1)))
    w = f32(water)
    c0, r0 = camera

    def trace(ec, er, early):
        dx, dy = ec - c0, er - r0
        sx, sy = (-1 if dx < 0 else 1), (-1 if dy < 0 else 1)
        ax, ay = abs(dx), abs(dy)
        x_major = ax >= ay
        major, minor = (ax, ay) if x_major else (ay, ax)
        st = {"line": camera_h, "slope": f32(np.inf), "dist": 0, "near": None, "water": False, "last": None}

        def visit(cx, cy):
            with np.errstate(over="ignore", invalid="ignore"):
                st["line"] = f32(st["line"] + st["slope"])
            st["dist"] += 1
            if not st["line"] > cutoff:
                return False
            t, b = top[cy, cx], bottom[cy, cx]
            if st["line"] <= t:
                if st["near"] is None:
                    st["near"] = st["dist"]
                return True
            if st["line"] > b:
                down = st["slope"] > 0
                with np.errstate(over="ignore"):
                    st["slope"] = f32(f32(b - camera_h) / f32(st["dist"]))
                st["line"] = b
                if not st["line"] > cutoff:
                    if b == -np.finfo(np.float32).max and down and st["last"] is not None:
                        layers[1][st["last"][1], st["last"][0]] = True
                    return False
            if st["line"] >= w:
                st["water"] = True
            layers[0][cy, cx] = True
            if st["water"]:
                layers[1][cy, cx] = True
            st["last"] = (cx, cy)
            return True

        x, y = c0, r0
        err = major - 1 if early else 0
        if not visit(x, y):
            return st["near"]
        for _ in range(major):
            if x_major:
                x += sx
            else:
                y += sy
            err += minor
            if err >= major and major:
                err -= major
                if not visit(x, y):
                    return st["near"]
                if x_major:
                    y += sy
                else:
                    x += sx
            if not visit(x, y):
                return st["near"]
        return st["near"]

    last = n - 1
    c, r = last, r0
    prev_near = False
    for _ in range(4 * last):
        near = trace(c, r, False)
        is_near = near is not None and near < 10
        if is_near or prev_near:
            trace(c, r, True)
        prev_near = is_near
        if c == last and r > 0:
            r -= 1
        elif r == 0 and c > 0:
            c -= 1
        elif c == 0 and r < last:
            r += 1
        else:
            c += 1
    return layers


def main(argv):
    if len(argv) >= 4 and len(argv) % 3 == 1 and argv[0] == "decode":
        for k in range(1, len(argv), 3):
            out, _ = decode(bytes.fromhex(argv[k + 2]), float(argv[k]), float(argv[k + 1]), [None] * ENTRIES)
            print(json.dumps([None if v is None else float(v) for v in out]))
    elif len(argv) == 2 and argv[0] == "sweep":
        with open(argv[1]) as src:
            d = json.load(src)
        n = d["size"]
        import numpy as np
        raw = np.fromfile(d["grid"], dtype=np.float32).reshape(n, n, 2)
        layers = sweep((raw[:, :, 0], raw[:, :, 1]), tuple(d["camera"]), d["height"], d["water"], d["highest"])
        np.packbits(layers, axis=-1, bitorder="little").tofile(d["out"])
    elif len(argv) == 3 and argv[0] == "pyramid":
        import numpy as np
        words = np.fromfile(argv[1], dtype="<u4").reshape(272, 9)
        bits = np.unpackbits(words.view(np.uint8), axis=1, bitorder="little")[:, :272].astype(bool)
        out = []
        for level in range(1, 5):
            n = 272 >> level
            bits = bits[:2 * n, :2 * n].reshape(n, 2, n, 2).any(axis=(1, 3))
            per_row = (n + 31) // 32
            padded = np.zeros((n, per_row * 32), dtype=bool)
            padded[:, :n] = bits
            out.append(np.packbits(padded, axis=1, bitorder="little").view("<u4").reshape(-1))
        np.concatenate(out).astype("<u4").tofile(argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
