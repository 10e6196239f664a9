"""The communication-text messages: server 263 (forward the sent text of a
ring index to the login server), client 103 (a chat line or slash command of
at most 137 units, and the target agent, 0 for none)."""
from game_msg import agent, u32, wstr


def enter(catalogue):
    s, c = catalogue.module('comm')
    s(263, 'CommForwardText', u32('index'))
    c(103, 'CommSendText', wstr('text', 138), agent('target'))
