"""What the character client's handler operations receive for each server
message: the oracle of the client's dispatch traces.

A trace line is the operation's name, then its arguments separated by
spaces: numbers in decimal, floats as C's %.9g, strings quoted (see
game_msg.text), an array as its count followed by [elements], a record or a
position passed by address as {words}, AgentPos as {x,y,plane,node}.

By default an operation receives the message's fields in order (an array as
its count and its elements); the exceptions follow the dispatch table of the
character messages.
"""
from game_msg import real, render_value, text

# Messages that share one operation; every other operation is named as its
# message.
SHARED = {
    115: 'HeroDataAdd', 116: 'HeroDataAdd',
    132: 'ListAAppend', 216: 'ListAAppend',
    217: 'ListBAppend', 250: 'ListBAppend',
    227: 'SkillPendingRemove', 228: 'SkillPendingRemove',
    160: 'AgentEventInt', 161: 'AgentEventInt',
    163: 'AgentEventFloat', 164: 'AgentEventFloat',
}

POSITIONED = (73, 77, 81, 83, 102, 103, 141, 162, 165, 169)
BYTE_SIZED = (75, 149, 212, 251)


def words(values):
    return '[' + ','.join(str(v) for v in values) + ']'


def record(values):
    return '{' + ','.join(values) + '}'


def pos(p, plane):
    return record([real(p[0]), real(p[1]), str(plane), '0'])


def signed16(v):
    return v - 0x10000 if v & 0x8000 else v


def point(word):
    return '{%d,%d}' % (signed16(word & 0xFFFF), signed16(word >> 16))


def in_order(msg, v):
    out = []
    for f in msg.fields:
        if f.kind in ('u32s', 'u8s'):
            out.append(str(len(v[f.name])))
        out.append(render_value(f, v[f.name]))
    return out


def hero_entry(e):
    w = [0] * 30
    w[0], w[2], w[3], w[5], w[6] = e['hero'], 20, e['profession'], e['value_1'], e['value_2']
    w[8] = 2 if e['flag'] else 0
    return record(str(x) for x in w)


def arguments(msg, v):
    i = msg.id
    if i == 59:
        t = v['triples']
        m = len(t) // 3
        return [str(v['agent']), str(m), words(t[:m]), words(t[m:2 * m]), words(t[2 * m:3 * m])]
    if i == 70:
        return [str(v['agent']), str(v['value_1']), str(v['value_2'])]
    if i == 71:
        return [pos(v['position'], v['plane']), str(v['value_1']), str(v['value_2'])]
    if i in POSITIONED:
        out, fields = [], list(msg.fields)
        while fields:
            f = fields.pop(0)
            if f.kind == 'vec2':
                plane = fields.pop(0)
                out.append(pos(v[f.name], v[plane.name]))
            else:
                out.append(render_value(f, v[f.name]))
        return out
    if i in BYTE_SIZED:
        out = []
        for f in msg.fields:
            out += [str(4 * len(v[f.name])), words(v[f.name])]
        return out
    if i == 86:
        r = [v['value_1'], v['value_2'], v['value_3'], v['appearance'], v['value_4'], v['profession'], 0, v['level']]
        return [str(v['npc']), record(str(x) for x in r), text(v['name'])]
    if i == 89:
        a = v['appearance']
        r = [0, 0, 0, a, v['flags'], (a >> 20) & 15, v['secondary'], 0]
        return [str(v['player']), str(v['agent']), record(str(x) for x in r), text(v['name'])]
    if i == 95:
        return [str(v['agent']), text(v['code']), str(v['channel'])]
    if i == 96:
        return [text(v['sender']), text(v['code']), str(v['channel'])]
    if i == 109:
        return [str(v['agent']), words([v['item_0'], v['item_1']])]
    if i == 110:
        return [str(v['agent']), words([v['item_%u' % k] for k in range(9)])]
    if i in (115, 116):
        head = [str(v[k]) for k in ('hero', 'level', 'primary', 'secondary', 'value_1', 'value_2', 'flag',
                                    'disabled')]
        if i == 115:
            return head + ['0', words([0] * 5), words([0] * 5), 'null']
        return head + [str(v['appearance_mode']), words([v['appearance_%u' % k] for k in range(1, 6)]),
                       words([v['colour_%u' % k] for k in range(1, 6)]), text(v['name'])]
    if i == 120:
        h = v['heroes']
        return [str(v['kind']), str(len(h)), '[' + ','.join(hero_entry(e) for e in h) + ']']
    if i == 126:
        return [record([str(v['kind']), text(v['text']), str(v['value_1']), str(v['value_2'])])]
    if i == 131:
        return [record([str(v['agent']), str(v['kind']), str(v['flags'])])]
    if i == 135:
        return [str(v['id']), str(v['value_1']), str(v['value_2']),
                words([v['value_%u' % k] for k in range(3, 8)]),
                words([v['value_%u' % k] for k in range(8, 13)]),
                words([v['value_%u' % k] for k in range(13, 18)])]
    if i == 139:
        return [record([str(v['width']), str(v['height'])]), str(v['byte_size'])]
    if i == 140:
        return [record([str(v['x']), str(v['y'])])]
    if i == 146:
        p = v['points']
        return [str(v['player']), str(v['value']), str(len(p)), '[' + ','.join(point(w) for w in p) + ']']
    if i == 147:
        return [point(v['point']), str(v['value'])]
    if i == 159:
        return [str(v['agent']), text(v['name']), text(v['text']), str(v['flag'])]
    if i in (160, 163):
        return [str(v['kind']), str(v['agent']), '0', str(v['value'])]
    if i == 193:
        return [str(v['value_1']), text(v['text_1']), str(v['value_2']), text(v['text_2']), str(v['value_3'])]
    if i == 219:
        s = v['skills']
        copies = (v['copies'] + [0] * len(s))[:len(s)]
        return [str(v['agent']), str(len(s)), words(s), words(copies), str(v['flag'])]
    if i == 225:
        return ['1' if v['selector'] == 2 else '0', str(len(v['values'])), words(v['values'])]
    if i == 234:
        return [words([v['counter_%u' % k] for k in range(15)])]
    if i == 244:
        return [str(v['number']), record([str(v['value_1']), str(v['value_2'])]), text(v['code'])]
    if i == 247:
        return [str(v['slot']), words([v['value_%u' % k] for k in range(1, 9)]), text(v['code_1']),
                text(v['code_2'])]
    return in_order(msg, v)


def operation(msg):
    return SHARED.get(msg.id, msg.name)


def trace_line(msg, values):
    return ' '.join([operation(msg)] + arguments(msg, values))
