#!/usr/bin/env python3
"""Template files of the account client: a build code as 8-bit text, nothing
before or after it, in "Templates/Skills" or "Templates/Equipment" below the
user-documents folder (any depth of subfolders).

  template_files.py tree DIR     builds the test tree below DIR (the
                                 documents folder) and prints each file with
                                 its expected listing
  template_files.py read FILE... decodes template files with the
                                 independent codec, a line each: "skill P S N
                                 ID RANK... SKILL*8" or "equip N (SLOT ITEM K
                                 COLOUR UPGRADE*K)..."
  template_files.py seeds FILE   fuzz seeds: file contents (valid codes,
                                 cut, extended, foreign characters, too long)

Each seed is written as a 4-byte little-endian length and its bytes.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'Text'))
import template_codec  # noqa: E402

SKILL_A = (3, 0, 0, [0] * 12, [0] * 12, [0] * 8)
SKILL_B = (10, 4, 0, [0] * 12, [0] * 12, [0] * 8)
GEAR = [(1, 17, [3, 389], 2), (7, 339, [], 13)]

# (relative path, content): names the client lists, and files it passes by.
TREE = [
    ('Templates/Skills/Top.txt', template_codec.skill_code(SKILL_A)),
    ('Templates/Skills/Arena/Build1.txt', template_codec.skill_code(SKILL_B)),
    ('Templates/Skills/Arena/Deep/Two.txt', template_codec.skill_code(SKILL_A) + '\r\n'),
    ('Templates/Skills/Broken.txt', 'not a code'),
    ('Templates/Skills/Large.txt', template_codec.skill_code(SKILL_A) + 'A' * 300),
    ('Templates/Skills/v1.2.txt', template_codec.skill_code(SKILL_A)),
    ('Templates/Skills/Notes.md', 'not listed'),
    ('Templates/Equipment/Gear.txt', template_codec.equip_code(GEAR)),
]
FOLDERS = ['Templates/Skills/Empty', 'Templates/Skills/Odd.Folder']


def tree(root):
    for folder in FOLDERS:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for rel, content in TREE:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(content.encode('ascii'))
        print(rel)


def read(*paths):
    for path in paths:
        with open(path, 'rb') as f:
            code = f.read().decode('latin-1')
        kind = template_codec.Reader(code).get(4)
        if kind == 15:
            print('equip ' + ' '.join(map(str, template_codec.read_equip(code))))
        else:
            print('skill ' + ' '.join(map(str, template_codec.read_skill(code))))


def seeds(path):
    codes = [template_codec.skill_code(SKILL_A), template_codec.skill_code(SKILL_B),
             template_codec.skill_code((1, 2, 2, [0, 1] + [0] * 10, [12, 3] + [0] * 10, [1, 2, 3, 0, 0, 0, 0, 3409])),
             template_codec.equip_code(GEAR),
             template_codec.equip_code([(k, 300 + k, [380, 381, 382], 5) for k in range(7)])]
    out = []
    for c in codes:
        out += [c, c[:len(c) // 2], c + '=', c + ' tail', c[:1], 'O' + c[1:], 'P' + c[1:], c + 'A' * 250]
    out += ['', '\0\0\0', 'A' * 257, '\xff' * 40]
    with open(path, 'wb') as f:
        for s in out:
            data = s.encode('latin-1')
            f.write(struct.pack('<I', len(data)) + data)


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] not in ('tree', 'read', 'seeds') or (len(args) > 2 and args[0] != 'read'):
        sys.exit(__doc__)
    {'tree': tree, 'read': read, 'seeds': seeds}[args[0]](*args[1:])


if __name__ == '__main__':
    main()
