#!/usr/bin/env python3
"""Observer selection model: reconcile, shuffle and automatic pick.

Reads commands on standard input, one a line:
  seed W Z          seeds the generator (the two-word multiply-with-carry one)
  collapsed ID...   the ids in collapsed categories
  sync ID...        the ids in open categories after a list synchronisation
  pick              the automatic pick
After each command prints the state:
  r=<picked or -> p=<pool> h=<history> c=<cursor> l=<last picked>
"""
import sys

M32 = 0xFFFFFFFF
DEFAULT_W, DEFAULT_Z = 0x1F123BB5, 0x159A55E5


class Gen:
    def __init__(self):
        self.w, self.z = DEFAULT_W, DEFAULT_Z

    def seed(self, w, z):
        self.w = w or DEFAULT_W
        self.z = z or DEFAULT_Z

    def next(self):
        self.z = (36969 * (self.z & 0xFFFF) + (self.z >> 16)) & M32
        if self.z == 0:
            self.z = DEFAULT_Z
        self.w = (18000 * (self.w & 0xFFFF) + (self.w >> 16)) & M32
        if self.w == 0:
            self.w = DEFAULT_W
        return ((self.z << 16) + self.w) & M32


def shuffle(a, gen):
    n = len(a)
    for i in range(n - 1, -1, -1):
        j = gen.next() % n
        a[i], a[j] = a[j], a[i]


class State:
    def __init__(self):
        self.pool, self.history = [], []
        self.cursor = 0
        self.last = 0
        self.collapsed = set()

    def reconcile(self, open_ids, gen):
        o = set(open_ids)
        i = 0
        while i < len(self.pool):
            if self.pool[i] in o:
                i += 1
            else:
                self.pool[i] = self.pool[-1]
                self.pool.pop()
        i = 0
        while i < len(self.history):
            if self.history[i] in o:
                i += 1
            else:
                del self.history[i]
                if i < self.cursor:
                    self.cursor -= 1
        for gid in sorted(o):
            if gid not in self.pool and gid not in self.history:
                self.pool.append(gid)
        shuffle(self.pool, gen)

    def pick(self, gen):
        for i, gid in enumerate(self.pool):
            if gid in self.collapsed:
                continue
            self.pool[i] = self.pool[-1]
            self.pool.pop()
            self.history.append(gid)
            self.last = gid
            return gid
        n = len(self.history)
        if n == 0:
            return 0
        self.cursor = min(self.cursor, n)
        reshuffle = n >= 2 and self.cursor < n - 1
        while True:
            if self.cursor > 0:
                self.cursor -= 1
            elif reshuffle:
                reshuffle = False
                self.cursor = n - 1
                shuffle(self.history, gen)
            else:
                return 0
            gid = self.history[self.cursor]
            if gid != self.last and gid not in self.collapsed:
                self.last = gid
                return gid


def main():
    gen, st = Gen(), State()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, args = words[0], [int(w) for w in words[1:]]
        result = None
        if op == "seed":
            gen.seed(args[0], args[1])
        elif op == "collapsed":
            st.collapsed = set(args)
        elif op == "sync":
            st.reconcile(args, gen)
        elif op == "pick":
            result = st.pick(gen)
        else:
            raise SystemExit("unknown command " + op)
        print("r=%s p=%s h=%s c=%d l=%d" % ("-" if result is None else result,
                                            ",".join(map(str, st.pool)),
                                            ",".join(map(str, st.history)), st.cursor, st.last))


if __name__ == "__main__":
    main()
