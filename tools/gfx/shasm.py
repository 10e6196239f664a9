#!/usr/bin/env python3
"""Assembler, disassembler and interpreter of vs_1_1 and ps_1_1 shader tokens.

Written from the published token formats and instruction definitions alone,
to make test fixtures and reference results for the device's own reader.

  shasm.py asm [--d3d8] IN.asm OUT.bin     assemble (d3d8: no length fields)
  shasm.py dis IN.bin                      print the disassembly
  shasm.py batch [--d3d8] IN OUTDIR        programs separated by lines '----';
                                           writes N.bin and N.txt (disassembly)
"""
import math
import os
import re
import struct
import sys

VS_1_1 = 0xFFFE0101
PS_1_1 = 0xFFFF0101
END = 0x0000FFFF
COMMENT = 0xFFFE

# name: (opcode, sources, vs, ps, texture instruction)
OPS = {
    'nop': (0, 0, 1, 1, 0), 'mov': (1, 1, 1, 1, 0), 'add': (2, 2, 1, 1, 0), 'sub': (3, 2, 1, 1, 0),
    'mad': (4, 3, 1, 1, 0), 'mul': (5, 2, 1, 1, 0), 'rcp': (6, 1, 1, 0, 0), 'rsq': (7, 1, 1, 0, 0),
    'dp3': (8, 2, 1, 1, 0), 'dp4': (9, 2, 1, 0, 0), 'min': (10, 2, 1, 0, 0), 'max': (11, 2, 1, 0, 0),
    'slt': (12, 2, 1, 0, 0), 'sge': (13, 2, 1, 0, 0), 'exp': (14, 1, 1, 0, 0), 'log': (15, 1, 1, 0, 0),
    'lit': (16, 1, 1, 0, 0), 'dst': (17, 2, 1, 0, 0), 'lrp': (18, 3, 0, 1, 0), 'frc': (19, 1, 1, 0, 0),
    'm4x4': (20, 2, 1, 0, 0), 'm4x3': (21, 2, 1, 0, 0), 'm3x4': (22, 2, 1, 0, 0), 'm3x3': (23, 2, 1, 0, 0),
    'm3x2': (24, 2, 1, 0, 0),
    'texcoord': (64, 0, 0, 1, 1), 'texkill': (65, 0, 0, 1, 1), 'tex': (66, 0, 0, 1, 1),
    'texbem': (67, 1, 0, 1, 1), 'texbeml': (68, 1, 0, 1, 1), 'texreg2ar': (69, 1, 0, 1, 1),
    'texreg2gb': (70, 1, 0, 1, 1), 'texm3x2pad': (71, 1, 0, 1, 1), 'texm3x2tex': (72, 1, 0, 1, 1),
    'texm3x3pad': (73, 1, 0, 1, 1), 'texm3x3tex': (74, 1, 0, 1, 1), 'texm3x3spec': (76, 2, 0, 1, 1),
    'texm3x3vspec': (77, 1, 0, 1, 1), 'expp': (78, 1, 1, 0, 0), 'logp': (79, 1, 1, 0, 0),
    'cnd': (80, 3, 0, 1, 0),
}
NAMES = {v[0]: k for k, v in OPS.items()}
DCL, DEF = 31, 81
USAGES = ['position', 'blendweight', 'blendindices', 'normal', 'psize', 'texcoord', 'tangent',
          'binormal', 'tessfactor', 'positiont', 'color', 'fog', 'depth', 'sample']
SHIFTS = {'_x2': 1, '_x4': 2, '_x8': 3, '_d2': 15, '_d4': 14, '_d8': 13}
SHIFT_NAMES = {1: '_x2', 2: '_x4', 3: '_x8', -1: '_d2', -2: '_d4', -3: '_d8'}
# Source modifiers: number -> (prefix, suffix)
SRCMODS = {0: ('', ''), 1: ('-', ''), 2: ('', '_bias'), 3: ('-', '_bias'), 4: ('', '_bx2'),
           5: ('-', '_bx2'), 6: ('1-', ''), 7: ('', '_x2'), 8: ('-', '_x2')}
