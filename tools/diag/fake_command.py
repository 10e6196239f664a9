#!/usr/bin/env python3
"""Stands in for a system command of the network diagnostic tool.

  fake_command.py RECORD NAME [--exit N] [--sleep S] [--to FILE] [ARG...]

Appends one line to RECORD: the process id and every argument it got, each
in brackets, so that a test sees exactly what ran. Prints two lines on its
output and one on its error stream, writes a report into FILE with --to,
sleeps S seconds with --sleep, and ends with exit code N.
"""
import os
import sys
import time


def main():
    record, name = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    with open(record, 'a') as f:
        f.write('%d %s\n' % (os.getpid(), ' '.join('[%s]' % a for a in sys.argv[2:])))
    code, sleep, target = 0, 0, None
    rest = []
    while args:
        a = args.pop(0)
        if a == '--exit':
            code = int(args.pop(0))
        elif a == '--sleep':
            sleep = float(args.pop(0))
        elif a == '--to':
            target = args.pop(0)
        else:
            rest.append(a)
    print('%s output line 1 %s' % (name, ' '.join(rest)))
    print('%s output line 2' % name, flush=True)
    print('%s error line' % name, file=sys.stderr, flush=True)
    if target:
        with open(target, 'w') as f:
            f.write('%s report\n' % name)
    time.sleep(sleep)
    sys.exit(code)


if __name__ == '__main__':
    main()
