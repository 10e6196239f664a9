#!/usr/bin/env python3
"""Loopback game server, connection level only, for tests and local runs.

Written from the protocol alone; the key exchange and cipher come from the
independent message peer (tools/msg/msg_peer.py).

  game_server.py DIR [--drop] [--reason CODE] [--script FILE] [--create [--refuse-name NAME] [--agent N]]
                 [--host ADDR] [--port N] [--keys DIR] [--close-when FILE] [--accept N] [--wait S]
                 [--map MAP:FILE[:X,Y] [--instance-type N] [--manifest IDS] [--cinematic IDS]
                  [--agents [--bar-skills IDS]] [--map-script FILE]]

Writes DIR/params and DIR/port, accepts one client, checks the 64-byte game
hello, agrees keys, sends a ping sample of 42 ms, a ping of 9000 ms (to be
ignored) and the frame-rate question, reads the report (message 10), then
waits for the leave message (8) and closes. --drop closes right after the
report; --reason sends close reason CODE first. DIR/transcript gets one line
per event; DIR/times the same lines, each after the milliseconds of a
monotonic clock at which it was written.

--script FILE (JSON {"send": [[NAME, {FIELD: VALUE}], ...]}): after the
report, sends the named server messages of the message catalogue
(tools/game/), then decodes every client message up to the leave message and
writes each to the transcript as "recv NAME field=value ...". An optional
"after": [[N, [[NAME, {FIELD: VALUE}], ...]], ...] sends more messages once
N client messages have been decoded.

--create: a character-creation map. After the report the server says the
map was entered (CharCreateAsked) and then answers the client: a profession
request (CharCreateRequest) with the agent's professions (AgentProfessions,
agent --agent N, 1 by default), and a character to create (CharCreate) with
CharCreated (id 1, 0, 0, 0, the name, value 7, the appearance bytes as the
summary), or with CharCreateFailed code 29 when the name is --refuse-name
NAME; a travel from there (PartyTravelMap, PartyTravelReturn,
PartyTravelPlace) with Redirect to this server's next connection. Every
client message goes to the transcript as with --script. A
script may ask for the same with "create": {"refuse_name": NAME, "agent": N};
its "send" messages then go before CharCreateAsked, and "items": false
leaves out the inventory and the items below (for a client without an
item client).

The creation character wears what the client chooses: before
CharCreateAsked the server makes inventory 1 with its equipment bag (bag 1,
nine slots), and each creation choice (CreationChoice {a: equipment slot
0-6, b: colour}) puts a new item of that colour into the slot: item ids
count up from 1, the item's model file is CREATION_ITEM_FILE + the equipment
slot, its type one that the slot takes; the chest and leg pieces are
instead the demo data's armour composites of the profession the client
last asked for (1 before it asks), dyed with the colour. The old item, if
any, is taken out first (InvTakeItem), the new one announced (ItemBase,
InvPutItem), then ItemDestroy {new, old} tells the client the old one went
and the new one came. A choice for another slot is only written to the
transcript.

--host and --port choose where to listen (127.0.0.1 and a free port by
default): the client opens every game connection on one port, so a second
server of a redirect listens on another loopback address.

--keys DIR takes the key-exchange record and its private value of the login
server writing DIR (login_server.py), as a client holds only one record.
--close-when FILE holds the connection after the report (and a script's
"send" messages) until FILE exists, then sends the --reason, if any, and
closes.

--wait S: how long to wait for a connection or a client message (120 s by
default; 0: without end, for a run that a person plays).

--accept N (or a script's "accept": N) takes up to N connections one after
the other, for a client that travels on, as a created character does from
the creation map. Everything above is the first connection's; each later
one (the transcript goes on with "connection N") is a plain map: hello, key
exchange, the pings and the frame-rate question, then every client message
to the transcript as with --script, up to the leave message.

--map MAP:FILE[:X,Y] (hexadecimal FILE, decimal MAP and position, 0,0 by
default) makes every connection without another script a map of the game
tables: after the frame-rate report it announces map MAP (player 1, instance
type N of --instance-type, 0 by default, district 1) and sends the files of --manifest IDS (hexadecimal,
separated by spaces or commas; FILE alone by default) as phase 0 of the map's
manifest (version 1); once the client reports the phase fetched
(ManifestPhaseDone) it tells it to load map file FILE at X,Y. Every client
message goes to the transcript as with --script. --cinematic IDS: once the
map is loaded (MapLoaded), the server starts an empty cinematic, sends the
files IDS as the map's phase 0 again (version 2), and ends the cinematic when
it is done: the client fetches the files after the cinematic and reports the
phase again.

--agents: once the map is loaded (MapLoaded) the server places agents on it
(map_agents): the clock at AGENT_TIME, player 1's record (without a name:
the server does not know who plays) and character as agent PLAYER_AGENT
standing at the map's position, and NPC 1 (its record first)
as agent NPC_AGENT beside it, which then walks NPC_WALK east; a banner
gadget (GADGET_AGENT, its definition first) west of the player and an item
on the ground (ITEM_AGENT, announced first) north of him. Last the player's
agent reports the agents placed (agent event 3: the client shows its game
view and the player controls the character); --bar-skills IDS (decimal,
comma-separated, at most 8) then fills the player's skill bar from its first
slot (SkillBarSet). From then on the agents' clock
ticks as a game server's does: AgentTimeStep of CLOCK_STEP_MS every
CLOCK_STEP_MS (not written to the transcript), for a client stops its
agents' clock when the steps stop coming.

--map-script FILE (JSON {"loaded": [[NAME, {FIELD: VALUE}], ...],
"answers": {CLIENT_NAME: [[NAME, {FIELD: VALUE}], ...]}}): a map sends the
"loaded" messages once it is loaded (after its agents), and answers every
client message named in "answers" with its messages, each time it comes.
A key "CLIENT_NAME field=value ..." answers only the messages whose fields
hold those values, before a key of the name alone. An "observed": {"loaded":
[...], "answers": {...}} entry is a match to watch: the client's request to
observe (ObserveMatch) is answered with Redirect to this server's next
connection, which announces the same map with the observe flag set, as a
competitive map (instance type 1) unless "observed" names an
"instance_type", and then says and answers what "observed" holds in place
of the map's own.

A map echoes the chat: a line of client message 103 that begins with a
channel's prefix comes back on that channel from the sender "Echo" (a
TextFragment holding a literal text, then ChatFromName); a slash command
gets no answer. A --map-script "answers" entry for the chat message
(CommSendText) replaces the echo.
"""
import json
import os
import random
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'msg'))
sys.path.insert(0, os.path.join(HERE, '..', 'game'))
from msg_peer import Rc4, make_prime, mix_key, recv_exact, write_file  # noqa: E402


