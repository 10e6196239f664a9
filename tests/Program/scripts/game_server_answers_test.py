#!/usr/bin/env python3
"""The loopback game server's answers on a map: a map script's answer to a
client message goes back each time it comes, before the server's own
answers (an entry keyed with field values only to the messages holding
them, before the name's), so a script can answer a chat line in place of
the echo; without one a chat line with a channel's prefix is echoed, a
slash command is not, and the manifest report loads the map once.

Usage: game_server_answers_test.py SOURCE_DIR
"""
import os
import sys

src = sys.argv[1]
sys.path.insert(0, os.path.join(src, "tools", "login"))
import game_server  # noqa: E402

failures = []


class Msg:
    def __init__(self, name):
        self.name = name


SCRIPTED = [["ChatFromName", {"channel": 3, "sender": "Script", "code": ""}]]
SOLD = [["ChatFromName", {"channel": 3, "sender": "Sold", "code": ""}]]
chat = ("CommSendText", {"text": "!hello", "target": 0})
slash = ("CommSendText", {"text": "/wave", "target": 0})
done = ("ManifestPhaseDone", {})
buy = ("Trade", {"kind": 1, "gold_given": 150, "items_given": [], "gold_received": 0, "items_received": [7]})
sell = ("Trade", {"kind": 11, "gold_given": 0, "items_given": [9], "gold_received": 50, "items_received": []})
# (script answers, message, what comes back: the sender of a chat line or the first message's name)
cases = [
    ({"CommSendText": SCRIPTED}, chat, "Script"),
    ({"CommSendText": SCRIPTED}, slash, "Script"),
    ({}, chat, "Echo"),
    ({}, slash, None),
    ({"ManifestPhaseDone": SCRIPTED}, done, "Script"),
    ({}, done, "MapLoad"),
    # Keys with fields answer only the messages holding them, before the name alone.
    ({"Trade kind=11": SOLD, "Trade": SCRIPTED}, sell, "Sold"),
    ({"Trade kind=11": SOLD, "Trade": SCRIPTED}, buy, "Script"),
    ({"Trade": SCRIPTED, "Trade kind=11 gold_received=50": SOLD}, sell, "Sold"),
    ({"Trade kind=11 gold_received=49": SOLD}, sell, None),
    ({"Trade kind=11": []}, sell, None),
    ({"Trade kind=11": SOLD}, buy, None),
]
for answers, (name, values), want in cases:
    script = {"loaded": [], "answers": answers}
    m = game_server.parse_map("81:d3000", "", script=script)
    answer = game_server.map_answers(m)
    for time in (1, 2):
        reply = answer(Msg(name), values)
        if not reply:
            got = None
        elif reply[-1][0] == "ChatFromName":
            got = reply[-1][1]["sender"]
        else:
            got = reply[0][0]
        # The map loads once; scripted answers and echoes come each time.
        expect = None if (time == 2 and want == "MapLoad") else want
        if got != expect:
            failures.append("%s %r answers %r (time %u): %r, want %r" % (name, values, answers, time, got, expect))

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
