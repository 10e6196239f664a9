#!/usr/bin/env python3
"""A model of the item client's bags, slots and held bits, and random runs of
inventory messages checked against it.

  item_inv_model.py runs SEED COUNT
      COUNT runs of random inventory, bag and item messages (from the game
      catalogue, over a few small ids); per message one line: the message
      bytes in hex, a space, and the state the client must reach:
        i<item>:<bag id or 0>/<slot>/<held>     every item, by id
        b<bag>:<item count>:<owner or 0>       every bag, by id
        v<inventory>:<bag ids of slots 0-15>,<equipment bag id>
      A line "run" starts each run (the client resets).

The model follows the message handlers as the protocol describes them,
messages naming missing records or occupied slots being ignored whole.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue  # noqa: E402
from game_msg import SERVER, encode  # noqa: E402


class Item:
    def __init__(self):
        self.bag = None      # holding bag id
        self.slot = 0
        self.held = False
        self.provided = None  # bag id this item is the container of


class Bag:
    def __init__(self, type_, index, count, container):
        self.type, self.index = type_, index
        self.slots = [None] * count
        self.owner = None
        self.container = container


class Inv:
    def __init__(self):
        self.bags = [None] * 16
        self.equipment = None


class Model:
    def __init__(self):
        self.items, self.bags, self.invs = {}, {}, {}

    # --- records -----------------------------------------------------------
    def drop_from_bag(self, i):
        it = self.items[i]
        if it.bag is not None:
            b = self.bags[it.bag]
            if it.slot < len(b.slots) and b.slots[it.slot] == i:
                b.slots[it.slot] = None
            it.bag, it.slot = None, 0

    def destroy_item(self, i):
        it = self.items[i]
        self.drop_from_bag(i)
        if it.provided is not None and self.bags[it.provided].container == i:
            self.bags[it.provided].container = None
        del self.items[i]

    def base(self, i):
        if i in self.items:
            if not self.items[i].held:
                self.drop_from_bag(i)
        else:
            self.items[i] = Item()

    def destroy_bag(self, bid):
        b = self.bags[bid]
        for i in b.slots:
            if i is not None:
                it = self.items[i]
                it.bag, it.slot, it.held = None, 0, False
        if b.container is not None and self.items[b.container].provided == bid:
            self.items[b.container].provided = None
        if b.owner is not None:
            inv = self.invs[b.owner]
            if inv.equipment == bid:
                inv.equipment = None
            inv.bags = [None if x == bid else x for x in inv.bags]
        del self.bags[bid]

    def new_bag(self, bid, type_, index, count, container):
        self.bags[bid] = Bag(type_, index, count, container)
        if container is not None:
            it = self.items[container]
            if it.provided is not None and it.provided != bid:
                self.bags[it.provided].container = None
            it.provided = bid

    def destroy_inv(self, v):
        inv = self.invs[v]
        for bid in inv.bags:
            if bid is not None:
                self.bags[bid].owner = None
                self.destroy_bag(bid)
        if inv.equipment is not None:
            self.bags[inv.equipment].owner = None
        del self.invs[v]

    def put(self, i, bid, slot):
        b = self.bags[bid]
        b.slots[slot] = i
        it = self.items[i]
        it.bag, it.slot, it.held = bid, slot, True

    def remove(self, i):
        it = self.items[i]
        self.bags[it.bag].slots[it.slot] = None
        it.bag, it.slot, it.held = None, 0, False

    def slot_free(self, v, type_, index, bid):
        inv = self.invs[v]
        there = inv.equipment if type_ == 2 else inv.bags[index] if index < 16 else None
        return there is None or there == bid

    def fits(self, bid, slot, i=None):
        b = self.bags[bid]
        return slot < len(b.slots) and b.slots[slot] in (None, i)

    def attached(self, v, bid):
        inv, b = self.invs[v], self.bags[bid]
        if b.type == 2:
            return inv.equipment == bid
        return 0 <= b.index < 16 and inv.bags[b.index] == bid

    # --- messages ------------------------------------------------------------
    def apply(self, name, m):
        items, bags, invs = self.items, self.bags, self.invs
        if name == 'ItemBase':
            self.base(m['item'])
        elif name == 'ItemBaseReplace':
            if m['item'] in items:
                self.destroy_item(m['item'])
            self.base(m['item'])
        elif name == 'InvCreate':
            if m['inventory'] not in invs:
                invs[m['inventory']] = Inv()
        elif name in ('InvDestroy', 'InvDrop'):
            if m['inventory'] in invs:
                self.destroy_inv(m['inventory'])
        elif name == 'InvPutItem':
            i, bid, v, s = m['item'], m['bag'], m['inventory'], m['slot']
            if i in items and bid in bags and v in invs and self.fits(bid, s) and bags[bid].slots[s] is None \
                    and items[i].bag is None:
                self.put(i, bid, s)
        elif name == 'InvBagCreate':
            t, v, bid = m['bag_type'], m['inventory'], m['bag']
            index = {1: m['index'], 4: m['index'], 2: 16, 3: 6, 5: 5}.get(t)
            if index is None or v not in invs or not self.slot_free(v, t, index, bid):
                return
            if bid in bags:
                self.destroy_bag(bid)
            c = m['container'] if m['container'] and m['container'] in items else None
            self.new_bag(bid, t, index, m['slot_count'], c)
            if c is not None:
                items[c].held = True
            inv = invs[v]
            if t == 2:
                inv.equipment = bid
            elif index < 16:
                inv.bags[index] = bid
            else:
                return
            bags[bid].owner = v
        elif name == 'InvBagAttachAt':
            v, index, bid, c = m['inventory'], m['index'], m['bag'], m['container']
            if v not in invs or index >= 16 or not self.slot_free(v, 1, index, bid) or c not in items:
                return
            if items[c].bag is not None:
                self.remove(c)
            if bid in bags:
                self.destroy_bag(bid)
            self.new_bag(bid, 1, index, m['slot_count'], c)
            bags[bid].owner = v
            items[c].held = True
            invs[v].bags[index] = bid
        elif name == 'InvBagResize':
            bid, v = m['bag'], m['inventory']
            if bid in bags and v in invs:
                b = bags[bid]
                for s in range(m['slot_count'], len(b.slots)):
                    if b.slots[s] is not None:
                        self.remove(b.slots[s])
                b.slots = (b.slots + [None] * m['slot_count'])[:m['slot_count']]
        elif name == 'InvBagCompact':
            bid, v = m['bag'], m['inventory']
            if bid in bags and v in invs:
                b = bags[bid]
                full = [i for i in b.slots if i is not None]
                b.slots = full + [None] * (len(b.slots) - len(full))
                for s, i in enumerate(full):
                    items[i].slot = s
        elif name == 'InvMoveItem':
            i, bid, v, s = m['item'], m['bag'], m['inventory'], m['slot']
            if i in items and bid in bags and v in invs and self.fits(bid, s, i):
                if items[i].bag is not None:
                    self.remove(i)
                self.put(i, bid, s)
        elif name == 'InvBagSlotsSwap':
            v, a, b = m['inventory'], m['slot_a'], m['slot_b']
            if a == b or v not in invs or a >= 5 or b >= 5 or invs[v].bags[a] is None:
                return
            inv = invs[v]
            inv.bags[a], inv.bags[b] = inv.bags[b], inv.bags[a]
            for s in (a, b):
                if inv.bags[s] is not None:
                    bags[inv.bags[s]].index = s
        elif name == 'InvTakeItem':
            i, v = m['item'], m['inventory']
            if i and i in items and items[i].held and v in invs and items[i].bag is not None:
                self.remove(i)
        elif name == 'InvBagDetach':
            bid, v = m['bag'], m['inventory']
            if bid not in bags or v not in invs or not self.attached(v, bid):
                return
            b = bags[bid]
            if b.container is not None:
                if items[b.container].provided == bid:
                    items[b.container].provided = None
                b.container = None
            for i in b.slots:
                if i is not None:
                    items[i].held = False
            if b.type == 2:
                invs[v].equipment = None
            else:
                invs[v].bags[b.index] = None
            b.owner = None
        elif name == 'InvSwapItems':
            a, b, v = m['item_a'], m['item_b'], m['inventory']
            if a in items and b in items and v in invs and a != b and items[a].bag is not None \
                    and items[b].bag is not None:
                ba, sa, bb, sb = items[a].bag, items[a].slot, items[b].bag, items[b].slot
                self.remove(a)
                self.remove(b)
                self.put(a, bb, sb)
                self.put(b, ba, sa)
        elif name == 'InvContainerPut':
            v, i, bid, s = m['inventory'], m['item'], m['bag'], m['slot']
            if v not in invs or i not in items or bid not in bags:
                return
            p = items[i].provided
            if p is None or not 0 <= bags[p].index < 5 or invs[v].bags[bags[p].index] != p:
                return
            if items[i].bag is not None or not self.fits(bid, s) or bags[bid].slots[s] is not None:
                return
            invs[v].bags[bags[p].index] = None
            bags[p].owner = None
            bags[p].container = None
            items[i].provided = None
            self.put(i, bid, s)
        elif name == 'ItemDestroy':
            a, b = m['item_a'], m['item_b']
            if (a and a == b) or not b or b not in items:
                return
            it = items[b]
            if it.bag is not None and bags[it.bag].owner is not None:
                self.remove(b)
            self.destroy_item(b)

    def state(self):
        out = []
        for i in sorted(self.items):
            it = self.items[i]
            out.append('i%d:%d/%d/%d' % (i, it.bag or 0, it.slot, it.held))
        for bid in sorted(self.bags):
            b = self.bags[bid]
            out.append('b%d:%d:%d' % (bid, sum(x is not None for x in b.slots), b.owner or 0))
        for v in sorted(self.invs):
            inv = self.invs[v]
            out.append('v%d:%s' % (v, ','.join(str(x or 0) for x in inv.bags + [inv.equipment])))
        return ' '.join(out)


SMALL = {
    'inventory': lambda r: r.randrange(1, 3),
    'bag': lambda r: r.randrange(1, 7),
    'item': lambda r: r.randrange(0, 7),
    'item_a': lambda r: r.randrange(0, 7),
    'item_b': lambda r: r.randrange(0, 7),
    'slot': lambda r: r.randrange(6),
    'slot_a': lambda r: r.randrange(6),
    'slot_b': lambda r: r.randrange(6),
    'index': lambda r: r.choice([0, 1, 2, 4, 5, 7, 15, 16, 20]),
    'bag_type': lambda r: r.randrange(1, 7),
    'slot_count': lambda r: r.randrange(6),
    'container': lambda r: r.randrange(7),
    'secondary': lambda r: r.choice([0, 0, 1]),
    'model_file': lambda r: 0x3000 + r.randrange(16),
    'type': lambda r: r.choice([2, 12, 3, 6, 20]),
}
NAMES = ['ItemBase', 'ItemBaseReplace', 'InvCreate', 'InvCreate', 'InvDestroy', 'InvPutItem', 'InvPutItem',
         'InvPutItem', 'InvBagCreate', 'InvBagCreate', 'InvBagAttachAt', 'InvBagResize', 'InvBagCompact',
         'InvMoveItem', 'InvMoveItem', 'InvBagSlotsSwap', 'InvTakeItem', 'InvBagDetach', 'InvSwapItems',
         'InvContainerPut', 'ItemDestroy']


def message(rng, cat, name, given=None):
    msg = cat.find(name)
    values = {}
    for f in msg.fields:
        values[f.name] = SMALL[f.name](rng) if f.name in SMALL else 0
    values.update(given or {})
    return encode(msg, values), values


def runs(seed, count):
    rng = random.Random(seed)
    cat = catalogue.load()
    for _ in range(count):
        print('run')
        model = Model()
        steps = [('InvCreate', {'inventory': 1, 'secondary': 0})]
        steps += [('ItemBase', {'item': i}) for i in range(1, 7)]
        steps += [('InvBagCreate', {'inventory': 1, 'bag_type': t, 'index': x, 'bag': b, 'slot_count': 4,
                                    'container': c})
                  for t, x, b, c in ((2, 0, 1, 0), (1, 0, 2, 3), (4, 8, 3, 0), (1, 1, 4, 0))]
        steps += [(rng.choice(NAMES), None) for _ in range(80)]
        for name, given in steps:
            data, values = message(rng, cat, name, given)
            model.apply(name, values)
            print(data.hex(), model.state())


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == 'runs':
        runs(int(args[1]), int(args[2]))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
