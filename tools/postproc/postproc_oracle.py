#!/usr/bin/env python3
"""numpy evaluation of the post-processing passes, springs and distortion
grid, written from their definitions alone.

  postproc_oracle.py springs OUT.txt   seeded random spring steps: lines
                                       'x t v T dt x1 v1' (float32 steps)
  postproc_oracle.py fade OUT.txt      master intensity every 0.5 s of a
                                       fade-in then fades out (frames of
                                       1/60 s): lines 'case second value'
  postproc_oracle.py grid A F T        vertex program of the distortion pass
                                       (shasm.py's interpreter) against the
                                       offsets in float64; prints the largest
                                       difference, exits 1 above 1e-5
  postproc_oracle.py pass JOB.json     one pass or the bloom chain; writes
                                       the expected RGB bytes to job["out"]

Textures are sampled the way the device addresses them: texel centres at
(i + 0.5) / size, bilinear, clamped; pixel (i, j) of a W x H target has the
quad position p = (i / W, j / H). Every pass result is clamped and stored
as bytes (rounded), as the targets hold it.
"""
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
LUM = np.array([0.2125, 0.7154, 0.0721])
BLUR_OFFSETS = [-2.247664, -0.444672, 1.339244, 3.0]
BLUR_WEIGHTS = [0.1479136, 0.4874275, 0.3280261, 0.0366328]


# ------------------------------------------------------------------ springs

def spring_step(x, t, v, T, dt):
    f = np.float32
    x, t, v, T, dt = f(x), f(t), f(v), f(T), f(dt)
    w = f(2.0) / T
    k = w * dt
    e = f(1.0) / (f(1.0) + k + k * k / f(2.0) + k * k * k / f(6.0))
    c = x - t
    q = (v + w * c) * dt
    v1 = (v - w * q) * e
    x1 = t + (c + q) * e
    return float(x1), float(v1)


def springs(out):
    rng = np.random.default_rng(1170)
    with open(out, "w") as f:
        for _ in range(500):
            x, t, v = rng.uniform(-2, 2, 3)
            T = rng.uniform(0.05, 4.0)
            dt = rng.uniform(0.0, 0.25)
            x, t, v, T, dt = (float(np.float32(a)) for a in (x, t, v, T, dt))
            x1, v1 = spring_step(x, t, v, T, dt)
            f.write("%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n" % (x, t, v, T, dt, x1, v1))


class Master:
    """The master intensity as a frame steps it: once, and once more unless
    it has faded below 1/512 with target 0."""

    def __init__(self):
        self.x, self.t, self.v, self.T = 0.0, 0.0, 0.0, 1.0

    def frame(self, dt):
        self.x, self.v = spring_step(self.x, self.t, self.v, self.T, dt)
        if self.x <= 1.0 / 512 and self.t <= 0:
            return False  # effects end
        self.x, self.v = spring_step(self.x, self.t, self.v, self.T, dt)
        return True


def fade(out):
    dt = float(np.float32(1.0 / 60))
    with open(out, "w") as f:
        for case, (fade_in, fade_out) in enumerate([(0.5, 2.0), (1.0, 0.5), (0.25, 0.0)]):
            m = Master()
            m.t, m.T = 1.0, fade_in
            for frame in range(1, 121):  # two seconds in
                m.frame(dt)
            m.t = 0.0
            if fade_out > 0:
                m.T = fade_out
            else:
                m.x = m.v = 0.0
            active = True
            for frame in range(0, 361):
                if frame % 30 == 0:
                    f.write("%d %.1f %.9g %d\n" % (case, frame / 60.0, m.x, 1 if active else 0))
                active = m.frame(dt) and active


# ------------------------------------------------------------- distortion