CREATION_INVENTORY, CREATION_BAG = 1, 1
CLOCK_STEP_MS = 100
# Clear of the demo data's files (its string files start at 0x30000).
CREATION_ITEM_FILE = 0x7F000
# An item type whose equipment slot is the index (none of them a helm
# without colour).
CREATION_ITEM_TYPES = [2, 12, 7, 19, 16, 4, 13]
# The chest (2) and leg (3) pieces are the demo data's armour composites of
# the profession (tools/composite/cps_demo.py: ids 2-5 for professions 1
# and 2, then a chest and greaves pair per profession from id 12), dyed.
ITEM_FLAG_COMPOSITE, ITEM_FLAG_DYED = 0x4, 0x20000000


def creation_armour(slot, profession):
    """The composite id the demo data dresses the slot in, or None."""
    if slot not in (2, 3) or not 1 <= profession <= 10:
        return None
    greaves = slot == 3
    if profession <= 2:
        return profession + 1 + 2 * greaves
    return 12 + 2 * (profession - 3) + greaves


def creation_inventory():
    """The creation character's inventory with its empty equipment bag."""
    return [['InvCreate', {'inventory': CREATION_INVENTORY, 'secondary': 0}],
            ['InvBagCreate', {'inventory': CREATION_INVENTORY, 'bag_type': 2, 'index': 0, 'bag': CREATION_BAG,
                              'slot_count': 9, 'container': 0}]]


def redirect_here(host, map_id):
    """Message 419 that sends the client on to this server's next connection
    (the client connects on its one port; the key's port is not read)."""
    ip = struct.unpack('<I', socket.inet_aton(host))[0]
    key = struct.pack('<HHI', 2, 0x17E8, ip) + bytes(16)
    return ['Redirect', {'key': list(key), 'server': 100, 'region': 0xFD, 'map': map_id, 'town': 0, 'value': 42}]


