#!/usr/bin/env python3
"""The program's patch step, run as a user runs it: a copy of the program in
a fresh folder (its archive lives beside it), its own lock folder, settings
and registry, and the loopback test file server.

    dn_program_test.py <case> <program> <test_file_server> <patch_probe>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CONNECT = "Unable To Connect"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


class Folder:
    def __init__(self, program):
        self.path = tempfile.mkdtemp(prefix="tl-dn-")
        os.chmod(self.path, 0o700)
        self.program = os.path.join(self.path, "tolvanir")
        shutil.copy2(program, self.program)
        self.env = dict(os.environ)
        run = os.path.join(self.path, "run")
        os.mkdir(run, 0o700)
        home = os.path.join(self.path, "home")
        os.mkdir(home, 0o700)
        self.env.update({"XDG_RUNTIME_DIR": run, "HOME": home,
                         "XDG_DOCUMENTS_DIR": os.path.join(home, "Documents"),
                         "TL_REGISTRY_DIR": os.path.join(self.path, "registry")})

    def start(self, stdin=subprocess.DEVNULL, args=()):
        proc = subprocess.Popen([self.program, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=self.env, cwd=self.path, text=True)
        proc.seen = []
        proc.reader = threading.Thread(target=lambda: proc.seen.extend(proc.stdout), daemon=True)
        proc.reader.start()
        return proc

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def finish(proc, limit=60):
    try:
        proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        proc.reader.join(5)
        fail("the program did not end within %d s:\n%s" % (limit, "".join(proc.seen)))
    proc.reader.join(5)
    return proc.returncode, "".join(proc.seen)


def wait_for_text(proc, text, limit=30):
    """Waits until the program's output shows text."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if text in "".join(proc.seen):
            return
        if proc.poll() is not None:
            proc.reader.join(5)
            if text in "".join(proc.seen):
                return
            break
        time.sleep(0.05)
    proc.kill()
    fail("no %r from the program:\n%s" % (text, "".join(proc.seen)))


def case_single_instance(folder, _server, _probe):
    # The first copy waits on its error window, holding the instance lock.
    first = folder.start(stdin=subprocess.PIPE)
    wait_for_text(first, CONNECT)
    second = folder.start()
    time.sleep(1.5)
    if second.poll() is not None:
        fail("the second copy did not wait: " + finish(second)[1])
    first.stdin.write("\n")
    first.stdin.flush()
    code, text = finish(first)
    if code != 0:
        fail("the first copy ended with %d" % code)
    # Then the second takes over and runs the same step.
    code, text = finish(second)
    if code != 0 or CONNECT not in text:
        fail("the second copy did not proceed (%d):\n%s" % (code, text))


def case_archive_retry(folder, _server, _probe):
    # A folder in the archive's place: no attempt can open it.
    os.mkdir(os.path.join(folder.path, "Kv.dat"))
    started = time.monotonic()
    code, text = finish(folder.start())
    spent = time.monotonic() - started
    if "Unable To Open Archive File" not in text or os.path.join(folder.path, "Kv.dat") not in text:
        fail("no archive error:\n" + text)
    if spent < 4.4:
        fail("gave up after %.1f s, before ten attempts 500 ms apart" % spent)
    if CONNECT in text:
        fail("went on without an archive")


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    case, program, server, probe = sys.argv[1:]
    folder = Folder(program)
    try:
        globals()["case_" + case](folder, server, probe)
    finally:
        folder.close()
    print("PASS " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
