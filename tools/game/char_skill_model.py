#!/usr/bin/env python3
"""Model of the character client's skill bars, pending uses and available
skills, driven by the skill messages.

Reads operations, one a line, from the file given (or standard input):
    req SKILL N                 the skill's charge requirement (default 0)
    own AGENT                   the own character's agent
    time T                      the clock stands at T (u32 ms)
    set AGENT CREATE N S1..Sn C1..Cn   message 219 (N values each)
    slot AGENT SLOT SKILL COPY  218
    flag AGENT SLOT F           100
    flags AGENT MASK            101
    begin AGENT SKILL COPY      104
    end AGENT                   105
    gain AGENT AMOUNT           208 (the shown charges wait for "refresh")
    refresh                     the deferred refresh runs
    clear AGENT                 209
    charge AGENT SKILL COPY V   210
    use AGENT SKILL COPY        211
    padd AGENT SKILL COPY       229
    prem AGENT SKILL COPY       227
    rstart AGENT SKILL COPY S   230
    rend AGENT SKILL COPY       231
    rdis AGENT SKILL COPY       232
    rres AGENT SKILL COPY TOTAL BITS   233, BITS the remaining seconds' float bits
    assign N W1..Wn             220
    add SKILL COPIES            221
    count SKILL COPIES          222
    remove SKILL                223
    replace NEW OLD COPY        215
    gone AGENT                  249
After each operation writes the game events it sent, one a line
("ev CODE words..."; floats as hex bits), then the state:
    bar AGENT ACTIVE FLAGS, eight "charge shown end skill copy" groups, then
        the pending uses as key:count
    avail WORDS...
    copies skill:count...
    --
"""
import math
import struct
import sys

SKILLS = 3410
SLOTS = 8
NONE = 8
M32 = 0xFFFFFFFF
COPIES_MAX = 0xFFFF


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def fbits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def round_half_even(x):
    r = math.floor(x)
    d = x - r
    if d > 0.5 or (d == 0.5 and r % 2 == 1):
        r += 1
    return int(r)


class Bar:
    def __init__(self):
        self.slots = [[0, 0, 0, 0, 0] for _ in range(SLOTS)]  # charge shown end skill copy
        self.flags = 0
        self.pending = {}
        self.active = NONE