def creation_answers(refuse_name, agent, items=True, host='127.0.0.1'):
    """What the creation map says back to one client message."""
    worn = {}  # equipment slot: item
    last = [0]
    profession = [1]

    def dress(slot, colour):
        old = worn.get(slot, 0)
        last[0] += 1
        item = worn[slot] = last[0]
        reply = [['InvTakeItem', {'inventory': CREATION_INVENTORY, 'item': old}]] if old else []
        # The armour's record carries the dye as its colour value.
        armour = creation_armour(slot, profession[0])
        model, flags, dye = (CREATION_ITEM_FILE + slot, 0, 0) if armour is None else \
            (armour, ITEM_FLAG_COMPOSITE | ITEM_FLAG_DYED, colour)
        return reply + [
            ['ItemBase', {'item': item, 'model_file': model, 'type': CREATION_ITEM_TYPES[slot],
                          'type_byte_2': 0, 'base_word': dye, 'colour_plus_one': colour + 1, 'colour_byte': colour,
                          'item_flags': flags, 'base_value': 0}],
            ['InvPutItem', {'inventory': CREATION_INVENTORY, 'item': item, 'bag': CREATION_BAG, 'slot': slot}],
            ['ItemDestroy', {'item_a': item, 'item_b': old}]]

    def answer(msg, values):
        if msg.name == 'CharCreateRequest':
            profession[0] = values['value_2']
            return [['AgentProfessions', {'agent': agent, 'primary': values['value_2'], 'secondary': 0}]]
        if msg.name == 'CreationChoice':
            return dress(values['a'], values['b']) if items and values['a'] < len(CREATION_ITEM_TYPES) else []
        if msg.name in ('PartyTravelMap', 'PartyTravelReturn', 'PartyTravelPlace'):
            # The created character leaves for its map: the next connection.
            return [redirect_here(host, values.get('map', 0))]
        if msg.name == 'CharCreate':
            if refuse_name is not None and values['name'] == refuse_name:
                return [['CharCreateFailed', {'code': 29}]]
            return [['CharCreated', {'character': [1] + [0] * 15, 'name': values['name'], 'value': 7,
                                     'data': list(values['data'])}]]
        return []
    return answer


def encode_id_list(ids):
    """A manifest's id list: the count, the first id, then each later id as
    its distance from the one before."""
    ids = sorted(set(ids))
    if not ids:
        return b''
    out = struct.pack('<HI', len(ids), ids[0])
    for prev, cur in zip(ids, ids[1:]):
        step = cur - prev
        if step <= 254:
            out += bytes([step - 1])
        elif step - 255 <= 0xFFFF:
            out += bytes([254]) + struct.pack('<H', step - 255)
        else:
            out += bytes([255]) + struct.pack('<I', step)
    return out


def hex_ids(text):
    return [int(v, 16) for v in text.replace(',', ' ').split()] if text else []


def parse_map(text, manifest, cinematic=None, agents=False, bar=(), instance_type=0, script=None):
    """--map MAP:FILE[:X,Y], --manifest IDS, --cinematic IDS and --bar-skills
    IDS into the map's parts."""
    parts = text.split(':')
    if len(parts) not in (2, 3):
        sys.exit('--map needs MAP:FILE[:X,Y]')
    x, y = (float(v) for v in parts[2].split(',')) if len(parts) == 3 else (0.0, 0.0)
    return {'map': int(parts[0]), 'file': int(parts[1], 16), 'position': [x, y],
            'files': hex_ids(manifest) or [int(parts[1], 16)], 'cinematic': hex_ids(cinematic), 'agents': agents,
            'bar': list(bar), 'instance_type': instance_type, 'loaded': (script or {}).get('loaded', []),
            'answers': (script or {}).get('answers', {}), 'observed': (script or {}).get('observed'),
            'observe': 0}


def observed_map(m):
    """The map as the next connection serves it: the observed match when
    the script has one."""
    if not m or m.get('observed') is None:
        return m
    return dict(m, observe=1, observed=None, instance_type=m['observed'].get('instance_type', 1),
                loaded=m['observed'].get('loaded', []), answers=m['observed'].get('answers', {}))


def manifest_phase(map_id, files, version):
    """Phase 0 of a map's manifest naming the files (no composites)."""
    ids = encode_id_list(files)
    pieces = [ids[i:i + 1024] for i in range(0, len(ids), 1024)]
    return ([['IdListBuffer', {'buffer': 1}]] +
            [['IdListAppend', {'bytes': list(piece)}] for piece in pieces] +
            [['IdListBuffer', {'buffer': 0}],
             ['ManifestPhase', {'phase': 0, 'map': map_id, 'version': version}]])


