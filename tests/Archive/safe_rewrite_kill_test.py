#!/usr/bin/env python3
"""Kills a process that keeps rewriting one file with the safe flag at random
moments; after every kill the file must hold exactly the last reported
content or the one under way, never a mix or a torn size.

  safe_rewrite_kill_test.py REWRITER
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

ROUNDS = 12


def content(k):
    size = (k * 7919) % 20000 + 1
    return bytes((k * 31 + i) % 251 for i in range(size))


def main(rewriter):
    rng = random.Random(5)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "prefs.ini")
        total = 0
        previous = b""  # the empty file the first open creates
        for r in range(ROUNDS):
            p = subprocess.Popen([rewriter, path], stdout=subprocess.PIPE)
            ready = p.stdout.readline().decode()
            if not ready.startswith("ready"):
                print("round %d: rewriter did not start: %r" % (r, ready))
                return 1
            time.sleep(rng.uniform(0.01, 0.1))
            p.send_signal(signal.SIGKILL)
            out = p.communicate()[0].decode()
            done = [int(k) for k in re.findall(r"wrote (\d+)", out)]
            reported = max(done) if done else 0
            with open(path, "rb") as f:
                data = f.read()
            # Before its first rewrite a round leaves what the last one left.
            allowed = [content(reported) if reported else previous, content(reported + 1)]
            if data not in allowed:
                print("round %d: %d bytes on disk, last rewrite reported %d" % (r, len(data), reported))
                return 1
            total += reported
            previous = data
            print("round %d: killed after rewrite %d" % (r, reported))
    if total == 0:
        print("no rewrite finished before any kill")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
