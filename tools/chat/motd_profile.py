#!/usr/bin/env python3
"""A message-of-the-day profile whose section "ChatFilter" lists the given
words, one key each, in order.

  motd_profile.py WORD...          the profile text on standard output
  motd_profile.py --out FILE WORD...

Lines end in CR LF; the text is plain ASCII (8-bit), as the login server
sends it.
"""
import sys


def profile(words):
    lines = ['[Welcome]', 'Text=Welcome to the loopback login server.', '[ChatFilter]']
    lines += ['%s=1' % w for w in words]
    return '\r\n'.join(lines) + '\r\n'


def main():
    args = sys.argv[1:]
    out = None
    if args[:1] == ['--out']:
        out = args[1]
        args = args[2:]
    text = profile(args)
    if out:
        with open(out, 'w', newline='') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main()
