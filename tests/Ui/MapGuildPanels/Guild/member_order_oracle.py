"""The roster's order of entries, from the rule of the roster page: online
members first; offline, a known offline time before an unknown one, the
shorter time first by unit and then count; then the name by code units.
Input: the clock in milliseconds, then one line per entry in the list's
order: online state, offline minutes (0 unknown), their arrival time in
milliseconds, and the name as comma-separated code units ("-" when empty).
Output: "sorted" when no entry comes after the one following it, else the
first offending position."""
import sys

LENGTHS = (1, 60, 3600, 86400, 604800, 2629744, 31556926)


def split(seconds):
    unit = 6
    while unit > 0 and seconds < LENGTHS[unit]:
        unit -= 1
    return unit, seconds // LENGTHS[unit]


def comes_after(a, b, now):
    if (a['online'] != 0) != (b['online'] != 0):
        return b['online'] != 0
    if not a['online']:
        if (a['minutes'] != 0) != (b['minutes'] != 0):
            return b['minutes'] != 0
        if a['minutes']:
            da = split(min(a['minutes'] * 60 + ((now - a['arrival']) % 2**32) // 1000, 2**32 - 1))
            db = split(min(b['minutes'] * 60 + ((now - b['arrival']) % 2**32) // 1000, 2**32 - 1))
            if da != db:
                return da > db
    return a['name'] > b['name']


lines = sys.stdin.read().split('\n')
now = int(lines[0])
entries = []
for line in lines[1:]:
    if not line.strip():
        continue
    online, minutes, arrival, name = line.split()
    units = [] if name == '-' else [int(c) for c in name.rstrip(',').split(',')]
    entries.append({'online': int(online), 'minutes': int(minutes), 'arrival': int(arrival), 'name': units})
for i in range(len(entries) - 1):
    if comes_after(entries[i], entries[i + 1], now):
        print(i)
        break
else:
    print('sorted')
