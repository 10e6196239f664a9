#!/usr/bin/env python3
"""Kills a process that keeps committing to a real archive file at random
moments with SIGKILL; after every kill the file must pass the format checker
as it was left, and reopening it must give the state of the last reported
commit or of the one that was under way.

  kill_test.py WRITER
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_archive  # noqa: E402

ROUNDS = 10
SEED = 17


def main(writer):
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "test.arc")
        known = 0
        for r in range(ROUNDS):
            p = subprocess.Popen([writer, "write", path, str(SEED)], stdout=subprocess.PIPE)
            ready = p.stdout.readline().decode()
            if not ready.startswith("ready"):
                print("round %d: writer did not start: %r" % (r, ready))
                return 1
            time.sleep(rng.uniform(0.02, 0.15))
            p.send_signal(signal.SIGKILL)
            out = p.communicate()[0].decode()
            if p.returncode != -signal.SIGKILL:
                print("round %d: writer ended with %d before the kill" % (r, p.returncode))
                return 1
            done = [int(k) for k in re.findall(r"committed (\d+)", out)]
            reported = max(done) if done else known
            with open(path, "rb") as f:
                data = f.read()
            try:
                check_archive.check(data)
            except check_archive.Bad as e:
                print("round %d: file left by the kill: %s" % (r, e))
                return 1
            v = subprocess.run([writer, "verify", path, str(SEED)], stdout=subprocess.PIPE)
            m = re.match(r"state (\d+) (\w+)", v.stdout.decode())
            if v.returncode or not m or m.group(2) != "ok":
                print("round %d: reopen gave %r" % (r, v.stdout.decode()))
                return 1
            state = int(m.group(1))
            if not reported <= state <= reported + 1:
                print("round %d: state %d, last commit reported %d" % (r, state, reported))
                return 1
            if os.path.exists(path + ".bad"):
                print("round %d: archive was set aside" % r)
                return 1
            with open(path, "rb") as f:
                check_archive.check(f.read())
            print("round %d: killed after commit %d, reopened at %d" % (r, reported, state))
            known = state
        if known < ROUNDS:
            print("too few commits: %d" % known)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
