#!/usr/bin/env python3
"""The agent messages (server 31-48, client 11 and 12) for the message
catalogue (enter), and fuzz seeds of the server ones.

  agent_msgs.py seeds FILE
      every agent message once with usable values (agents 1 to 4 inside a
      6144-unit map around 0, times near the clocks), then sessions that set
      the time, create agents standing and moving, order them about, step the
      clock and remove them; each seed a 4-byte little-endian length and the
      message bytes (16-bit id, then the fields, little-endian).
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_msg import f32, u8, u16, u32, vec2  # noqa: E402


def enter(catalogue):
    s, c = catalogue.module('agent')
    s(31, 'AgentTimeStep', u32('ms'))
    s(32, 'AgentSetTime', u32('time'))
    s(33, 'AgentCreate', u32('agent'), u32('param'), u8('kind'), u8('flags'), vec2('position'), u16('plane'),
      vec2('facing', 0x02), u8('mode'), f32('speed'), f32('fraction', 0x01), u32('radius'), u32('create_word'),
      u32('spacing'), u32('move_end'), u32('turn_end'), u32('base_time'), u32('detours'),
      vec2('velocity', 0x02), vec2('destination'), u16('destination_plane'), u32('target'), vec2('leg_end'),
      u16('leg_end_plane'))
    s(34, 'AgentRemove', u32('agent'))
    s(35, 'AgentEvent', u32('agent'), u32('value'))
    s(36, 'AgentPositionCheck', u32('agent'), u32('checksum'))
    s(37, 'AgentAuxWord', u32('agent'), u32('value'))
    s(38, 'AgentFacing', u32('agent'), vec2('facing', 0x02), u8('mode'))
    s(39, 'AgentFlags', u32('agent'), u8('flags'))
    s(40, 'AgentSpeed', u32('agent'), f32('speed'))
    s(41, 'AgentStop', u32('agent'))
    s(42, 'AgentMoveTo', u32('agent'), vec2('position'), u16('plane'), u16('current_plane'))
    s(43, 'AgentMoveToAgent', u32('agent'), vec2('position'), u16('plane'), u16('current_plane'), u32('target'))
    s(44, 'AgentSpeedMode', u32('agent'), f32('fraction', 0x01), u8('mode'))
    s(45, 'AgentPlace', u32('agent'), vec2('position'), u16('plane'))
    s(46, 'AgentStopTurning', u32('agent'))
    s(47, 'AgentTurn', u32('agent'), u32('heading'), u32('rate'))
    s(48, 'AgentCreateWord', u32('agent'), u32('word'))
    c(11, 'AgentStepsStopped')
    c(12, 'AgentStepsResumed')


# Field lists: u8, u16, u32, f (one float), f2 (two floats).
FIELDS = {
    31: ['u32'],
    32: ['u32'],
    33: ['u32', 'u32', 'u8', 'u8', 'f2', 'u16', 'f2', 'u8', 'f', 'f', 'f', 'u32', 'f',
         'u32', 'u32', 'u32', 'u32', 'f2', 'f2', 'u16', 'u32', 'f2', 'u16'],
    34: ['u32'],
    35: ['u32', 'u32'],
    36: ['u32', 'u32'],
    37: ['u32', 'u32'],
    38: ['u32', 'f2', 'u8'],
    39: ['u32', 'u8'],
    40: ['u32', 'f'],
    41: ['u32'],
    42: ['u32', 'f2', 'u16', 'u16'],
    43: ['u32', 'f2', 'u16', 'u16', 'u32'],
    44: ['u32', 'f', 'u8'],
    45: ['u32', 'f2', 'u16'],
    46: ['u32'],
    47: ['u32', 'f', 'f'],
    48: ['u32', 'u32'],
}


def encode(mid, values):
    out = struct.pack('<H', mid)
    it = iter(values)
    for kind in FIELDS[mid]:
        if kind == 'u8':
            out += struct.pack('<B', next(it) & 0xFF)
        elif kind == 'u16':
            out += struct.pack('<H', next(it) & 0xFFFF)
        elif kind == 'u32':
            out += struct.pack('<I', next(it) & 0xFFFFFFFF)
        elif kind == 'f':
            out += struct.pack('<f', next(it))
        else:
            out += struct.pack('<ff', next(it), next(it))
    return out


def pos(rng):
    return [rng.uniform(-3000, 3000), rng.uniform(-3000, 3000)]


def create(rng, agent, now, moving):
    x, y = pos(rng)
    radius = rng.choice([10.0, 20.0, 40.0])
    move_end = now + rng.randrange(1, 3000) if moving else 0
    dest = pos(rng)
    leg = dest if rng.random() < 0.7 else pos(rng)
    return encode(33, [agent, rng.randrange(1 << 16), rng.choice([1, 2, 3, 4, 5]), rng.randrange(16),
                       x, y, 0, 1.0, 0.0, rng.randrange(16), 200.0, 1.0, radius,
                       rng.choice([0, 7]), radius / 2, move_end, 0, now, 0,
                       10.0, 0.0] + dest + [0, 0] + leg + [0])


def one_of_each(rng):
    now = 1000
    seeds = [encode(31, [100]), encode(32, [now]), create(rng, 1, now, False), create(rng, 2, now, True),
             encode(34, [1]), encode(35, [1, 5]), encode(35, [0, 0]), encode(36, [1, 0x1234]),
             encode(37, [1, 9]), encode(38, [1, 0.0, 1.0, 4]), encode(39, [1, 0x05]),
             encode(40, [1, 300.0]), encode(41, [1]), encode(42, [1] + pos(rng) + [0, 0]),
             encode(43, [1] + pos(rng) + [0, 0, 2]), encode(44, [1, 0.5, 7]),
             encode(45, [1] + pos(rng) + [0]), encode(46, [1]), encode(47, [1, 1.0, 2.0]),
             encode(48, [1, 3])]
    # A detour leg ending away from where the motion takes the agent, its
    # destination where it stands: the rest is too short to walk.
    seeds.append(encode(32, [now]) +
                 encode(33, [1, 0, 1, 0, 0.0, 0.0, 0, 1.0, 0.0, 0, 200.0, 1.0, 20.0, 0, 10.0,
                             now + 500, 0, now, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, 50.0, 0.0, 0]) +
                 encode(31, [500]) + encode(31, [1]))
    return seeds


def session(rng):
    now = rng.choice([1000, 0xFFFFF000])
    out = encode(32, [now])
    for agent in range(1, 5):
        out += create(rng, agent, now, rng.random() < 0.5)
    for _ in range(40):
        agent = rng.randrange(1, 5)
        pick = rng.randrange(10)
        if pick == 0:
            step = rng.randrange(0, 1500)
            now = (now + step) & 0xFFFFFFFF
            out += encode(31, [step])
        elif pick == 1:
            out += encode(42, [agent] + pos(rng) + [0, 0])
        elif pick == 2:
            out += encode(44, [agent, rng.choice([0.25, 1.0]), rng.randrange(9)])
            out += encode(42, [agent] + pos(rng) + [0, 0])
        elif pick == 3:
            out += encode(47, [agent, rng.uniform(-3.1, 3.1), rng.uniform(0.5, 6)])
        elif pick == 4:
            out += encode(40, [agent, rng.uniform(0, 400)])
        elif pick == 5:
            out += encode(45, [agent] + pos(rng) + [0])
        elif pick == 6:
            out += encode(41, [agent])
        elif pick == 7:
            out += encode(34, [agent]) + create(rng, agent, now, rng.random() < 0.5)
        elif pick == 8:
            out += encode(39, [agent, rng.randrange(16)])
        else:
            out += encode(35, [agent, rng.randrange(4)])
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] != 'seeds':
        sys.exit(__doc__)
    rng = random.Random(170)
    seeds = one_of_each(rng) + [session(rng) for _ in range(6)]
    with open(sys.argv[2], 'wb') as f:
        for s in seeds:
            f.write(struct.pack('<I', len(s)) + s)


if __name__ == '__main__':
    main()
