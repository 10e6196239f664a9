#!/usr/bin/env python3
"""The game channel's message catalogue, all modules entered.

  catalogue.py formats [MODULE]   one line per format:
                                  DIRECTION ID NAME WORD... (descriptor words
                                  after the id, hex)
  catalogue.py decode DIRECTION FILE
                                  decodes a plain byte stream, a line each

Modules: conn (connection level), agent (the agent world), char (character client), item (item
client), trade (trade session client), comm (communication texts), account
(account client), mission (mission client), cinematic (cinematic
client), party (party client), guild (guild client). A new module
adds its file and one line to MODULES.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account_msgs  # noqa: E402
import agent_msgs  # noqa: E402
import char_msgs  # noqa: E402
import cinematic_msgs  # noqa: E402
import comm_msgs  # noqa: E402
import conn_msgs  # noqa: E402
import gadget_msgs  # noqa: E402
import guild_msgs  # noqa: E402
import item_msgs  # noqa: E402
import mission_msgs  # noqa: E402
import party_msgs  # noqa: E402
import trade_msgs  # noqa: E402
from game_msg import Catalogue, decode_bytes, render  # noqa: E402

MODULES = [conn_msgs, agent_msgs, char_msgs, item_msgs, trade_msgs, comm_msgs, account_msgs, mission_msgs,
           cinematic_msgs, party_msgs, guild_msgs, gadget_msgs]


def load():
    catalogue = Catalogue()
    for module in MODULES:
        module.enter(catalogue)
    return catalogue


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    cat = load()
    if args[0] == 'formats':
        module = args[1] if len(args) > 1 else None
        for m in cat.messages(module=module):
            print(' '.join([m.direction, str(m.id), m.name] + ['0x%x' % w for w in m.words()[1:]]))
    elif args[0] == 'decode':
        with open(args[2], 'rb') as f:
            data = f.read()
        for msg, values in decode_bytes(cat, args[1], data):
            print(render(msg, values))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