def map_script(m):
    """What a map says first: the announcement and the manifest's phase 0."""
    return ([['MapAnnounce', {'player': 1, 'map': m['map'], 'instance_type': m['instance_type'], 'district': 1,
                              'region': 0, 'observe': m.get('observe', 0)}]] + manifest_phase(m['map'], m['files'], 1))


AGENT_TIME = 1000
PLAYER_AGENT, NPC_AGENT, GADGET_AGENT, ITEM_AGENT = 1, 2, 3, 4
# A banner of the demo's flag models (tools/avdata) as gadget definition 1,
# selectable (flags 0x2), at full scale; a ground marker model as the item.
GADGET_DEFINITION, GADGET_MODEL, GROUND_ITEM, GROUND_ITEM_MODEL = 1, 254690, 0x7E100, 9097
PLAYER_CHARACTER, NPC_CHARACTER = 0x30000001, 0x20000001
# The NPC's model and its texture (tools/composite/cps_demo.py).
NPC_MODEL_FILE, NPC_TEXTURE_FILE = 0x7C030, 0x7C140
PLAYER_ALLEGIANCE = 1
NPC_OFFSET, NPC_WALK = 150.0, 400.0


def f32_bits(value):
    return struct.unpack('<I', struct.pack('<f', value))[0]


def agent_create(agent, character, position, allegiance, kind=1):
    """An agent (a character by default) standing at the position, facing
    east."""
    return ['AgentCreate', {'agent': agent, 'param': character, 'kind': kind, 'flags': 0, 'position': position,
                            'plane': 0, 'facing': [1.0, 0.0], 'mode': 0, 'speed': 288.0, 'fraction': 1.0,
                            'radius': f32_bits(20.0), 'create_word': allegiance, 'spacing': f32_bits(10.0),
                            'move_end': 0, 'turn_end': 0, 'base_time': AGENT_TIME, 'detours': 0,
                            'velocity': [0.0, 0.0], 'destination': [0.0, 0.0], 'destination_plane': 0,
                            'target': 0, 'leg_end': [0.0, 0.0], 'leg_end_plane': 0}]


def map_agents(m):
    """The agents of the map once it is loaded: the player's character, an
    NPC beside it and the NPC's walk, a gadget and an item on the ground."""
    x, y = m['position']
    npc = [x + NPC_OFFSET, y]
    return [['AgentSetTime', {'time': AGENT_TIME}],
            ['PlayerRecord', {'player': PLAYER_CHARACTER & 0xFFFFFFF, 'agent': PLAYER_AGENT, 'appearance': 0,
                              'secondary': 0, 'flags': 0, 'value': 0, 'name': ''}],
            ['NpcRecord', {'npc': NPC_CHARACTER & 0xFFFFFFF, 'value_1': NPC_MODEL_FILE,
                           'value_2': NPC_TEXTURE_FILE, 'value_3': 0,
                           'appearance': 0, 'value_4': 0, 'profession': 1, 'level': 3, 'name': ''}],
            ['OwnAllegiance', {'allegiance': PLAYER_ALLEGIANCE}],
            agent_create(PLAYER_AGENT, PLAYER_CHARACTER, [x, y], PLAYER_ALLEGIANCE),
            # Full morale: a character the client holds no morale for shows -100%.
            ['MoraleSet', {'agent': PLAYER_AGENT, 'value': 100}],
            agent_create(NPC_AGENT, NPC_CHARACTER, npc, 3),
            ['AgentMoveTo', {'agent': NPC_AGENT, 'position': [npc[0] + NPC_WALK, npc[1]], 'plane': 0,
                             'current_plane': 0}],
            ['GadgetDefine', {'index': GADGET_DEFINITION, 'word0': GADGET_MODEL, 'flags': 0x2, 'word2': 100,
                              'name': ''}],
            agent_create(GADGET_AGENT, GADGET_DEFINITION, [x - NPC_OFFSET, y], 0, kind=2),
            ['ItemBase', {'item': GROUND_ITEM, 'model_file': GROUND_ITEM_MODEL, 'type': 2, 'type_byte_2': 0,
                          'base_word': 0, 'colour_plus_one': 0, 'colour_byte': 0, 'item_flags': 0,
                          'base_value': 0}],
            agent_create(ITEM_AGENT, GROUND_ITEM, [x, y + NPC_OFFSET], 0, kind=4),
            # The agents have reported (bit 1: the client's game view takes
            # over from the loading screen) and the player controls his
            # character (bit 0).
            ['AgentEvent', {'agent': PLAYER_AGENT, 'value': 3}]] + bar_skills(m['bar'])


