"""The gadget client's messages: server 264-278 (definitions, texts and the
pending text, launches, props' sequences, colours, team textures and planes,
gadget values, names, teams and states); it sends none."""
from game_msg import agent, u8, u16, u32, wstr


def enter(catalogue):
    s, _ = catalogue.module('gadget')
    s(264, 'GadgetDefine', agent('index'), u32('word0'), u32('flags'), u8('word2'), wstr('name', 32))
    s(265, 'GadgetNoView', agent('index'))
    s(266, 'GadgetText', u32('id'), wstr('text', 122))
    s(267, 'GadgetNotice', u8('value'), wstr('text', 122), u32('word'), u16('number'))
    s(268, 'GadgetFragment', wstr('text', 122))
    s(269, 'GadgetChoice', u32('id'))
    s(270, 'GadgetLaunch', u32('agent'))
    s(271, 'PropSequence', u16('prop'), u8('animation'), u32('flags'))
    s(272, 'PropColour', u16('prop'), u8('colour'))
    s(273, 'PropTeamTexture', u16('prop'), u32('team'))
    s(274, 'PropPlanes', u16('prop'), u32('states'), u32('mask'))
    s(275, 'GadgetValue', u32('agent'), u8('value'))
    s(276, 'GadgetName', u32('agent'), wstr('name', 32))
    s(277, 'GadgetTeam', u32('agent'), u32('team'))
    s(278, 'GadgetState', u32('agent'), u32('state'))
