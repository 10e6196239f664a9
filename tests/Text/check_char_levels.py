"""Checks the level of every experience amount up to 10^6 and of random
amounts up to 2^32 - 1 against the curve computed here in exact integers."""
import random
import subprocess
import sys


def xp(n):
    return 15000 * n - 147400 if n > 21 else (300 * n + 1700) * n


def level(x):
    if x >= 182600:
        return (x + 147400) // 15000
    n = 0
    while xp(n + 1) <= x:
        n += 1
    return n


def main():
    oracle = sys.argv[1]
    rng = random.Random(54)
    xs = list(range(0, 1000001)) + [rng.randrange(0, 2**32) for _ in range(20000)]
    xs += [2**32 - 1, 2**31, 2**31 - 1, 182599, 182600, 167999, 168000]
    out = subprocess.run([oracle], input="\n".join(map(str, xs)) + "\n",
                         capture_output=True, text=True, check=True).stdout.split("\n")
    bad = 0
    for x, line in zip(xs, out):
        n = level(x)
        want = f"{n} {xp(n)} {xp(n + 1)}"
        if line != want:
            bad += 1
            if bad < 10:
                print(f"x={x}: got {line!r}, want {want!r}")
    if len(out) < len(xs):
        print("oracle output short")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