COMP = 'xyzw'
COLOUR = 'rgba'


class AsmError(Exception):
    pass


# ---------------------------------------------------------------- assembler

def reg_token(name, pixel):
    """(type, index, relative) of a register name."""
    m = re.fullmatch(r'c\[a0\.x(?:\s*\+\s*(\d+))?\]', name)
    if m:
        return 2, int(m.group(1) or 0), True
    fixed = {'oPos': (4, 0), 'oFog': (4, 1), 'oPts': (4, 2)}
    if name in fixed:
        return fixed[name] + (False,)
    m = re.fullmatch(r'(oD|oT|r|v|c|a|t)(\d+)', name)
    if not m:
        raise AsmError('unknown register ' + name)
    kind, idx = m.group(1), int(m.group(2))
    types = {'r': 0, 'v': 1, 'c': 2, 'a': 3, 't': 3, 'oD': 5, 'oT': 6}
    if (kind == 'a' and pixel) or (kind == 't' and not pixel):
        raise AsmError('register %s not in this version' % name)
    return types[kind], idx, False


def param(rtype, index, relative=False):
    return 0x80000000 | (rtype & 7) << 28 | (rtype & 0x18) << 8 | (0x2000 if relative else 0) | index


def parse_mask(text):
    if not text:
        return 0xF
    mask = 0
    for ch in text:
        i = COMP.find(ch)
        if i < 0:
            i = COLOUR.find(ch)
        if i < 0:
            raise AsmError('bad write mask ' + text)
        mask |= 1 << i
    return mask


def parse_swizzle(text):
    if not text:
        return 0xE4
    sel = []
    for ch in text:
        i = COMP.find(ch)
        if i < 0:
            i = COLOUR.find(ch)
        if i < 0:
            raise AsmError('bad swizzle ' + text)
        sel.append(i)
    while len(sel) < 4:
        sel.append(sel[-1])
    if len(sel) > 4:
        raise AsmError('bad swizzle ' + text)
    return sel[0] | sel[1] << 2 | sel[2] << 4 | sel[3] << 6


def split_swizzle(text):
    """Splits 'name.sw' where name may contain c[a0.x + n]."""
    if text.endswith(']'):
        return text, ''
    i = text.rfind('.')
    if i > 0 and ']' not in text[i:]:
        return text[:i], text[i + 1:]
    return text, ''


def dst_token(text, pixel):
    name, mask = split_swizzle(text.strip())
    t, i, rel = reg_token(name, pixel)
    if rel:
        raise AsmError('relative destination')
    return param(t, i) | parse_mask(mask) << 16


def src_token(text, pixel):
    s = text.strip()
    pre = ''
    if s.startswith('1-'):
        pre, s = '1-', s[2:]
    elif s.startswith('-'):
        pre, s = '-', s[1:]
    body, sw = split_swizzle(s)
    suf = ''
    for cand in ('_bias', '_bx2', '_x2'):
        if body.endswith(cand):
            body, suf = body[:-len(cand)], cand
    mod = None
    for k, v in SRCMODS.items():
        if v == (pre, suf):
            mod = k
    if mod is None:
        raise AsmError('bad source modifier in ' + text)
    t, i, rel = reg_token(body, pixel)
    return param(t, i, rel) | parse_swizzle(sw) << 16 | mod << 24


def split_operands(text):
    out, depth, cur = [], 0, ''
    for ch in text:
        if ch == '[':
            depth += 1
        elif ch == ']':
            depth -= 1
        if ch == ',' and depth == 0:
            out.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return [o.strip() for o in out]


