"""Runs the tests' Python scripts one after another in one interpreter.

A test program starts this once (tests/TestPyRun.h) instead of a fresh
interpreter per oracle query: importing the array library alone cost about
half a CPU-second a start. Each request runs a script as `python script args`
would, with its own argv, working folder, environment, standard input and
captured standard output; the project's own modules are imported afresh for
every run, the outside libraries' once.

Request (little-endian): u32 argc, argc x (u32 n, bytes) with argv[0] the
script; u32 n, working folder; u32 envc, envc x (u32 n, "NAME=value");
u64 n, standard input. Answer: i32 wait status, u64 n, standard output.
"""
import io
import os
import runpy
import struct
import sys
import traceback
import warnings

SOURCE_ROOT = os.path.realpath(sys.argv[1]) + os.sep

# The requests and answers get descriptors of their own; what a script or a
# child of it writes to descriptor 1 lands on standard error instead of in
# the answer stream, and descriptor 0 reads nothing.
requests = os.fdopen(os.dup(0), "rb", buffering=0)
answers = os.fdopen(os.dup(1), "wb", buffering=0)
null = os.open(os.devnull, os.O_RDONLY)
os.dup2(null, 0)
os.close(null)
os.dup2(2, 1)


def read_exact(n):
    parts = []
    while n:
        chunk = requests.read(n)
        if not chunk:
            raise EOFError
        parts.append(chunk)
        n -= len(chunk)
    return b"".join(parts)


def read_u32():
    return struct.unpack("<I", read_exact(4))[0]


def read_text():
    return os.fsdecode(read_exact(read_u32()))


def exit_code(code):
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1


def own_module(module):
    path = getattr(module, "__file__", None)
    return bool(path) and os.path.realpath(path).startswith(SOURCE_ROOT)


def snapshot():
    kept = {
        "argv": sys.argv,
        "path": list(sys.path),
        "cwd": os.getcwd(),
        "modules": set(sys.modules),
        "warnings": list(warnings.filters),
        "recursion": sys.getrecursionlimit(),
    }
    if hasattr(sys, "get_int_max_str_digits"):
        kept["digits"] = sys.get_int_max_str_digits()
    if "numpy" in sys.modules:
        np = sys.modules["numpy"]
        kept["np"] = (np.geterr(), np.get_printoptions())
    if "decimal" in sys.modules:
        kept["decimal"] = sys.modules["decimal"].getcontext().copy()
    return kept


def restore(kept):
    sys.argv = kept["argv"]
    sys.path[:] = kept["path"]
    os.chdir(kept["cwd"])
    warnings.filters[:] = kept["warnings"]
    sys.setrecursionlimit(kept["recursion"])
    if "digits" in kept:
        sys.set_int_max_str_digits(kept["digits"])
    if "np" in kept:
        np = sys.modules["numpy"]
        np.seterr(**kept["np"][0])
        np.set_printoptions(**kept["np"][1])
    if "decimal" in kept:
        sys.modules["decimal"].setcontext(kept["decimal"])
    for name in set(sys.modules) - kept["modules"]:
        if own_module(sys.modules[name]):
            del sys.modules[name]


def run(argv, cwd, env, data):
    kept = snapshot()
    real_in, real_out = sys.stdin, sys.stdout
    sys.stdin = io.TextIOWrapper(io.BytesIO(data), encoding=real_in.encoding, errors=real_in.errors)
    out = io.BytesIO()
    sys.stdout = io.TextIOWrapper(out, encoding=real_out.encoding, errors=real_out.errors,
                                  write_through=True)
    os.environ.clear()
    os.environ.update(env)
    code = 0
    try:
        os.chdir(cwd)
        sys.argv = argv
        sys.path[0] = os.path.dirname(os.path.realpath(argv[0]))
        runpy.run_path(argv[0], run_name="__main__")
    except SystemExit as e:
        code = exit_code(e.code)
    except BaseException:
        traceback.print_exc()
        code = 1
    try:
        sys.stdout.flush()
    except Exception:
        traceback.print_exc()
        code = code or 1
    sys.stderr.flush()
    data = out.getvalue()
    sys.stdin, sys.stdout = real_in, real_out
    restore(kept)
    return code, data


def main():
    while True:
        try:
            argc = read_u32()
        except EOFError:
            return
        argv = [read_text() for _ in range(argc)]
        cwd = read_text()
        env = dict(read_text().split("=", 1) for _ in range(read_u32()))
        data = read_exact(struct.unpack("<Q", read_exact(8))[0])
        code, out = run(argv, cwd, env, data)
        answers.write(struct.pack("<iQ", code << 8, len(out)) + out)


main()