def bar_skills(skills):
    """The player's skill bar: the given skills from the first slot on."""
    if not skills:
        return []
    slots = (list(skills) + [0] * 8)[:8]
    return [['SkillBarSet', {'agent': PLAYER_AGENT, 'skills': slots, 'copies': [0] * 8, 'flag': 1}]]


# The channels of the prefixes a chat line begins with.
CHAT_PREFIXES = {'!': 3, '@': 9, '#': 11, '$': 12, '%': 0, '"': 14}
LITERAL_TEXT_ID = 20  # "%str1%"


def literal_fragment(text, units=121):
    """A coded text of one literal argument as a string of at most `units`
    UTF-16 units: the id, argument 7, the text's units (below 10 replaced,
    brackets and backslash escaped) as far as they fit, the argument's end."""
    words = [0x100 + LITERAL_TEXT_ID, 0x107]
    used = len(words) + 1
    for c in text:
        u = ord(c)
        unit = [ord('\\'), u] if c in '[\\]' else [0xFFFD if u < 10 else u]
        width = len(unit) + (1 if u > 0xFFFF else 0)  # a pair of surrogates
        if used + width > units:
            break
        words += unit
        used += width
    words.append(1)
    return ''.join(chr(w) for w in words)


def chat_echo(text):
    if not text or text[0] not in CHAT_PREFIXES:
        return []
    body = text[1:]
    if text[0] == '"':
        body = body.split(',', 1)[-1]
    return [['TextFragment', {'fragment': literal_fragment(body)}],
            ['ChatFromName', {'channel': CHAT_PREFIXES[text[0]], 'sender': 'Echo', 'code': ''}]]


def script_answer(answers, name, values):
    """A script's answer to a client message, or None: an entry keyed
    "NAME field=value ..." whose fields all hold comes before one keyed by
    the name alone (a merchant answers a purchase and a sale differently)."""
    for key, reply in answers.items():
        key_name, *fields = key.split()
        if key_name == name and fields and all(
                str(values.get(field)) == want for field, _, want in (f.partition('=') for f in fields)):
            return reply
    return answers.get(name)


def map_answers(m):
    """The map load once the client holds the manifest's files (the first
    report of the phase; a later one is the cinematic's); with --agents the
    map's agents once it is loaded."""
    said = set()

    def answer(msg, values):
        # A script's answer comes first, so that a script can answer a chat line.
        scripted = script_answer(m.get('answers', {}), msg.name, values)
        if scripted is not None:
            return scripted
        if msg.name == 'CommSendText':
            return chat_echo(values['text'])
        if msg.name == 'ObserveMatch' and m.get('observed') is not None:
            return [redirect_here(m['host'], m['map'])]
        if msg.name in said:
            return []
        said.add(msg.name)
        if msg.name == 'ManifestPhaseDone':
            return [['MapLoad', {'map_file': m['file'], 'position': m['position'], 'plane': 0, 'facing': 0,
                                 'value': 0}]]
        reply = map_agents(m) if msg.name == 'MapLoaded' and m['agents'] else []
        if msg.name == 'MapLoaded':
            reply += m.get('loaded', [])
        if msg.name == 'MapLoaded' and m['cinematic']:
            reply += ([['CinematicStartEmpty', {'flag': 0}]] + manifest_phase(m['map'], m['cinematic'], 2) +
                      [['CinematicEndWhenDone', {}]])
        return reply
    return answer


def run_map(m, send, take, log, drop):
    clock = Clock(send)
    try:
        run_script(map_script(m), send, take, log, drop, answer=map_answers(m), sent=clock.sent)
    finally:
        clock.stop()


def send_messages(messages, send, log):
    import catalogue
    from game_msg import encode
    cat = catalogue.load()
    send(b''.join(encode(cat.find(name), values) for name, values in messages))
    log('sent %u messages' % len(messages))


