#!/usr/bin/env python3
"""A quest's task list from its log text, from the rule alone.

Each input line is one log text (ASCII). A task starts at the cursor,
optionally with the keyword "{sc}" (done) or "{s}" (open), matched without
regard to case; its text runs from after the keyword to the next "{" found
after the text's first character, or to the end; the cursor moves to that
"{". Tasks with an empty text are left out. Output per input line: the
tasks as "o:text" or "d:text" joined by "|", then a newline.
"""
import sys


def tasks(log):
    out, at = [], 0
    while at < len(log):
        rest = log[at:].lower()
        if rest.startswith("{sc}"):
            done, start = True, at + 4
        elif rest.startswith("{s}"):
            done, start = False, at + 3
        else:
            done, start = False, at
        nxt = log.find("{", start + 1) if start < len(log) else -1
        end = len(log) if nxt < 0 else nxt
        if end > start:
            out.append(("d:" if done else "o:") + log[start:end])
        at = end
    return out


for line in sys.stdin:
    print("|".join(tasks(line.rstrip("\n"))))
