#!/usr/bin/env python3
"""Which message-of-the-day entries show, worked out from the rules alone.

Usage: motd_oracle.py PROFILE LANGUAGE TERRITORY UNIX_TIME MINUTES

PROFILE is the profile file (UTF-16 with a byte-order mark; "-" for none),
LANGUAGE the text language, TERRITORY the login server's territory value,
UNIX_TIME the current time in seconds since 1970 (UTC) and MINUTES the
minutes since 2001-01-01 00:00 UTC. Prints one line per entry in order:
"<header id> <header>", the header empty for dated and rotation entries.
"""
import calendar
import datetime
import sys

LITERAL = 100267
TOKENS = {
    "langenglish": 0x1, "langkorean": 0x2, "langfrench": 0x4, "langgerman": 0x8,
    "langitalian": 0x10, "langspanish": 0x20, "langcht": 0x40, "langchs": 0x80,
    "langjpn": 0x100, "langpolish": 0x200, "langrussian": 0x400,
    "locamerica": 0x10000, "lockorea": 0x20000, "loceurope": 0x40000, "loccht": 0x80000,
    "locjpn": 0x100000, "locchs": 0x200000, "locchn": 0x400000,
}
# start (month, day, hour), end (years later, month, day, hour), header id
DATED = [
    ((1, 24, 20), (0, 2, 7, 20), 99835), ((6, 20, 19), (0, 7, 4, 19), 99845),
    ((10, 11, 19), (0, 11, 2, 20), 99855), ((12, 12, 20), (1, 1, 2, 20), 99859),
    ((1, 1, 0), (0, 1, 2, 20), 99859), ((3, 7, 19), (0, 3, 21, 19), 99837),
    ((4, 1, 7), (0, 4, 2, 7), 99839), ((4, 3, 19), (0, 4, 17, 19), 99841),
    ((4, 15, 19), (0, 5, 6, 19), 99843), ((7, 17, 19), (0, 7, 31, 19), 99847),
    ((8, 18, 19), (0, 9, 1, 19), 99849), ((9, 6, 19), (0, 9, 20, 19), 99851),
    ((10, 1, 7), (0, 11, 1, 8), 99853), ((11, 14, 20), (0, 11, 28, 20), 99857),
]
ROTATION_A = [12, 130, 25, 24, 131, 129, 23, 132, 128]
ROTATION_B = [28, 9, 14, 92, 6, 30]
HEADER_A = {12: 100069, 130: 100071, 25: 100073, 24: 100075, 131: 100077, 129: 100079,
            23: 100081, 132: 100083, 128: 100085}
HEADER_B = {28: 100057, 6: 100059, 30: 100061, 14: 100063, 9: 100065, 92: 100067}


def parse_profile(text):
    """Sections in order, each {key: value}; quotes group, commas join."""
    sections, current = [], None
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            name = line[1:].split("]")[0]
            current = next((s for s in sections if s[0].lower() == name.lower()), None)
            if current is None:
                current = (name, {})
                sections.append(current)
            continue
        if "=" not in line or current is None:
            continue
        key, value = line.split("=", 1)
        current[1][key.strip().lower()] = value.strip().replace('"', "")
    return sections


def flags(text):
    bits = 0
    for token in text.split():
        bit = TOKENS.get(token.lower())
        if bit is None:
            return None
        bits |= bit
    return bits


def main():
    path, language, territory, now, minutes = sys.argv[1:6]
    language, territory, now, minutes = int(language), int(territory), int(now), int(minutes)
    if territory == -1:
        territory = 0
    mask = (1 << language if 0 <= language <= 10 else 0) | (0x10000 << territory if 0 <= territory <= 6 else 0)
    out = []
    if path != "-":
        with open(path, "rb") as f:
            data = f.read()
        for name, keys in parse_profile(data[2:].decode("utf-16-le")):
            if name.lower() == "chatfilter":
                continue
            exact, partial = flags(keys.get("exact", "")), flags(keys.get("partial", ""))
            if exact is None or partial is None:
                continue
            if exact & mask == exact and (partial == 0 or partial & mask):
                out.append((LITERAL, keys.get("header", "")))
    year = datetime.datetime.fromtimestamp(now, datetime.timezone.utc).year
    for (sm, sd, sh), (ny, em, ed, eh), header in DATED:
        start = calendar.timegm((year, sm, sd, sh, 0, 0))
        end = calendar.timegm((year + ny, em, ed, eh, 0, 0))
        if start < now < end:
            out.append((header, ""))
    week = (minutes - 222660) // 10080
    out.append((HEADER_A[ROTATION_A[week % 9]], ""))
    out.append((HEADER_B[ROTATION_B[week % 6]], ""))
    for header, text in out:
        print("%d %s" % (header, text))


if __name__ == "__main__":
    main()