def run_script(script, send, take, log, drop, after=(), answer=None, sent=None):
    import catalogue
    from game_msg import CLIENT, Reader, decode, render
    cat = catalogue.load()

    def send_all(messages):
        send_messages(messages, send, log)
        if sent is not None:
            sent(messages)

    send_all(script)
    if drop:
        log('dropping')
        return
    later = {count: messages for count, messages in after}
    received = 0
    reader = Reader(take)
    while True:
        msg, values = decode(cat, CLIENT, reader)
        if msg.module == 'conn' and msg.name == 'Leave':
            log('leave')
            return
        log('recv ' + render(msg, values))
        received += 1
        if received in later:
            send_all(later[received])
        if answer is not None:
            reply = answer(msg, values)
            if reply:
                send_all(reply)


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    opts = {'drop': False, 'reason': None, 'script': None, 'after': (), 'create': False, 'refuse_name': None,
            'agent': 1, 'items': True, 'close_when': None, 'map': None}
    map_text, manifest, cinematic, agents, bar, instance_type, map_script_file = None, None, None, False, (), 0, None
    host, port, keys, accept, wait = '127.0.0.1', 0, None, 1, 120
    while args:
        a = args.pop(0)
        if a == '--drop':
            opts['drop'] = True
        elif a == '--reason':
            opts['reason'] = int(args.pop(0))
        elif a == '--host':
            host = args.pop(0)
        elif a == '--port':
            port = int(args.pop(0))
        elif a == '--keys':
            keys = args.pop(0)
        elif a == '--close-when':
            opts['close_when'] = args.pop(0)
        elif a == '--wait':
            wait = float(args.pop(0))
        elif a == '--accept':
            accept = int(args.pop(0))
        elif a == '--map':
            map_text = args.pop(0)
        elif a == '--manifest':
            manifest = args.pop(0)
        elif a == '--cinematic':
            cinematic = args.pop(0)
        elif a == '--agents':
            agents = True
        elif a == '--map-script':
            map_script_file = args.pop(0)
        elif a == '--instance-type':
            instance_type = int(args.pop(0))
            if not 0 <= instance_type <= 2:
                sys.exit('--instance-type needs 0, 1 or 2')
        elif a == '--bar-skills':
            bar = [int(v) for v in args.pop(0).split(',') if v]
            if len(bar) > 8 or any(not 0 < v < 0x10000 for v in bar):
                sys.exit('--bar-skills needs at most 8 skill ids from 1 to 65535')
        elif a == '--create':
            opts['create'] = True
        elif a == '--refuse-name':
            opts['refuse_name'] = args.pop(0)
        elif a == '--agent':
            opts['agent'] = int(args.pop(0))
        elif a == '--script':
            with open(args.pop(0)) as f:
                loaded = json.load(f)
            opts['script'], opts['after'] = loaded['send'], loaded.get('after', ())
            accept = loaded.get('accept', accept)
            if 'create' in loaded:
                opts['create'] = True
                for field in ('refuse_name', 'agent', 'items'):
                    opts[field] = loaded['create'].get(field, opts[field])
        else:
            sys.exit('unknown switch ' + a)
    if accept < 1:
        sys.exit('--accept needs at least 1')
    if map_text is not None:
        loaded_script = None
        if map_script_file is not None:
            with open(map_script_file) as f:
                loaded_script = json.load(f)
        opts['map'] = parse_map(map_text, manifest, cinematic, agents, bar, instance_type, loaded_script)
        opts['map']['host'] = host
        if opts['map']['observed'] is not None:
            accept = max(accept, 2)
    opts['host'] = host
    lines, stamped = [], []

    def log(text):
        lines.append(text)
        stamped.append('%.1f %s' % (time.monotonic() * 1000, text))
        write_file(os.path.join(out, 'transcript'), ('\n'.join(lines) + '\n').encode())
        write_file(os.path.join(out, 'times'), ('\n'.join(stamped) + '\n').encode())

    if keys is not None:
        with open(os.path.join(keys, 'params'), 'rb') as f:
            record = f.read()
        with open(os.path.join(keys, 'secret')) as f:
            y = int(f.read(), 16)
        if len(record) != 136 or struct.unpack('<I', record[4:8])[0] != 4:
            sys.exit('bad key-exchange record in ' + keys)
        p = int.from_bytes(record[8:72], 'little')
    else:
        p = make_prime(512)
        y = random.randrange(2, p - 2)
    write_file(os.path.join(out, 'params'),
               struct.pack('<II', 1, 4) + p.to_bytes(64, 'little') + pow(4, y, p).to_bytes(64, 'little'))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(1)
    listener.settimeout(wait or None)
    write_file(os.path.join(out, 'port'), str(listener.getsockname()[1]).encode())
    for number in range(1, accept + 1):
        try:
            conn, _ = listener.accept()
        except OSError as e:
            log('end: %s' % e)
            break
        if number > 1:
            log('connection %u' % number)
        serve(conn, p, y, log, opts if number == 1 else {'map': observed_map(opts['map'])}, wait)
        conn.close()
    listener.close()


