"""The damage monitor's rows, modelled from its rules alone: a hit merges
into the row of its skill, else takes the first free row, else adds a row
while one more fits the height, else takes the oldest row (the first of
equal ages); rows age on every update and, past 4.75 s, fade out over
0.25 s of frame ticks and are free once the opacity is below 0.05; a
resize keeps rows 0 to trunc(height / row height).

Input lines (standard input):
  row H          the row height
  height H       a resize to H (0 is ignored)
  hit SKILL N    a hit of N on SKILL (skill 0 is ignored)
  age K          K updates of 0.25 s, each followed by a frame tick
Output: after every line but "row", the rows from the first as
"skill:total:count:age" separated by spaces, or "-" without rows."""
import sys

FADE_AFTER, FADE_SECONDS, FREE_BELOW, STEP = 4.75, 0.25, 0.05, 0.25


class Row:
    def __init__(self, total, skill):
        self.count = 1
        self.set(total, skill)

    def set(self, total, skill):
        self.total, self.skill = total & 0xFFFFFFFF, skill
        self.age, self.alpha, self.fading = 0.0, 1.0, False


def main():
    rows, height, row_height = [], 0.0, 1.0
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'row':
            row_height = float(words[1])
            continue
        if words[0] == 'height':
            h = float(words[1])
            if h > 0:
                height = h
                n = int(h / row_height)
                del rows[n + 1:]
        elif words[0] == 'hit':
            skill, amount = int(words[1]), int(words[2])
            if skill:
                hit(rows, height, row_height, skill, amount)
        elif words[0] == 'age':
            for _ in range(int(words[1])):
                for r in rows:
                    r.age += STEP
                    if r.age > FADE_AFTER:
                        r.fading = True
                        if r.alpha < FREE_BELOW:
                            r.skill = 0
                for r in rows:
                    if r.fading:
                        r.alpha = max(0.0, r.alpha - STEP / FADE_SECONDS)
        out.append(' '.join('%u:%u:%u:%g' % (r.skill, r.total, r.count, r.age) for r in rows) or '-')
    print('\n'.join(out))


def hit(rows, height, row_height, skill, amount):
    free = None
    for r in rows:
        if r.skill == skill:
            r.set(r.total + amount, skill)
            r.count += 1
            return
        if r.skill == 0 and free is None:
            free = r
    if free is not None:
        free.count = 1
        free.set(amount, skill)
        return
    if height >= row_height * (len(rows) + 1):
        rows.append(Row(amount, skill))
        return
    if not rows:
        return  # nothing to take: the hit is dropped
    oldest = rows[0]
    for r in rows[1:]:
        if r.age > oldest.age:
            oldest = r
    oldest.count = 1
    oldest.set(amount, skill)


if __name__ == '__main__':
    main()
