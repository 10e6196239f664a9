#!/usr/bin/env python3
"""A model of the player trade window's state machine, for cross-checks.

Reads scripts from standard input, one a line: space-separated steps. Writes
one line per step: "state tx queue sent shown parent", where queue is the
comma-separated request queue ("-" when empty), sent the requests the trade
client was asked for during the step ("-" for none), shown the letters of the
shown controls (M modify, C cancel, A accept, G gold edit, V view, D decline,
L own cart locked) and parent the notifications to the parent ("-" none),
or "closed ..." once the window is gone. A script ends with a line "end".

Steps: view, modify, accept, cancel (the player's buttons; pressed only when
shown), offer:ITEM and remove:ITEM (the own cart), gold:VALUE (the gold
edit), ok, fail, psub, pwd, lock, status:N, srvcancel, ended (the trade
client's broadcasts). The trade client stand-in sends any request while none
waits and clears its wait before it answers; a successful submit becomes the
player's offered money. The gold edit holds EDIT_GOLD.
"""
import sys

EDIT_GOLD = 500


class Window:
    def __init__(self, invited):
        self.state = 0 if invited else 1
        self.tx = 0
        self.queue = []
        self.pflags = 0
        self.closed = None
        self.shown = set()
        self.locked = 0
        # The trade client stand-in.
        self.pending = None
        self.own_gold = 0
        self.sent = []
        self.parent = []
        if invited:
            self.shown |= {"V", "D"}
        else:
            self.build()

    # -- building
    def build(self):
        self.shown |= {"M", "C", "A", "G"}
        self.locked = 0
        self.refresh_accept()

    def refresh_accept(self):
        if self.state == 2 and self.pflags & 2:
            self.shown.add("A")
        else:
            self.shown.discard("A")

    # -- the trade client stand-in
    def busy(self):
        return self.pending is not None

    def send(self, what, t):
        if self.busy():
            return False
        self.pending = what
        self.sent.append(what)
        self.begin(t)
        return True

    def begin(self, t):
        assert self.tx == 0, "a second request under way"
        self.tx = t
        if self.state != 0:
            self.locked = 1
            self.shown -= {"G", "A", "C", "M"}
        else:
            self.shown -= {"V", "D"}

    # -- the player's actions
    def main_action(self):
        if self.tx or self.busy():
            return
        if self.state == 1:
            self.send("submit:%d" % EDIT_GOLD, 6)
        elif self.state == 2:
            self.send("modify", 7)
        elif self.state == 3:
            self.send("unaccept", 3)
        elif self.state == 4:
            return
        else:
            raise AssertionError("No valid case for switch variable 'm_tradeState'")

    def acceptance(self):
        if self.tx or self.busy():
            return
        # The stand-in's partner offers money only.
        self.send("accept", 2)

    def query_close(self):
        if self.tx or self.busy():
            return
        self.send("cancel", 1)

    def view(self):
        assert self.state == 0
        self.state = 1
        self.shown -= {"V", "D"}
        self.build()
        self.parent.append("7")

    def offer(self, item):
        if not (self.tx or self.busy()):
            self.send("offer:%d" % item, 4)

    def remove(self, item):
        if self.state == 4:
            return
        self.queue.append(item)
        self.run_queue()

    def money(self, value):
        if self.state in (0, 1, 4) or self.queue:
            return
        if value < self.own_gold:
            self.queue.append(0)
            self.run_queue()

    def run_queue(self):
        while self.queue and not (self.tx or self.busy()):
            if self.state == 1:
                while self.queue and self.queue[0] == 0:
                    self.queue.pop(0)
                if not self.queue:
                    return
                if self.send("remove:%d" % self.queue[0], 5):
                    return
            elif self.state == 2:
                if self.send("modify", 7):
                    return
            elif self.state == 3:
                if self.send("unaccept", 3):
                    return
            elif self.state == 4:
                self.queue = []
                return
            else:
                raise AssertionError("No valid case for switch variable 'm_tradeState'")
            self.queue.pop(0)

    # -- the trade client's answers
    def complete(self, ok):
        if self.tx == 0:
            return
        before = self.state
        t = self.tx
        if t == 1:
            if ok:
                self.state = 5
        elif t == 2:
            if ok:
                self.state = 3
        elif t in (3, 7):
            if ok:
                self.state = 1
        elif t == 6:
            if ok:
                self.state = 2
        elif t == 4:
            pass
        elif t == 5:
            assert self.queue
            self.queue.pop(0)
        self.tx = 0
        if self.state == 5:
            self.close(before != 0)
            return
        self.run_queue()
        if self.tx:
            return
        self.restore()

    def restore(self):
        if self.state == 0:
            self.shown |= {"V", "D"}
            return
        self.locked = 1 if self.state != 1 else 0
        if self.state == 1:
            self.shown.add("G")
        else:
            self.shown.discard("G")
        self.shown |= {"C", "M"}
        self.refresh_accept()

    def close(self, notify):
        if notify:
            self.parent.append("6")
        self.sent.append("chat")
        self.closed = "closed 134907"

    def answer(self, ok):
        what = self.pending
        self.pending = None
        if ok and what and what.startswith("submit:"):
            self.own_gold = int(what.split(":")[1])
        self.complete(ok)

    def step(self, s):
        if self.closed:
            return
        name, _, arg = s.partition(":")
        if name == "view":
            if "V" in self.shown:
                self.view()
        elif name == "modify":
            if "M" in self.shown:
                self.main_action()
        elif name == "accept":
            if "A" in self.shown:
                self.acceptance()
        elif name == "cancel":
            if "C" in self.shown or "D" in self.shown:
                self.query_close()
        elif name == "offer":
            if self.state != 0:
                self.offer(int(arg))
        elif name == "remove":
            if self.state != 0:
                self.remove(int(arg))
        elif name == "gold":
            if self.state != 0:
                self.money(int(arg))
        elif name in ("ok", "fail"):
            self.answer(name == "ok")
        elif name == "psub":
            self.pflags |= 2
            if self.state != 0:
                self.refresh_accept()
        elif name == "pwd":
            self.pflags = 1
            if self.state != 0:
                if self.state == 3:
                    self.state = 2
                self.refresh_accept()
        elif name == "lock":
            if self.state != 0:
                self.state = 4
        elif name == "status":
            pass
        elif name == "srvcancel":
            self.pending = None
            self.close(self.state != 0)
        elif name == "ended":
            self.pending = None
            if self.own_gold:
                self.sent.append("chat")
            self.parent.append("6")
            self.closed = "closed 134909"
        else:
            raise ValueError(s)

    def line(self):
        parent = ",".join(self.parent) or "-"
        self.parent = []
        sent = ",".join(self.sent) or "-"
        self.sent = []
        if self.closed:
            return "%s %s %s" % (self.closed, sent, parent)
        shown = "".join(c for c in "MCAGVD" if c in self.shown) + ("L" if self.locked else "")
        queue = ",".join(str(q) for q in self.queue) or "-"
        return "%d %d %s %s %s %s" % (self.state, self.tx, queue, sent, shown or "-", parent)


def main():
    out = []
    for raw in sys.stdin:
        steps = raw.split()
        if not steps:
            continue
        w = Window(steps[0] == "invited")
        for s in steps[1:]:
            w.step(s)
            out.append(w.line())
            if w.closed:
                break
        out.append("end")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
