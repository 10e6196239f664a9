#!/usr/bin/env python3
"""Wiki page names of web links, written from the link rules alone.

Usage: weblink_model.py INPUT

INPUT has one link a line, tab separated: kind (1 quest, 2 guild, 3 map,
4 skill, 5 profession), value, second value (the map flag), the map's type
word, and for guilds the name as UTF-8 in hexadecimal. Prints one page name
a line.
"""
import sys


def escape(data):
    out = []
    for b in data:
        c = chr(b)
        if b < 0x80 and (c.isalnum() or c == "_"):
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


def page(kind, value, flag, map_type, guild):
    if kind == 1:
        return "Game_link:Quest_%d" % value
    if kind == 2:
        return "Guild:" + escape(guild.replace(" ", "_").encode("utf-8"))
    if kind == 3:
        if flag == 0:
            return "Game_link:Outpost_%d" % value
        if map_type == 2:
            return "Game_link:Explorable_%d" % value
        return "Game_link:Mission_%d" % value
    if kind == 4:
        return "Game_link:Skill_%d" % value
    if kind == 5:
        return "Game_link:Skills_for_profession_%d" % value
    raise ValueError(kind)


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            kind, value, flag, map_type = (int(x) for x in fields[:4])
            guild = bytes.fromhex(fields[4]).decode("utf-8") if len(fields) > 4 else ""
            print(page(kind, value, flag, map_type, guild))


if __name__ == "__main__":
    main()