def assemble(text, d3d8=False):
    """Returns the token list of a program."""
    lines = []
    for raw in text.splitlines():
        line = raw.split(';')[0].split('//')[0].strip()
        if line:
            lines.append(line)
    if not lines or lines[0] not in ('vs_1_1', 'vs.1.1', 'ps_1_1', 'ps.1.1'):
        raise AsmError('program must start with vs_1_1 or ps_1_1')
    pixel = lines[0].startswith('ps')
    tokens = [PS_1_1 if pixel else VS_1_1]
    for line in lines[1:]:
        coissue = line.startswith('+')
        if coissue:
            line = line[1:].strip()
        parts = line.split(None, 1)
        head, rest = parts[0], (parts[1] if len(parts) > 1 else '')
        ops = split_operands(rest)
        if head.startswith('dcl_'):
            m = re.fullmatch(r'dcl_([a-z]+?)(\d*)', head)
            if not m or m.group(1) not in USAGES:
                raise AsmError('bad dcl ' + head)
            usage = USAGES.index(m.group(1)) | int(m.group(2) or 0) << 16 | 0x80000000
            body = [usage, dst_token(ops[0], pixel)]
            op = DCL
        elif head == 'def':
            if len(ops) != 5:
                raise AsmError('def takes a register and four values')
            body = [dst_token(ops[0], pixel)] + [struct.unpack('<I', struct.pack('<f', float(v)))[0]
                                                 for v in ops[1:]]
            op = DEF
        else:
            name, mods = head, []
            while True:
                for suf in list(SHIFTS) + ['_sat']:
                    if name.endswith(suf):
                        mods.append(suf)
                        name = name[:-len(suf)]
                        break
                else:
                    break
            if name not in OPS:
                raise AsmError('unknown instruction ' + head)
            op, nsrc, vs_ok, ps_ok, _ = OPS[name]
            if not (ps_ok if pixel else vs_ok):
                raise AsmError(name + ' not in this version')
            if op == 0:
                body = []
            else:
                if len(ops) != 1 + nsrc:
                    raise AsmError('%s takes %d operands' % (name, 1 + nsrc))
                d = dst_token(ops[0], pixel)
                for m in mods:
                    if m == '_sat':
                        d |= 1 << 20
                    else:
                        d |= SHIFTS[m] << 24
                body = [d] + [src_token(o, pixel) for o in ops[1:]]
        tok = op | (0x40000000 if coissue else 0)
        if not d3d8:
            tok |= len(body) << 24
        tokens.append(tok)
        tokens.extend(body)
    tokens.append(END)
    return tokens


# ------------------------------------------------------------- disassembler

def reg_name(rtype, index, pixel, relative):
    if rtype == 0:
        return 'r%d' % index
    if rtype == 1:
        return 'v%d' % index
    if rtype == 2:
        if relative:
            return 'c[a0.x + %d]' % index if index else 'c[a0.x]'
        return 'c%d' % index
    if rtype == 3:
        return ('t%d' if pixel else 'a%d') % index
    if rtype == 4:
        return ['oPos', 'oFog', 'oPts'][index] if index < 3 else 'o?%d' % index
    if rtype == 5:
        return 'oD%d' % index
    if rtype == 6:
        return 'oT%d' % index
    return '?%d_%d' % (rtype, index)


def rtype_of(t):
    return (t >> 28) & 7 | (t >> 8) & 0x18


def mask_text(mask):
    return '' if mask == 0xF else '.' + ''.join(COMP[c] for c in range(4) if mask >> c & 1)


def swizzle_text(sw):
    if sw == 0xE4:
        return ''
    sel = [sw >> (2 * c) & 3 for c in range(4)]
    if len(set(sel)) == 1:
        return '.' + COMP[sel[0]]
    return '.' + ''.join(COMP[s] for s in sel)


def dst_text(t, pixel):
    return reg_name(rtype_of(t), t & 0x7FF, pixel, False) + mask_text(t >> 16 & 0xF)


def src_text(t, pixel):
    pre, suf = SRCMODS.get(t >> 24 & 0xF, ('?', '?'))
    return pre + reg_name(rtype_of(t), t & 0x7FF, pixel, bool(t & 0x2000)) + suf + swizzle_text(t >> 16 & 0xFF)