class Clock:
    """The agents' clock of a map: once started, a time step every
    CLOCK_STEP_MS until the connection ends."""

    def __init__(self, send):
        self.send = send
        self.done = threading.Event()
        self.thread = None

    def sent(self, messages):
        if self.thread is None and any(name == 'AgentSetTime' for name, _ in messages):
            self.thread = threading.Thread(target=self.run, daemon=True)
            self.thread.start()

    def run(self):
        import catalogue
        from game_msg import encode
        step = encode(catalogue.load().find('AgentTimeStep'), {'ms': CLOCK_STEP_MS})
        while not self.done.wait(CLOCK_STEP_MS / 1000):
            try:
                self.send(step)
            except OSError:
                return

    def stop(self):
        self.done.set()
        if self.thread is not None:
            self.thread.join()


def serve(conn, p, y, log, opts, wait=120):
    """One game connection; a later one (opts holding only the map) is the
    plain map or the --map one: the handshake, then every client message to
    the transcript up to the leave message."""
    conn.settimeout(wait or None)
    try:
        hello = recv_exact(conn, 64)
        kind, length, size, build, one = struct.unpack('<BBHII', hello[:12])
        if (kind, length, size, one) != (0, 5, 12, 1):
            raise ValueError('bad hello')
        v1, v2, v3 = struct.unpack('<III', hello[12:24])
        v4, v5 = struct.unpack('<II', hello[56:64])
        log('hello %u %u %u %u %u account %s character %s' % (v1, v2, v3, v4, v5, hello[24:40].hex(),
                                                                hello[40:56].hex()))
        kind, length = recv_exact(conn, 2)
        if kind != 0 or not 2 <= length <= 66:
            raise ValueError('bad key exchange')
        X = int.from_bytes(recv_exact(conn, length - 2), 'little')
        if not 1 < X < p - 1:
            raise ValueError('bad public value')
        key = os.urandom(20)
        shared = pow(X, y, p).to_bytes(64, 'little')[:20]
        conn.sendall(bytes([1, 22]) + bytes(a ^ b for a, b in zip(key, shared)))
        sender = Rc4(mix_key(key))
        reader = sender.copy()
        sending = threading.Lock()

        def send(data):
            # The clock sends from its own thread; the cipher stream is one.
            with sending:
                conn.sendall(sender.crypt(data))

        def take(n):
            return reader.crypt(recv_exact(conn, n))

        send(struct.pack('<HI', 13, 42) + struct.pack('<HI', 13, 9000) + struct.pack('<H', 12))
        mid, = struct.unpack('<H', take(2))
        if mid != 10:
            raise ValueError('expected the frame-rate report, got %u' % mid)
        log('frame rate %u' % struct.unpack('<I', take(4)))
        if len(opts) == 1:
            if opts['map']:
                run_map(opts['map'], send, take, log, False)
            else:
                run_script([], send, take, log, False)
            return
        drop = opts['drop']
        script, after = opts['script'], opts['after']
        if opts['close_when'] is not None:
            # The script's messages go first, so that they come before the close.
            if script:
                send_messages(script, send, log)
                script = None
            while not os.path.exists(opts['close_when']):
                time.sleep(0.05)
            drop = True
        if opts['reason'] is not None:
            send(struct.pack('<HI', 11, opts['reason']))
            log('reason %u' % opts['reason'])
        if opts['create']:
            items = opts['items']
            inventory = creation_inventory() if items else []
            run_script((script or []) + inventory + [['CharCreateAsked', {}]], send, take, log, drop, after,
                       creation_answers(opts['refuse_name'], opts['agent'], items, opts['host']))
        elif script is not None:
            run_script(script, send, take, log, drop, after)
        elif opts['map']:
            run_map(opts['map'], send, take, log, drop)
        elif drop:
            log('dropping')
        else:
            mid, = struct.unpack('<H', take(2))
            log('leave' if mid == 8 else 'unexpected %u' % mid)
    except (EOFError, ValueError, OSError) as e:
        log('end: %s' % e)


if __name__ == '__main__':
    main()
