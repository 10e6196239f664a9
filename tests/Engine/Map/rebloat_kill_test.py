#!/usr/bin/env python3
"""Kills a process that keeps re-bloating map files into stream 1 of an entry
of a real archive file, at random moments with SIGKILL; after every kill the
archive must pass the format checker and stream 1 must hold the conversion of
the last reported source or of the one under way, never a torn mix.

  rebloat_kill_test.py WRITER BUILDER ARCHIVE_CHECKER_DIR
"""
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

ROUNDS = 12
SEED = 23
SOURCES = 3


def sources(builder, folder):
    """Stripped client maps that differ in a large Terrain chunk."""
    rng = random.Random(SEED)
    descs = []
    for i in range(SOURCES):
        terrain = bytes(rng.getrandbits(8) for _ in range(400000 + 50000 * i))
        descs.append({"level": 1, "client": {"omit": ["Terrain"]},
                      "components": [{"component": "Terrain", "data": terrain.hex()}]})
    with open(os.path.join(folder, "desc.json"), "w") as f:
        json.dump(descs, f)
    subprocess.run([sys.executable, builder, "write-many", folder, os.path.join(folder, "desc.json")],
                   check=True)


def main(writer, builder, checker_dir):
    sys.path.insert(0, checker_dir)
    import check_archive  # noqa: E402
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory() as tmp:
        sources(builder, tmp)
        path = os.path.join(tmp, "maps.arc")
        state, first = None, 0
        for r in range(ROUNDS):
            p = subprocess.Popen([writer, "write", path, tmp, str(SOURCES), str(first)],
                                 stdout=subprocess.PIPE)
            ready = p.stdout.readline().decode()
            if not ready.startswith("ready"):
                print("round %d: writer did not start: %r" % (r, ready))
                return 1
            early = ""
            if r == ROUNDS - 1 and state is None:
                # A slow machine may not have finished one re-bloat in any
                # round yet: the last kill waits for one, so the reopen of a
                # finished conversion is checked everywhere.
                while "rebloated" not in early:
                    line = p.stdout.readline().decode()
                    if not line:
                        break
                    early += line
            time.sleep(rng.uniform(0.05, 0.6))
            p.send_signal(signal.SIGKILL)
            out = early + p.communicate()[0].decode()
            if p.returncode != -signal.SIGKILL:
                print("round %d: writer ended with %d before the kill: %s" % (r, p.returncode, out))
                return 1
            done = [int(k) for k in re.findall(r"rebloated (\d+)", out)]
            with open(path, "rb") as f:
                try:
                    check_archive.check(f.read())
                except check_archive.Bad as e:
                    print("round %d: archive left by the kill: %s" % (r, e))
                    return 1
            v = subprocess.run([writer, "verify", path, tmp, str(SOURCES)], stdout=subprocess.PIPE)
            m = re.match(r"state (\w+)", v.stdout.decode())
            if v.returncode or not m:
                print("round %d: reopen gave %r" % (r, v.stdout.decode()))
                return 1
            got = None if m.group(1) == "none" else int(m.group(1))
            last = done[-1] if done else first - 1
            allowed = {(last + 1) % SOURCES}
            allowed.add(last % SOURCES if done else state)
            if got not in allowed:
                print("round %d: stream 1 holds source %s, allowed %s" % (r, got, sorted(allowed, key=str)))
                return 1
            which = "the one under way" if got == (last + 1) % SOURCES else "the last reported"
            print("round %d: %d re-bloats reported, stream 1 holds %s" % (r, len(done), which))
            state, first = got, last + 2
        if state is None:
            print("no re-bloat ever finished")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