def disassemble(tokens):
    """Text of a token list, one instruction a line, version first."""
    pixel = tokens[0] == PS_1_1
    out = ['ps_1_1' if pixel else 'vs_1_1']
    for ins in decode(tokens):
        out.append(ins_text(ins, pixel))
    return '\n'.join(out) + '\n'


def decode(tokens):
    """Instructions as dicts: op, coissue, dst, srcs, usage, values."""
    pixel = tokens[0] == PS_1_1
    pos, out = 1, []
    while True:
        t = tokens[pos]
        if t == END:
            return out
        op = t & 0xFFFF
        if op == COMMENT:
            pos += 1 + (t >> 16 & 0x7FFF)
            continue
        if op == DCL:
            n = 2
        elif op == DEF:
            n = 5
        elif op == 0:
            n = 0
        else:
            n = 1 + OPS[NAMES[op]][1]
        body = tokens[pos + 1:pos + 1 + n]
        ins = {'op': op, 'coissue': bool(t & 0x40000000)}
        if op == DCL:
            ins['usage'] = body[0]
            ins['dst'] = body[1]
        elif op == DEF:
            ins['dst'] = body[0]
            ins['values'] = [struct.unpack('<f', struct.pack('<I', v))[0] for v in body[1:]]
        elif n:
            ins['dst'] = body[0]
            ins['srcs'] = body[1:]
        out.append(ins)
        pos += 1 + n


def ins_text(ins, pixel):
    s = '+' if ins['coissue'] else ''
    op = ins['op']
    if op == DCL:
        u = ins['usage']
        idx = u >> 16 & 0xF
        return s + 'dcl_' + USAGES[u & 0x1F] + (str(idx) if idx else '') + ' ' + dst_text(ins['dst'], pixel)
    if op == DEF:
        return s + 'def ' + dst_text(ins['dst'], pixel) + ''.join(', %g' % v for v in ins['values'])
    s += NAMES[op]
    if 'dst' in ins:
        d = ins['dst']
        shift = d >> 24 & 0xF
        shift = shift - 16 if shift & 8 else shift
        s += SHIFT_NAMES.get(shift, '')
        if d >> 20 & 1:
            s += '_sat'
        s += ' ' + dst_text(d, pixel)
        for src in ins['srcs']:
            s += ', ' + src_text(src, pixel)
    return s


# -------------------------------------------------------------- interpreter

def f32(x):
    """Rounds to single precision, as the hardware registers hold."""
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.inf if x > 0 else -math.inf


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0]


FLT_MAX = from_bits(0x7F7FFFFF)


