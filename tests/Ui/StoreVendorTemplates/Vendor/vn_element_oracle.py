"""The material index written from its rules: per kind the stacks sorted by
units (a new one after those of equal units), the kind's total, the node
array's length with freed nodes reused first.

Input lines:
  item ID TYPE KIND UNITS HELD   -> nothing; the item client's answer for ID
  create ID...                   -> the state
  add ID | update ID | remove ID -> the result, then the state
State: "nodes N" and one "kind K total T items I,I,..." per kind with stacks.
"""
import sys

KINDS = 41
world = {}
kinds = {}
nodes = 1
free = 0


def kind_of(item):
    t, k, _, _ = world.get(item, (0xFFFFFFFF, 41, 0, 0))
    if item == 0 or t != 11 or k >= KINDS:
        return None
    return k


def find(kind, item):
    for i, (it, _) in enumerate(kinds[kind]):
        if it == item:
            return i
    return None


def insert(kind, item):
    units = world[item][2]
    lst = kinds[kind]
    at = len(lst)
    for i, (_, u) in enumerate(lst):
        if u > units:
            at = i
            break
    lst.insert(at, (item, units))


def update(kind, item):
    i = find(kind, item)
    if i is None or kinds[kind][i][1] == world[item][2]:
        return 0
    del kinds[kind][i]
    insert(kind, item)
    return 1


def add(item):
    global nodes, free
    kind = kind_of(item)
    if kind is None:
        return 0
    if find(kind, item) is not None:
        update(kind, item)
        return 1
    if free:
        free -= 1
    else:
        nodes += 1
    insert(kind, item)
    return 1


def op_update(item):
    kind = kind_of(item)
    if kind is None or not world[item][3]:
        return 0
    return update(kind, item)


def remove(item):
    global free
    kind = kind_of(item)
    if kind is None:
        return 0
    i = find(kind, item)
    if i is None:
        return 0
    del kinds[kind][i]
    free += 1
    return 1


def state():
    print("nodes %d" % nodes)
    for k in range(KINDS):
        if kinds[k]:
            total = sum(u for _, u in kinds[k]) & 0xFFFFFFFF
            print("kind %d total %d items %s" % (k, total, ",".join(str(i) for i, _ in kinds[k])))


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    a = [int(x, 0) for x in f[1:]]
    if f[0] == "item":
        world[a[0]] = tuple(a[1:5])
    elif f[0] == "create":
        kinds = {k: [] for k in range(KINDS)}
        nodes, free = 1, 0
        for item in a[:54]:
            add(item)
        state()
    else:
        print({"add": add, "update": op_update, "remove": remove}[f[0]](a[0]))
        state()
