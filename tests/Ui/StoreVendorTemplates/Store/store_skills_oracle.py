"""Skill counts of the store's skill-granting products over the demo skill
table (tools/tables/demo/skills.txt), counted from the rules: a skill is
listed for campaign c and profession k when its marker is 1, its two
enumeration keys are c and k and it lacks the not-listed flag 0x80000.

Input lines: PRODUCT. Output: S P (two-pass products count campaign 0 in S
and their own campaign in P; one-pass products give S = 0).
"""
import os
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
for _ in range(4):
    ROOT = os.path.dirname(ROOT)
sys.path.insert(0, os.path.join(ROOT, "tools", "tables"))
import gen_tables  # noqa: E402

PRODUCTS = {27: (1, 6, True), 28: (2, 8, True), 29: (3, 10, True), 49: (0, 6, False),
            50: (1, 6, False), 51: (2, 8, False), 52: (3, 10, False), 53: (4, 10, False)}

rows = gen_tables.load(os.path.join(ROOT, "tools", "tables", "demo"))["skills"]
col = {c: k for k, c in enumerate(gen_tables.SKILL_COLS)}


def count(c, k):
    n = 0
    for skill in range(1, 3410):
        r = rows[skill]
        if r[col["availability"]] != 1 or r[col["targetFlags"]] != c or r[col["useFlags"]] != k:
            continue
        if int(r[col["flags"]]) & 0x80000:
            continue
        n += 1
    return n


for line in sys.stdin:
    if not line.strip():
        continue
    product = int(line)
    if product not in PRODUCTS:
        print(0, 0)
        continue
    c, last, two = PRODUCTS[product]
    s = sum(count(0, k) for k in range(last + 1)) if two else 0
    p = sum(count(c, k) for k in range(last + 1))
    print(s, p)