class Machine:
    """Runs one vertex or pixel of a program.

    Vertex: inputs v[0..15], constants c[...]; outputs oPos, oFog, oPts, oD, oT.
    Pixel: t[0..3] are the texture results the texture instructions deliver,
    v[0..1] the colours, c[0..7] the constants; the result is r0.
    """

    def __init__(self, tokens):
        self.tokens = tokens
        self.pixel = tokens[0] == PS_1_1
        self.code = decode(tokens)

    def run(self, v=None, c=None, t=None):
        z = [0.0, 0.0, 0.0, 0.0]
        self.r = [list(z) for _ in range(12)]
        self.v = [list(x) for x in (v or [])] + [list(z) for _ in range(16)]
        nconst = 8 if self.pixel else 256
        self.c = [list(x) for x in (c or [])] + [list(z) for _ in range(nconst)]
        self.c = self.c[:max(nconst, len(c or []))]
        self.a0 = 0
        self.tin = [list(x) for x in (t or [])] + [list(z) for _ in range(4)]
        self.t = [list(z) for _ in range(4)]
        self.out = {'oPos': list(z), 'oFog': list(z), 'oPts': list(z),
                    'oD': [list(z), list(z)], 'oT': [list(z) for _ in range(8)]}
        for ins in self.code:
            if ins['op'] == DEF:
                self.c[ins['dst'] & 0x7FF] = [f32(x) for x in ins['values']]
        i = 0
        while i < len(self.code):
            group = [self.code[i]]
            while i + len(group) < len(self.code) and self.code[i + len(group)]['coissue']:
                group.append(self.code[i + len(group)])
            results = [self.execute(ins) for ins in group]  # a co-issued pair reads before writing
            for ins, res in zip(group, results):
                if res is not None:
                    self.write(ins['dst'], res)
            i += len(group)
        return self

    # Operands.
    def read(self, tok):
        rtype, idx, rel = rtype_of(tok), tok & 0x7FF, bool(tok & 0x2000)
        if rtype == 0:
            val = self.r[idx]
        elif rtype == 1:
            val = self.v[idx]
        elif rtype == 2:
            i = idx + (self.a0 if rel else 0)
            val = self.c[i] if 0 <= i < len(self.c) else [0.0] * 4
            if self.pixel:
                val = [min(1.0, max(-1.0, x)) for x in val]
        elif rtype == 3 and self.pixel:
            val = self.t[idx]
        else:
            raise ValueError('cannot read register type %d' % rtype)
        sw = tok >> 16 & 0xFF
        val = [val[sw >> (2 * k) & 3] for k in range(4)]
        mod = tok >> 24 & 0xF
        if mod in (2, 3):
            val = [x - 0.5 for x in val]
        elif mod in (4, 5):
            val = [2.0 * (x - 0.5) for x in val]
        elif mod == 6:
            val = [1.0 - x for x in val]
        elif mod in (7, 8):
            val = [2.0 * x for x in val]
        if mod in (1, 3, 5, 8):
            val = [-x for x in val]
        return [f32(x) for x in val]

    def matrix_row(self, tok, row):
        rtype, idx = rtype_of(tok), tok & 0x7FF
        return self.read((tok & ~0x7FF) | (idx + row))

    def write(self, tok, val):
        rtype, idx, mask = rtype_of(tok), tok & 0x7FF, tok >> 16 & 0xF
        shift = tok >> 24 & 0xF
        shift = shift - 16 if shift & 8 else shift
        val = [f32(x * (2.0 ** shift)) for x in val]
        if tok >> 20 & 1:
            val = [min(1.0, max(0.0, x)) for x in val]
        if self.pixel:
            val = [min(1.0, max(-1.0, x)) for x in val]
        if rtype == 3 and not self.pixel:
            # The address register takes the value rounded down.
            self.a0 = int(math.floor(val[0]))
            return
        if rtype == 0:
            dst = self.r[idx]
        elif rtype == 3:
            dst = self.t[idx]
        elif rtype == 4:
            dst = self.out[['oPos', 'oFog', 'oPts'][idx]]
        elif rtype == 5:
            dst = self.out['oD'][idx]
        elif rtype == 6:
            dst = self.out['oT'][idx]
        else:
            raise ValueError('cannot write register type %d' % rtype)
        for k in range(4):
            if mask >> k & 1:
                dst[k] = val[k]

    def execute(self, ins):
        op = ins['op']
        if op in (0, DCL, DEF):
            return None
        srcs = ins.get('srcs', [])
        name = NAMES[op]
        if OPS[name][4]:
            # Texture instructions: the result is the given sample.
            if op == 65:  # texkill writes nothing
                return None
            return list(self.tin[ins['dst'] & 0x7FF])
        a = self.read(srcs[0]) if srcs else None
        matrix = name in ('m4x4', 'm4x3', 'm3x4', 'm3x3', 'm3x2')
        b = self.read(srcs[1]) if len(srcs) > 1 and not matrix else None
        c = self.read(srcs[2]) if len(srcs) > 2 else None
        rep = lambda x: [f32(x)] * 4
        if name == 'mov':
            return a
        if name == 'add':
            return [f32(x + y) for x, y in zip(a, b)]
        if name == 'sub':
            return [f32(x - y) for x, y in zip(a, b)]
        if name == 'mul':
            return [f32(x * y) for x, y in zip(a, b)]
        if name == 'mad':
            return [f32(f32(x * y) + z) for x, y, z in zip(a, b, c)]
        if name == 'dp3':
            return rep(a[0] * b[0] + a[1] * b[1] + a[2] * b[2])
        if name == 'dp4':
            return rep(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3])
        if name == 'min':
            return [min(x, y) for x, y in zip(a, b)]
        if name == 'max':
            return [max(x, y) for x, y in zip(a, b)]
        if name == 'slt':
            return [1.0 if x < y else 0.0 for x, y in zip(a, b)]
        if name == 'sge':
            return [1.0 if x >= y else 0.0 for x, y in zip(a, b)]
        if name == 'rcp':
            w = a[3]
            return rep(1.0 if w == 1.0 else math.inf if w == 0.0 else 1.0 / w)
        if name == 'rsq':
            w = abs(a[3])
            return rep(1.0 if w == 1.0 else math.inf if w == 0.0 else 1.0 / math.sqrt(w))
        if name == 'exp':
            return rep(2.0 ** a[3])
        if name == 'expp':
            w = a[3]
            fl = math.floor(w)
            return [f32(2.0 ** fl), f32(w - fl), from_bits(bits(f32(2.0 ** w)) & 0xFFFFFF00), 1.0]
        if name == 'log':
            w = abs(a[3])
            return rep(math.log2(w) if w != 0.0 else -math.inf)
        if name == 'logp':
            w = abs(a[3])
            if w == 0.0:
                return [-FLT_MAX, 1.0, -FLT_MAX, 1.0]
            wb = bits(w)
            return [float((wb >> 23) - 127), from_bits((wb & 0x7FFFFF) | 0x3F800000),
                    from_bits(bits(f32(math.log2(w))) & 0xFFFFFF00), 1.0]
        if name == 'lit':
            power = min(max(a[3], -127.9961), 127.9961)
            y = z = 0.0
            if a[0] > 0.0:
                y = a[0]
                if a[1] > 0.0:
                    z = f32(a[1] ** power)
            return [1.0, y, z, 1.0]
        if name == 'dst':
            return [1.0, f32(a[1] * b[1]), a[2], b[3]]
        if name == 'frc':
            return [f32(x - math.floor(x)) for x in a]
        if matrix:
            n, rows = int(name[1]), int(name[3])
            res = [0.0] * 4
            for r in range(rows):
                row = self.matrix_row(srcs[1], r)
                res[r] = f32(sum(a[k] * row[k] for k in range(n)))
            return res
        if name == 'lrp':
            return [f32(x * y + (1.0 - x) * z) for x, y, z in zip(a, b, c)]
        if name == 'cnd':
            return list(b) if a[3] > 0.5 else list(c)
        raise ValueError('no semantics for ' + name)


# --------------------------------------------------------------------- main

def main(argv):
    if len(argv) >= 2 and argv[1] in ('asm', 'batch'):
        d3d8 = '--d3d8' in argv
        args = [a for a in argv[2:] if a != '--d3d8']
        with open(args[0]) as f:
            text = f.read()
        if argv[1] == 'asm':
            tokens = assemble(text, d3d8)
            with open(args[1], 'wb') as f:
                f.write(struct.pack('<%dI' % len(tokens), *tokens))
            return 0
        os.makedirs(args[1], exist_ok=True)
        for n, prog in enumerate(re.split(r'^----\s*$', text, flags=re.M)):
            if not prog.strip():
                continue
            tokens = assemble(prog, d3d8)
            with open(os.path.join(args[1], '%d.bin' % n), 'wb') as f:
                f.write(struct.pack('<%dI' % len(tokens), *tokens))
            with open(os.path.join(args[1], '%d.txt' % n), 'w') as f:
                f.write(disassemble(tokens))
        return 0
    if len(argv) == 3 and argv[1] == 'dis':
        with open(argv[2], 'rb') as f:
            data = f.read()
        sys.stdout.write(disassemble(list(struct.unpack('<%dI' % (len(data) // 4), data))))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