def distort_offsets(p, A, F, T):
    d = p - 0.5
    r = np.sqrt((d ** 2).sum(axis=1))
    n = d / r[:, None]
    s2 = math.sqrt(2.0)
    w1 = A * np.sin(r * F + T)
    w2 = A * np.sin(s2 * (d[:, 0] + d[:, 1]) * F + T)
    w3 = A * np.sin(s2 * (d[:, 1] - d[:, 0]) * F + T)
    off = n * w1[:, None] + s2 * w2[:, None] * np.array([1.0, 1.0]) + s2 * w3[:, None] * np.array([-1.0, 1.0])
    e = (np.minimum(1, 10 * np.minimum(p[:, 0], 1 - p[:, 0])) *
         np.minimum(1, 10 * np.minimum(p[:, 1], 1 - p[:, 1])))
    e = np.where(e < 0.001, 0.0, e)
    return off * e[:, None] / 3


def grid_points():
    i, j = np.meshgrid(np.arange(40), np.arange(40))
    return np.stack([i.ravel() / 39.0, j.ravel() / 39.0], axis=1)


def grid(A, F, T):
    sys.path.insert(0, HERE)
    sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
    import postproc_build
    import shasm
    m = shasm.Machine(postproc_build.program_tokens("Distort", "vs"))
    p = np.array([[float(np.float32(a)) for a in q] for q in grid_points()])
    want = distort_offsets(p, A, F, T)
    c = [[0.0] * 4 for _ in range(4)]
    c[2] = [A, F, T, 0.0]
    worst = 0.0
    for k in range(len(p)):
        out = m.run(v=[[p[k, 0], p[k, 1], 0.0, 1.0]], c=c).out["oPos"]
        pos = np.array([(out[0] + 1) / 2, (1 - out[1]) / 2])
        worst = max(worst, float(np.abs(pos - p[k] - want[k]).max()))
    print("%.3g" % worst)
    return 0 if worst <= 1e-5 else 1


# ----------------------------------------------------------------- passes

def load(spec):
    w, h, path = spec
    data = np.fromfile(path, dtype=np.uint8).reshape(h, w, 4)
    return data.astype(np.float64) / 255.0