class Model:
    def __init__(self):
        self.req = {}
        self.own = 0
        self.now = 0
        self.bars = {}
        self.queue = []
        self.avail = set()
        self.copies = {}
        self.events = []

    def ev(self, code, *words):
        self.events.append(' '.join(['ev', '%08x' % code] + [str(w) for w in words]))

    def end_time(self, t):
        t &= M32
        while t in (0, M32):
            t = (t + 1) & M32
        return t

    def find_slot(self, agent, skill, copy):
        bar = self.bars.get(agent)
        if bar is None:
            return None, None
        for i, s in enumerate(bar.slots):
            if s[3] == skill and s[4] == copy:
                return bar, i
        return bar, None

    # ------------------------------------------------------------ bars

    def set(self, agent, create, skills, copies):
        n = min(len(skills), SLOTS)
        if any(k >= SKILLS for k in skills[:n]):
            return
        bar = self.bars.get(agent)
        if bar is None:
            if not create:
                return
            bar = self.bars[agent] = Bar()
        old = {}
        if not create:
            for s in bar.slots:
                old.setdefault((s[3], s[4]), list(s))
        bar.active = NONE
        bar.flags = 0
        bar.slots = [[0, 0, 0, 0, 0] for _ in range(SLOTS)]
        for i in range(n):
            key = (skills[i], copies[i])
            bar.slots[i] = list(old[key]) if key in old else [0, 0, 0, skills[i], copies[i]]
        self.ev(0x1000005e, agent)

    def slot(self, agent, slot, skill, copy):
        if slot >= SLOTS or skill >= SKILLS or agent not in self.bars:
            return
        self.bars[agent].slots[slot] = [0, 0, 0, skill, copy]
        self.ev(0x1000005e, agent)

    def flag(self, agent, slot, f):
        if slot >= SLOTS or agent not in self.bars:
            return
        bar = self.bars[agent]
        bit = 1 if f else 0
        bar.flags = (bar.flags & ~(1 << slot)) | bit << slot
        self.ev(0x1000005a, agent, slot, bit)

    def flagmask(self, agent, mask):
        bar = self.bars.get(agent)
        if bar is None:
            return
        mask &= 0xFF
        changed = bar.flags ^ mask
        bar.flags = mask
        for s in range(SLOTS):
            if changed >> s & 1:
                self.ev(0x1000005a, agent, s, mask >> s & 1)

    def begin(self, agent, skill, copy):
        bar, i = self.find_slot(agent, skill, copy)
        if i is None or bar.active == i:
            return
        prev = bar.active
        bar.active = i
        if prev != NONE:
            self.ev(0x1000005c, agent, bar.slots[prev][3], bar.slots[prev][4], 0)
        self.ev(0x1000005c, agent, skill, copy, 1)

    def end(self, agent):
        bar = self.bars.get(agent)
        if bar is None or bar.active == NONE:
            return
        s = bar.slots[bar.active]
        bar.active = NONE
        self.ev(0x1000005c, agent, s[3], s[4], 0)

    # ------------------------------------------------------------ charges

    def gain(self, agent, amount):
        bar = self.bars.get(agent)
        if bar is None:
            return
        raised = False
        for s in bar.slots:
            if s[2] != 0 or s[3] == 0:
                continue
            need = self.req.get(s[3], 0)
            if need:
                s[0] = min(need, (s[0] + amount) & M32)
                raised = True
        if raised:
            self.ev(0x10000058, agent, fbits(25.0))
            self.queue.append(agent)

    def refresh(self):
        agent = self.queue.pop(0)
        bar = self.bars.get(agent)
        if bar is None:
            return
        for s in bar.slots:
            s[1] = s[0]
        self.ev(0x10000059, agent)

    def clear(self, agent):
        bar = self.bars.get(agent)
        if bar is None:
            return
        for s in bar.slots:
            s[0] = s[1] = 0
        self.ev(0x10000059, agent)

    def charge(self, agent, skill, copy, v):
        if skill == 0 or skill >= SKILLS:
            return
        bar, i = self.find_slot(agent, skill, copy)
        if i is None:
            return
        bar.slots[i][0] = bar.slots[i][1] = v
        self.ev(0x10000059, agent)

    def use(self, agent, skill, copy):
        if skill == 0 or skill >= SKILLS or agent not in self.bars:
            return
        for s in self.bars[agent].slots:
            if s[3] == 0:
                continue
            if s[3] == skill and s[4] == copy:
                s[0] = s[1] = 0
            else:
                s[0] = 0 if s[0] < 26 else s[0] - 25
                s[1] = 0 if s[1] < 26 else s[1] - 25
        self.ev(0x10000059, agent)

    # ------------------------------------------------------------ recharge

    def zero_charges(self, agent, s):
        shown = s[1] != 0
        s[0] = s[1] = 0
        if shown:
            self.ev(0x10000059, agent)

    def rstart(self, agent, skill, copy, seconds):
        if skill >= SKILLS:
            return
        bar, i = self.find_slot(agent, skill, copy)
        if i is None:
            return
        s = bar.slots[i]
        self.zero_charges(agent, s)
        s[2] = self.end_time(self.now + seconds * 1000) if seconds else 0
        self.ev(0x1000005d, agent, skill, copy, fbits(float(seconds)), fbits(float(seconds)))

    def rend(self, agent, skill, copy):
        if skill >= SKILLS:
            return
        bar, i = self.find_slot(agent, skill, copy)
        if i is not None:
            bar.slots[i][2] = 0

    def rdis(self, agent, skill, copy):
        if skill >= SKILLS:
            return
        bar, i = self.find_slot(agent, skill, copy)
        if i is None:
            return
        s = bar.slots[i]
        self.zero_charges(agent, s)
        s[2] = M32
        self.ev(0x1000005d, agent, skill, copy, fbits(math.inf), fbits(math.inf))

    def rres(self, agent, skill, copy, total, bits):
        if skill >= SKILLS:
            return
        bar, i = self.find_slot(agent, skill, copy)
        if i is None:
            return
        s = bar.slots[i]
        remaining = from_bits(bits)
        if remaining != 0.0:
            ms = f32(remaining * 1000.0) if not math.isnan(remaining) else math.nan
            ms = 0.0 if math.isnan(ms) else min(max(ms, 0.0), 4194303.0)
            s[2] = self.end_time(self.now + round_half_even(ms))
        else:
            s[2] = 0
        self.ev(0x1000005d, agent, skill, copy, '%08x' % bits, fbits(float(total)))

    # ------------------------------------------------------------ pending

    def padd(self, agent, skill, copy):
        if agent == self.own:
            return
        bar = self.bars.get(agent)
        if bar is None:
            return
        key = (skill * 65536 + copy) & M32
        if key in bar.pending:
            bar.pending[key] += 1
            return
        bar.pending[key] = 1
        self.ev(0x1000005b, agent, skill, copy, 1)

    def prem(self, agent, skill, copy):
        bar = self.bars.get(agent)
        if bar is None:
            return
        key = (skill * 65536 + copy) & M32
        if key not in bar.pending:
            return
        bar.pending[key] -= 1
        if bar.pending[key] == 0:
            del bar.pending[key]
            self.ev(0x1000005b, agent, skill, copy, 0)

    # ------------------------------------------------------------ available

    def copies_of(self, skill):
        if skill not in self.avail:
            return 0
        return self.copies.get(skill, 1)

    def assign(self, words):
        bits = set()
        for w, word in enumerate(words):
            for b in range(32):
                if word >> b & 1:
                    bits.add(w * 32 + b)
        if any(b >= SKILLS for b in bits):
            return
        self.avail = bits
        self.ev(0x1000005f)

    def add(self, skill, copies):
        if skill >= SKILLS or copies == 0 or copies > COPIES_MAX:
            return
        self.avail.add(skill)
        self.copies[skill] = copies
        self.ev(0x10000051, skill, copies - 1, M32)

    def count(self, skill, copies):
        if skill >= SKILLS or copies > COPIES_MAX:
            return
        if copies:
            self.avail.add(skill)
        else:
            self.avail.discard(skill)
        if copies < 2:
            self.copies.pop(skill, None)
        else:
            self.copies[skill] = copies

    def remove(self, skill):
        if skill >= SKILLS:
            return
        self.avail.discard(skill)
        c = self.copies.pop(skill, 1)
        for k in range(c - 1, -1, -1):
            self.ev(0x10000060, skill, k)

    def replace(self, new, old, copy):
        if new >= SKILLS or old >= SKILLS:
            return
        if new == old or copy >= 0x80000000 or new in self.copies or copy >= self.copies_of(old):
            return
        self.avail.add(new)
        self.ev(0x10000051, new, 0, M32)
        if self.copies.get(old, 0) >= 2:
            self.copies[old] -= 1
        else:
            self.copies.pop(old, None)
            self.avail.discard(old)
        self.ev(0x10000060, old, copy)
        bar = self.bars.get(self.own)
        if bar is not None:
            for s in bar.slots:
                if s[3] != old:
                    continue
                if s[4] == copy:
                    s[:] = [0, 0, 0, new, 0]
                elif s[4] > copy:
                    s[4] -= 1
            self.ev(0x1000005e, self.own)
        self.ev(0x10000054, new)

    def gone(self, agent):
        self.bars.pop(agent, None)

    # ------------------------------------------------------------ output

    def dump(self, out):
        for line in self.events:
            out.append(line)
        self.events = []
        for agent in sorted(self.bars):
            bar = self.bars[agent]
            parts = ['bar', str(agent), str(bar.active), str(bar.flags)]
            for s in bar.slots:
                parts.append('%d %d %d %d %d' % tuple(s))
            for key in sorted(bar.pending):
                parts.append('%d:%d' % (key, bar.pending[key]))
            out.append(' '.join(parts))
        words = []
        for b in sorted(self.avail):
            while len(words) <= b // 32:
                words.append(0)
            words[b // 32] |= 1 << (b % 32)
        out.append(' '.join(['avail'] + ['%08x' % w for w in words]))
        out.append(' '.join(['copies'] + ['%d:%d' % (k, self.copies[k]) for k in sorted(self.copies)]))
        out.append('--')


def main():
    src = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    m = Model()
    out = []
    for raw in src:
        t = raw.split()
        if not t:
            continue
        op, a = t[0], [int(x, 0) for x in t[1:]]
        if op == 'req':
            m.req[a[0]] = a[1]
            continue
        if op == 'own':
            m.own = a[0]
            continue
        if op == 'time':
            m.now = a[0]
            continue
        if op == 'set':
            n = a[2]
            m.set(a[0], a[1], a[3:3 + n], a[3 + n:3 + 2 * n])
        elif op == 'slot':
            m.slot(*a)
        elif op == 'flag':
            m.flag(*a)
        elif op == 'flags':
            m.flagmask(*a)
        elif op == 'begin':
            m.begin(*a)
        elif op == 'end':
            m.end(*a)
        elif op == 'gain':
            m.gain(*a)
        elif op == 'refresh':
            m.refresh()
        elif op == 'clear':
            m.clear(*a)
        elif op == 'charge':
            m.charge(*a)
        elif op == 'use':
            m.use(*a)
        elif op == 'padd':
            m.padd(*a)
        elif op == 'prem':
            m.prem(*a)
        elif op == 'rstart':
            m.rstart(*a)
        elif op == 'rend':
            m.rend(*a)
        elif op == 'rdis':
            m.rdis(*a)
        elif op == 'rres':
            m.rres(*a)
        elif op == 'assign':
            m.assign(a[1:1 + a[0]])
        elif op == 'add':
            m.add(*a)
        elif op == 'count':
            m.count(*a)
        elif op == 'remove':
            m.remove(*a)
        elif op == 'replace':
            m.replace(*a)
        elif op == 'gone':
            m.gone(*a)
        else:
            sys.exit('unknown operation: ' + op)
        m.dump(out)
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
