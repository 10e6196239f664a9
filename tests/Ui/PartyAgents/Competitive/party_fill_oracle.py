"""The tournament party list's filling, written from its rules alone.

Input: cases, each a line "case <status> <mode> <n>" and n lines
"<opponent> <state> <group>" (opponent signed, -1 none; group 0 puts the
party in group 2). Mode 0 pairs; any other lists the parties.
Output per case: one line "<category> <index> <band>" per row in list
order, then "end".

An opponent index naming no party of the round, or the party itself, leaves
the party single: the index comes from the server.
"""
import sys

SINGLE = 4
OUT = 5


def fill(status, mode, parties):
    rows = []
    n = len(parties)

    def add_all(c):
        for i, (_, _, group) in enumerate(parties):
            if c == 1 and group == 0:
                continue
            rows.append((c, i, SINGLE))

    def paired(c):
        done = set()
        single = []
        band = 0
        for i, (o, state, group) in enumerate(parties):
            if c == 1 and group == 0:
                continue
            if i in done:
                continue
            if o != -1 and 0 <= o < n and o != i and parties[o][0] == i \
                    and not (state == OUT and parties[o][1] == OUT):
                rows.append((c, i, band))
                rows.append((c, o, band + 1))
                done.update((i, o))
                band = 2 if band == 0 else 0
            else:
                single.append(i)
        for i in single:
            rows.append((c, i, SINGLE))

    if status == 0:
        add_all(0)
    elif status in (1, 2):
        if mode == 0:
            paired(1)
        else:
            add_all(1)
        if status == 2:
            add_all(2)
    elif status == 3:
        if mode == 0:
            paired(2)
        else:
            add_all(2)
    return rows


def main():
    lines = sys.stdin.read().split("\n")
    out = []
    k = 0
    while k < len(lines):
        words = lines[k].split()
        k += 1
        if not words or words[0] != "case":
            continue
        status, mode, n = int(words[1]), int(words[2]), int(words[3])
        parties = []
        for _ in range(n):
            o, state, group = (int(w) for w in lines[k].split())
            k += 1
            parties.append((o, state, group))
        for c, i, b in fill(status, mode, parties):
            out.append("%d %d %d" % (c, i, b))
        out.append("end")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
