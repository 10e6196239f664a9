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
        # This copy is the installed one: no install step.
        registry = self.env["TL_REGISTRY_DIR"]
        os.mkdir(registry, 0o700)
        with open(os.path.join(registry, "user.reg"), "w") as f:
            f.write("TLREG 1\nK Software\\Tolvanir\\Korvanthel\nS Path=%s\n" % self.program)
        # The data folder, where the settings are read.
        self.data = os.path.join(home, "Documents", "Korvanthel")

    def start(self, stdin=subprocess.DEVNULL, args=()):
        proc = subprocess.Popen([self.program, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=self.env, cwd=self.path, text=True)
        proc.seen = []
        proc.reader = threading.Thread(target=lambda: proc.seen.extend(proc.stdout), daemon=True)
        proc.reader.start()
        return proc

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


# What the program says once start-up has gone past the patch step.
WINDOW = "the game window is open"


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
    # It stops on that error: a failure's exit code.
    code, text = finish(first)
    if code != 1:
        fail("the first copy ended with %d" % code)
    # Then the second takes over and runs the same step.
    code, text = finish(second)
    if code != 1 or CONNECT not in text:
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


PROGRAM_ID = 0x5C9F0
NEW_PROGRAM_ID = 0x5CA00


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The loopback test file server serving the files of a folder."""

    def __init__(self, binary, folder, program_id):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [binary, "--port", str(self.port), "--folder", folder, "--program-id",
             "%x" % program_id], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "listening":
            fail("the test file server did not start")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(30)


def settings(folder, port, key=None, manifest=None):
    lines = ["[Patch]", "FileServer=127.0.0.1:%d" % port]
    if key is not None:
        lines.append("PublicKey=" + key.hex())
    if manifest is not None:
        lines.append("Manifest0=" + " ".join("%x" % i for i in manifest))
    os.makedirs(folder.data, exist_ok=True)
    with open(os.path.join(folder.data, "Network.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")


def served(folder):
    """A dependency list naming base 0x2000 (file 0x12000) and that file."""
    import struct
    path = os.path.join(folder.path, "served")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "1001"), "wb") as f:
        f.write(struct.pack("<4I", 0, 0x12000, 0x2000, 0))
    with open(os.path.join(path, "12000"), "wb") as f:
        f.write(bytes(range(256)) * 40)
    return path


def case_same_program(folder, server_binary, _probe):
    server = Server(server_binary, served(folder), PROGRAM_ID)
    try:
        settings(folder, server.port, manifest=[0x2000])
        proc = folder.start()
        # Start-up goes on to the game window, which stays until it is closed.
        wait_for_text(proc, WINDOW, limit=60)
        proc.terminate()
        code, text = finish(proc)
    finally:
        server.stop()
    if code != 0 or CONNECT in text or WINDOW not in text:
        fail("start-up did not go on past the patch step (%d):\n%s" % (code, text))


def case_motd_start_file(folder, server_binary, _probe):
    # The message-of-the-day profile (archive file 10) among the start files:
    # start-up used to wait for it without end.
    import struct
    files = served(folder)
    with open(os.path.join(files, "1001"), "wb") as f:
        f.write(struct.pack("<7I", 0, 0x12000, 0x2000, 0, 10, 10, 0))
    profile = "\ufeff[Welcome]\r\nheader = Hello\r\n".encode("utf-16-le")
    with open(os.path.join(files, "a"), "wb") as f:
        f.write(profile)
    server = Server(server_binary, files, PROGRAM_ID)
    try:
        settings(folder, server.port, manifest=[0x2000, 10])
        proc = folder.start()
        wait_for_text(proc, WINDOW, limit=60)
        proc.terminate()
        code, text = finish(proc)
    finally:
        server.stop()
    if code != 0 or CONNECT in text or WINDOW not in text:
        fail("start-up did not go on past the patch step (%d):\n%s" % (code, text))
    if "start files (2)" not in text:
        fail("the start list of two files was not read:\n%s" % text)


def case_new_program(folder, server_binary, probe):
    # The new build: a script that leaves a mark, so the test sees it start.
    mark = os.path.join(folder.path, "started")
    build = ("#!/bin/sh\necho \"$0 $*\" > '%s'\n" % mark).encode()
    unsigned = os.path.join(folder.path, "build")
    with open(unsigned, "wb") as f:
        f.write(build)
    sig, key = os.path.join(folder.path, "sig"), os.path.join(folder.path, "key")
    if subprocess.call([probe, "sign", unsigned, sig, key]) != 0:
        fail("could not sign")
    files = served(folder)
    with open(os.path.join(files, "%x" % NEW_PROGRAM_ID), "wb") as f:
        f.write(build + open(sig, "rb").read())
    server = Server(server_binary, files, NEW_PROGRAM_ID)
    try:
        # Without the key the build is refused and nothing starts.
        settings(folder, server.port)
        code, text = finish(folder.start())
        if code != 0 or os.path.exists(mark) or WINDOW in text:
            fail("an unsigned handover ran or start-up went on (%d):\n%s" % (code, text))
        settings(folder, server.port, key=open(key, "rb").read())
        code, text = finish(folder.start())
    finally:
        server.stop()
    deadline = time.monotonic() + 30
    while not os.path.exists(mark) and time.monotonic() < deadline:
        time.sleep(0.05)
    if code != 0 or not os.path.exists(mark):
        fail("the new program was not started (%d):\n%s" % (code, text))
    if WINDOW in text:
        fail("the old program went on after the handover")
    started = open(mark).read()
    if not started.startswith(folder.program + ".tmp"):
        fail("started %r, not the copy beside the program" % started)


def case_no_server(folder, _server, _probe):
    # No address for the file servers' names: none can be reached.
    proc = folder.start(stdin=subprocess.PIPE)
    wait_for_text(proc, CONNECT, limit=120)
    time.sleep(1)
    if proc.poll() is not None:
        fail("the window did not wait for OK")
    proc.stdin.write("\n")
    proc.stdin.flush()
    code, text = finish(proc)
    if code != 1 or WINDOW in text:
        fail("did not end after OK with a failure's exit code (%d):\n%s" % (code, text))


def case_installed_elsewhere(folder, _server, _probe):
    # Another copy is the installed one: the program asks what to do.
    other = os.path.join(folder.path, "installed")
    os.mkdir(other, 0o700)
    shutil.copy2(folder.program, os.path.join(other, "tolvanir"))

    def elsewhere():
        # An archive beside this copy would make it the installed one too.
        for name in os.listdir(folder.path):
            if name.endswith(".dat"):
                os.remove(os.path.join(folder.path, name))
        with open(os.path.join(folder.env["TL_REGISTRY_DIR"], "user.reg"), "w") as f:
            f.write("TLREG 1\nK Software\\Tolvanir\\Korvanthel\nS Path=%s\n"
                    % os.path.join(other, "tolvanir"))
    elsewhere()
    # No answer: nothing runs.
    code, text = finish(folder.start())
    if code != 0 or "is currently installed at this location" not in text or CONNECT in text:
        fail("closing the question did not end the start (%d):\n%s" % (code, text))
    # "Reinstall here": this copy goes on to its patch step.
    proc = folder.start(stdin=subprocess.PIPE)
    wait_for_text(proc, "(type the number)")
    proc.stdin.write("2\n")
    proc.stdin.flush()
    wait_for_text(proc, CONNECT)
    proc.stdin.close()
    code, text = finish(proc)
    if code != 1:  # its patch step reaches no file server
        fail("reinstall here ended with %d:\n%s" % (code, text))
    # The answer and the end of the input together: the answer still counts,
    # and the error window shown after the end does not wait for a line.
    elsewhere()
    proc = folder.start(stdin=subprocess.PIPE)
    wait_for_text(proc, "(type the number)")
    proc.stdin.write("2\n")
    proc.stdin.close()
    code, text = finish(proc)
    if code != 1 or CONNECT not in text:
        fail("an answer followed by the end of the input ended with %d:\n%s" % (code, text))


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
