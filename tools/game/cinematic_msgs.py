"""The cinematic client's messages: server 255-262 (skip, notify, scene,
start empty, character, begin, script piece, end when done) and client 102
(the skip request)."""
from game_msg import u8, u8s, u16, u32, wstr


def enter(catalogue):
    s, c = catalogue.module('cinematic')
    s(255, 'CinematicSkip')
    s(256, 'CinematicNotify', u8('a'), u8('b'))
    s(257, 'CinematicScene', u8('scene'))
    s(258, 'CinematicStartEmpty', u8('flag'))
    s(259, 'CinematicCharacter', u32('token'), u16('agent'), wstr('name', 80))
    s(260, 'CinematicBegin')
    s(261, 'CinematicPiece', u8s('bytes', 1024))
    s(262, 'CinematicEndWhenDone')
    c(102, 'CinematicSkipRequest')