def sample(tex, u, v):
    h, w = tex.shape[:2]
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    x0 = x0.astype(int)
    y0 = y0.astype(int)

    def at(xx, yy):
        return tex[np.clip(yy, 0, h - 1), np.clip(xx, 0, w - 1)]
    return ((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
            (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy)


def positions(w, h):
    j, i = np.mgrid[0:h, 0:w]
    return i / w, j / h


def store(c):
    return np.round(np.clip(c, 0.0, 1.0) * 255.0) / 255.0


def lum(c):
    return (c[..., :3] * LUM).sum(axis=-1)[..., None]


def downsample(src, w, h, S):
    px, py = positions(w, h)
    taps = [sample(src, px + a * S[0], py + b * S[1]) for a, b in ((1, 1), (3, 1), (1, 3), (3, 3))]
    c = ((taps[0] + taps[1]) / 2 + (taps[2] + taps[3]) / 2) / 2
    return store(c * lum(c))


def blur(src, w, h, params, axis):
    bx, by, _, k = params
    px, py = positions(w, h)
    mx, my = px + 0.5 * bx, py + 0.5 * by
    out = 0
    for o, wt in zip(BLUR_OFFSETS, BLUR_WEIGHTS):
        if axis == 0:
            out = out + wt * sample(src, mx + k * bx * o, my)
        else:
            out = out + wt * sample(src, mx, my + k * by * o)
    return store(out)


def compose(name, s, g, consts):
    beta = min(1.0, consts["BloomAmount"][0])
    if name == "Bloom":
        return s + 2 * beta * g
    if name == "BloomAlt":
        return 1 - (1 - s) * (1 - 2 * beta * g)
    sigma = min(1.0, consts["PostProcSaturation"][0])
    L = lum(s)
    if name == "Saturation":
        sg = min(1.0, max(0.0, sigma))
        return sg * s + (1 - sg) * L + 2 * beta * g
    k = np.array(consts["PostProcTintColor"])
    tau, k = k[3], np.concatenate([k[:3], [1.0]])
    sp = sigma * s + (1 - sigma) * L
    lam = L * L
    u = lam * (1 - (1 - sp) * (1 - k)) + (1 - lam) * (sp * k)
    return tau * u + (1 - tau) * sp + 2 * beta * g


def compose_at(name, scene, blurred, w, h, S, consts, p=None):
    if p is None:
        px, py = positions(w, h)
    else:
        px, py = p
    s = sample(scene, px + 0.5 * S[0], py + 0.5 * S[1])
    g = sample(blurred, px + 0.125 * S[0], py + 0.125 * S[1])
    return compose(name, s, g, consts)


def distorted_positions(w, h, consts):
    """Per pixel, the undisplaced grid position that the moved grid brings
    there (barycentric over the triangle covering the pixel centre)."""
    A, F, T = consts["DistortAFT"][:3]
    g = grid_points()
    moved = g + distort_offsets(g, A, F, T)
    px, py = positions(w, h)
    q = np.stack([px.ravel(), py.ravel()], axis=1)
    out = np.full(q.shape, np.nan)
    for j in range(39):
        for i in range(39):
            a = j * 40 + i
            for tri in ((a, a + 1, a + 40), (a + 40, a + 1, a + 41)):
                P = moved[list(tri)]
                m = np.array([[P[1, 0] - P[0, 0], P[2, 0] - P[0, 0]], [P[1, 1] - P[0, 1], P[2, 1] - P[0, 1]]])
                inv = np.linalg.inv(m)
                lu = (q - P[0]) @ inv.T
                inside = (lu[:, 0] >= -1e-9) & (lu[:, 1] >= -1e-9) & (lu.sum(axis=1) <= 1 + 1e-9)
                G = g[list(tri)]
                src = G[0] + lu[:, :1] * (G[1] - G[0]) + lu[:, 1:2] * (G[2] - G[0])
                out[inside] = src[inside]
    return out[:, 0].reshape(h, w), out[:, 1].reshape(h, w)


def run_pass(job):
    name = job["pass"]
    w, h = job["size"]
    consts = job.get("consts", {})
    src = [load(s) for s in job.get("sources", [])]
    S = consts.get("ScreenDimsInv", [0, 0, 0, 0])
    if name == "Downsample":
        out = downsample(src[0], w, h, S)
    elif name in ("BlurA", "BlurB"):
        out = blur(src[0], w, h, consts["BlurParams"], 0 if name == "BlurA" else 1)
    elif name == "Copy":
        px, py = positions(w, h)
        out = store(sample(src[0], px + 0.5 * S[0], py + 0.5 * S[1]))
    elif name == "MotionBlur":
        m, scale, _, a = consts["MotionBlur"]
        px, py = positions(w, h)
        c = sample(src[0], (px + 0.5 * S[0]) * scale + m, (py + 0.5 * S[1]) * scale + m)
        under = load(job["under"])
        out = store(c * a + under * (1 - a))
    elif name == "Distort":
        p = distorted_positions(w, h, consts)
        out = store(compose_at("Tint", src[0], src[1], w, h, S, consts, p))
    elif name.startswith("chain:"):
        # The scene through downsample, two blur rounds and the composition.
        scene = src[0]
        qw, qh = w // 4, h // 4
        full = [1.0 / w, 1.0 / h, 0, 0]
        small = downsample(scene, qw, qh, full)
        params = [1.0 / qw, 1.0 / qh, 0, 1.0]
        for _ in range(2):
            small = blur(blur(small, qw, qh, params, 0), qw, qh, params, 1)
        out = store(compose_at(name[6:], scene, small, w, h, full, consts))
    else:
        out = store(compose_at(name, src[0], src[1], w, h, S, consts))
    rgb = np.round(out[..., :3] * 255).astype(np.uint8)
    rgb.tofile(job["out"])
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "springs":
        springs(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "fade":
        fade(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "grid":
        return grid(*(float(a) for a in argv[2:]))
    if len(argv) == 3 and argv[1] == "pass":
        with open(argv[2]) as f:
            return run_pass(json.load(f))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
