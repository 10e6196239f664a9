#!/usr/bin/env python3
"""Independent answers for the combat timing of the character views: the
attack timing (length, hit time, projectile and every trigger with its due
time), skill activation and knock-down. Writes lines "kind numbers : words"
for the tests; times are rounded so that float and double agree far inside
the tests' tolerance."""
import math
import random
import struct
import sys

INF = math.inf


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def due(x):
    # Delays that are no positive number are due at once.
    return x if x > 0 else 0.0


def attack(t, special, d, c, p, main, length, h, r19, s21):
    """h, r19, s21: tag times or None. Returns (played type, play length or
    None for unlimited, out length, hit, projectile, triggers, follow word)."""
    hh = h if h is not None else 0.001
    proj = 0
    r = INF
    if main in (5, 28):
        proj = p
        if main == 5 and r19 is not None:
            r = r19
    m = (0.4 if special else 0.5) * d - 0.1
    t8 = m + 0.05
    t6 = m + 0.1
    if s21 is not None:
        s = s21
    elif special:
        s = 0.3 * d + t6
    else:
        s = INF
    trig = []
    follow = None
    if t6 <= hh + 0.05:
        f = t6 / hh
        out_len = length * f
        r *= f
        s *= f
        played, play_len = t, out_len
    else:
        dd = t6 - hh
        r += dd
        s += dd
        played, play_len = 35, None
        follow = ((t * 256 + c) << 16) | 0  # index 0, not transformed
        trig.append((4, due(dd)))
        out_len = d
    trig += [(18, due(m)), (8, due(t8)), (6, due(t6))]
    if math.isfinite(r):
        trig.append((2, due(r)))
    if math.isfinite(s):
        trig.append((18, due(max(s - 0.05, 0.0))))
        trig.append((7, due(s)))
    return played, play_len, out_len, t6, proj, sorted(trig), follow, t6 - (hh + 0.05)


def activation(r, other, flag100, stype, t, length):
    """Returns (played type, play length or None, triggers, cast type)."""
    if r < 0.1:
        return None, None, [(6, due(r))], None
    if flag100:
        prep = 38 if stype == 22 else 39
        cast = 46 if stype == 22 else 47
    else:
        prep = 37 if other else 36
        if r > 1.5:
            cast = 49 if other else 48
        elif r > 0.667:
            cast = 51 if other else 50
        else:
            cast = 52
    trig = []
    tt = t if t is not None else 0.0
    if r - tt > 0.1:
        played, play_len = prep, None
        trig.append((5, due(r - tt)))
    else:
        played = cast
        play_len = length * r / tt if tt > 0 else r
    trig.append((6, due(r)))
    return played, play_len, sorted(trig), cast


def knockdown(total, d, g):
    if d + g > total:
        f = total / (d + g)
        d *= f
        g *= f
    return d, due(total - g), g


def fmt(x):
    return "%.9g" % x


def words(played, play_len, trig):
    out = [str(played), "unlimited" if play_len is None else fmt(play_len), str(len(trig))]
    for k, at in trig:
        out += [str(k), fmt(at)]
    return out


def rnd(rng, lo, hi):
    return f32(round(rng.uniform(lo, hi), 4))


def main():
    rng = random.Random(20261215)
    lines = []
    # Attacks: type special D streak projectile main length h r19 s21 (-1 none).
    fixed = [
        (41, 0, 1.0, 0, 2, 46, 1.0, 0.5, None, None),
        (41, 0, 1.0, 0, 2, 46, 1.0, 0.3, None, None),
        (42, 1, 1.0, 1, 2, 46, 1.0, 0.4, None, None),
        (41, 0, 1.0, 3, 2, 5, 1.2, 0.5, 0.2, 0.6),
        (43, 0, 0.1, 1, 2, 28, 1.0, None, None, None),
    ]
    cases = list(fixed)
    while len(cases) < len(fixed) + 500:
        t = rng.choice([41, 42, 43, 44, 45])
        special = rng.randint(0, 1)
        d = rnd(rng, 0.05, 3.0)
        c = rng.randint(0, 11)
        p = rng.choice([0, 2, 10])
        main_type = rng.choice([5, 28, 2, 46, 36])
        length = rnd(rng, 0.3, 2.0)
        h = rnd(rng, 0.01, 1.5) if rng.random() < 0.8 else None
        r19 = rnd(rng, 0.0, 1.0) if rng.random() < 0.4 else None
        s21 = rnd(rng, 0.0, 1.5) if rng.random() < 0.4 else None
        case = (t, special, d, c, p, main_type, length, h, r19, s21)
        # Keep away from the branch point, where float and double may part.
        if abs(attack(*case)[7]) < 1e-3:
            continue
        cases.append(case)
    for case in cases:
        played, play_len, out_len, hit, proj, trig, follow, _ = attack(*case)
        ins = [("-1" if v is None else fmt(v)) for v in case]
        out = words(played, play_len, trig) + [fmt(out_len), fmt(hit), str(proj),
                                              "-1" if follow is None else str(follow)]
        lines.append("attack " + " ".join(ins) + " : " + " ".join(out))
    # Skill activations: r other flag100 type t length.
    skills = [
        (2.0, 0, 0, 0, 0.4, 1.0),
        (0.05, 0, 0, 0, 0.4, 1.0),
        (1.0, 1, 0, 0, 0.95, 1.0),
        (0.5, 0, 0, 0, 0.45, 0.9),
        (1.2, 1, 1, 22, 0.2, 1.0),
        (1.2, 0, 1, 14, None, 1.0),
    ]
    while len(skills) < 60:
        r = rnd(rng, 0.0, 3.0)
        t = rnd(rng, 0.01, 1.0) if rng.random() < 0.8 else None
        case = (r, rng.randint(0, 1), rng.randint(0, 1), rng.choice([14, 22, 27]), t,
                rnd(rng, 0.3, 2.0))
        tt = t if t is not None else 0.0
        if abs(r - tt - 0.1) < 1e-3 or abs(r - 0.1) < 1e-3 or min(abs(r - 1.5), abs(r - 0.667)) < 1e-3:
            continue
        skills.append(case)
    for case in skills:
        played, play_len, trig, cast = activation(*case)
        ins = [("-1" if v is None else fmt(v)) for v in case]
        out = words(-1 if played is None else played, play_len, trig) + [
            str(-1 if cast is None else cast)]
        lines.append("skill " + " ".join(ins) + " : " + " ".join(out))
    # Knock-downs: total fall get-up.
    downs = [(1.0, 0.8, 0.8), (2.0, 0.5, 0.5), (0.3, 1.0, 0.2)]
    for _ in range(20):
        downs.append((rnd(rng, 0.1, 3.0), rnd(rng, 0.1, 1.5), rnd(rng, 0.1, 1.5)))
    for case in downs:
        d, at, g = knockdown(*case)
        lines.append("down " + " ".join(fmt(v) for v in case) + " : " + " ".join(
            fmt(v) for v in (d, at, g)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
